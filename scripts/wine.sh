#!/usr/bin/env bash
# Runs a Windows program under Wine, headless, in the project's own Wine
# prefix of the program's width: build/wine for 32-bit programs, build/wine64
# for 64-bit ones (created on first use). TICKORA_WINEPREFIX names another
# 32-bit prefix; its 64-bit twin is that name with "64" appended. The Windows
# tests run through this script (the cross builds' test emulator).
#
#   wine.sh <program.exe> [argument...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${TICKORA_WINEPREFIX:-$root/build/wine}

# The machine field of the program's PE header: 8664 for x86-64.
pe_machine() {
    local at
    at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    od -An -tx2 -j$((at + 4)) -N2 "$1" | tr -d ' '
}
program=$1
if [[ -f $program && $(pe_machine "$program") == 8664 ]]; then
    export WINEPREFIX=${prefix}64 WINEARCH=win64
    loader=/usr/lib/wine/wine64
else
    export WINEPREFIX=$prefix WINEARCH=win32
    loader=wine
fi
export WINEDEBUG=-all
# No .NET or HTML engine prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$WINEPREFIX")"
# The first run creates the prefix; runs started together wait for it.
(
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        "$loader" wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
) 9>"$WINEPREFIX.lock"

exec "$loader" "$program" "${@:2}"
