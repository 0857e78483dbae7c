#!/usr/bin/env bash
# Vaskel in the browser: installs the WebAssembly tool chain when it is
# missing, builds the page, its module and the npm package into build-web/web
# (the page's own small CMake project: no framework, no configure of the whole
# tree), and
# serves that folder on this machine only. AudioWorklet needs a secure
# context, which 127.0.0.1 is.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: bash scripts/web.sh [--port PORT]   (default 8765; a port in use gives a free one)"
PORT=8765
CHOSEN=
while [ $# -gt 0 ]; do
    case "$1" in
        --help|-h) echo "$usage"; exit 0 ;;
        --port) PORT="${2:?--port takes a number}"; CHOSEN=yes; shift 2 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

BUILD_DIR=build-web

source scripts/packages.sh
source scripts/npm.sh
ensure_packages "${VASKEL_WEB_PACKAGES[@]}" || true
# The page's plug-in takes the WAM SDK from the npm packages; without them the
# page builds and says so when it plays.
ensure_npm_packages || echo "the npm packages are missing: the page is built without its plug-in" >&2

# A folder configured for another source tree (the whole project, as this
# script once did) is the page's build output only: made again.
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -q "^CMAKE_HOME_DIRECTORY:INTERNAL=$PWD/web$" "$BUILD_DIR/CMakeCache.txt"; then
    rm -rf "$BUILD_DIR"
fi

echo "Building the page in $BUILD_DIR/web (log: $BUILD_DIR/web.log)"
mkdir -p "$BUILD_DIR"
if ! { cmake -S web -B "$BUILD_DIR" -D CMAKE_BUILD_TYPE=Release && cmake --build "$BUILD_DIR"; } > "$BUILD_DIR/web.log" 2>&1; then
    tail -n 30 "$BUILD_DIR/web.log" >&2
    echo "Building the page failed (log: $BUILD_DIR/web.log)" >&2
    exit 1
fi
for tarball in "$BUILD_DIR"/web/*.tgz; do
    [ -f "$tarball" ] && echo "The npm package: $tarball"
done

# The port asked for, or the default; when it is taken, one line and the next
# free one (the default) or a stop (a port chosen with --port).
PORT=$(python3 - "$PORT" "$CHOSEN" <<'EOF'
import socket, sys
port, chosen = int(sys.argv[1]), sys.argv[2]
def free(p):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", p))
            return True
        except OSError:
            return False
if not free(port):
    if chosen:
        sys.exit(f"Port {port} is in use: choose another with --port PORT")
    taken = port
    port = next((p for p in range(port + 1, port + 100) if free(p)), None)
    if port is None:
        sys.exit(f"Port {taken} and the 99 after it are in use: choose one with --port PORT")
    print(f"Port {taken} is in use; serving on {port} instead (--port PORT chooses one)", file=sys.stderr)
print(port)
EOF
)

echo "Open http://127.0.0.1:$PORT/ (Ctrl-C stops the server)"
exec python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$BUILD_DIR/web"
