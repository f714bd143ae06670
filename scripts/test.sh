#!/usr/bin/env bash
# Runs every test: installs what the machine lacks, builds everything and runs
# CTest, under a virtual X display when there is no display. It also builds the
# fuzz targets with clang and fuzzes the state and preset readers for a
# bounded time (RIVULEN_FUZZ=0 skips that step).
#   scripts/test.sh --quick [ctest options]   builds, then runs CTest without
#                                             the slow tests, fuzzing or ThreadSanitizer
# Other arguments go to CTest (for example -L engine).
set -euo pipefail
source "$(dirname "$0")/common.sh"

ctest_options=()
if [ "${1:-}" = "--quick" ]; then
    shift
    RIVULEN_FUZZ=0
    RIVULEN_TSAN=0
    ctest_options+=(-LE slow)
fi

"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/install-test-deps.sh"

echo "Building the plug-in and its tests in $BUILD ..."
configure_and_build

FUZZ="$ROOT/build-fuzz"
if [ "${RIVULEN_FUZZ:-1}" != "0" ]; then
    echo "Building the fuzz targets (clang, libFuzzer) in $FUZZ ..."
    cmake -S "$ROOT/fuzz" -B "$FUZZ" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build "$FUZZ" --parallel "$JOBS"
fi

status=0
if [ "${RIVULEN_FUZZ:-1}" != "0" ]; then
    echo "Fuzzing the state and preset readers ..."
    ctest --test-dir "$FUZZ" --output-on-failure --parallel "$JOBS" || status=$?
fi

# The bundle built with ThreadSanitizer, driven by a stress host for a bounded
# time (RIVULEN_TSAN=0 skips it, RIVULEN_TSAN_SECONDS sets the time).
if [ "${RIVULEN_TSAN:-1}" != "0" ]; then
    echo "Running the bundle under ThreadSanitizer ..."
    "$ROOT/tests/bundle/run-tsan.sh" "$ROOT" "$ROOT/build-tsan" "${RIVULEN_TSAN_SECONDS:-60}" "$JOBS" || status=$?
fi

# The plug-in's own tests run last, so their summary closes the output.
cd "$BUILD"
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
        ctest --output-on-failure --parallel "$JOBS" "${ctest_options[@]}" "$@" || status=$?
else
    ctest --output-on-failure --parallel "$JOBS" "${ctest_options[@]}" "$@" || status=$?
fi


exit "$status"
