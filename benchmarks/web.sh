#!/usr/bin/env bash
# The web page's engine: the chain's time per frame in the WebAssembly of each
# browser engine the tests drive, with and without SIMD, beside the native
# processor on the same signal, and the plug-in's time per quantum as a share
# of the quantum's real time.
# Writes the "web" section of docs/benchmarks.md. Not part of the test command.
# Usage: benchmarks/web.sh (VASKEL_BUILD_DIR for the build tree, default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
source scripts/checks.sh
ensure_packages "${VASKEL_WEB_PACKAGES[@]}" libbenchmark-dev chromium firefox-esr webkit2gtk-driver xvfb pulseaudio
source scripts/npm.sh
ensure_npm_packages

source scripts/configure.sh
BUILD_DIR="${VASKEL_BUILD_DIR:-build-bench}"
configure_tree "$BUILD_DIR" OFF -DVASKEL_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" --target vaskel-web vaskel-chain-time

work=$(mktemp -d "${TMPDIR:-/tmp}/vaskel-web.XXXXXX")
on_exit 'rm -rf "$work"'

node benchmarks/web_bench.mjs "$BUILD_DIR" "$work" | tee "$work/section.md"
/usr/bin/python3 benchmarks/section.py docs/benchmarks.md web < "$work/section.md"
echo "Wrote the web section of docs/benchmarks.md"
