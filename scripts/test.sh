#!/usr/bin/env bash
# Installs what is missing, builds every profile in the normal and the
# sanitizer configuration and runs every test in both; then builds the 32-bit
# and the 64-bit Windows DLLs and runs their tests under Wine against the
# golden cases that the Linux build recorded.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
scripts/deps-win32.sh
for preset in linux linux-asan linux-tsan fuzz win32 win64; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j2
done
