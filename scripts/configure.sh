# Sourced by the build and test scripts: runs the set-up and configures a
# Release build tree.
# Usage: configure_tree BUILD_DIR ON|OFF (build the tests) [more CMake arguments]
configure_tree()
{
    local juce_dir dir="$1" tests="$2"
    shift 2
    juce_dir=$(bash scripts/setup.sh)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVASKEL_JUCE_DIR="$juce_dir" -DVASKEL_BUILD_TESTS="$tests" "$@" > /dev/null
}
