# Sourced by the build and test scripts: runs the set-up and configures a
# Release build tree. Usage: configure_tree BUILD_DIR ON|OFF (build the tests)
configure_tree()
{
    local juce_dir
    juce_dir=$(bash scripts/setup.sh)
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVASKEL_JUCE_DIR="$juce_dir" -DVASKEL_BUILD_TESTS="$2" > /dev/null
}
