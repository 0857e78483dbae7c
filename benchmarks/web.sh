#!/usr/bin/env bash
# The web page's engine: the chain's time per frame in the WebAssembly of each
# browser engine the tests drive, with and without SIMD, beside the native
# processor on the same signal, and the plug-in's time per quantum as a share
# of the quantum's real time.
# Prints the "web" section of docs/benchmarks.md; with --write, writes it
# there too. Builds in a tree of its own that it removes, unless
# VASKEL_BUILD_DIR names one to build in and keep. Not part of the test command.
# Usage: benchmarks/web.sh [--write]
set -euo pipefail
cd "$(dirname "$0")/.."

write=false
case "${1:-}" in
    "") ;;
    --write) write=true ;;
    *) echo "usage: benchmarks/web.sh [--write]" >&2; exit 2 ;;
esac

source scripts/packages.sh
source scripts/checks.sh
ensure_packages "${VASKEL_WEB_PACKAGES[@]}" libbenchmark-dev chromium firefox-esr webkit2gtk-driver xvfb pulseaudio
source scripts/npm.sh
ensure_npm_packages

work=$(mktemp -d "${TMPDIR:-/tmp}/vaskel-web.XXXXXX")
on_exit 'rm -rf "$work"'

source scripts/configure.sh
BUILD_DIR="${VASKEL_BUILD_DIR:-$work/build}"
configure_tree "$BUILD_DIR" OFF -DVASKEL_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" --target vaskel-web vaskel-chain-time

node benchmarks/web_bench.mjs "$BUILD_DIR" "$work" | tee "$work/section.md"

if $write; then
    /usr/bin/python3 benchmarks/section.py docs/benchmarks.md web < "$work/section.md"
    echo "Wrote the web section of docs/benchmarks.md"
fi
