#!/usr/bin/env bash
# The test command: set-up, build, and the whole test suite through CTest.
# Starts a private Xvfb display for the editor tests when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${VASKEL_BUILD_DIR:-build}"

source scripts/configure.sh
configure_tree "$BUILD_DIR" ON
cmake --build "$BUILD_DIR"

source scripts/xvfb.sh
ensure_display

ctest --test-dir "$BUILD_DIR" --output-on-failure -j 2 "$@"
