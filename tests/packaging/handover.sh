#!/usr/bin/env bash
# Off Debian, the set-up hands JUCE over to CMake's fetch of the release. The
# fetch's source is a local git repository made from the JUCE tree here, and
# Debian's road is switched off as it is on a machine that cannot take it.
# The test proves the fetch, by the build's own declaration of the release, and
# the configure that takes the fetched release. A fetched tree that equals the
# tree the other builds compile is configured from that tree, whose build helper
# the compiler cache holds, so nothing of the framework is compiled again;
# one that differs is configured and built from where it was fetched.
# The local repository's commit stands in for the release's.
# Usage: handover.sh JUCE_TREE WORK_DIR (run from the project's root, with
# VASKEL_JUCE_VERSION set to the release the build names, as CTest does)
# The work folder keeps its place from run to run, so that the compiler cache
# serves a repeated build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/checks.sh"
need_arguments 2 $# "$0 JUCE_TREE WORK_DIR"
juce_tree="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
on_exit 'rm -rf "$work"'

mkdir "$work/juce"
cp -R "$juce_tree/." "$work/juce/"
rm -f "$work/juce/.vaskel-ready"
git -C "$work/juce" init -q
git -C "$work/juce" add -A
git -C "$work/juce" -c user.name=test -c user.email=test@invalid commit -q -m "JUCE $VASKEL_JUCE_VERSION"
commit=$(git -C "$work/juce" rev-parse HEAD)

export VASKEL_NO_DEBIAN_JUCE=1 VASKEL_CACHE="$work/cache"
said=$(bash scripts/setup.sh 2>&1 > "$work/setup-out")
echo "$said"
[ -z "$(tr -d '\n' < "$work/setup-out")" ] || fail "the set-up still named a JUCE tree"
[ "$(grep -c "CMake fetches the JUCE $VASKEL_JUCE_VERSION release" <<< "$said")" -eq 1 ] || fail "the set-up did not say it hands over"

# The fetch, as the build declares it.
cmake -DCMAKE_GENERATOR=Ninja "-DVASKEL_JUCE_GIT_REPOSITORY=file://$work/juce" "-DVASKEL_JUCE_COMMIT=$commit" "-DFETCH_DIR=$work/fetch" \
    -P tests/packaging/fetch-juce.cmake > "$work/fetch.log" 2>&1 || { cat "$work/fetch.log"; fail "CMake did not fetch JUCE"; }
fetched="$work/fetch/juce-src"
[ -d "$fetched/modules" ] || fail "CMake fetched no JUCE tree"

# The configure of the fetch's road, given the fetched release.
release="$fetched"
if diff -r -q -x .git -x .vaskel-ready "$juce_tree" "$fetched" > "$work/differences"; then
    echo "the fetched JUCE is the tree the other builds compile: configured from that tree"
    release="$juce_tree"
else
    cat "$work/differences"
fi
source scripts/configure.sh
configure_tree "$work/build" OFF -DVASKEL_BUILD_TOOLS=OFF "-DVASKEL_JUCE_GIT_REPOSITORY=file://$work/juce" \
    "-DFETCHCONTENT_SOURCE_DIR_JUCE=$release"
grep -q "^VASKEL_JUCE_DIR:PATH=$" "$work/build/CMakeCache.txt" || fail "CMake was given a JUCE tree"
grep -q "^JUCE_SOURCE_DIR:STATIC=$release$" "$work/build/CMakeCache.txt" || fail "CMake did not take the fetched release"
# The configure built the framework's build helper and made the plug-in's
# whole build graph.
ninja -C "$work/build" -n Vaskel_VST3 > /dev/null || fail "the fetched release has no plug-in build"

if [ "$release" = "$fetched" ]; then
    build_to_log "$work/build.log" "$work/build" --target Vaskel_VST3 || fail "the build failed"
    ls "$work"/build/Vaskel_artefacts/Release/VST3/Vaskel.vst3/Contents/*/Vaskel.so
fi
