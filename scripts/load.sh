#!/usr/bin/env bash
# The long live runs, after a build (not part of the test command), in a
# private network namespace whose one interface is loopback:
#
# 1. Soak: a synthesized capture of 100,000 packets replayed ten times at
#    20,000 packets a second (1,000,000 packets, 50 s) into `tickora record`
#    with a new file every 10 s. Fails unless record drops and loses
#    nothing, every file reads to its end, and the files' records, in order,
#    are the capture's ten times over. Shows record's resident memory at the
#    start, every 10 s and at the end.
# 2. Rates: build/linux/bench/tickora_receive_bench, one run (see that
#    file): how fast a bare recvmmsg loop, the same loop writing what it
#    receives to a file (a recorder's floor), record, listen and the library's
#    receive path take datagrams without a drop, and the steady rates each
#    keeps at its socket's default buffer. Its drain measures need root.
#
#   scripts/load.sh [BUILD_DIR]      (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/linux}")

# Re-run inside a network and mount namespace (and, for anyone but root, a
# user namespace mapping them to root): a fresh sysfs lists the namespace's
# interfaces, loopback carries the multicast route. Nothing sent here can
# leave the machine.
if [[ ${TICKORA_LOAD_IN_NAMESPACE:-} != 1 ]]; then
    export TICKORA_LOAD_IN_NAMESPACE=1
    exec scripts/in_namespace.sh "$0" "$build"
fi
if [[ $(ls /sys/class/net) != lo ]]; then
    echo "load: interfaces besides loopback here; it runs only in its own network namespace" >&2
    exit 1
fi

tool=$build/tools/tickora
group=239.192.40.1 port=62401 packets=100000 rounds=10 rate=20000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== soak: $packets packets x $rounds at $rate/s into tickora record, a file every 10 s"
"$tool" synth --packets "$packets" --group "$group" --port "$port" "$work/sample.pcap"
"$tool" record --group "$group" --port "$port" -o "$work/soak.pcap" --rotate-seconds 10 \
    >"$work/record.out" &
record=$!
rss() { awk '/^VmRSS/ {print $2 " kB"}' "/proc/$record/status"; }
IFS=. read -r a b c d <<<"$group"
joined() { grep -q -e "$(printf '%02X%02X%02X%02X' "$d" "$c" "$b" "$a")" \
                   -e "$(printf '%02X%02X%02X%02X' "$a" "$b" "$c" "$d")" /proc/net/igmp; }
for _ in $(seq 200); do joined && break; sleep 0.05; done
joined || { echo "load: record did not join $group" >&2; exit 1; }

"$tool" replay "$work/sample.pcap" --group "$group" --port "$port" --rate "$rate" \
    --loop "$rounds" >"$work/replay.out" &
replay=$!
sleep 1
echo "record's resident memory at the start: $(rss)"
while kill -0 "$replay" 2>/dev/null; do
    sleep 10
    kill -0 "$replay" 2>/dev/null && echo "record's resident memory: $(rss)"
done
wait "$replay"
# Ended once its socket holds nothing more (/proc/net/udp: the port, then
# the queues in hexadecimal).
hexport=$(printf '%04X' "$port")
for _ in $(seq 100); do
    awk -v p=":$hexport" '$2 ~ p"$" {split($5, q, ":"); if (q[2] != "00000000") busy=1} END {exit busy}' \
        /proc/net/udp && break
    sleep 0.1
done
echo "record's resident memory at the end: $(rss)"
kill -INT "$record"
wait "$record"
cat "$work/replay.out" "$work/record.out"

# Every file read to its end; their rows, without the packet number and the
# time, are the sample's ten times over.
expected=$( (for _ in $(seq "$rounds"); do
    "$tool" decode "$work/sample.pcap" 2>/dev/null | tail -n +2 | cut -d, -f3-
done) | sha256sum)
got=$( (for f in "$work"/soak-*.pcap; do
    "$tool" decode "$f" 2>"$work/decode.err" | tail -n +2 | cut -d, -f3-
    if grep -q "could not be read to its end" "$work/decode.err"; then
        echo "load: $(basename "$f") does not end with a whole record" >&2
        exit 1
    fi
done) | sha256sum)
files=$(ls "$work"/soak-*.pcap | wc -l)
received=$(sed -n 's/^record: received \([0-9]*\) datagrams.*/\1/p' "$work/record.out")
dropped=$(sed -n 's/^record: .*; dropped \([0-9]*\);.*/\1/p' "$work/record.out")
echo "== soak: $files files, $received datagrams received, $dropped dropped;" \
     "records $([[ $got == "$expected" ]] && echo "as sent" || echo "NOT as sent")"
if [[ $received != $((packets * rounds)) || $dropped != 0 || $got != "$expected" ]]; then
    echo "load: the soak lost or changed datagrams" >&2
    exit 1
fi

echo
echo "== rates: tickora_receive_bench"
"$build/bench/tickora_receive_bench"
