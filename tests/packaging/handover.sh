#!/usr/bin/env bash
# Off Debian, the set-up hands JUCE over to CMake's fetch of the release. The
# fetch's source is a local git repository made from the JUCE tree here, and
# Debian's road is switched off as it is on a machine that cannot take it.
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
# Neither optimised nor with debug information: this checks that the fetched
# tree builds, not how fast it runs.
configure_tree "$work/build" OFF -DVASKEL_BUILD_TOOLS=OFF "-DVASKEL_JUCE_GIT_REPOSITORY=file://$work/juce" -DCMAKE_BUILD_TYPE=Check
grep -q "^VASKEL_JUCE_DIR:PATH=$" "$work/build/CMakeCache.txt" || fail "CMake was given a JUCE tree"
[ -d "$work/build/_deps/juce-src/modules" ] || fail "CMake did not fetch JUCE"

cmake --build "$work/build" --target Vaskel_VST3 > "$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; fail "the build failed"; }
ls "$work"/build/Vaskel_artefacts/Check/VST3/Vaskel.vst3/Contents/*/Vaskel.so
