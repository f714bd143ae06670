#!/usr/bin/env bash
# Renders a short demo through the INSTALLED plug-in (~/.vst3/Rivulen v2.vst3):
# a plucked phrase the renderer synthesises itself, with its echoes to the end,
# as a WAV file and a PNG plot of the waveform and echo levels.
#
#   scripts/demo.sh [BUILD_DIR [OUTPUT_DIR]]
#
# BUILD_DIR holds rivulen-render (default build); OUTPUT_DIR defaults
# to BUILD_DIR/demo.
set -euo pipefail
source "$(dirname "$0")/common.sh"

BUILD="${1:-$BUILD}"
OUT="${2:-$BUILD/demo}"
RENDER="$BUILD/rivulen-render"
BUNDLE="$VST3_BUNDLE"

if [ ! -x "$RENDER" ]; then
    echo "demo: $RENDER not found; build it first (./scripts/install.sh)" >&2
    exit 1
fi
if [ ! -d "$BUNDLE" ]; then
    echo "demo: the plug-in is not installed at $BUNDLE (./scripts/install.sh installs it)" >&2
    exit 1
fi

# A factory preset, as installed for the user (else as shipped in the tree);
# without one, settings a little longer and more modulated than the defaults.
DEMO_PRESET="Wide Chorus Echo.kp"
installed="$USER_DATA_DIR/Presets/Factory/$DEMO_PRESET"
if [ -f "$installed" ]; then
    settings=(--preset "$installed")
    described="the factory preset ${DEMO_PRESET%.kp}"
elif [ -f "$ROOT/presets/$DEMO_PRESET" ]; then
    settings=(--preset "$ROOT/presets/$DEMO_PRESET")
    described="the factory preset ${DEMO_PRESET%.kp}"
else
    settings=(--set Range=90 --set Feedback=60 --set Depth=30)
    described="Range=90 Feedback=60 Depth=30"
fi

mkdir -p "$OUT"
"$RENDER" --plugin "$BUNDLE" --phrase 2.5 --tail "${settings[@]}" \
    -o "$OUT/rivulen-demo.wav" --plot "$OUT/rivulen-demo.png" >/dev/null

echo "Demo rendered through $BUNDLE with $described:"
echo "  audio: $OUT/rivulen-demo.wav"
echo "  plot:  $OUT/rivulen-demo.png"
