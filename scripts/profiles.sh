#!/bin/sh
# Prints the profiles, as the export table's column header names them (its
# version columns, between windows and win64), on one line.
#
#   scripts/profiles.sh
sed -n 's/^# *export  *state  *convention  *linux  *windows  *\(.*[^ ]\)  *win64 *$/\1/p' \
    "$(dirname "$0")/../src/profiles/exports.txt"
