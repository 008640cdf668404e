#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in the project's own Wine
# prefix (build/wine, created on first use). The Windows tests run through
# this script (the cross build's test emulator).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${TICKORA_WINEPREFIX:-$root/build/wine}
export WINEARCH=win32
export WINEDEBUG=-all
# No .NET or HTML engine prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$WINEPREFIX")"
# The first run creates the prefix; runs started together wait for it.
(
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
) 9>"$WINEPREFIX.lock"

exec wine "$@"
