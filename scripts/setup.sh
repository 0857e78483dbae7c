#!/usr/bin/env bash
# Prepares this machine for building Vaskel: installs the Debian packages the
# build needs when they are missing (the test command installs its own), and
# unpacks JUCE (the release cmake/VaskelJuceRelease.cmake names, from Debian
# 13's source package with its Debian patches) into a cache folder outside the
# repository. Idempotent: a second run only checks and returns.
#
# Prints the JUCE folder last, or an empty line when Debian's JUCE cannot be
# had here (no apt, no Debian mirror, no trixie on it, or VASKEL_NO_DEBIAN_JUCE
# set): CMake then fetches the JUCE release itself.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/cache.sh
source scripts/checks.sh

# The release is named once, in the build's JUCE set-up.
JUCE_VERSION=$(sed -n 's/^set(VASKEL_JUCE_VERSION \([0-9.]*\))$/\1/p' cmake/VaskelJuceRelease.cmake)
[ -n "$JUCE_VERSION" ] || { echo "setup: no JUCE version in cmake/VaskelJuceRelease.cmake" >&2; exit 1; }
JUCE_DIR="$VASKEL_CACHE/juce-$JUCE_VERSION"

log() { echo "setup: $*" >&2; }

#==============================================================================
# The build's Debian packages (Debian 12); off Debian, ensure_packages says in
# one line what to install instead, and the build goes on.
ensure_packages "${VASKEL_BUILD_PACKAGES[@]}" || true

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

# Unpacks the source package into $JUCE_DIR; fails with a one-line reason.
fetch_debian_juce()
{
    [ -z "${VASKEL_NO_DEBIAN_JUCE:-}" ] || { echo "switched off by VASKEL_NO_DEBIAN_JUCE"; return 1; }
    command -v apt-get > /dev/null || { echo "apt-get not found"; return 1; }
    local uri
    uri=$(mirror_uri)
    [ -n "$uri" ] || { echo "no Debian mirror in this machine's apt sources"; return 1; }

    work=$(mktemp -d)
    on_exit 'rm -rf "$work"'
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
    echo "deb-src $uri trixie main" > "$work/sources.list"
    local apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root")

    log "fetching the JUCE $JUCE_VERSION source package"
    apt-get "${apt_opts[@]}" -qq update > /dev/null 2>&1 || { echo "the mirror $uri has no trixie"; return 1; }
    ( cd "$work/src" && { apt-get "${apt_opts[@]}" -qq source "juce=$JUCE_VERSION+ds-*" > /dev/null 2>&1 \
        || apt-get "${apt_opts[@]}" -qq source juce > /dev/null 2>&1; } ) \
        || { echo "the mirror $uri has no juce source package"; return 1; }

    local unpacked
    unpacked=$(find "$work/src" -maxdepth 1 -type d -name "juce-$JUCE_VERSION*" | head -n 1)
    [ -n "$unpacked" ] && [ -f "$unpacked/CMakeLists.txt" ] || { echo "JUCE $JUCE_VERSION was not unpacked"; return 1; }

    mkdir -p "$VASKEL_CACHE"
    rm -rf "$JUCE_DIR"
    mv "$unpacked" "$JUCE_DIR"
    touch "$JUCE_DIR/.vaskel-ready"
}

if [ -z "${VASKEL_NO_DEBIAN_JUCE:-}" ] && [ -f "$JUCE_DIR/.vaskel-ready" ]; then
    echo "$JUCE_DIR"
elif reason=$(fetch_debian_juce); then
    echo "$JUCE_DIR"
else
    log "Debian's JUCE $JUCE_VERSION cannot be had ($reason): CMake fetches the JUCE $JUCE_VERSION release instead"
    echo ""
fi
