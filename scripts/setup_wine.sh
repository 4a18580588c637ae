#!/usr/bin/env bash
# Sets this machine up to build the Windows programs and to test both of them under wine:
# MinGW-w64, wine's 64-bit and 32-bit halves, and, where the machine cannot run 32-bit
# code itself, qemu's user-mode emulation of the 32-bit parts of wine. Needs root (Debian
# 12, amd64).
# Safe to run again: it installs only what is missing and registers the emulation once.
set -euo pipefail

. "$(dirname "$0")/install_missing.sh"
# Wine's 32-bit half comes from the i386 architecture, added first where it is missing.
add_i386() {
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
}
install_missing add_i386 -- g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 wine32:i386 \
    wine32-preloader:i386 qemu-user-static

# A host that runs 32-bit code needs no emulation.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    exit 0
fi

# Sends every i386 ELF program to qemu. Neither the mount nor the handler survives a
# reboot, so both are checked on every run.
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [ ! -e "$binfmt/qemu-i386" ]; then
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386-static:F" >"$binfmt/register"
fi

/usr/lib/wine/wine --version >/dev/null ||
    { echo "wine's 32-bit half does not start, even under emulation"; exit 1; }
