#!/usr/bin/env bash
# Python: the module's call beside the processor in C++ on the same 60 s stereo
# signal, one thread against two, vaskel.render beside vaskel-render on 10- and
# 60-minute files (wall time and peak memory), and files per minute on a
# private Dask cluster with one worker and with two. Writes the "python"
# section of docs/benchmarks.md. Not part of the test command.
# Usage: benchmarks/python.sh (VASKEL_BENCH_DIR for the scratch folder, 2 GB)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/checks.sh
source scripts/packages.sh
ensure_packages "${VASKEL_BENCH_PACKAGES[@]}" python3-distributed

source scripts/configure.sh
BUILD_DIR="${VASKEL_BUILD_DIR:-build-bench}"
configure_tree "$BUILD_DIR" OFF -DVASKEL_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" --target vaskel-python vaskel-render vaskel-chain-time

work=$(mktemp -d "${VASKEL_BENCH_DIR:-${TMPDIR:-/tmp}}/vaskel-python.XXXXXX")
on_exit 'rm -rf "$work"'

PYTHONPATH="$BUILD_DIR/python:tests/python" /usr/bin/python3 benchmarks/python_bench.py "$BUILD_DIR" "$work" \
    | tee "$work/section.md"
/usr/bin/python3 benchmarks/section.py docs/benchmarks.md python < "$work/section.md"
echo "Wrote the python section of docs/benchmarks.md"
