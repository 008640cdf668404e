#!/usr/bin/env bash
# Installs what is missing, builds every profile and runs the example host
# against the full profile's library.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux
build/linux/examples/tickora_host build/linux/full/libtickora.so
