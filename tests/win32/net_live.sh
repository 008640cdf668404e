#!/usr/bin/env bash
# The Windows DLL's live receiver test (32-bit or 64-bit): in a private
# network namespace with loopback only, the Linux test sender sends packets
# to 239.1.2.3 port 0xF4A1 while the Windows host receives them through the
# DLL under Wine. Wine runs from a prefix of this test's own (build/wine-net,
# or build/wine-net64 for a 64-bit host; made on first use), its server
# stopped before and after, so that the server, which owns the sockets, is
# started inside the namespace.
#
# net_live.sh <linux build dir> <tickora_win32_net_host.exe> <tickora.dll>
set -euo pipefail
linux=$1 host=$2 dll=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
prefix=$root/build/wine-net
trap 'rm -rf "$work"' EXIT
"$linux/tests/tickora_test_packets" "$work"

# In a private network namespace (the sender checks that loopback is the
# only interface).
"$root/scripts/in_namespace.sh" bash -c '
    set -euo pipefail
    "$1/tests/tickora_test_sender" 239.1.2.3 62625 "$2/mbp.bin" "$2/full.bin" &
    sender=$!
    sleep 0.5
    kill -0 $sender
    # wine.sh runs a 64-bit host in the prefix of that name with 64 appended.
    prefix=$3
    stop_servers() { for p in "$prefix" "${prefix}64"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done; }
    stop_servers
    status=0
    TICKORA_WINEPREFIX=$3 timeout 300 "$4/scripts/wine.sh" "$5" "Z:$6" "Z:$2/mbp.bin" "Z:$2/full.bin" || status=$?
    kill $sender
    stop_servers
    exit $status
' net_live "$linux" "$work" "$prefix" "$root" "$host" "$dll"
