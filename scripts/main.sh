#!/usr/bin/env bash
# Installs what is missing, builds every profile and the tickora tool, and
# runs the demonstration (scripts/demo.sh): a sample capture synthesized,
# decoded, and replayed in a private network namespace to the example host,
# which receives it through the full profile's library.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset linux >/dev/null
# What the demonstration uses: the libraries, the tool and the example host
# (scripts/test.sh builds the tests and benchmarks too).
read -ra profiles < <(scripts/profiles.sh)
cmake --build --preset linux --target "${profiles[@]/#/tickora_}" tickora_tool tickora_host
scripts/demo.sh build/linux
