#!/usr/bin/env bash
# Installs the Debian 12 packages that only the tests need: Ardour, the DAW
# the tests drive headless, and lv2file, a command-line LV2 host. The main
# command never installs these on a user's machine. Idempotent: does nothing
# when everything is present.
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=(ardour lv2file sox)

install_missing_packages "Installing for the tests" "${packages[@]}"
