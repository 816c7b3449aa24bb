#!/usr/bin/env bash
# Installs what the build and the tests need (with --bench: the benchmarks too) that a fresh machine may lack; does nothing when
# everything is present. Installs with apt-get when run as root, otherwise names the packages.
set -eu

missing=()
need() {  # need PACKAGE TEST-COMMAND...
    local package=$1
    shift
    "$@" >/dev/null 2>&1 || missing+=("$package")
}
header() { [ -f "/usr/include/$1" ]; }

need cmake command -v cmake
need ninja-build command -v ninja
need g++ command -v g++
need pkg-config command -v pkg-config
need libncurses-dev header term.h
need libgtest-dev header gtest/gtest.h
need libvterm-dev header vterm.h
need clang command -v clang++
need libclang-rt-14-dev compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
if [ "${1:-}" = "--bench" ]; then
    need strace command -v strace
    need valgrind command -v valgrind
    need time test -x /usr/bin/time
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
        { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${missing[@]}"; }
else
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
