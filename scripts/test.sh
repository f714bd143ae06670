#!/usr/bin/env bash
# Runs every test: installs what the machine lacks, builds everything and runs
# CTest, under a virtual X display when there is no display.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$ROOT/scripts/install-deps.sh"

BUILD="$ROOT/build"
echo "Building the plug-in and its tests in $BUILD ..."
configure_and_build "$BUILD" ON

cd "$BUILD"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
        ctest --output-on-failure --parallel "$JOBS" "$@"
fi
exec ctest --output-on-failure --parallel "$JOBS" "$@"
