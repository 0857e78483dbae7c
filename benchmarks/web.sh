#!/usr/bin/env bash
# The web page's engine: the chain's time per frame in Chromium's WebAssembly,
# with and without SIMD, beside the native processor on the same signal, and
# the live worklet's time per quantum as a share of the quantum's real time.
# Writes the "web" section of docs/benchmarks.md. Not part of the test command.
# Usage: benchmarks/web.sh (VASKEL_BUILD_DIR for the build tree, default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
source scripts/checks.sh
ensure_packages "${VASKEL_WEB_PACKAGES[@]}" libbenchmark-dev chromium chromium-driver python3-selenium

source scripts/configure.sh
BUILD_DIR="${VASKEL_BUILD_DIR:-build-bench}"
configure_tree "$BUILD_DIR" OFF -DVASKEL_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" --target vaskel-web vaskel-chain-time

work=$(mktemp -d "${TMPDIR:-/tmp}/vaskel-web.XXXXXX")
on_exit 'rm -rf "$work"'

/usr/bin/python3 benchmarks/web_bench.py "$BUILD_DIR" "$work" | tee "$work/section.md"
/usr/bin/python3 benchmarks/section.py docs/benchmarks.md web < "$work/section.md"
echo "Wrote the web section of docs/benchmarks.md"
