#!/usr/bin/env bash
# Prepares this machine for building Vaskel: installs the Debian packages the
# build needs when they are missing, and unpacks JUCE 8.0.6 (Debian 13's source
# package, with its Debian patches) into a cache folder outside the repository.
# Idempotent: a second run only checks and returns. Prints the JUCE folder last.
set -euo pipefail

JUCE_VERSION="8.0.6"
CACHE_DIR="${VASKEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vaskel}"
JUCE_DIR="$CACHE_DIR/juce-$JUCE_VERSION"

log() { echo "setup: $*" >&2; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

#==============================================================================
# Debian packages (Debian 12). Only missing ones are installed.
PACKAGES=(
    build-essential cmake ninja-build pkg-config dpkg-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxrender-dev libxcomposite-dev libfreetype-dev libfontconfig1-dev
    zlib1g-dev libpng-dev libjpeg-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core
)

if command -v dpkg-query > /dev/null && command -v apt-get > /dev/null; then
    missing=()
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        log "installing ${missing[*]}"
        $SUDO apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
    fi
else
    log "not a Debian-like system: install the packages above by hand"
fi

#==============================================================================
# JUCE from Debian 13's source package, fetched through a temporary apt
# configuration whose mirror is the one this machine already uses.
mirror_uri()
{
    local uri=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
    fi
    if [ -z "$uri" ]; then
        uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null \
              | awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /:\/\//) { print $i; exit } }')
    fi
    echo "$uri"
}

if [ ! -f "$JUCE_DIR/.vaskel-ready" ]; then
    command -v apt-get > /dev/null || { log "apt-get not found: pass -DVASKEL_JUCE_DIR to CMake instead"; exit 1; }
    uri=$(mirror_uri)
    [ -n "$uri" ] || { log "no Debian mirror found in this machine's apt sources"; exit 1; }

    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
    echo "deb-src $uri trixie main" > "$work/sources.list"
    apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
              -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root")

    log "fetching the JUCE $JUCE_VERSION source package"
    apt-get "${apt_opts[@]}" -qq update
    ( cd "$work/src" && apt-get "${apt_opts[@]}" -qq source "juce=$JUCE_VERSION+ds-*" > /dev/null 2>&1 \
        || apt-get "${apt_opts[@]}" -qq source juce > /dev/null )

    unpacked=$(find "$work/src" -maxdepth 1 -type d -name "juce-$JUCE_VERSION*" | head -n 1)
    [ -n "$unpacked" ] && [ -f "$unpacked/CMakeLists.txt" ] || { log "JUCE $JUCE_VERSION was not unpacked"; exit 1; }

    mkdir -p "$CACHE_DIR"
    rm -rf "$JUCE_DIR"
    mv "$unpacked" "$JUCE_DIR"
    touch "$JUCE_DIR/.vaskel-ready"
fi

echo "$JUCE_DIR"
