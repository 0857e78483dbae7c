#!/usr/bin/env bash
# Builds and runs the benchmarks, counts instructions under callgrind, and
# writes docs/benchmarks.md with its plot. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages "${VASKEL_BENCH_PACKAGES[@]}"

source scripts/configure.sh
BUILD_DIR="${VASKEL_BUILD_DIR:-build-bench}"
configure_tree "$BUILD_DIR" OFF -DVASKEL_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" --target vaskel-bench vaskel-bench-hosted vaskel-instructions

source scripts/xvfb.sh
ensure_display

OUT="$BUILD_DIR/benchmark-results"
mkdir -p "$OUT"
REPEATS="${VASKEL_BENCH_REPEATS:-5}"
common=(--benchmark_repetitions="$REPEATS" --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true --benchmark_out_format=json)

"$BUILD_DIR/benchmarks/vaskel-bench" "${common[@]}" --benchmark_out="$OUT/direct.json"
"$(find "$BUILD_DIR/benchmarks" -type f -name vaskel-bench-hosted | head -n 1)" "${common[@]}" --benchmark_out="$OUT/hosted.json"

# Instructions per frame: the difference between two run lengths removes the
# start-up cost, leaving the per-block work.
instructions()
{
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$BUILD_DIR/benchmarks/vaskel-instructions" "$1" "$2" 2>&1 \
        | awk '/Collected/ { print $NF }'
}
{
    for mode in direct floor; do
        a=$(instructions "$mode" 100)
        b=$(instructions "$mode" 600)
        echo "$mode $a $b"
    done
} > "$OUT/instructions.txt"

/usr/bin/python3 benchmarks/report.py "$OUT" docs
echo "Wrote the chain section of docs/benchmarks.md, and docs/benchmarks.png"
