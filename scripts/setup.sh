#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    clang libclang-rt-14-dev   # the sanitizer build and libFuzzer (scripts/test.sh)
    juce-modules-source lv2-dev libasound2-dev libcurl4-openssl-dev
    libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    googletest libgtest-dev libbenchmark-dev
    libcli11-dev          # korvane-render's command line
    xvfb xauth python3 python3-mido
    xdotool imagemagick   # scripts/screenshot.sh: size and capture the Standalone window
    dpkg-dev              # cpack's Debian package: dpkg-shlibdeps finds its dependencies
    libpng16-16 libjpeg62-turbo   # pluginval's own libraries (scripts/test.sh), besides the build's
)

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
echo "setup: packages installed"
