# Shared by the project's scripts: where things are and how to build them.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${RIVULEN_JOBS:-$(nproc)}"
# One build tree for both commands, configured the same way, so the test
# command builds only what the main command did not.
BUILD="$ROOT/build"

# Where the product lives in the user's home: the plug-in bundles, and the
# data folder whose Presets/Factory and Presets/User the editor browses.
PRODUCT_NAME="Rivulen v2"
VST3_BUNDLE="$HOME/.vst3/$PRODUCT_NAME.vst3"
LV2_BUNDLE="$HOME/.lv2/$PRODUCT_NAME.lv2"
USER_DATA_DIR="$HOME/.local/share/Korvalis/$PRODUCT_NAME"

# Builds the given targets (all without any). RIVULEN_WARNINGS_AS_ERRORS=ON
# (CI) makes a compiler warning fail the build.
configure_and_build() {
    local options=(-DCMAKE_BUILD_TYPE=Release -DRIVULEN_BUILD_TESTS=ON)
    if [ -n "${RIVULEN_WARNINGS_AS_ERRORS:-}" ]; then
        options+=(-DRIVULEN_WARNINGS_AS_ERRORS="$RIVULEN_WARNINGS_AS_ERRORS")
    fi
    cmake -S "$ROOT" -B "$BUILD" -G Ninja "${options[@]}" >/dev/null
    cmake --build "$BUILD" --parallel "$JOBS" "$@"
}
