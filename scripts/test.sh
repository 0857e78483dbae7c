#!/usr/bin/env bash
# The test command: set-up, build, and the whole test suite through CTest.
# Starts a private Xvfb display for the editor tests when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

JUCE_DIR=$(bash scripts/setup.sh)
BUILD_DIR="${VASKEL_BUILD_DIR:-build}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVASKEL_JUCE_DIR="$JUCE_DIR" -DVASKEL_BUILD_TESTS=ON > /dev/null
cmake --build "$BUILD_DIR"

source scripts/xvfb.sh
ensure_display

ctest --test-dir "$BUILD_DIR" --output-on-failure -j 2 "$@"
