#!/usr/bin/env bash
# The main command: set-up, Release build, install of Vaskel.vst3 into the
# user's VST3 folder, and the demo: a built-in signal rendered through the effect.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${VASKEL_BUILD_DIR:-build-release}"

source scripts/configure.sh
configure_tree "$BUILD_DIR" OFF
cmake --build "$BUILD_DIR" --target Vaskel_VST3 vaskel-render

BUNDLE="$BUILD_DIR/Vaskel_artefacts/Release/VST3/Vaskel.vst3"

case "$(uname -s)" in
    Darwin) DEST="$HOME/Library/Audio/Plug-Ins/VST3" ;;
    *) DEST="$HOME/.vst3" ;;
esac

mkdir -p "$DEST"
rm -rf "$DEST/Vaskel.vst3"
cp -R "$BUNDLE" "$DEST/"
echo "Installed Vaskel.vst3 into $DEST/Vaskel.vst3"

# The demo: a signal the renderer makes itself, run through the effect at the
# default settings.
mkdir -p demo
RENDER="$BUILD_DIR/tools/vaskel-render"
"$RENDER" --write-demo-input demo/vaskel-demo-input.wav
"$RENDER" demo/vaskel-demo-input.wav demo/vaskel-demo.wav --plot demo/vaskel-demo.png --quiet
echo "Demo: $(pwd)/demo/vaskel-demo.wav (dry: demo/vaskel-demo-input.wav), waveforms: demo/vaskel-demo.png"
echo "Play it with: aplay demo/vaskel-demo.wav   (or any audio player)"
