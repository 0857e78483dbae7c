#!/usr/bin/env bash
# Files: vaskel-render beside sox on the same 10- and 60-minute stereo files
# (48 kHz, 24-bit WAV of pink noise, written 24-bit as sox writes them): a
# plain copy (the disk and codec floor), sox's own flanger and echo, the
# renderer alone and with its plot; then a batch of 16 one-minute files with
# --jobs 1 and 2. Wall time is the median of three runs, peak memory the
# largest (GNU time). Writes the "files" section of docs/benchmarks.md. Not
# part of the test command.
# Usage: benchmarks/files.sh (VASKEL_BENCH_DIR for the scratch folder, 4 GB)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VASKEL_BUILD_DIR:-build-release}"
RENDER="$BUILD_DIR/tools/vaskel-render"
[ -x "$RENDER" ] || { echo "build the release tree first: bash scripts/build.sh" >&2; exit 1; }

source scripts/checks.sh
source scripts/packages.sh
ensure_packages "${VASKEL_BENCH_PACKAGES[@]}"

work=$(mktemp -d "${VASKEL_BENCH_DIR:-${TMPDIR:-/tmp}}/vaskel-files.XXXXXX")
on_exit 'rm -rf "$work"'

for minutes in 10 60; do
    sox -n -r 48000 -c 2 -b 24 "$work/in$minutes.wav" synth "$((minutes * 60))" pinknoise vol 0.3
done
mkdir -p "$work/batch" "$work/out"
sox -n -r 48000 -c 2 -b 24 "$work/one.wav" synth 60 pinknoise vol 0.3
for i in $(seq -w 1 16); do cp "$work/one.wav" "$work/batch/take$i.wav"; done

# measure SECONDS_OF_AUDIO LABEL COMMAND...: one table row.
rows=""
measure()
{
    local audio=$1 label=$2
    shift 2
    local runs=() peak=0 wall rss cpu
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M %P" -o "$work/time" "$@" > /dev/null 2>&1
        read -r wall rss cpu < "$work/time"
        runs+=("$wall ${cpu%\%}")
        [ "$rss" -gt "$peak" ] && peak=$rss
    done
    read -r wall cpu <<< "$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)"
    rows+=$(awk -v l="$label" -v a="$audio" -v w="$wall" -v c="$cpu" -v m="$peak" \
        'BEGIN { printf "| %s | %.2f | %.0fx | %.2f | %.1f |\n", l, w, a / w, c / 100, m / 1024 }')$'\n'
    echo "$label: ${wall} s, ${cpu}% CPU, peak ${peak} KB"
}

for minutes in 10 60; do
    in="$work/in$minutes.wav" out="$work/out.wav" audio=$((minutes * 60))
    measure "$audio" "$minutes min: \`sox in.wav out.wav\` (copy)" sox "$in" "$out"
    measure "$audio" "$minutes min: \`sox\` flanger and echo" sox "$in" "$out" flanger echo 0.8 0.88 300 0.4
    measure "$audio" "$minutes min: \`vaskel-render --bits 24\`" "$RENDER" "$in" "$out" --bits 24 --quiet
    measure "$audio" "$minutes min: \`vaskel-render --bits 24 --plot\`" "$RENDER" "$in" "$out" --bits 24 --quiet --plot "$work/plot.png"
done
for jobs in 1 2; do
    measure 960 "16 x 1 min: \`vaskel-render --out-dir --jobs $jobs\`" "$RENDER" "$work"/batch/*.wav --out-dir "$work/out" --jobs "$jobs" --bits 24 --quiet
done

section=$(cat << EOT
## Files: vaskel-render beside sox

\`benchmarks/files.sh\`: stereo 48 kHz 24-bit WAV in, 24-bit WAV out, default settings, the two-second
tail included in the renderer's work; median wall time of three runs, the largest peak resident memory
($(uname -m), $(nproc) cores, $(date -u +%Y-%m-%d); sox $(sox --version | sed 's/.*SoX v//')). "Real time" is the audio's length over the
wall time; "cores" the CPU time over the wall time. The renderer reads, runs and writes a file on three
threads, so one file already keeps more than one core busy; a batch renders its files side by side.

| case | wall s | real time | cores | peak MB |
|---|---:|---:|---:|---:|
${rows}
EOT
)
python3 benchmarks/section.py docs/benchmarks.md files <<< "$section"
echo "wrote the files section of docs/benchmarks.md"
