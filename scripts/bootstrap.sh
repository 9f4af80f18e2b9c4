#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/bootstrap.sh [extra-package ...]
set -euo pipefail

# fonts-crosextra-carlito: metric-compatible stand-in for the "Calibri" that
# the PDF report names, so the page lays out as intended on Linux.
# poppler-utils: pdftotext, pdfinfo and pdfimages read the PDF reports back
# in the tests; python3 reads the CSV reports back, makes the fuzz seeds and
# runs the libc++ check, which needs libc++-14-dev and libc++abi-14-dev.
# locales: the source of the decimal-comma locale a test builds with localedef.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev portaudio19-dev
          libsoxr-dev libgtest-dev clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev
          fonts-crosextra-carlito poppler-utils python3 locales "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
