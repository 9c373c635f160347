#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing. Safe to run often:
# it asks apt only when something is absent.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev googletest libbenchmark-dev
  qt6-base-dev libmount-dev
  xvfb xauth x11-utils fontconfig fonts-dejavu-core fonts-wqy-microhei fonts-noto-core
  hyperfine
  qt6-wayland weston openbox wmaker icewm xdotool
  at-spi2-core python3-pyatspi dbus dbus-x11 fonts-noto-cjk
  clang libclang-rt-dev llvm
  xorriso fuseiso
  groff-base
  dpkg-dev debhelper lintian
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "setup: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
else
  sudo=()
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >&2
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
