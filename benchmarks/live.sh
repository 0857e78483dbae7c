#!/usr/bin/env bash
# Live latency: the headless client on a private JACK server (dummy backend,
# 48 kHz) at short periods, each for a while, counting the xruns it sees and
# sampling the server's DSP load once a second, beside the same server left
# alone for as long (the xruns its own driver reports). Writes the "Live" section of
# docs/benchmarks.md. Not part of the test command; run it on a quiet machine.
# Usage: benchmarks/live.sh [SECONDS per period, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
BUILD_DIR="${VASKEL_BUILD_DIR:-build-release}"
APP="$BUILD_DIR/Vaskel_artefacts/Release/Standalone/vaskel"
[ -x "$APP" ] || { echo "build the release tree first: bash scripts/build.sh" >&2; exit 1; }

source scripts/packages.sh
ensure_packages "${VASKEL_BENCH_PACKAGES[@]}"

server="vaskel-bench-$$"
work=$(mktemp -d)
pids=()
cleanup() { kill "${pids[@]}" 2> /dev/null || true; wait 2> /dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# Starts the server; real-time scheduling as a live rig has it, where the
# system allows it.
start_server()
{
    jackd --name "$server" -d dummy -r 48000 -p "$1" > "$2" 2>&1 &
    jackd_pid=$!
    pids=("$jackd_pid")
    for _ in $(seq 1 50); do
        JACK_DEFAULT_SERVER="$server" jack_lsp > /dev/null 2>&1 && break
        sleep 0.1
    done
}

stop_server()
{
    kill -TERM "$jackd_pid"
    wait "$jackd_pid" || true
}

rows=""
for period in 32 64; do
    start_server "$period" "$work/alone-$period.log"
    sleep "$SECONDS_EACH"
    stop_server
    alone=$(grep -c "XRun" "$work/alone-$period.log" || true)

    start_server "$period" "$work/jackd-$period.log"

    "$APP" --headless --server "$server" --from system --to system > "$work/vaskel-$period.log" 2>&1 &
    vaskel_pid=$!
    pids+=("$vaskel_pid")
    sleep 1
    # jack_cpu_load sometimes ignores the polite signal: killed two seconds on.
    JACK_DEFAULT_SERVER="$server" timeout -k 2 "$SECONDS_EACH" jack_cpu_load > "$work/load-$period.log" 2>&1 || true

    kill -TERM "$vaskel_pid"
    wait "$vaskel_pid" || true
    stop_server

    xruns=$(sed -n 's/.*xruns seen: \([0-9]*\).*/\1/p' "$work/vaskel-$period.log")
    load=$(awk '/load/ { v = $NF + 0; s += v; n++; if (v > m) m = v } END { if (n) printf "%.2f | %.2f | %d", s / n, m, n; else print "- | - | 0" }' "$work/load-$period.log")
    rows+="| $period | $(awk -v p="$period" 'BEGIN { printf "%.2f", 1000 * p / 48000 }') | $alone | $xruns | $load |"$'\n'
    echo "period $period: xruns alone $alone, with vaskel $xruns, DSP load mean | max | samples: $load"
done

section=$(cat <<EOT
## Live: the headless JACK client

\`benchmarks/live.sh\`: \`vaskel --headless\` on jackd's dummy backend at 48 kHz, connected to the
server's system ports, ${SECONDS_EACH} s per period size; the DSP load is jack_cpu_load's once a second
($(uname -m), $(nproc) cores, $(date -u +%Y-%m-%d)). The dummy backend's periods are kept by the system's
scheduler, so a busy or virtual machine misses some with no client at all: compare the two xrun columns.

| period (frames) | period (ms) | xruns, server alone | xruns, with vaskel | DSP load mean % | DSP load max % | samples |
|---:|---:|---:|---:|---:|---:|---:|
${rows}
EOT
)
python3 benchmarks/section.py docs/benchmarks.md live <<< "$section"
echo "wrote the live section of docs/benchmarks.md"
