#!/bin/sh
# The library's rooms only look down: no file under src/ or include/
# includes a header that lives under tools/, and no library target's list
# of sources (the CMake files under src/ and cmake/) names a file there.
#
#   rooms_look_down.sh SOURCE_DIR
set -eu
cd "$1"
status=0
for f in $(find src include -name '*.h' -o -name '*.cpp' -o -name '*.c'); do
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f"); do
        if [ ! -e "src/$header" ] && [ ! -e "include/$header" ] && [ ! -e "$(dirname "$f")/$header" ] &&
            { [ -e "tools/$header" ] || [ -e "tools/tickora/$header" ]; }; then
            echo "$f: includes $header, which lives under tools/" >&2
            status=1
        fi
    done
done
for f in $(find src cmake -name '*.cmake' -o -name 'CMakeLists.txt'); do
    if grep -n 'tools/' "$f" | grep -v '^[0-9]*:[[:space:]]*#' >&2; then
        echo "$f: a library target names a file under tools/" >&2
        status=1
    fi
done
exit $status
