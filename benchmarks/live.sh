#!/usr/bin/env bash
# Live: clients side by side on a private JACK server (dummy backend, 48 kHz),
# each wired between the server's capture and playback ports, at 32-, 64- and
# 256-frame periods: the server alone, jack_thru (a client that only copies
# its input), vaskel --headless, jalv running the Vaskel LV2, and jalv running
# Calf's LV2 flanger. One observer client counts the xruns the server reports
# and samples its DSP load once a second, the same way in every case. Each
# case runs RUNS times, interleaved, so that the spread between runs shows.
# Writes the "live" section of docs/benchmarks.md. Not part of the test
# command; run it on a quiet machine.
# Usage: benchmarks/live.sh [SECONDS per case, default 20] [RUNS, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-20}"
RUNS="${2:-3}"

source scripts/packages.sh
ensure_packages "${VASKEL_BENCH_PACKAGES[@]}"

source scripts/configure.sh
BUILD_DIR="${VASKEL_BUILD_DIR:-build-bench}"
configure_tree "$BUILD_DIR" OFF -DVASKEL_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" --target vaskel-live-observer Vaskel_Standalone Vaskel_LV2
APP="$BUILD_DIR/Vaskel_artefacts/Release/Standalone/vaskel"
LV2_DIR="$(pwd)/$BUILD_DIR/Vaskel_artefacts/Release/LV2"
OBSERVER="$BUILD_DIR/benchmarks/vaskel-live-observer"
VASKEL_URI=$(LV2_PATH="$LV2_DIR" lv2ls | head -n 1)
CALF_URI="http://calf.sourceforge.net/plugins/Flanger"
CASES=(alone jack_thru vaskel jalv-vaskel jalv-calf)

source scripts/jackd.sh
server="vaskel-live-$$"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
on_exit stop_private_jackd
mkfifo "$work/hold"
exec 3<> "$work/hold"

# wire CLIENT: the server's capture into the client's first two audio inputs,
# its first two audio outputs into the server's playback.
wire()
{
    local direction port i=0 o=0
    while read -r direction port; do
        if [ "$direction" = in ] && [ "$i" -lt 2 ]; then
            i=$((i + 1))
            jack_connect "system:capture_$i" "$port"
        elif [ "$direction" = out ] && [ "$o" -lt 2 ]; then
            o=$((o + 1))
            jack_connect "$port" "system:playback_$o"
        fi
    done < <(jack_lsp -p -t | awk -v c="$1:" 'index($0, c) == 1 { port = $0; next }
        port != "" && /properties:/ { dir = /input/ ? "in" : "out"; next }
        port != "" && /audio/ { print dir, port } { if (!/^\t/) port = "" }')
}

# jack_has_client CLIENT: whether the client has ports on the server yet.
jack_has_client() { jack_lsp | grep "^$1:" > /dev/null; }

# start_case CASE: the client compared, running and wired.
start_case()
{
    case "$1" in
        alone) ;;
        jack_thru)
            jack_thru > /dev/null 2>&1 &
            jack_clients+=($!)
            ;;
        vaskel)
            "$APP" --headless --server "$server" --from system --to system > /dev/null 2>&1 &
            jack_clients+=($!)
            ;;
        jalv-*)
            local uri="$VASKEL_URI" path="$LV2_DIR"
            [ "$1" = jalv-calf ] && uri="$CALF_URI" path=/usr/lib/lv2
            # jalv's console reads commands from its input: a pipe held open
            # with nothing written keeps it running.
            LV2_PATH="$path" jalv -x -n "$1" "$uri" <&3 > /dev/null 2>&1 &
            jack_clients+=($!)
            wait_for 5 jack_has_client "$1"
            wire "$1"
            ;;
    esac
    # The clients settle before the count starts.
    sleep 1
}

results="$work/results"
for run in $(seq 1 "$RUNS"); do
    for period in 32 64 256; do
        for c in "${CASES[@]}"; do
            start_private_jackd "$server" "$period"
            start_case "$c"
            line=$("$OBSERVER" "$server" "$SECONDS_EACH")
            stop_private_jackd
            echo "$period $c $run $line" | tee -a "$results"
        done
    done
done

section=$(python3 - "$results" "$SECONDS_EACH" "$RUNS" "$(uname -m), $(nproc) cores, $(date -u +%Y-%m-%d)" << 'EOF_PY'
import statistics
import sys

path, seconds, runs, machine = sys.argv[1:5]
cases = ["alone", "jack_thru", "vaskel", "jalv-vaskel", "jalv-calf"]
names = ["server alone", "`jack_thru`", "`vaskel --headless`", "jalv + Vaskel LV2", "jalv + Calf Flanger"]
xruns, load = {}, {}
for line in open(path):
    f = line.split()
    key = (int(f[0]), f[1])
    xruns.setdefault(key, []).append(int(f[4]))
    load.setdefault(key, []).append(float(f[6]))

def cell(values, fmt):
    middle = statistics.median(values)
    return f"{middle:{fmt}} ({min(values):{fmt}}–{max(values):{fmt}})" if len(values) > 1 else f"{middle:{fmt}}"

print("## Live: the headless client beside other JACK clients\n")
print(f"`benchmarks/live.sh`: each client on a private jackd (dummy backend, 48 kHz) between the server's capture and")
print(f"playback ports, {seconds} s per case, {runs} runs interleaved ({machine}). One observer client counts the xruns")
print("the server reports and samples its DSP load once a second, the same way for every case. Each cell is the median")
print("of the runs, with their range in brackets.\n")
print("How to read it: the dummy backend keeps time with the system's scheduler, so a busy or virtual machine misses")
print("periods with no client at all, and the server-alone column is that floor. A client adds to it only where its")
print("column stands above `jack_thru`'s, a client that does nothing but copy, by more than the spread between runs.\n")
for title, table, fmt in (("xruns", xruns, ".0f"), ("DSP load, mean %", load, ".1f")):
    print(f"| {title} at period | " + " | ".join(names) + " |")
    print("|---:|" + "---:|" * len(names))
    for period in (32, 64, 256):
        print(f"| {period} | " + " | ".join(cell(table[(period, c)], fmt) for c in cases) + " |")
    print()
EOF_PY
)
python3 benchmarks/section.py docs/benchmarks.md live <<< "$section"
echo "wrote the live section of docs/benchmarks.md"
