#!/usr/bin/env bash
# What the 32-bit and 64-bit Windows DLLs need, from Debian only:
#   - the MinGW-w64 cross compilers for i686-w64-mingw32 and
#     x86_64-w64-mingw32;
#   - Wine, 32-bit (from the i386 architecture) and 64-bit, to run the
#     Windows tests;
#   - LLVM's linker (lld-link), which writes the import libraries a Microsoft
#     toolchain links, and clang, which the release test compiles a host of
#     those with;
#   - where the kernel runs no 32-bit programs itself (its 32-bit emulation
#     switched off), QEMU's user-mode emulator from the release's backports,
#     registered as the kernel's handler for 32-bit x86 programs, so Wine's
#     32-bit loader runs through it (the release's own QEMU spends minutes on
#     Wine's address-space reservations at every start);
#   - LZO 2.10 as a static Windows library of each width: Debian ships no
#     Windows build, so Debian's own source package is fetched and
#     cross-compiled once per width, cached under build/deps/ (the DLLs link
#     it statically).
# Safe to run again: it does only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
lists=/etc/apt/sources.list.d

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The machine's own entries for the release's main suites, rewritten: type
# deb becomes $1; with $2, only the entries of suite $codename are kept and
# their suites become $2.
derived_sources() {
    local type=$1 suite=${2:-}
    for f in "$lists"/*.sources; do
        [[ -e $f && $(basename "$f") != tickora-* ]] || continue
        awk -v type="$type" -v suite="$suite" -v main="$codename" '
            BEGIN { RS = ""; FS = "\n" }
            {
                out = ""; keep = 0; isdeb = 0
                for (i = 1; i <= NF; i++) {
                    line = $i
                    if (line ~ /^Types:[ \t]*deb[ \t]*$/) { line = "Types: " type; isdeb = 1 }
                    if (line ~ /^Suites:/) {
                        if (suite == "") keep = 1
                        else if ((" " substr(line, 8) " ") ~ ("[ \t]" main "[ \t]")) { line = "Suites: " suite; keep = 1 }
                    }
                    out = out line "\n"
                }
                if (isdeb && keep) printf "%s\n", out
            }' "$f"
    done
}
derived_lines() {
    local type=$1 suite=${2:-}
    [[ -s /etc/apt/sources.list ]] || return 0
    if [[ -z $suite ]]; then
        sed -nE "s/^deb[[:space:]]+/$type /p" /etc/apt/sources.list
    else
        sed -nE "s/^deb[[:space:]]+([^[:space:]]+)[[:space:]]+$codename[[:space:]]+/$type \\1 $suite /p" /etc/apt/sources.list
    fi
}
# write_entries <name> <type> [suite]: tickora-<name>.sources / .list.
write_entries() {
    local name=$1
    derived_sources "${@:2}" >"$lists/tickora-$name.sources"
    derived_lines "${@:2}" >"$lists/tickora-$name.list"
    [[ -s $lists/tickora-$name.sources ]] || rm -f "$lists/tickora-$name.sources"
    [[ -s $lists/tickora-$name.list ]] || rm -f "$lists/tickora-$name.list"
}

need_update=0

# wine32 lives in the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    need_update=1
fi

# Source entries for the same suites, for `apt-get source`.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list "$lists"/; then
    write_entries deb-src deb-src
    need_update=1
fi

# Can this kernel run 32-bit x86 programs? /usr/lib/wine/wine is one.
runs_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386 dpkg-dev
          g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64
          lld-14 clang-14)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if ((need_update)) || ((${#missing[@]})); then
    apt-get update -qq
fi
if ((${#missing[@]})); then
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

binfmt=/proc/sys/fs/binfmt_misc
if ! runs_32bit; then
    if ! /usr/bin/qemu-i386 --version 2>/dev/null | grep -qE 'version ([89]|[1-9][0-9])\.'; then
        [[ -e $lists/tickora-backports.sources || -e $lists/tickora-backports.list ]] ||
            write_entries backports deb "$codename-backports"
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "qemu-user/$codename-backports" >/dev/null
    fi
    [[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
    [[ ! -e $binfmt/tickora-i386 ]] || echo -1 >"$binfmt/tickora-i386"
    # 32-bit x86 ELF executables, as QEMU's own binfmt table describes them;
    # F: the emulator is opened now, so it serves every mount namespace.
    echo ':tickora-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' >"$binfmt/register"
    runs_32bit || { echo "deps-win32: 32-bit programs still do not run" >&2; exit 1; }
fi

# LZO for Windows, cross-compiled from Debian's source package, once per width.
for host in i686-w64-mingw32 x86_64-w64-mingw32; do
    prefix=$PWD/build/deps/lzo-$host
    [[ -f $prefix/lib/liblzo2.a && -f $prefix/include/lzo/lzo1z.h ]] && continue
    work=$PWD/build/deps/lzo-src
    rm -rf "$work"
    mkdir -p "$work"
    (
        cd "$work"
        apt-get source -qq lzo2 >/dev/null
        src=$(find . -maxdepth 1 -type d -name 'lzo2-2.10*' | head -n1)
        [[ -n $src ]] || { echo "deps-win32: LZO 2.10 source not found" >&2; exit 1; }
        cd "$src"
        ./configure -q --host="$host" --prefix="$prefix" \
            --enable-static --disable-shared CFLAGS="-O2" >/dev/null
        make -s -j2 src/liblzo2.la >/dev/null
        make -s install-libLTLIBRARIES install-pkgincludeHEADERS >/dev/null
    )
    rm -rf "$work"
done
