#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are missing.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail

# One clang for the fuzz targets, its runtime (libFuzzer, sanitizers) and the formatter: another
# clang-format version formats some lines differently. Debian 12 ships 14.
clang_version=14
clang=(clang-$clang_version clang-format-$clang_version libclang-rt-$clang_version-dev)
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          libzip-dev libcurl4-openssl-dev libsodium-dev libcpp-httplib-dev 7zip
          fonts-arphic-uming fonts-arphic-ukai xvfb xauth "${clang[@]}"
          qt6-translations-l10n fonts-dejavu-core minisign libxcb1-dev "$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
