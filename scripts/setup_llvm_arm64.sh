#!/usr/bin/env bash
# Sets this machine up for the legs with LLVM's standard library and for ARM64: clang with
# libc++, the ARM64 cross compiler, qemu's user-mode emulation to run its programs, and
# GoogleTest's sources, which both legs build the unit tests with. Needs root (Debian 12).
# Safe to run again: it installs only what is missing, and fails if that fails.
set -euo pipefail

. "$(dirname "$0")/install_missing.sh"
install_missing -- clang libc++-dev libc++abi-dev g++-aarch64-linux-gnu qemu-user-static \
    libgtest-dev
