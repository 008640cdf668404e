#!/usr/bin/env bash
# Installs what is missing, builds every profile and the tickora tool, and
# runs the demonstration (scripts/demo.sh): a sample capture synthesized,
# decoded, and replayed in a private network namespace to the example host,
# which receives it through the full profile's library.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux
scripts/demo.sh build/linux
