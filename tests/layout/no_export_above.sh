#!/bin/sh
# What the layer graph promises, held against the binaries: the tool carries
# no export of a profile and no copy of the walk (it decodes through the
# decoding library), and neither the tool nor the decoding library carries
# any code of the trace layer (console lines, trace files), which only the
# exports print through.
#
#   no_export_above.sh EXPORT_TABLE TOOL DECODING_LIBRARY TRACE_ARCHIVE DECODER_ARCHIVE
set -eu
table=$1 tool=$2 decode=$3 trace=$4 decoder=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
defined() { nm --defined-only "$1" | awk '$2 ~ /^[TtDdBbRrWwVv]$/ {print $3}' | sort -u; }
defined "$tool" > "$work/tool"
defined "$decode" > "$work/decode"
# The table's Linux symbol column, built rows only.
awk '!/^#/ && $2 == "built" {print $4}' "$table" | sort -u > "$work/exports"
# The trace layer's own functions and data (its inline pieces aside).
nm --defined-only "$trace" | awk '$2 ~ /^[TDBR]$/ {print $3}' | sort -u > "$work/trace"
nm --defined-only "$decoder" | awk '$2 ~ /^[TDBR]$/ {print $3}' | sort -u > "$work/decoder"
status=0
if comm -12 "$work/tool" "$work/exports" | grep . >&2; then
    echo "$tool carries these exports of the profiles" >&2
    status=1
fi
if comm -12 "$work/tool" "$work/decoder" | grep . >&2; then
    echo "$tool carries these pieces of the typed decoder" >&2
    status=1
fi
for binary in tool decode; do
    if comm -12 "$work/$binary" "$work/trace" | grep . >&2; then
        echo "the $binary carries these pieces of the trace layer" >&2
        status=1
    fi
done
[ -s "$work/exports" ] && [ -s "$work/trace" ] && [ -s "$work/decoder" ] || { echo "no exports or no trace symbols read" >&2; exit 1; }
exit $status
