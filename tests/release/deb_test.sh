#!/usr/bin/env bash
# The Debian package from a scratch root: unpacked with dpkg -x (nothing is
# installed on the machine), a host project outside the build finds it with
# find_package and links the tiny host against each profile's target (and a
# host of the decoding library against tickora::decode); the
# same host is built with each pkg-config module; every host runs, and so
# does the packaged tool; the man page holds every subcommand's help.
#
#   deb_test.sh <directory of the artifacts> <version> <work directory>
set -euo pipefail
version=$2 work=$3
deb=$(echo "$1"/tickora_"$version"_*.deb)
[[ -f $deb ]] || { echo "no tickora_${version}_*.deb in $1"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
profiles=(full capture capture-stub ticker-lite mbp-only minimal)
rm -rf "$work"
mkdir -p "$work"
dpkg -x "$deb" "$work/root"
usr=$work/root/usr

# The host prints its values after the library's lines; it exits 1 unless
# they are the test packet's.
run_host() {
    local out
    out=$(cd "$work" && "$1") || { echo "$1 failed:"; echo "$out"; exit 1; }
    grep -qx "version $version rows 1 token 35001 ltp 124450" <<<"$out" || { echo "$1 printed:"; echo "$out"; exit 1; }
}

cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$usr" -DTICKORA_EXPECTED_VERSION="$version" >/dev/null
cmake --build "$work/cmake" >/dev/null
for profile in "${profiles[@]}"; do
    run_host "$work/cmake/host_$profile"
    # It runs the packaged library, not the build's.
    libraries=$(ldd "$work/cmake/host_$profile")
    grep -q "$usr/lib/tickora/$profile/libtickora.so" <<<"$libraries" ||
        { echo "host_$profile does not load $usr/lib/tickora/$profile/libtickora.so"; exit 1; }
done

"$work/cmake/decode_host" >/dev/null || { echo "decode_host failed"; exit 1; }
grep -q "$usr/lib/tickora/libtickora_decode.so" <<<"$(ldd "$work/cmake/decode_host")" ||
    { echo "decode_host does not load $usr/lib/tickora/libtickora_decode.so"; exit 1; }

export PKG_CONFIG_PATH=$usr/lib/pkgconfig
for profile in "${profiles[@]}"; do
    [[ $(pkg-config --modversion "tickora-$profile") == "$version" ]] || { echo "tickora-$profile: version"; exit 1; }
    # shellcheck disable=SC2046
    cc -std=c99 -o "$work/pc_$profile" "$here/host.c" $(pkg-config --cflags --libs "tickora-$profile")
    run_host "$work/pc_$profile"
done

"$usr/bin/tickora" --help >/dev/null
subcommands=$("$usr/bin/tickora" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [a-z]/ {print $1}')
for s in $subcommands; do
    grep -q "^\.SS \"tickora $s\"" "$usr/share/man/man1/tickora.1" || { echo "man page: no $s"; exit 1; }
done
grep -q "tickora $version" "$usr/share/man/man1/tickora.1" || { echo "man page: no version"; exit 1; }
echo "deb: find_package and pkg-config hosts of ${#profiles[@]} profiles ran; man page of: $(echo $subcommands)"
