#!/usr/bin/env bash
# The main command: set-up, Release build, install of Vaskel.vst3 and
# Vaskel.lv2 into the user's plug-in folders and of the application vaskel with
# its desktop entry under ~/.local, and the demo: a built-in signal rendered
# through the effect. The whole tree is built, so that the README's install and
# package commands work on it straight away.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${VASKEL_BUILD_DIR:-build-release}"

source scripts/configure.sh
source scripts/checks.sh
configure_tree "$BUILD_DIR" OFF
# Our lines, not pages of the framework's compiler notes: the build's own
# output is kept in a log and shown only when it fails.
echo "Building Vaskel in $BUILD_DIR (log: $BUILD_DIR/build.log)"
build_to_log "$BUILD_DIR/build.log" "$BUILD_DIR"

ARTEFACTS="$BUILD_DIR/Vaskel_artefacts/Release"

case "$(uname -s)" in
    Darwin)
        VST3_DEST="$HOME/Library/Audio/Plug-Ins/VST3"
        LV2_DEST="$HOME/Library/Audio/Plug-Ins/LV2"
        ;;
    *)
        VST3_DEST="$HOME/.vst3"
        LV2_DEST="$HOME/.lv2"
        ;;
esac

install_bundle()
{
    mkdir -p "$2"
    rm -rf "$2/$(basename "$1")"
    cp -R "$1" "$2/"
    echo "Installed $(basename "$1") into $2/$(basename "$1")"
}
install_bundle "$ARTEFACTS/VST3/Vaskel.vst3" "$VST3_DEST"
install_bundle "$ARTEFACTS/LV2/Vaskel.lv2" "$LV2_DEST"

# The application and its desktop files, by the same install rules as a system
# install, under the user's own prefix.
case "$(uname -s)" in
    Darwin) APP_PREFIX="$HOME" ;;
    *) APP_PREFIX="$HOME/.local" ;;
esac
cmake --install "$BUILD_DIR" --prefix "$APP_PREFIX" --component app \
    | sed -n 's/^-- \(Installing\|Up-to-date\): /Installed /p'
case ":$PATH:" in
    *":$APP_PREFIX/bin:"*) ;;
    *) echo "Note: $APP_PREFIX/bin is not on your PATH; start the application as $APP_PREFIX/bin/vaskel" ;;
esac

# The Python module, into the user's own site folder of the Python it was built
# for, where that Python finds it with no PYTHONPATH.
PYTHON_USER_BASE=$(sed -n 's/^VASKEL_PYTHON_USER_BASE:INTERNAL=//p' "$BUILD_DIR/CMakeCache.txt")
if [ -n "$PYTHON_USER_BASE" ]; then
    cmake --install "$BUILD_DIR" --prefix "$PYTHON_USER_BASE" --component python \
        | sed -n 's/^-- \(Installing\|Up-to-date\): /Installed /p'
fi

# The demo: a signal the renderer makes itself, run through the effect at the
# default settings.
mkdir -p demo
RENDER="$BUILD_DIR/tools/vaskel-render"
"$RENDER" --write-demo-input demo/vaskel-demo-input.wav
"$RENDER" demo/vaskel-demo-input.wav demo/vaskel-demo.wav --plot demo/vaskel-demo.png --quiet
echo "Demo: $(pwd)/demo/vaskel-demo.wav (dry: demo/vaskel-demo-input.wav), waveforms and spectrograms: demo/vaskel-demo.png"
echo "Play it with: aplay demo/vaskel-demo.wav   (or any audio player)"
