#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Idempotent:
# skips what is present and runs apt-get update only when something is missing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config make
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev
  clang-16 libclang-rt-16-dev
  libx11-dev libgl-dev
  libstb-dev libwebp-dev
  xvfb xauth libgl1-mesa-dri x11-apps imagemagick
  libimgui-dev fonts-dejavu-core
  jackd2 libjack-jackd2-dev libasound2-dev
  ardour python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
