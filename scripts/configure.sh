# Sourced by the build and test scripts: runs the set-up and configures a
# Release build tree that compiles through the compiler cache.
# Usage: configure_tree BUILD_DIR ON|OFF (build the tests) [more CMake arguments]
source scripts/cache.sh

configure_tree()
{
    local juce_dir dir="$1" tests="$2" launcher=()
    shift 2
    juce_dir=$(bash scripts/setup.sh)
    # One cache for every tree of every checkout, bounded in size. Paths
    # inside the checkout are hashed relative to it and JUCE lies outside it,
    # so a clean clone, a copy made by a test and a tree in another folder find
    # what an earlier one compiled. JUCE's compilation date is not worth a
    # miss.
    if command -v ccache > /dev/null; then
        local cc="env;CCACHE_DIR=$VASKEL_CCACHE_DIR;CCACHE_MAXSIZE=4G;CCACHE_BASEDIR=$(pwd);CCACHE_SLOPPINESS=time_macros;ccache"
        launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$cc" "-DCMAKE_CXX_COMPILER_LAUNCHER=$cc")
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
        -DVASKEL_JUCE_DIR="$juce_dir" -DVASKEL_BUILD_TESTS="$tests" "$@" > /dev/null
}
