# Shared by the project's scripts: where things are and how to build them.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${RIVULEN_JOBS:-$(nproc)}"
# One build tree for both commands, configured the same way, so the test
# command builds only what the main command did not.
BUILD="$ROOT/build"

# The product's name and maker, as the build spells them.
product_fact() {
    sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$ROOT/cmake/RivulenProduct.cmake"
}
PRODUCT_NAME="$(product_fact RIVULEN_PRODUCT_NAME)"
MANUFACTURER="$(product_fact RIVULEN_MANUFACTURER)"
if [ -z "$PRODUCT_NAME" ] || [ -z "$MANUFACTURER" ]; then
    echo "cmake/RivulenProduct.cmake does not name the product and its maker" >&2
    exit 1
fi

# Where the product lives in the user's home: the plug-in bundles, and the
# data folder whose Presets/Factory and Presets/User the editor browses.
VST3_BUNDLE="$HOME/.vst3/$PRODUCT_NAME.vst3"
LV2_BUNDLE="$HOME/.lv2/$PRODUCT_NAME.lv2"
USER_DATA_DIR="$HOME/.local/share/$MANUFACTURER/$PRODUCT_NAME"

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

# Installs those of the given Debian packages that are not installed yet, with
# sudo when not root; does nothing (not even apt-get update) when all are
# present. The label says what the packages are for.
install_missing_packages() {
    local label="$1"
    shift
    local missing=() p sudo
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "$label: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    local -x DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
