#!/usr/bin/env bash
# Vaskel in the browser: installs the WebAssembly tool chain when it is
# missing, builds the page and its module into build-web/web, and serves that
# folder on this machine only. AudioWorklet needs a secure context, which
# 127.0.0.1 is.
# Usage: bash scripts/web.sh [--port PORT]   (default 8765)
set -euo pipefail
cd "$(dirname "$0")/.."

PORT=8765
while [ $# -gt 0 ]; do
    case "$1" in
        --port) PORT="${2:?--port takes a number}"; shift 2 ;;
        *) echo "usage: bash scripts/web.sh [--port PORT]" >&2; exit 2 ;;
    esac
done

BUILD_DIR=build-web

source scripts/packages.sh
source scripts/configure.sh
source scripts/checks.sh
ensure_packages "${VASKEL_WEB_PACKAGES[@]}" || true
configure_tree "$BUILD_DIR" OFF
echo "Building the page in $BUILD_DIR/web (log: $BUILD_DIR/web.log)"
build_to_log "$BUILD_DIR/web.log" "$BUILD_DIR" --target vaskel-web

echo "Open http://127.0.0.1:$PORT/ (Ctrl-C stops the server)"
exec python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$BUILD_DIR/web"
