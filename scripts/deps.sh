#!/usr/bin/env bash
# Installs, from Debian's packages, what the Linux build and its tests need
# and the machine lacks (the Windows DLL's needs: scripts/deps-win32.sh).
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config liblzo2-dev libgtest-dev libbenchmark-dev binutils iproute2)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
