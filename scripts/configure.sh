# Sourced by the build and test scripts: runs the set-up and configures a
# Release build tree that compiles through the compiler cache (scripts/ccache.sh).
# Usage: configure_tree BUILD_DIR ON|OFF (build the tests) [more CMake arguments]

configure_tree()
{
    local juce_dir dir="$1" tests="$2" launcher=() python=()
    shift 2
    juce_dir=$(bash scripts/setup.sh)
    if command -v ccache > /dev/null; then
        launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$(pwd)/scripts/ccache.sh" "-DCMAKE_CXX_COMPILER_LAUNCHER=$(pwd)/scripts/ccache.sh")
    fi
    # The Python module is built for the system's Python, whose NumPy the
    # packages bring, whatever other Python comes first on the PATH.
    if [ -x /usr/bin/python3 ]; then
        python=(-DPython_EXECUTABLE=/usr/bin/python3)
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "${python[@]}" \
        -DVASKEL_JUCE_DIR="$juce_dir" -DVASKEL_BUILD_TESTS="$tests" "$@" > /dev/null
}
