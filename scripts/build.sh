#!/usr/bin/env bash
# The main command: set-up, Release build, and install of Vaskel.vst3 into the
# user's VST3 folder.
set -euo pipefail
cd "$(dirname "$0")/.."

JUCE_DIR=$(bash scripts/setup.sh)
BUILD_DIR="${VASKEL_BUILD_DIR:-build-release}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVASKEL_JUCE_DIR="$JUCE_DIR" -DVASKEL_BUILD_TESTS=OFF > /dev/null
cmake --build "$BUILD_DIR" --target Vaskel_VST3

BUNDLE="$BUILD_DIR/Vaskel_artefacts/Release/VST3/Vaskel.vst3"

case "$(uname -s)" in
    Darwin) DEST="$HOME/Library/Audio/Plug-Ins/VST3" ;;
    *) DEST="$HOME/.vst3" ;;
esac

mkdir -p "$DEST"
rm -rf "$DEST/Vaskel.vst3"
cp -R "$BUNDLE" "$DEST/"
echo "Installed Vaskel.vst3 into $DEST/Vaskel.vst3"
