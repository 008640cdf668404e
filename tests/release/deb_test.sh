#!/usr/bin/env bash
# The Debian package: lintian finds no error in it (its warnings are
# printed). Then from a scratch root: unpacked with dpkg -x (nothing is
# installed on the machine), a host project outside the build finds it with
# find_package and links the tiny host against each profile's target (and a
# host of the decoding library against tickora::decode); the same hosts are
# built with each pkg-config module (tickora-<profile>, tickora-decode);
# every host runs, and so does the packaged tool; the manual page documents
# every subcommand and option the tool's help lists, and the package's
# description names every subcommand; the documentation is in
# /usr/share/doc/tickora.
#
#   deb_test.sh <directory of the artifacts> <version> <work directory>
set -euo pipefail
version=$2 work=$3
deb=$(echo "$1"/tickora_"$version"_*.deb)
[[ -f $deb ]] || { echo "no tickora_${version}_*.deb in $1"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)

# Errors fail the test; warnings and the rest are shown for the record.
command -v lintian >/dev/null || { echo "no lintian (scripts/deps.sh --tests installs it)"; exit 1; }
if ! lintian --fail-on error --tag-display-limit 0 "$deb"; then
    echo "lintian: errors in $deb"
    exit 1
fi
read -ra profiles < <("$here/../../scripts/profiles.sh")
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

# A host of the decoding library runs the packaged library, not the build's
# (the path the loader took, with its ../ resolved).
run_decode_host() {
    "$1" >/dev/null || { echo "$1 failed"; exit 1; }
    local loaded
    loaded=$(ldd "$1" | awk '/libtickora_decode\.so/ {print $3}')
    [[ -n $loaded && $(realpath "$loaded") == "$(realpath "$usr/lib/tickora/libtickora_decode.so")" ]] ||
        { echo "$1 loads ${loaded:-no decoding library}, not $usr/lib/tickora/libtickora_decode.so"; exit 1; }
}
run_decode_host "$work/cmake/decode_host"

PKG_CONFIG_PATH=$(dirname "$(find "$usr/lib" -name tickora-full.pc)")
export PKG_CONFIG_PATH
for profile in "${profiles[@]}"; do
    [[ $(pkg-config --modversion "tickora-$profile") == "$version" ]] || { echo "tickora-$profile: version"; exit 1; }
    # shellcheck disable=SC2046
    cc -std=c99 -o "$work/pc_$profile" "$here/host.c" $(pkg-config --cflags --libs "tickora-$profile")
    run_host "$work/pc_$profile"
done
[[ $(pkg-config --modversion tickora-decode) == "$version" ]] || { echo "tickora-decode: version"; exit 1; }
# shellcheck disable=SC2046
cc -std=c99 -o "$work/pc_decode" "$here/decode_host.c" $(pkg-config --cflags --libs tickora-decode)
run_decode_host "$work/pc_decode"

# The manual page: compressed, the version in, a section for every
# subcommand of the tool's help and every long option of each (roff writes
# a hyphen as \-).
man=$usr/share/man/man1/tickora.1.gz
[[ -f $man ]] || { echo "no $man"; exit 1; }
page=$(zcat "$man")
"$usr/bin/tickora" --help >/dev/null
subcommands=$("$usr/bin/tickora" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [a-z]/ {print $1}')
[[ -n $subcommands ]] || { echo "tickora --help lists no subcommand"; exit 1; }
for s in "" $subcommands; do
    if [[ -n $s ]]; then
        grep -q "^\.SS \"tickora $s" <<<"$page" || { echo "man page: no section of $s"; exit 1; }
    fi
    # shellcheck disable=SC2086
    for option in $("$usr/bin/tickora" $s --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "${option//-/\\-}" <<<"$page" || { echo "man page: no $option of tickora $s"; exit 1; }
    done
done
grep -q "tickora $version" <<<"$page" || { echo "man page: no version"; exit 1; }

# The package's description names every subcommand, as "(name)".
description=$(dpkg-deb -f "$deb" Description)
for s in $subcommands; do
    grep -qF "($s)" <<<"$description" || { echo "package description: no ($s)"; exit 1; }
done

# The documentation, the copyright file and the changelog where Debian keeps
# them; the README's links to the pages beside it hold there.
doc=$usr/share/doc/tickora
for f in copyright changelog.gz README.md docs/tool.md docs/python.md docs/hosts.md docs/speed.md \
         docs/packages.md docs/development.md; do
    [[ -s $doc/$f ]] || { echo "no $doc/$f"; exit 1; }
done
for link in $(grep -o '](docs/[a-z]*\.md' "$doc/README.md" | cut -c3-); do
    [[ -f $doc/$link ]] || { echo "README.md links to $link, not in $doc"; exit 1; }
done
zcat "$doc/changelog.gz" | head -1 | grep -q "^tickora ($version)" || { echo "changelog: not of $version"; exit 1; }
echo "deb: lintian without errors; find_package and pkg-config hosts of ${#profiles[@]} profiles and the decoding library ran; man page of: $(echo $subcommands)"
