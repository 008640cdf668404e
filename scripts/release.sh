#!/usr/bin/env bash
# Makes the release artifacts, after installing what is missing and
# building what they hold:
#   tickora-<version>-win32.zip  each profile's DLL in a folder of its name,
#                                stripped, its debug symbols beside it (linked
#                                by .gnu_debuglink), its .def and MinGW import
#                                library; the extra Win32 DLLs of
#                                cmake/release.cmake at the top; the public
#                                headers, the bindings, the examples and a
#                                README for Windows users;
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
profiles=(full capture capture-stub ticker-lite mbp-only minimal)

scripts/deps.sh --release
scripts/deps-win32.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target "${profiles[@]/#/tickora_}" tickora_tool tickora_man_page
cmake --preset win32 >/dev/null
cmake --build --preset win32
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
[[ $version =~ ^[0-9]+$ ]] || { echo "release: no project version in build/linux" >&2; exit 1; }

mkdir -p "$dist"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- The Windows zip ----
name=tickora-$version-win32
stage=$work/$name
mkdir -p "$stage"
# strip_into <dll> <dir>: the DLL stripped into dir, its debug symbols in
# <dll>.debug beside it, named in the DLL's .gnu_debuglink.
strip_into() {
    local file=$2/$(basename "$1")
    i686-w64-mingw32-objcopy --only-keep-debug "$1" "$file.debug"
    (cd "$2" && i686-w64-mingw32-objcopy --strip-all --add-gnu-debuglink="$(basename "$file").debug" \
        "$1" "$(basename "$file")")
}
for profile in "${profiles[@]}"; do
    mkdir "$stage/$profile"
    strip_into "$PWD/build/win32/$profile/tickora.dll" "$stage/$profile"
    cp "build/win32/$profile/import/tickora.def" "build/win32/$profile/import/libtickora.dll.a" "$stage/$profile/"
done
while read -r dll; do
    [[ -n $dll ]] && strip_into "$dll" "$stage"
done <build/win32/release/extra-dlls.txt
cp -r include "$stage/include"
mkdir "$stage/bindings" "$stage/examples"
cp -r bindings/csharp bindings/vba "$stage/bindings/"
cp -r examples/c examples/csharp examples/vba examples/python examples/expected_output.txt "$stage/examples/"
rm -f "$stage/examples/c/CMakeLists.txt"
sed "s/@VERSION@/$version/g" packaging/windows/README.txt >"$stage/README.txt"
rm -f "$dist/$name.zip"
(cd "$work" && cmake -E tar cf "$dist/$name.zip" --format=zip "$name")

# ---- The Debian package ----
rm -f "$dist"/tickora_*.deb
cpack --config build/linux/CPackConfig.cmake -B "$work/package" >/dev/null
cp "$work"/package/tickora_"$version"_*.deb "$dist/"

echo "release $version in $dist:"
(cd "$work" && find "$name" -name '*.dll' -printf '  %p %s bytes (stripped)\n' | sort)
(cd "$dist" && for f in "$name.zip" tickora_"$version"_*.deb; do echo "  $f $(stat -c %s "$f") bytes"; done)
