#!/usr/bin/env bash
# Installs the Debian 12 packages that only the tests need: Ardour, the DAW
# the tests drive headless, and lv2file, a command-line LV2 host. The main
# command never installs these on a user's machine. Idempotent: does nothing
# when everything is present.
set -euo pipefail

packages=(ardour lv2file)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "Installing for the tests: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
