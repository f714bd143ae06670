#!/usr/bin/env bash
# Installs the Debian 12 packages that only the tests need: Ardour, the DAW
# the tests drive headless, lv2file, a command-line LV2 host, and jalv, the
# LV2 host whose window the editor tests zoom, with the JACK server it runs on. The main
# command never installs these on a user's machine. Idempotent: does nothing
# when everything is present.
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=(ardour lv2file jalv jackd2)

install_missing_packages "Installing for the tests" "${packages[@]}"
