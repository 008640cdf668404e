#!/usr/bin/env bash
# A long fuzzing run of every target, two at a time, each for its share of
# the time given (default 3600 s in all), from the seed corpus and the
# corpus of earlier long runs (build/fuzz/long/<target>/corpus, kept between
# runs). Prints, per target, the executions, the speed, the corpus size and
# the findings (crash, leak, timeout or out-of-memory inputs, kept in
# build/fuzz/long/<target>/findings); exits 1 when there is a finding.
#
# Usage: scripts/fuzz_long.sh [total-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-3600}
case $total in '' | *[!0-9]*) echo "usage: $0 [total-seconds]" >&2; exit 2 ;; esac
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=$PWD/build/fuzz/fuzz
long=$PWD/build/fuzz/long
# Shares of the time: the full profile carries the most readers.
targets=(profile_full:4 profile_capture:2 profile_ticker_lite:2 profile_mbp_only:2 profile_minimal:1
         capture_file:1 decode_packet:1 serve_request:1)
shares=0
for t in "${targets[@]}"; do shares=$((shares + ${t#*:})); done

run() {
    local name=$1 seconds=$2 seeds=$bin/corpus
    [ "$name" = capture_file ] && seeds=$bin/corpus/captures
    [ "$name" = serve_request ] && seeds=$bin/requests
    local dir=$long/$name
    mkdir -p "$dir/corpus" "$dir/findings"
    rm -f "$dir/findings"/*
    "$bin/tickora_fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$dir/findings/" \
        "$dir/corpus" "$seeds" >"$dir/log" 2>&1 || true
}

trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
running=0
for t in "${targets[@]}"; do
    name=${t%%:*}
    # Two cores' worth of time: each target gets twice its share of the total.
    seconds=$((2 * total * ${t#*:} / shares))
    [ "$seconds" -gt 0 ] || seconds=1  # 0 would mean no limit
    if [ $running -ge 2 ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run "$name" "$seconds" &
    running=$((running + 1))
done
wait

status=0
printf '%-14s %12s %8s %8s %9s\n' target executions exec/s corpus findings
all=0
for t in "${targets[@]}"; do
    name=${t%%:*}
    dir=$long/$name
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
    corpus=$(find "$dir/corpus" -type f | wc -l)
    findings=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) | wc -l)
    printf '%-14s %12s %8s %8s %9s\n' "$name" "${runs:-?}" "${speed:-?}" "$corpus" "$findings"
    all=$((all + ${runs:-0}))
    [ "$findings" -eq 0 ] && [ -n "$runs" ] || status=1
done
printf '%-14s %12s\n' all "$all"
exit $status
