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
    # What the tree compiles with (its libraries, the page's tool chain and the
    # npm packages) comes first. Every other test package is installed while
    # the npm packages come and the tree configures and compiles (into a log,
    # shown if that fails), and the tree is configured again to find them:
    # tests running side by side must not wait on each other's installs. The
    # arm64 libraries alone are left to the arm64 test, which installs them
    # while the other trees compile: no other test uses them.
    source scripts/packages.sh
    source scripts/npm.sh
    source scripts/configure.sh
    # The build's own packages too, which the set-up would otherwise install
    # while the background install holds apt's lock.
    ensure_packages "${VASKEL_BUILD_PACKAGES[@]}" "${VASKEL_TEST_BUILD_PACKAGES[@]}" || true
    mkdir -p "$BUILD_DIR"
    ensure_packages "${VASKEL_TEST_PACKAGES[@]}" > "$BUILD_DIR/packages.log" 2>&1 &
    installing=$!
    ensure_npm_packages || true
    configure_tree "$BUILD_DIR" ON
    built=0
    cmake --build "$BUILD_DIR" || built=$?
    wait "$installing" || { echo "test: not every test package installed; the tests that need them say so ($BUILD_DIR/packages.log):" >&2; tail -n 5 "$BUILD_DIR/packages.log" >&2; }
    [ "$built" -eq 0 ] || exit "$built"
    configure_tree "$BUILD_DIR" ON
fi
cmake --build "$BUILD_DIR"

source scripts/xvfb.sh
ensure_display

ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j 2 "$@"
