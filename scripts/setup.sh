#!/usr/bin/env bash
# Installs the Debian packages the build needs, when some are missing.
# Usage: scripts/setup.sh [extra package...]
set -euo pipefail

packages=(g++ cmake make pkg-config libasound2-dev "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

install_line="apt-get update && apt-get install -y ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  echo "Installing with sudo: ${missing[*]}"
  sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
else
  echo "error: missing Debian packages; as root, run: $install_line" >&2
  exit 1
fi
