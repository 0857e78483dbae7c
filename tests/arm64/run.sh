#!/usr/bin/env bash
# The plug-in cross-built for 64-bit Arm and tested under emulation:
#   - the processor tests (the reference chain over the table of settings at
#     44.1 and 48 kHz, moving settings, short memories, lifecycle, robustness)
#     against the reference chain built for arm64 the same way, bit for bit;
#   - the bare-SDK module tests against the arm64 VST3 bundle;
#   - vaskel-render on a WAV, compared with this machine's render of the same
#     file: the two maths libraries' sinf and tanhf differ slightly, so the
#     difference is bounded, not zero (the measured maximum is printed);
#   - the bundles' manifests, written by the arm64 helpers under the
#     emulator, against the native build's.
# Usage: tests/arm64/run.sh NATIVE_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/packages.sh
source scripts/configure.sh

native="$(cd "$1" && pwd)"
fail() { echo "FAIL: $*"; exit 1; }

dpkg --print-foreign-architectures | grep -qx arm64 || { dpkg --add-architecture arm64 || sudo dpkg --add-architecture arm64; }
ensure_packages g++-aarch64-linux-gnu qemu-user libc6-dev:arm64 libstdc++-12-dev:arm64 \
    libfreetype-dev:arm64 libfontconfig1-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64 \
    libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64 \
    libxrender-dev:arm64 libxcomposite-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64

dir="build-arm64"
configure_tree "$dir" ON -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/aarch64-linux-gnu.cmake"
cmake --build "$dir" --target Vaskel_VST3 Vaskel_LV2 vaskel-render VaskelTests VaskelModuleTests > "$dir/build.log" 2>&1 \
    || { tail -n 60 "$dir/build.log"; fail "the arm64 build failed"; }

run() { qemu-aarch64 -L /usr/aarch64-linux-gnu "$@"; }
bundle="$dir/Vaskel_artefacts/Release"
file "$bundle/VST3/Vaskel.vst3/Contents/aarch64-linux/Vaskel.so"
file "$bundle/VST3/Vaskel.vst3/Contents/aarch64-linux/Vaskel.so" | grep -q "ARM aarch64" || fail "the VST3 is not an arm64 binary"

# The manifests, written under the emulator, say what the native ones say.
diff "$native/Vaskel_artefacts/Release/VST3/Vaskel.vst3/Contents/Resources/moduleinfo.json" \
     "$bundle/VST3/Vaskel.vst3/Contents/Resources/moduleinfo.json" || fail "moduleinfo.json differs"
for f in manifest.ttl dsp.ttl ui.ttl; do
    diff "$native/Vaskel_artefacts/Release/LV2/Vaskel.lv2/$f" "$bundle/LV2/Vaskel.lv2/$f" || fail "$f differs"
done

run "$dir/tests/VaskelTests" --gtest_filter='Settings/*:Processor.*:Robustness.*' --gtest_brief=1
run "$dir/tests/VaskelModuleTests" --gtest_brief=1

# One WAV rendered on each architecture.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$native/tools/vaskel-render" --write-demo-input "$work/in.wav"
"$native/tools/vaskel-render" "$work/in.wav" "$work/x86_64.wav" --quiet
run "$dir/tools/vaskel-render" "$work/in.wav" "$work/arm64.wav" --quiet
/usr/bin/python3 tests/arm64/compare_wav.py "$work/x86_64.wav" "$work/arm64.wav" 1e-6
