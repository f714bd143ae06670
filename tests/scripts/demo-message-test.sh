#!/usr/bin/env bash
# Runs scripts/demo.sh against a temporary HOME with the built VST 3 installed
# there, and compares its closing message with the sample in the README (the
# README's sample uses /home/you for the home folder and
# /path/to/repository/build for the build folder).
#   demo-message-test.sh ROOT BUILD_DIR VST3_BUNDLE
set -euo pipefail

ROOT="$1"
BUILD="$2"
BUNDLE="$3"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$WORK/home"
mkdir -p "$HOME/.vst3"
cp -R "$BUNDLE" "$HOME/.vst3/Rivulen v2.vst3"
OUT="$WORK/out/demo"

message="$("$ROOT/scripts/demo.sh" "$BUILD" "$OUT")" || fail "demo.sh failed"
[ -s "$OUT/rivulen-demo.wav" ] || fail "no demo audio"
[ -s "$OUT/rivulen-demo.png" ] || fail "no demo plot"

shown="$(printf '%s\n' "$message" | sed -e "s|$HOME|/home/you|g" -e "s|$WORK/out|/path/to/repository/build|g")"
sample="$(awk '/^It ends by printing where the result is:/ { found = 1; next }
               found && /^```/ { if (inside) exit; inside = 1; next }
               inside { print }' "$ROOT/README.md")"

[ -n "$sample" ] || fail "no sample message in the README"
if [ "$shown" != "$sample" ]; then
    printf 'demo.sh prints:\n%s\nthe README shows:\n%s\n' "$shown" "$sample" >&2
    fail "the demo's message differs from the README"
fi
echo "demo message: as in the README"
