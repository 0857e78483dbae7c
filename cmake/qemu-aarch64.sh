#!/bin/sh
# Runs an arm64 program under qemu-aarch64 with Debian's cross sysroot and the
# shim of arm64-qemu-shim.c preloaded. The shim is built once, into the cache.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cache="${VASKEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vaskel}"
shim="$cache/arm64-qemu-shim.so"

if [ ! -f "$shim" ] || [ "$here/arm64-qemu-shim.c" -nt "$shim" ]; then
    mkdir -p "$cache"
    aarch64-linux-gnu-gcc -shared -fPIC -O2 -o "$shim.$$" "$here/arm64-qemu-shim.c"
    mv -f "$shim.$$" "$shim"
fi

exec qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_PRELOAD="$shim" "$@"
