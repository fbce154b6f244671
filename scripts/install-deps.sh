#!/bin/sh
# Installs everything Plexa needs to build, run and test on Debian 12; given
# package names, installs those instead (scripts/install-fuzz-deps.sh).
set -eu

packages="
    build-essential cmake ninja-build ccache pkg-config git clang-format-14
    juce-modules-source fst-dev
    libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev
    libx11-dev libxtst-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libsqlite3-dev libwavpack-dev libexpat1-dev
    libwebkit2gtk-4.0-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth python3 openbox
    fonts-roboto-unhinted
    zam-plugins liblo-tools
    lsp-plugins-lv2 lsp-plugins-vst x42-plugins mda-lv2 zynaddsubfx-lv2 calf-plugins lilv-utils jalv lv2-dev sordi valgrind
    ardour
    timgm6mb-soundfont fluid-soundfont-gm libfluidsynth-dev
    jackd2 libasound2-plugins desktop-file-utils
    locales
"
[ $# -gt 0 ] && packages="$*"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "Missing packages:$missing" >&2
    echo "Run this script as root to install them." >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update
# shellcheck disable=SC2086
$as_root apt-get install -y --no-install-recommends $missing
