#!/usr/bin/env bash
# The Python package's tests, as the README installs it: a virtual
# environment of Debian's own interpreter (with its python3-* packages) in
# the build folder, the package installed into it offline, then pytest
# against that build's libraries and tool.
#
#   python/tests/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
venv=$build/python-venv
[[ -x $venv/bin/python ]] || /usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-index --no-build-isolation --force-reinstall --no-deps \
    "$source/python"
cd "$build"
export TICKORA_LIB_DIR=$build
exec "$venv/bin/python" -m pytest -q -p no:cacheprovider "$source/python/tests"
