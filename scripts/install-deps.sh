#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs. Idempotent: does nothing
# when everything is present.
set -euo pipefail
source "$(dirname "$0")/common.sh"

packages=(
    build-essential cmake ninja-build pkg-config patch clang libclang-rt-14-dev
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev
    libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev libgtk-3-dev
    libcurl4-gnutls-dev libwebkit2gtk-4.0-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils fonts-cabin
    lv2-dev lilv-utils libflac-dev libvorbis-dev libogg-dev
    libexpat1-dev libcli11-dev
)

install_missing_packages "Installing" "${packages[@]}"
