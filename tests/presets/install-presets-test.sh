#!/usr/bin/env bash
# The factory preset install step against a temporary HOME: installs into the
# Factory folder, replaces only files still identical to a version it
# installed, and never touches or deletes the user's files.
set -euo pipefail

ROOT="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

export HOME="$WORK/home"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_STATE_HOME="$WORK/state"
mkdir -p "$HOME"
FACTORY="$HOME/.local/share/Korvalis/Rivulen v2/Presets/Factory"
fail() { echo "FAIL: $*" >&2; exit 1; }

install_from() { "$ROOT/scripts/install-presets.sh" "$1" >/dev/null; }

# 1. First install into a home without the folder tree; the User folder is
#    made too, and empty.
install_from "$ROOT/presets"
USER_PRESETS="$HOME/.local/share/Korvalis/Rivulen v2/Presets/User"
[ -d "$USER_PRESETS" ] || fail "User folder not made"
[ -z "$(ls -A "$USER_PRESETS")" ] || fail "User folder not empty"
printf 'my preset\n' > "$USER_PRESETS/Mine.kp"
for f in "$ROOT"/presets/*.kp; do
    cmp -s "$f" "$FACTORY/$(basename "$f")" || fail "not installed: $(basename "$f")"
done

# 2. The user edits one factory preset, deletes another and adds their own.
printf 'my own edit\n' > "$FACTORY/Slapback.kp"
rm "$FACTORY/Tape Flutter.kp"
printf 'mine\n' > "$FACTORY/My Sound.kp"

# 3. A new release changes Default and Slapback.
NEW="$WORK/new-presets"
cp -R "$ROOT/presets" "$NEW"
printf '\r\n<!-- 2 -->\r\n' >> "$NEW/Default.kp"
printf '\r\n<!-- 2 -->\r\n' >> "$NEW/Slapback.kp"
install_from "$NEW"
install_from "$NEW" # twice: nothing more happens

cmp -s "$NEW/Default.kp" "$FACTORY/Default.kp" || fail "unchanged factory file not updated"
[ "$(cat "$FACTORY/Slapback.kp")" = "my own edit" ] || fail "user's edit overwritten"
[ "$(cat "$FACTORY/My Sound.kp")" = "mine" ] || fail "user's file touched"
[ "$(cat "$USER_PRESETS/Mine.kp")" = "my preset" ] || fail "user's User preset touched"
cmp -s "$NEW/Tape Flutter.kp" "$FACTORY/Tape Flutter.kp" || fail "deleted factory file not restored"

# 4. A file of the same name that the installer never wrote stays as it is.
HOME="$WORK/home2"
FACTORY="$HOME/.local/share/Korvalis/Rivulen v2/Presets/Factory"
mkdir -p "$FACTORY"
printf 'already here\n' > "$FACTORY/Default.kp"
install_from "$ROOT/presets"
[ "$(cat "$FACTORY/Default.kp")" = "already here" ] || fail "foreign file overwritten"
cmp -s "$ROOT/presets/Slapback.kp" "$FACTORY/Slapback.kp" || fail "missing file not installed"

# 5. Going back to an older release also replaces only untouched files.
install_from "$NEW"
cmp -s "$NEW/Slapback.kp" "$FACTORY/Slapback.kp" || fail "untouched file not updated"
install_from "$ROOT/presets"
cmp -s "$ROOT/presets/Slapback.kp" "$FACTORY/Slapback.kp" || fail "earlier version not restored"

# 6. A release that no longer ships a preset (renamed) removes the installed
#    copy while it is untouched, and keeps it once the user changed it.
HOME="$WORK/home3"
FACTORY="$HOME/.local/share/Korvalis/Rivulen v2/Presets/Factory"
OLD="$WORK/old-presets"
mkdir -p "$OLD"
cp "$ROOT/presets/"*.kp "$OLD/"
printf 'retired one\r\n' > "$OLD/Old Name.kp"
printf 'retired two\r\n' > "$OLD/Edited Old Name.kp"
install_from "$OLD"
[ -f "$FACTORY/Old Name.kp" ] || fail "old release not installed"
printf 'my edit\n' > "$FACTORY/Edited Old Name.kp"
printf 'mine\n' > "$FACTORY/Mine.kp"
install_from "$ROOT/presets"
[ ! -e "$FACTORY/Old Name.kp" ] || fail "untouched retired preset left behind"
[ "$(cat "$FACTORY/Edited Old Name.kp")" = "my edit" ] || fail "user's edit of a retired preset removed"
[ "$(cat "$FACTORY/Mine.kp")" = "mine" ] || fail "user's file removed"
for f in "$ROOT"/presets/*.kp; do
    cmp -s "$f" "$FACTORY/$(basename "$f")" || fail "not installed after the rename: $(basename "$f")"
done

# No temporary files are left behind.
[ -z "$(find "$HOME" -name '*.tmp*')" ] || fail "temporary files left"
echo "factory preset install: all checks passed"
