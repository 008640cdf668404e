#!/usr/bin/env bash
# What `tickora record` costs per datagram next to `tcpdump -w`, after a
# build (not part of the test command), in a private network namespace
# whose one interface is loopback:
#
# 1. CPU: a synthesized capture of 200,000 packets replayed at replay's
#    fastest rate (--speed 0) into `tickora record` on the packet ring, on
#    sockets, and, separately, into `tcpdump -w` with the same filter (and
#    arriving frames only, as record takes them). Each must keep every
#    packet (its own count, and `tickora decode` of its file). Prints the
#    CPU time (user + system) per packet of each receiving process from the
#    moment it is ready (joined, or listening) to its end: its whole time
#    (wait4) less the time it took to start (/proc/PID/schedstat), which
#    is mostly the kernel clearing the pages of a large ring or buffer. The
#    fewest of RUNS runs, and the ratios record/tcpdump.
# 2. Drain: build/linux/bench/tickora_receive_bench's Drain benchmarks for
#    the bare recvmmsg loop and record on either path, with the ratio of
#    each to the bare loop (needs root).
#
#   scripts/record_cost.sh [BUILD_DIR]      (default build/linux; RUNS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/linux}")

# Re-run inside a network namespace of its own whose one interface is
# loopback, as the live tests make it: nothing sent here leaves the machine.
if [[ ${TICKORA_COST_IN_NAMESPACE:-} != 1 ]]; then
    export TICKORA_COST_IN_NAMESPACE=1
    exec scripts/in_namespace.sh "$0" "$build"
fi
if [[ $(ls /sys/class/net) != lo ]]; then
    echo "record_cost: interfaces besides loopback here;" \
         "it runs only in its own network namespace" >&2
    exit 1
fi

tool=$build/tools/tickora
group=239.192.41.1 port=62411 packets=200000 runs=${RUNS:-3}
ring=536870912  # 512 MiB of ring or socket buffer: the whole burst fits
filter="ip and (dst host $group and (udp dst port $port or (ip[9] = 17 and ip[6:2] & 0x3fff != 0)))"
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

"$tool" synth --packets "$packets" --group "$group" --port "$port" "$work/burst.pcap" 2>/dev/null

# Runs a command to its end, its process id in $work/pid; prints its CPU
# seconds (user + system).
cpu() {
    /usr/bin/python3 -c '
import os, subprocess, sys
p = subprocess.Popen(sys.argv[2:])
with open(sys.argv[1], "w") as f:
    f.write("%d\n" % p.pid)
_, status, use = os.wait4(p.pid, 0)
print("%.6f" % (use.ru_utime + use.ru_stime))
sys.exit(os.waitstatus_to_exitcode(status))' "$work/pid" "$@"
}
# The CPU seconds of the process cpu() started so far.
started() {
    local pid
    for _ in $(seq 100); do [[ -s $work/pid ]] && break; sleep 0.01; done
    pid=$(cat "$work/pid")
    awk '{printf "%.6f\n", $1 / 1e9}' "/proc/$pid/schedstat"
}
since() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.6f\n", b - a}'; }

IFS=. read -r a b c d <<<"$group"
joined() { grep -q -e "$(printf '%02X%02X%02X%02X' "$d" "$c" "$b" "$a")" \
                   -e "$(printf '%02X%02X%02X%02X' "$a" "$b" "$c" "$d")" /proc/net/igmp; }
await() {
    for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done
    return 1
}
listening() { grep -q "listening on" "$work/tcpdump.err"; }
replay() { "$tool" replay "$work/burst.pcap" --group "$group" --port "$port" --speed 0 >/dev/null; }

# Fails unless a capture holds every packet of the burst.
kept() {
    local decoded
    decoded=$("$tool" decode "$2" 2>&1 >/dev/null |
        sed -n 's/^tickora decode: \([0-9]*\) packets.*/\1/p')
    if [[ $decoded != "$packets" ]]; then
        echo "record_cost: $1 kept $decoded of $packets packets" >&2
        exit 1
    fi
}

# record on a path: one run's CPU seconds.
record() {
    rm -f "$work/record.pcap" "$work/pid"
    cpu "$tool" record --path "$1" --group "$group" --port "$port" -o "$work/record.pcap" \
        --rcvbuf "$ring" --count "$packets" --seconds 60 --report-seconds 0 \
        2>"$work/record.err" >"$work/record.cpu" &
    local pid=$!
    await joined || { echo "record_cost: record did not join $group" >&2; exit 1; }
    local start
    start=$(started)
    replay
    wait "$pid" || { cat "$work/record.err" >&2; exit 1; }
    # The summary went to the CPU file too: the figure is its last line.
    local summary
    summary=$(grep '^record:' "$work/record.cpu")
    if ! grep -q "received $packets datagrams.*dropped 0;" <<<"$summary"; then
        echo "record_cost: record --path $1 did not keep every packet: $summary" >&2
        exit 1
    fi
    kept "record --path $1" "$work/record.pcap"
    since "$start" "$(tail -n 1 "$work/record.cpu")"
}

# tcpdump with the same filter, arriving frames only: one run's CPU seconds.
tcpdump_() {
    rm -f "$work/tcpdump.pcap" "$work/tcpdump.err" "$work/pid"
    cpu tcpdump -i lo -Q in -B $((ring / 1024)) -s 262144 -c "$packets" -Z root \
        -w "$work/tcpdump.pcap" "$filter" 2>"$work/tcpdump.err" >"$work/tcpdump.cpu" &
    local pid=$!
    await listening || { cat "$work/tcpdump.err" >&2; exit 1; }
    local start
    start=$(started)
    replay
    wait "$pid" || { cat "$work/tcpdump.err" >&2; exit 1; }
    if ! grep -q "^$packets packets captured" "$work/tcpdump.err" ||
       ! grep -q "^0 packets dropped by kernel" "$work/tcpdump.err"; then
        echo "record_cost: tcpdump did not keep every packet:" >&2
        cat "$work/tcpdump.err" >&2
        exit 1
    fi
    kept tcpdump "$work/tcpdump.pcap"
    since "$start" "$(tail -n 1 "$work/tcpdump.cpu")"
}

echo "== CPU per packet: $packets packets at --speed 0, the fewest of $runs runs"
best_ring= best_socket= best_tcpdump=
least() { awk -v a="$1" -v b="$2" 'BEGIN {print (a == "" || b < a) ? b : a}'; }
for run in $(seq "$runs"); do
    r=$(record ring) s=$(record socket) t=$(tcpdump_)
    echo "run $run: record ring $r s, record socket $s s, tcpdump $t s"
    best_ring=$(least "$best_ring" "$r")
    best_socket=$(least "$best_socket" "$s")
    best_tcpdump=$(least "$best_tcpdump" "$t")
done
awk -v r="$best_ring" -v s="$best_socket" -v t="$best_tcpdump" -v n="$packets" 'BEGIN {
    printf "record, packet ring  %6.0f ns a packet  %.2f of tcpdump\n", r / n * 1e9, r / t
    printf "record, sockets      %6.0f ns a packet  %.2f of tcpdump\n", s / n * 1e9, s / t
    printf "tcpdump -w           %6.0f ns a packet\n", t / n * 1e9
}'

echo
echo "== drain: tickora_receive_bench"
"$build/bench/tickora_receive_bench" --benchmark_filter='Drain/(Bare|Record)' 2>&1 |
    sed -n '/^Datagrams per second/,$p;/^Drain\/[A-Za-z_]*: /p'
