#!/usr/bin/env bash
# Makes the release artifacts, after installing what is missing and
# building what they hold:
#   tickora-<version>-windows.zip  a folder per width, win32/ and win64/,
#                                each with a folder per profile holding its
#                                tickora.dll stripped, its debug symbols
#                                beside it (linked by .gnu_debuglink), the
#                                .def and import library a Microsoft
#                                toolchain links (tickora.def, tickora.lib)
#                                and those of MinGW-w64 (libtickora.def,
#                                libtickora.dll.a); the extra DLLs of
#                                cmake/release.cmake (tickora_decode.dll) with
#                                theirs at the width's top; the public
#                                headers, the bindings, the examples and a
#                                README for Windows users, the text files a
#                                Windows program imports (.bas, .cs, .def,
#                                README) with CR LF line ends;
#   tickora_<version>_amd64.deb  the Linux libraries (a directory per
#                                profile), the headers, the tickora tool and
#                                its man page, the CMake package and the
#                                pkg-config modules (CPack, cmake/install.cmake).
# The version is the build's (the one in tickora.h). Prints each file's size.
#
#   scripts/release.sh [OUTPUT_DIR]      (default dist/)
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(realpath -m "${1:-dist}")
read -ra profiles < <(scripts/profiles.sh)
(( ${#profiles[@]} )) || { echo "release: no profiles in src/profiles/exports.txt" >&2; exit 1; }

scripts/deps.sh --release
scripts/deps-win32.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target "${profiles[@]/#/tickora_}" tickora_tool tickora_man_page
for width in win32 win64; do
    cmake --preset $width >/dev/null
    cmake --build --preset $width
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
[[ $version =~ ^[0-9]+$ ]] || { echo "release: no project version in build/linux" >&2; exit 1; }

mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- The Windows zip ----
name=tickora-$version-windows
stage=$work/$name
mkdir -p "$stage"
# strip_into <objcopy> <dll> <dir>: the DLL stripped into dir, its debug
# symbols in <dll>.debug beside it, named in the DLL's .gnu_debuglink.
strip_into() {
    local objcopy=$1 file=$3/$(basename "$2")
    $objcopy --only-keep-debug "$2" "$file.debug"
    (cd "$3" && $objcopy --strip-all --add-gnu-debuglink="$(basename "$file").debug" \
        "$2" "$(basename "$file")")
}
for width in win32 win64; do
    objcopy=$([[ $width == win32 ]] && echo i686 || echo x86_64)-w64-mingw32-objcopy
    for profile in "${profiles[@]}"; do
        dir=$stage/$width/$profile
        mkdir -p "$dir"
        strip_into $objcopy "$PWD/build/$width/$profile/tickora.dll" "$dir"
        cp build/$width/$profile/import/{tickora.def,tickora.lib,libtickora.def,libtickora.dll.a} "$dir/"
    done
    while IFS=';' read -r dll imports; do
        [[ -n $dll ]] || continue
        strip_into $objcopy "$dll" "$stage/$width"
        IFS=';' read -ra files <<<"$imports"
        cp "${files[@]}" "$stage/$width/"
    done <build/$width/release/extra-dlls.txt
done
cp -r include "$stage/include"
mkdir "$stage/bindings" "$stage/examples"
cp -r bindings/csharp bindings/vba "$stage/bindings/"
cp -r examples/c examples/csharp examples/vba examples/python examples/expected_output.txt "$stage/examples/"
rm -f "$stage/examples/c/CMakeLists.txt"
sed "s/@VERSION@/$version/g" packaging/windows/README.txt >"$stage/README.txt"
# The macro editor's Import, Microsoft's lib and Notepad of old read CR LF.
find "$stage" -type f \( -name '*.bas' -o -name '*.cs' -o -name '*.def' -o -name README.txt \) \
    -exec sed -i 's/\r*$/\r/' {} +
rm -f "$dist/$name.zip"
(cd "$work" && cmake -E tar cf "$dist/$name.zip" --format=zip "$name")

# ---- The Debian package ----
rm -f "$dist"/tickora_*.deb
cpack --config build/linux/CPackConfig.cmake -B "$work/package" >/dev/null
cp "$work"/package/tickora_"$version"_*.deb "$dist/"

echo "release $version in $dist:"
(cd "$work" && find "$name" -name '*.dll' -printf '  %p %s bytes (stripped)\n' | sort)
(cd "$dist" && for f in "$name.zip" tickora_"$version"_*.deb; do echo "  $f $(stat -c %s "$f") bytes"; done)
