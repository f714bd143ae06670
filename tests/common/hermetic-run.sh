#!/usr/bin/env bash
# Runs a test command in an environment of its own, as the test programs make
# for themselves: a fresh uniquely named folder with an empty HOME, XDG
# folders, temporary folder and plug-in search paths, removed afterwards.
#   hermetic-run.sh COMMAND [ARGUMENT...]
set -euo pipefail

root="$(mktemp -d -t rivulen-test-XXXXXX)"
trap 'chmod -R u+rwx "$root" 2>/dev/null; rm -rf "$root"' EXIT

export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
export VST3_PATH="$HOME/.vst3" LV2_PATH="$HOME/.lv2"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" \
    "$XDG_RUNTIME_DIR" "$TMPDIR" "$VST3_PATH" "$LV2_PATH"
chmod 700 "$XDG_RUNTIME_DIR"

status=0
"$@" || status=$?
exit "$status"
