#!/usr/bin/env bash
# Installs what is missing, builds every profile in the normal and the
# sanitizer configuration, and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
for preset in linux linux-asan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j2
done
