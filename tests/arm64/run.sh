#!/usr/bin/env bash
# The plug-in cross-built for 64-bit Arm and tested under emulation:
#   - the whole suite of our own classes (the reference chain over the table of
#     settings at 44.1 and 48 kHz, moving settings, short memories, lifecycle,
#     robustness, and the editor on the display) against the reference chain
#     built for arm64 the same way, bit for bit;
#   - every bare-SDK test of the arm64 VST3 bundle;
#   - vaskel-render on a WAV, compared with this machine's render of the same
#     file: the two maths libraries' sinf and tanhf differ slightly, so the
#     difference is bounded, not zero (the measured maximum is printed);
#   - the VST3's moduleinfo.json and the LV2 manifests, written by loading the
#     arm64 plug-in under the emulator, against the native build's;
#   - the modules' exported symbols: their entry points alone;
#   - the arm64 .deb.
# Usage: tests/arm64/run.sh NATIVE_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/checks.sh
need_arguments 1 $# "$0 NATIVE_BUILD_DIR"
source scripts/packages.sh
source scripts/configure.sh

native="$(cd "$1" && pwd)"

ensure_arm64_packages

dir="build-arm64"
# The framework's own units unoptimised, which compile fastest: the tests here
# check our sources on arm64, and those stay at -O3 as everywhere.
configure_tree "$dir" ON -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/aarch64-linux-gnu.cmake" -DVASKEL_FRAMEWORK_UNIT_OPTIONS=-O0
build_to_log "$dir/build.log" "$dir" --target Vaskel_VST3 Vaskel_LV2 Vaskel_Standalone vaskel-render vaskel-changelog vaskel-manual vaskel-render-manual VaskelTests VaskelModuleTests \
    || fail "the arm64 build failed"

run() { cmake/qemu-aarch64.sh "$@"; }
bundle="$dir/Vaskel_artefacts/Release"
file "$bundle/VST3/Vaskel.vst3/Contents/aarch64-linux/Vaskel.so"
file "$bundle/VST3/Vaskel.vst3/Contents/aarch64-linux/Vaskel.so" | grep -q "ARM aarch64" || fail "the VST3 is not an arm64 binary"
bash tests/host/exports.sh "$bundle/VST3/Vaskel.vst3/Contents/aarch64-linux/Vaskel.so" cmake/exports/vst3.map
bash tests/host/exports.sh "$bundle/LV2/Vaskel.lv2/libVaskel.so" cmake/exports/lv2.map

# The manifests, written under the emulator, say what the native ones say.
diff "$native/Vaskel_artefacts/Release/VST3/Vaskel.vst3/Contents/Resources/moduleinfo.json" \
    "$bundle/VST3/Vaskel.vst3/Contents/Resources/moduleinfo.json" || fail "moduleinfo.json differs"
for f in manifest.ttl dsp.ttl ui.ttl; do
    diff "$native/Vaskel_artefacts/Release/LV2/Vaskel.lv2/$f" "$bundle/LV2/Vaskel.lv2/$f" || fail "$f differs"
done

# A test that starts its own binary again does so through the emulator.
VASKEL_TEST_EMULATOR="$(pwd)/cmake/qemu-aarch64.sh" run "$dir/tests/VaskelTests" --gtest_brief=1
run "$dir/tests/VaskelModuleTests" --gtest_brief=1

# One WAV rendered on each architecture. Across architectures, and only
# there, a bound instead of equality: the two maths libraries' sinf and tanhf
# may differ in the last bit, and the echo's feedback carries such a
# difference along. The largest difference is printed; 1e-6 leaves room above
# it and lies far below what a fault in the chain gives.
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
"$native/tools/vaskel-render" --write-demo-input "$work/in.wav"
"$native/tools/vaskel-render" "$work/in.wav" "$work/x86_64.wav" --quiet
run "$dir/tools/vaskel-render" "$work/in.wav" "$work/arm64.wav" --quiet
/usr/bin/python3 tests/arm64/compare_wav.py "$work/x86_64.wav" "$work/arm64.wav" 1e-6

# The arm64 package.
( cd "$dir" && cpack -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1 ) || { cat "$work/cpack.log"; fail "cpack for arm64 failed"; }
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -f "$deb" Package Version Architecture Depends
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "the package is not for arm64"
dpkg-deb -c "$deb" > "$work/deb-files.txt"
grep -q "usr/lib/vst3/Vaskel.vst3/Contents/aarch64-linux/Vaskel.so" "$work/deb-files.txt" || fail "the package lacks the arm64 VST3"
