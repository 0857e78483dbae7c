#!/bin/sh
# Runs an arm64 program under qemu-aarch64. The programs find their loader and
# libraries in Debian's multiarch arm64 packages on this machine's own root:
# the loader and libc must come from one glibc build, and the cross compiler's
# sysroot (/usr/aarch64-linux-gnu) holds an older revision than the multiarch
# libc that its loader would otherwise pick up.
exec qemu-aarch64 -L / "$@"
