#!/usr/bin/env bash
# The demonstration, after a build: in a private network namespace whose one
# interface is loopback, `tickora synth` writes a sample capture, `tickora
# decode` shows a few of its rows, and `tickora replay` sends it to a
# multicast group while the example host (examples/host.cpp) receives it
# through the library's exports. Ends with packets sent, received and
# decoded, and fails when they disagree.
#
#   scripts/demo.sh [BUILD_DIR]      (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/linux}")

# Re-run inside a private network namespace (scripts/in_namespace.sh):
# nothing sent here can leave the machine.
if [[ ${TICKORA_DEMO_IN_NAMESPACE:-} != 1 ]]; then
    export TICKORA_DEMO_IN_NAMESPACE=1
    exec scripts/in_namespace.sh "$0" "$build"
fi
if [[ $(ls /sys/class/net) != lo ]]; then
    echo "demo: interfaces besides loopback here; it runs only in its own network namespace" >&2
    exit 1
fi

tool=$build/tools/tickora
host=$build/examples/tickora_host
library=$build/full/libtickora.so
group=239.1.2.3 port=62625 packets=300
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
capture=$work/sample.pcap

echo "== tickora synth: a sample capture"
"$tool" synth --packets "$packets" --group "$group" --port "$port" "$capture"

echo
echo "== tickora decode: the market-by-price rows of its first two packets"
"$tool" decode --limit 2 --format json "$capture" 2>/dev/null | grep '"kind":"mbp"'
mbp_rows=$("$tool" decode "$capture" 2>/dev/null | awk -F, '$3 == "mbp"' | wc -l)

echo
echo "== tickora replay to $group:$port at the capture's pace, the example host receiving"
# The host writes tickora.log (the library's log) into its working directory.
(cd "$work" && exec "$host" "$library" "$group" "$port" "$packets") | tee "$work/host.out" &
host_job=$!

# Replay once the host's receive socket has joined the group (a membership
# of loopback in /proc/net/igmp, the address printed as a 32-bit number).
IFS=. read -r a b c d <<<"$group"
joined() { grep -q -e "$(printf '%02X%02X%02X%02X' "$d" "$c" "$b" "$a")" \
                   -e "$(printf '%02X%02X%02X%02X' "$a" "$b" "$c" "$d")" /proc/net/igmp; }
for _ in $(seq 200); do joined && break; sleep 0.05; done
joined || { echo "demo: the host did not join $group" >&2; exit 1; }

"$tool" replay "$capture" --group "$group" --port "$port" >"$work/replay.out"
wait "$host_job" || true
cat "$work/replay.out"

sent=$(sed -n 's/^replay: sent \([0-9]*\) packets.*/\1/p' "$work/replay.out")
received=$(sed -n 's/^host: received \([0-9]*\) packets.*/\1/p' "$work/host.out")
decoded=$(sed -n 's/^host: received .*, decoded \([0-9]*\) .*/\1/p' "$work/host.out")
echo
echo "== packets sent $sent, received $received; market-by-price records decoded $decoded" \
     "(tickora decode of the capture: $mbp_rows)"
if [[ $sent != "$packets" || $received != "$sent" || $decoded != "$mbp_rows" ]]; then
    echo "demo: the host did not receive and decode everything sent" >&2
    exit 1
fi
