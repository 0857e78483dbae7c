#!/usr/bin/env bash
# The test command: set-up, the test packages, build, and the whole test suite
# through CTest. Starts a private Xvfb display for the editor tests when there
# is none.
# Usage: scripts/test.sh [--quick] [CTEST ARGUMENTS...]
#   --quick  while developing: the tree already configured is brought up to
#            date and runs every test but the sanitizers' and the slow ones,
#            with no set-up and no package installs
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${VASKEL_BUILD_DIR:-build}"

if [ "${1:-}" = --quick ]; then
    shift
    [ -f "$BUILD_DIR/build.ninja" ] || { echo "test: no test tree in $BUILD_DIR: run bash scripts/test.sh once first" >&2; exit 1; }
    set -- -LE "sanitizer|slow" "$@"
else
    # Every test's packages come first: tests running side by side must not
    # wait on each other's installs.
    source scripts/packages.sh
    ensure_packages "${VASKEL_TEST_PACKAGES[@]}" || true
    ensure_arm64_packages || true
    source scripts/npm.sh
    ensure_npm_packages || true

    source scripts/configure.sh
    configure_tree "$BUILD_DIR" ON
fi
cmake --build "$BUILD_DIR"

source scripts/xvfb.sh
ensure_display

ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j 2 "$@"
