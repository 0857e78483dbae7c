#!/bin/sh
# The compiler launcher of every build tree: one cache for every tree of every
# checkout, bounded in size. Paths inside the checkout are hashed relative to
# it and JUCE lies outside it, so a clean clone, a copy made by a test and a
# tree in another folder find what an earlier one compiled; so does the
# framework's build helper, compiled with debug information, whose build folder
# is not hashed. JUCE's compilation date is not worth a miss. A miss is not
# preprocessed a second time to key its result: the headers the compiler lists
# in its dependency file, which every build here writes, key it instead. The
# system's headers are left out of that key: the stable release's updates keep
# their interfaces, and the test command's arm64 libraries bring such updates to
# this machine's own headers (a library's two architectures must match), which
# would otherwise compile the framework again in every tree after them. A new
# compiler, as a new release brings, still misses.
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/cache.sh"
export CCACHE_DIR="$VASKEL_CCACHE_DIR" CCACHE_MAXSIZE=4G CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 \
    CCACHE_SLOPPINESS=time_macros CCACHE_DEPEND=1 CCACHE_IGNOREHEADERS=/usr/include
exec ccache "$@"
