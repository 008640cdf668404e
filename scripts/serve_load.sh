#!/usr/bin/env bash
# The load runs of `tickora serve`, after a build (not part of the test
# command; a few minutes), in a private network namespace whose one
# interface is loopback: a burst of 100,000 packets at the fastest send rate
# into serve with three browsers on its page (the drop count serve keeps
# against what each page shows, serve's processor time and resident memory,
# and the same burst into `tickora record`), then a client that never reads
# while about 1,000,000 records arrive (serve's resident memory along the
# way). See scripts/serve_load.py.
#
#   scripts/serve_load.sh [BUILD_DIR]      (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/linux}")

# Re-run inside a network and mount namespace (and, for anyone but root, a
# user namespace mapping them to root): nothing sent here can leave the
# machine.
if [[ ${TICKORA_SERVE_LOAD_IN_NAMESPACE:-} != 1 ]]; then
    export TICKORA_SERVE_LOAD_IN_NAMESPACE=1
    exec scripts/in_namespace.sh "$0" "$build"
fi
if [[ $(ls /sys/class/net) != lo ]]; then
    echo "serve_load: interfaces besides loopback here; it runs only in its own network namespace" >&2
    exit 1
fi
exec /usr/bin/python3 scripts/serve_load.py "$build"
