#!/usr/bin/env bash
# Installs, from Debian's packages, what the Linux build needs and the
# machine lacks; with --release what scripts/release.sh needs besides, with
# --tests what the tests need besides (the Windows DLL's needs:
# scripts/deps-win32.sh), and with --docs Graphviz, which draws the picture
# of the layers (scripts/draw_layers.py).
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config liblzo2-dev libgtest-dev libbenchmark-dev binutils iproute2
          libpcap-dev zlib1g-dev libcli11-dev libfmt-dev nlohmann-json3-dev)
# With --release, what scripts/release.sh uses besides: the man page's
# writer and the Debian package's dependency lister. With --tests, what the
# tests use besides (they make the release too): two more capture tools, the
# hosts of the examples in other languages, what the Python package needs
# and is tested with (installed offline into a virtual environment), and the
# Debian package's checker; a browser, its driver and the Python driver
# library for the test of `tickora serve`'s page.
release=(help2man dpkg-dev)
case ${1:-} in
    --release) packages+=("${release[@]}") ;;
    --docs) packages+=(graphviz) ;;
    --tests) packages+=("${release[@]}" tcpdump tshark python3 mono-mcs mono-runtime
                        python3-numpy python3-pandas python3-matplotlib python3-dask
                        python3-distributed python3-pytest python3-venv python3-setuptools
                        python3-wheel lintian chromium chromium-driver python3-selenium) ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
