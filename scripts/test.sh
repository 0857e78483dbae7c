#!/usr/bin/env bash
# The test command: set-up, the test packages, build, and the whole test suite
# through CTest. Starts a private Xvfb display for the editor tests when there
# is none.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${VASKEL_BUILD_DIR:-build}"

# Every test's packages come first: tests running side by side must not wait
# on each other's installs.
source scripts/packages.sh
ensure_packages "${VASKEL_TEST_PACKAGES[@]}" || true
ensure_arm64_packages || true

source scripts/configure.sh
configure_tree "$BUILD_DIR" ON
cmake --build "$BUILD_DIR"

source scripts/xvfb.sh
ensure_display

ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j 2 "$@"
