#!/usr/bin/env bash
# The main job: installs what the machine lacks, builds the plug-in (VST 3 and
# LV2) and the renderer in Release, installs the plug-in, its factory presets
# and the renderer (~/.local/bin) for the current user and renders a short
# demo through the installed VST 3.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$ROOT/scripts/install-deps.sh"

echo "Building the plug-in (Release) in $BUILD ..."
configure_and_build --target RivulenV2_VST3 RivulenV2_LV2 RivulenRender

ARTEFACTS="$BUILD/RivulenV2_artefacts/Release"

# Replaces a bundle as a whole: a half-copied bundle is never left in place.
install_bundle() {
    local bundle="$1" dest="$2"
    local name
    name="$(basename "$bundle")"
    mkdir -p "$dest"
    rm -rf "$dest/.$name.new"
    cp -R "$bundle" "$dest/.$name.new"
    rm -rf "$dest/$name"
    mv "$dest/.$name.new" "$dest/$name"
}

install_bundle "$ARTEFACTS/VST3/$PRODUCT_NAME.vst3" "$(dirname "$VST3_BUNDLE")"
echo "Installed the VST 3 plug-in: $VST3_BUNDLE"
install_bundle "$ARTEFACTS/LV2/$PRODUCT_NAME.lv2" "$(dirname "$LV2_BUNDLE")"
echo "Installed the LV2 plug-in:   $LV2_BUNDLE"

# The renderer goes where user programs go (a copy: it outlives the build tree).
mkdir -p "$HOME/.local/bin"
cp "$BUILD/rivulen-render" "$HOME/.local/bin/.rivulen-render.new"
mv "$HOME/.local/bin/.rivulen-render.new" "$HOME/.local/bin/rivulen-render"
echo "Installed the renderer:      $HOME/.local/bin/rivulen-render"
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "  ($HOME/.local/bin is not on your PATH yet; Debian's ~/.profile adds it at your next login)" ;;
esac

"$ROOT/scripts/install-presets.sh" "$ROOT/presets"

"$ROOT/scripts/demo.sh" "$BUILD"
