#!/usr/bin/env bash
# Off Debian, the set-up hands JUCE over to CMake's fetch of the release. The
# fetch's source is a local git repository made from the JUCE tree here, and
# Debian's road is switched off as it is on a machine that cannot take it.
# The test proves the fetch and the configure; the fetched tree is built only
# where it differs from the tree the release build compiles.
# Usage: handover.sh JUCE_TREE WORK_DIR (run from the project's root, with
# VASKEL_JUCE_VERSION set to the release the build names, as CTest does)
# The work folder keeps its place from run to run, so that the compiler cache
# serves a repeated build.
set -euo pipefail
juce_tree="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/checks.sh"

mkdir "$work/juce"
cp -R "$juce_tree/." "$work/juce/"
rm -f "$work/juce/.vaskel-ready"
git -C "$work/juce" init -q
git -C "$work/juce" add -A
git -C "$work/juce" -c user.name=test -c user.email=test@invalid commit -q -m "JUCE $VASKEL_JUCE_VERSION"
git -C "$work/juce" tag "$VASKEL_JUCE_VERSION"

export VASKEL_NO_DEBIAN_JUCE=1 VASKEL_CACHE="$work/cache"
said=$(bash scripts/setup.sh 2>&1 > "$work/setup-out")
echo "$said"
[ -z "$(tr -d '\n' < "$work/setup-out")" ] || fail "the set-up still named a JUCE tree"
[ "$(grep -c "CMake fetches the JUCE $VASKEL_JUCE_VERSION release" <<< "$said")" -eq 1 ] || fail "the set-up did not say it hands over"

source scripts/configure.sh
configure_tree "$work/build" OFF -DVASKEL_BUILD_TOOLS=OFF "-DVASKEL_JUCE_GIT_REPOSITORY=file://$work/juce"
grep -q "^VASKEL_JUCE_DIR:PATH=$" "$work/build/CMakeCache.txt" || fail "CMake was given a JUCE tree"
fetched="$work/build/_deps/juce-src"
[ -d "$fetched/modules" ] || fail "CMake did not fetch JUCE"
# The configure built the framework's build helper from the fetched tree and
# made the plug-in's whole build graph.
ninja -C "$work/build" -n Vaskel_VST3 > /dev/null || fail "the fetched tree has no plug-in build"

# What the release build compiles need not be compiled again: only a fetched
# tree that differs from it is built.
if diff -r -q -x .git -x .vaskel-ready "$juce_tree" "$fetched" > "$work/differences"; then
    echo "the fetched JUCE is the tree the release build compiles: nothing to build again"
else
    cat "$work/differences"
    build_to_log "$work/build.log" "$work/build" --target Vaskel_VST3 || fail "the build failed"
    ls "$work"/build/Vaskel_artefacts/Release/VST3/Vaskel.vst3/Contents/*/Vaskel.so
fi
