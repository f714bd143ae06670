#!/usr/bin/env bash
# Installs the factory presets into the user's Factory preset folder and makes
# the User folder that the editor's save dialog proposes.
#   install-presets.sh [folder with the factory .kp files]
# A file already there is replaced only while it is still identical to a
# factory version this script installed before (recorded in a checksum
# manifest), so presets the user changed are never overwritten. A factory
# preset that a release no longer ships (renamed or retired) is removed by the
# same rule: only while it is still exactly as installed.
set -euo pipefail
source "$(dirname "$0")/common.sh"

SOURCE="${1:-$ROOT/presets}"
FACTORY="$USER_DATA_DIR/Presets/Factory"
USER_PRESETS="$USER_DATA_DIR/Presets/User"
MANIFEST="$USER_DATA_DIR/.factory-presets.sha256"

mkdir -p "$FACTORY" "$USER_PRESETS"
touch "$MANIFEST"

checksum() { sha256sum < "$1" | cut -d' ' -f1; }

installed=0
kept=0
for src in "$SOURCE"/*.kp; do
    [ -f "$src" ] || continue
    name="$(basename "$src")"
    dest="$FACTORY/$name"
    new="$(checksum "$src")"

    if [ -e "$dest" ]; then
        current="$(checksum "$dest")"
        if [ "$current" != "$new" ] && ! grep -Fxq "$current  $name" "$MANIFEST"; then
            echo "Kept the changed preset: $dest"
            kept=$((kept + 1))
            continue
        fi
    fi

    if [ ! -e "$dest" ] || [ "$(checksum "$dest")" != "$new" ]; then
        tmp="$(mktemp --suffix=.tmp "$FACTORY/.install.XXXXXX")"
        cp "$src" "$tmp"
        chmod 644 "$tmp"
        mv -f "$tmp" "$dest"
        installed=$((installed + 1))
    fi

    grep -Fxq "$new  $name" "$MANIFEST" || printf '%s  %s\n' "$new" "$name" >> "$MANIFEST"
done

retired=0
while IFS= read -r line; do
    sum="${line%%  *}"
    name="${line#*  }"
    dest="$FACTORY/$name"
    [ -f "$SOURCE/$name" ] && continue
    [ -f "$dest" ] || continue
    if [ "$(checksum "$dest")" = "$sum" ]; then
        rm -f "$dest"
        retired=$((retired + 1))
    fi
done < "$MANIFEST"

echo "Factory presets in $FACTORY: $installed installed or updated, $kept kept as the user changed them, $retired no longer shipped removed"
