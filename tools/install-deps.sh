#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test, demo and package konsola.
# Only packages that are missing are installed; nothing else is downloaded.
set -euo pipefail

build_pkgs=(
    build-essential cmake ninja-build pkgconf
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    qt6-l10n-tools
    libgtest-dev
    socat
    libzstd-dev
    libcups2-dev
    fonts-liberation fonts-wine
    fonts-symbola
    qt6-translations-l10n
    libxcb1-dev
)
test_pkgs=(
    clang-format
    cups cups-client cups-bsd poppler-utils
    xvfb xauth imagemagick x11-utils
    desktop-file-utils appstream file
    weston qt6-wayland
    dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0
    bindfs
)

# `make package` (and its test): the Debian package tools. debian/control's
# Build-Depends are the build packages above.
package_pkgs=(
    debhelper dpkg-dev lintian
)

# `make fuzz` only: clang with libFuzzer and the sanitizer runtimes.
fuzz_pkgs=(
    clang libclang-rt-dev
)

want=("${build_pkgs[@]}")
case "${1:-all}" in
    build) ;;
    all) want+=("${test_pkgs[@]}" "${package_pkgs[@]}") ;;
    package) want+=("${package_pkgs[@]}") ;;
    fuzz) want+=("${fuzz_pkgs[@]}") ;;
    *) echo "usage: $0 [build|all|package|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "run as root or install sudo" >&2; exit 1; }
    SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
