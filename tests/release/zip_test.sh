#!/usr/bin/env bash
# The Windows zip, unpacked, for both widths (win32/, win64/): each DLL is
# stripped and names its debug file (present, with the debug sections) in
# .gnu_debuglink; the tiny hosts are built from the zip's header and MinGW
# import libraries for each DLL and run under Wine beside it; each Microsoft
# import library (.lib), linked by LLVM's Microsoft-style linker into a
# program referring to every name of its .def, gives that program exactly
# the DLL's export names as imports, and a host built for the Microsoft
# target against tickora.lib runs; the C host example is built from the
# zip's files and prints the zip's expected output; the text files a Windows
# program imports have CR LF line ends. Nothing from the build tree is used.
#
#   zip_test.sh <directory of the artifacts> <version> <work directory>
set -euo pipefail
version=$2 work=$3
zip=$1/tickora-$version-windows.zip
here=$(cd "$(dirname "$0")" && pwd)
wine=$here/../../scripts/wine.sh
read -ra profiles < <("$here/../../scripts/profiles.sh")
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && cmake -E tar xf "$zip")
top=$work/tickora-$version-windows
[[ -d $top ]] || { echo "the zip holds no tickora-$version-windows/"; exit 1; }
for f in README.txt include/tickora/tickora.h include/tickora/tickora_decode.h bindings/csharp/Tickora.cs \
         bindings/csharp/Sample.cs bindings/vba/Tickora.bas examples/c/host.c examples/vba/Host.bas \
         examples/expected_output.txt; do
    [[ -f $top/$f ]] || { echo "the zip lacks $f"; exit 1; }
done
grep -q "tickora $version for Windows" "$top/README.txt" || { echo "README: no version"; exit 1; }

# Every line of every .bas, .cs, .def and README ends in CR LF.
while IFS= read -r -d '' f; do
    if grep -qv $'\r$' "$f"; then echo "${f#"$top"/}: a line without CR LF"; exit 1; fi
done < <(find "$top" -type f \( -name '*.bas' -o -name '*.cs' -o -name '*.def' -o -name README.txt \) -print0)

# exported <objdump> <dll>: its export names, one a line, sorted.
exported() {
    "$1" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' | sort
}
# imported <objdump> <exe> <dll name>: the names it imports from that DLL.
imported() {
    "$1" -p "$2" | awk -v dll="$3" '/DLL Name:/ { on = ($3 == dll); next }
                                    on && /^\t[0-9a-f]+\t/ { print $3 } on && /^$/ { on = 0 }' | sort
}
# check_stripped <objdump> <objcopy> <dll>
check_stripped() {
    local dll=$3 name
    name=$(basename "$dll")
    if "$1" -h "$dll" | grep -q '\.debug_'; then echo "$dll is not stripped"; exit 1; fi
    "$2" --dump-section .gnu_debuglink="$work/link" "$dll" "$work/copy.dll"
    link=$(strings -n 4 "$work/link")
    link=${link%%$'\n'*}
    [[ $link == "$name.debug" ]] || { echo "$dll: .gnu_debuglink names '$link'"; exit 1; }
    "$1" -h "$dll.debug" | grep -q '\.debug_info' || { echo "$dll.debug: no debug sections"; exit 1; }
}
# check_msvc_lib <dll> <def> <lib>: a program linked by lld-link against the
# .lib that refers to each name of the .def (as the symbol a Microsoft
# compiler gives it) imports exactly the DLL's exports.
check_msvc_lib() {
    local dll=$1 def=$2 lib=$3 i=0 symbol name k
    {
        while read -r name; do
            symbol=$name
            # A C name on 32-bit: the compiler's leading underscore.
            [[ $machine == x86 && $name != [?_]* ]] && symbol=_$name
            echo "extern __declspec(dllimport) char ref$i __asm__(\"$symbol\");"
            i=$((i + 1))
        done < <(sed -n '/^EXPORTS/,$p' "$def" | tr -d '\r' | sed -n 's/^ \{4\}\([^ ]*\)\( DATA\)\{0,1\}$/\1/p')
        echo 'int __stdcall refs_main(void) {'
        echo '    const void* volatile ref;'
        for ((k = 0; k < i; ++k)); do echo "    ref = &ref$k;"; done
        echo '    return 0;'
        echo '}'
    } >"$work/refs.c"
    clang-14 --target=$target -ffreestanding -c "$work/refs.c" -o "$work/refs.obj"
    lld-link /nologo /machine:$machine /subsystem:console /entry:refs_main /nodefaultlib \
        /out:"$work/refs.exe" "$work/refs.obj" "$lib"
    if ! diff <(exported $objdump "$dll") <(imported $objdump "$work/refs.exe" "$(basename "$dll")"); then
        echo "$lib: its names differ from the exports of $dll (< the DLL, > the program)"
        exit 1
    fi
}

# check_dll <dir> <name> <host source> <line the host prints>: <name>.dll in
# dir, stripped, with its debug file, .def and both import libraries; the
# host linked through the MinGW import library (so the names resolve as the
# DLL exports them) runs under Wine beside it and prints the line.
check_dll() {
    local dir=$1 name=$2 out f
    for f in $name.dll $name.dll.debug $name.def $name.lib lib$name.dll.a; do
        [[ -f $dir/$f ]] || { echo "$dir: no $f"; exit 1; }
    done
    check_stripped $objdump $objcopy "$dir/$name.dll"
    check_msvc_lib "$dir/$name.dll" "$dir/$name.def" "$dir/$name.lib"
    local exe=${3%.c}.exe
    $gcc -std=c99 -I"$top/include" -o "$dir/$exe" "$here/$3" -L"$dir" -l$name
    out=$(cd "$dir" && "$wine" "./$exe" | tr -d '\r') || { echo "$dir: $3 failed: $out"; exit 1; }
    grep -qxF "$4" <<<"$out" || { echo "$dir: $3 printed $out"; exit 1; }
}

for width in win32 win64; do
    if [[ $width == win32 ]]; then
        mingw=i686-w64-mingw32 target=i686-pc-windows-msvc machine=x86
    else
        mingw=x86_64-w64-mingw32 target=x86_64-pc-windows-msvc machine=x64
    fi
    objdump=$mingw-objdump objcopy=$mingw-objcopy gcc=$mingw-gcc
    for profile in "${profiles[@]}"; do
        [[ -f $top/$width/$profile/libtickora.def ]] || { echo "$width/$profile: no libtickora.def"; exit 1; }
        check_dll "$top/$width/$profile" tickora host.c "version $version rows 1 token 35001 ltp 124450"
    done
    check_dll "$top/$width" tickora_decode decode_host.c "decode version 1 mbp 192"

    # A host of the Microsoft target, linked with tickora.lib alone.
    full=$top/$width/full
    clang-14 --target=$target -ffreestanding -O1 -I"$top/include" -c "$here/msvc_host.c" -o "$work/msvc_host.obj"
    lld-link /nologo /machine:$machine /subsystem:console /entry:msvc_host_main /nodefaultlib \
        /out:"$full/msvc_host.exe" "$work/msvc_host.obj" "$full/tickora.lib"
    (cd "$full" && "$wine" ./msvc_host.exe >/dev/null) || { echo "$width: the host linked with tickora.lib failed"; exit 1; }

    # The C example binds by name at run time, as the macro and C# hosts do.
    $gcc -std=c99 -I"$top/include" -o "$full/example.exe" "$top/examples/c/host.c"
    (cd "$full" && "$wine" ./example.exe) | tr -d '\r' >"$work/example.txt"
    if ! cmp -s "$work/example.txt" "$top/examples/expected_output.txt"; then
        diff -u "$top/examples/expected_output.txt" "$work/example.txt" || true
        echo "$width: the example host's output differs"
        exit 1
    fi
done
echo "zip: ${#profiles[@]} stripped DLLs and tickora_decode.dll per width, with debug links and" \
     "import libraries for MinGW-w64 and Microsoft toolchains, ran under Wine from the unpacked files"
