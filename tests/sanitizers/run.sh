#!/usr/bin/env bash
# Builds the tests of our own classes under a sanitizer and runs them, our
# sources at -O1, where the reports keep every frame and the runs stay quick:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer (clang 22), the whole
#         suite, built in the fuzzing tree, whose sources are instrumented so
#         already: one tree less to compile
#   tsan  ThreadSanitizer, the test where audio runs while the editor comes and
#         goes, and the renderer's threads: one file, and a batch side by side
#         with one file failing
#   rtsan RealtimeSanitizer (clang 22), the processing tests, the live
#         client's period, and the headless client's JACK callback playing on
#         a private jackd with MIDI coming in: any allocation, lock or system
#         call inside a block or the callback aborts with a report
#   fuzz  libFuzzer (clang 22) with AddressSanitizer and UndefinedBehaviorSanitizer:
#         each fuzzer of what comes from outside (audio files, MIDI, command
#         lines) runs its kept regression cases, then searches from its seeds
#         and those cases for 20 seconds, or with --minutes N for N minutes
#         each, its corpus kept in build-fuzz/corpus to grow from run to run
# Usage: tests/sanitizers/run.sh asan|tsan|rtsan|fuzz [--minutes N]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/checks.sh
source scripts/configure.sh

kind="${1:-}"
minutes=""
if [ "$kind" = fuzz ] && [ "${2:-}" = --minutes ]; then
    minutes="${3:-}"
    [[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 fuzz --minutes N (a whole number above 0)" >&2; exit 2; }
fi
here="$(pwd)/tests/sanitizers"
extra=()

# clang 22's trees. JUCE 8.0.6 declares a template constructor that it never
# uses and that clang 22 rejects where it is declared: with template bodies
# parsed where they are used, as GCC does here, the tree compiles as it is.
# Another compiler shares nothing with the plain tree through the cache, so the
# framework's units compile unoptimised, which takes far less time; our own
# sources keep -O1 from each tree's flags. The two trees compile the framework
# alike, so the second takes it from the cache. The framework's build helper,
# a program for this machine, is compiled by the plain tree's compilers, so it
# comes from the cache too.
use_clang()
{
    source scripts/packages.sh
    ensure_packages "${VASKEL_RTSAN_PACKAGES[@]}"
    extra=(-DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 -DCMAKE_CXX_FLAGS=-fdelayed-template-parsing
        "-DVASKEL_JUCE_HELPER_COMPILERS=$(command -v cc);$(command -v c++)"
        -DCMAKE_BUILD_TYPE=Sanitize "-DCMAKE_C_FLAGS_SANITIZE=-O0 -DNDEBUG" "-DCMAKE_CXX_FLAGS_SANITIZE=-O0 -DNDEBUG")
}

tree="$kind"
case "$kind" in
    tsan)
        flags="-fsanitize=thread -O1"
        filter="Threads.*"
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tsan.supp"
        ;;
    rtsan)
        use_clang
        flags="-fsanitize=realtime -Wno-function-effects -O1"
        filter="Settings/*:Processor.*:Robustness.*:LivePeriod.*"
        export RTSAN_OPTIONS="halt_on_error=1"
        ;;
    asan | fuzz)
        use_clang
        tree=fuzz
        flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1"
        filter="*"
        export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
        export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
        export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
        # Stacks named by function where the system has a symbolizer.
        if command -v llvm-symbolizer > /dev/null; then
            ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
            export ASAN_SYMBOLIZER_PATH
        fi
        ;;
    *)
        echo "usage: $0 asan|tsan|rtsan|fuzz [--minutes N]" >&2
        exit 2
        ;;
esac

# Only our own sources are instrumented (see vaskel_strict_sources); the rest
# of the tree is configured as the plain test tree is, so that JUCE's units are
# compiled once and shared through the compiler cache.
dir="build-$tree"
configure_tree "$dir" ON -DVASKEL_SANITIZER="$tree" "-DVASKEL_SANITIZER_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "${extra[@]}"
fuzzers=(AudioFile Midi CommandLine)
case "$kind" in
    tsan) targets=(VaskelTests vaskel-render) ;;
    rtsan) targets=(VaskelTests Vaskel_Standalone) ;;
    fuzz)
        targets=(VaskelFuzzSeeds)
        for fuzzer in "${fuzzers[@]}"; do targets+=("Vaskel${fuzzer}Fuzz"); done
        ;;
    *) targets=(VaskelTests) ;;
esac
cmake --build "$dir" --target "${targets[@]}"

if [ "$kind" = fuzz ]; then
    work=$(mktemp -d)
    on_exit 'rm -rf "$work"'
    seconds=20 corpus="$work/corpus"
    if [ -n "$minutes" ]; then
        seconds=$((minutes * 60)) corpus="$dir/corpus"
    fi
    "$dir/tests/fuzz/VaskelFuzzSeeds" "$corpus"
    for fuzzer in "${fuzzers[@]}"; do
        binary="$dir/tests/fuzz/Vaskel${fuzzer}Fuzz"
        kept=tests/fuzz/regressions/"$fuzzer"
        # Each input that once showed a fault, run once.
        mapfile -t regressions < <(find "$kept" -type f 2> /dev/null)
        if [ "${#regressions[@]}" -gt 0 ]; then
            "$binary" "${regressions[@]}" > "$work/$fuzzer.log" 2>&1 || { cat "$work/$fuzzer.log"; exit 1; }
        fi
        # The search starts from those inputs too, which lie near faults; what
        # it finds goes to the corpus, the first folder. An input that shows a
        # fault is kept in the build tree, to be added to the regressions once
        # fixed.
        seeds=("$corpus/$fuzzer")
        if [ -d "$kept" ]; then seeds+=("$kept"); fi
        "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/$fuzzer-" \
            "${seeds[@]}" > "$work/$fuzzer.log" 2>&1 \
            || { tail -n 60 "$work/$fuzzer.log"; echo "the input is kept as $(ls "$dir/$fuzzer-"*)"; exit 1; }
        echo "$fuzzer: ${#regressions[@]} kept cases passed; $(grep -o '#[0-9]*.*DONE.*' "$work/$fuzzer.log" | tail -n 1)"
    done
    exit 0
fi

"$dir/tests/VaskelTests" --gtest_filter="$filter" --gtest_brief=1

if [ "$kind" = tsan ]; then
    work=$(mktemp -d)
    on_exit 'rm -rf "$work"'
    render="$dir/tools/vaskel-render"
    "$render" --write-demo-input "$work/a.wav"
    cp "$work/a.wav" "$work/b.wav"
    head -c 100000 "$work/a.wav" > "$work/cut.wav"
    mkdir "$work/out"
    "$render" "$work/a.wav" "$work/one.flac" --plot "$work/one.png" --quiet
    status=0
    "$render" "$work/a.wav" "$work/b.wav" "$work/cut.wav" --out-dir "$work/out" --jobs 3 --quiet 2> "$work/batch.log" || status=$?
    # The cut file fails (status 1) and says so; a race would end the run otherwise.
    [ "$status" -eq 1 ] && grep -q "the input is truncated" "$work/batch.log" || { cat "$work/batch.log"; exit 1; }
    echo "renderer: one file and a batch of three under ThreadSanitizer, no race"
fi

if [ "$kind" = rtsan ]; then
    server="vaskel-rtsan-$$"
    source scripts/jackd.sh
    on_exit stop_private_jackd
    start_private_jackd "$server" 64
    # Notes every 100 ms: MIDI for the callback to read (the control changes
    # themselves are the period test's above).
    jack_midiseq vaskel-rtsan-notes 4800 0 60 100 2400 62 100 > /dev/null 2>&1 &
    jack_clients+=($!)
    status=0
    timeout -s INT 3 "$dir/Vaskel_artefacts/Sanitize/Standalone/vaskel" --headless --server "$server" \
        --from system --to system --midi-from vaskel-rtsan-notes > "$dir/headless.log" 2>&1 || status=$?
    # timeout's own status (124) when the client ran its three seconds and
    # stopped on SIGINT; RealtimeSanitizer's would end it sooner.
    if [ "$status" -ne 124 ] || ! grep -q "stopped; xruns seen" "$dir/headless.log"; then
        cat "$dir/headless.log"
        exit 1
    fi
    echo "headless client: 3 s on jackd with MIDI under RealtimeSanitizer, nothing unsafe"
fi
