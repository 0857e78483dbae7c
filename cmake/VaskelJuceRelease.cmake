# The JUCE release the build names, and how CMake fetches it when no tree is
# given: read by the build (cmake/VaskelJuce.cmake), by scripts/setup.sh, and
# in script mode by the hand-over test's fetch.
set(VASKEL_JUCE_VERSION 8.0.6)

set(VASKEL_JUCE_GIT_REPOSITORY "https://github.com/juce-framework/JUCE.git"
    CACHE STRING "Where the JUCE release is fetched from when no tree is given")

set(VASKEL_JUCE_FETCH
    GIT_REPOSITORY "${VASKEL_JUCE_GIT_REPOSITORY}"
    GIT_TAG ${VASKEL_JUCE_VERSION}
    GIT_SHALLOW TRUE)
