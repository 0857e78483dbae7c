# Sourced by the build and test scripts: runs the set-up and configures a
# Release build tree (with ccache when it is installed).
# Usage: configure_tree BUILD_DIR ON|OFF (build the tests) [more CMake arguments]
configure_tree()
{
    local juce_dir dir="$1" tests="$2" launcher=()
    shift 2
    juce_dir=$(bash scripts/setup.sh)
    # Paths inside the checkout are hashed relative to it, so a fresh clone
    # finds what an earlier one compiled.
    if command -v ccache > /dev/null; then
        local cc="env;CCACHE_BASEDIR=$(pwd);ccache"
        launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$cc" "-DCMAKE_CXX_COMPILER_LAUNCHER=$cc")
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
        -DVASKEL_JUCE_DIR="$juce_dir" -DVASKEL_BUILD_TESTS="$tests" "$@" > /dev/null
}
