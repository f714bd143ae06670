#!/usr/bin/env bash
# Renders a short demo through the INSTALLED plug-in (~/.vst3/Rivulen v2.vst3):
# a plucked phrase the renderer synthesises itself, with its echoes to the end,
# as a WAV file and a PNG plot of the waveform and echo levels.
#
#   scripts/demo.sh [BUILD_DIR [OUTPUT_DIR]]
#
# BUILD_DIR holds rivulen-render (default build-release); OUTPUT_DIR defaults
# to BUILD_DIR/demo.
set -euo pipefail
source "$(dirname "$0")/common.sh"

BUILD="${1:-$ROOT/build-release}"
OUT="${2:-$BUILD/demo}"
RENDER="$BUILD/rivulen-render"
BUNDLE="$HOME/.vst3/Rivulen v2.vst3"

if [ ! -x "$RENDER" ]; then
    echo "demo: $RENDER not found; build it first (./scripts/install.sh)" >&2
    exit 1
fi
if [ ! -d "$BUNDLE" ]; then
    echo "demo: the plug-in is not installed at $BUNDLE (./scripts/install.sh installs it)" >&2
    exit 1
fi

# The factory default preset when the tree has one, else settings a little
# longer and more modulated than the defaults, so the echoes are heard.
if [ -f "$ROOT/presets/Default.kp" ]; then
    settings=(--preset "$ROOT/presets/Default.kp")
else
    settings=(--set Range=90 --set Feedback=60 --set Depth=30)
fi

mkdir -p "$OUT"
"$RENDER" --plugin "$BUNDLE" --phrase 2.5 --tail "${settings[@]}" \
    -o "$OUT/rivulen-demo.wav" --plot "$OUT/rivulen-demo.png" >/dev/null

echo "Demo rendered through $BUNDLE:"
echo "  audio: $OUT/rivulen-demo.wav"
echo "  plot:  $OUT/rivulen-demo.png"
