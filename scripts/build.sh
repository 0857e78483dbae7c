#!/usr/bin/env bash
# The main command: set-up, Release build, and install of Vaskel.vst3 into the
# user's VST3 folder.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${VASKEL_BUILD_DIR:-build-release}"

source scripts/configure.sh
configure_tree "$BUILD_DIR" OFF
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
