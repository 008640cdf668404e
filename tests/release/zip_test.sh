#!/usr/bin/env bash
# The Windows zip, unpacked: each DLL is stripped and names its debug file
# (present, with the debug sections) in .gnu_debuglink; the tiny host is
# built from the zip's header and import library for each profile and run
# under Wine beside that profile's DLL; the C host example is built from the
# zip's files and prints the zip's expected output. Nothing from the build
# tree is used.
#
#   zip_test.sh <directory of the artifacts> <version> <work directory>
set -euo pipefail
version=$2 work=$3
zip=$1/tickora-$version-win32.zip
here=$(cd "$(dirname "$0")" && pwd)
wine=$here/../../scripts/wine.sh
profiles=(full capture capture-stub ticker-lite mbp-only minimal)
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$zip")
top=$work/tickora-$version-win32
[[ -d $top ]] || { echo "the zip holds no tickora-$version-win32/"; exit 1; }
for f in README.txt include/tickora/tickora.h bindings/csharp/Tickora.cs bindings/csharp/Sample.cs \
         bindings/vba/Tickora.bas examples/c/host.c examples/vba/Host.bas examples/expected_output.txt; do
    [[ -f $top/$f ]] || { echo "the zip lacks $f"; exit 1; }
done
grep -q "tickora $version for 32-bit Windows" "$top/README.txt" || { echo "README: no version"; exit 1; }

objdump=i686-w64-mingw32-objdump
gcc=i686-w64-mingw32-gcc
for profile in "${profiles[@]}"; do
    dir=$top/$profile
    for f in tickora.dll tickora.dll.debug tickora.def libtickora.dll.a; do
        [[ -f $dir/$f ]] || { echo "$profile: no $f"; exit 1; }
    done
    sections=$($objdump -h "$dir/tickora.dll")
    if grep -q '\.debug_' <<<"$sections"; then echo "$profile/tickora.dll is not stripped"; exit 1; fi
    i686-w64-mingw32-objcopy --dump-section .gnu_debuglink="$work/link" "$dir/tickora.dll" "$work/copy.dll"
    link=$(strings -n 4 "$work/link")
    link=${link%%$'\n'*}
    [[ $link == tickora.dll.debug ]] || { echo "$profile: .gnu_debuglink names '$link'"; exit 1; }
    sections=$($objdump -h "$dir/tickora.dll.debug")
    grep -q '\.debug_info' <<<"$sections" || { echo "$profile: no debug sections"; exit 1; }

    # Linked through the import library, so the stdcall, cdecl names resolve
    # as the DLL exports them.
    $gcc -std=c99 -I"$top/include" -o "$dir/host.exe" "$here/host.c" -L"$dir" -ltickora
    out=$(cd "$dir" && "$wine" ./host.exe | tr -d '\r') || { echo "$profile: host failed: $out"; exit 1; }
    grep -qx "version $version rows 1 token 35001 ltp 124450" <<<"$out" || { echo "$profile: $out"; exit 1; }
done

# The C example binds by name at run time, as the macro and C# hosts do.
$gcc -std=c99 -I"$top/include" -o "$top/full/example.exe" "$top/examples/c/host.c"
(cd "$top/full" && "$wine" ./example.exe) | tr -d '\r' >"$work/example.txt"
if ! cmp -s "$work/example.txt" "$top/examples/expected_output.txt"; then
    diff -u "$top/examples/expected_output.txt" "$work/example.txt" || true
    echo "the example host's output differs"
    exit 1
fi
echo "zip: ${#profiles[@]} stripped DLLs with debug links ran under Wine from the unpacked files"
