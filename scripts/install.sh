#!/usr/bin/env bash
# The main job: installs what the machine lacks, builds the plug-in in Release
# and installs it and its factory presets for the current user.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$ROOT/scripts/install-deps.sh"

BUILD="$ROOT/build-release"
echo "Building the plug-in (Release) in $BUILD ..."
configure_and_build "$BUILD" OFF --target RivulenV2_VST3

BUNDLE="$BUILD/RivulenV2_artefacts/Release/VST3/Rivulen v2.vst3"
DEST="$HOME/.vst3"
mkdir -p "$DEST"
rm -rf "$DEST/Rivulen v2.vst3"
cp -R "$BUNDLE" "$DEST/"
echo "Installed the VST 3 plug-in: $DEST/Rivulen v2.vst3"

"$ROOT/scripts/install-presets.sh" "$ROOT/presets"
