#!/usr/bin/env bash
# Lays out in a temporary HOME what the main command and the plug-in leave
# there (bundles, factory presets and their record, a user preset, the
# settings, the renderer on the PATH), runs the README's uninstall commands,
# and checks that nothing of the product is left, not even empty folders.
#   uninstall-test.sh ROOT VST3_BUNDLE LV2_BUNDLE
set -euo pipefail

ROOT="$1"
VST3="$2"
LV2="$3"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$WORK/home"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
cp -R "$VST3" "$HOME/.vst3/Rivulen v2.vst3"
cp -R "$LV2" "$HOME/.lv2/Rivulen v2.lv2"
"$ROOT/scripts/install-presets.sh" "$ROOT/presets" >/dev/null
printf 'mine\n' > "$HOME/.local/share/Korvalis/Rivulen v2/Presets/User/Mine.kp"
mkdir -p "$HOME/Korvalis/Rivulen v2"
printf '<PROPERTIES/>\n' > "$HOME/Korvalis/Rivulen v2/Rivulen v2.settings"
printf '#!/bin/sh\n' > "$HOME/.local/bin/rivulen-render"

commands="$(awk '/^## Uninstalling/ { found = 1; next }
                 found && /^```sh/ { inside = 1; next }
                 inside && /^```/ { exit }
                 inside { print }' "$ROOT/README.md")"
[ -n "$commands" ] || fail "no uninstall commands in the README"
(cd "$WORK" && bash -e -c "$commands") || fail "the uninstall commands failed"

left="$(cd "$HOME" && find . -mindepth 1 | sort | tr '\n' ' ')"
expected="./.local ./.local/bin ./.local/share ./.lv2 ./.vst3 "
[ "$left" = "$expected" ] || fail "left after uninstalling: $left"
echo "uninstall: nothing of the product left"
