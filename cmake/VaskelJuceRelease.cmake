# The JUCE release the build names, and how CMake fetches it when no tree is
# given: read by the build (cmake/VaskelJuce.cmake), by scripts/setup.sh, and
# in script mode by the hand-over test's fetch.
# The fetch takes the release's commit, which no tag moved later can change.
# A commit is cloned with the whole history: a shallow clone holds only the
# branches' tips.
set(VASKEL_JUCE_VERSION 8.0.6)
set(VASKEL_JUCE_COMMIT 51a8a6d7aeae7326956d747737ccf1575e61e209
    CACHE STRING "The commit of the JUCE release that is fetched")

set(VASKEL_JUCE_GIT_REPOSITORY "https://github.com/juce-framework/JUCE.git"
    CACHE STRING "Where the JUCE release is fetched from when no tree is given")

set(VASKEL_JUCE_FETCH
    GIT_REPOSITORY "${VASKEL_JUCE_GIT_REPOSITORY}"
    GIT_TAG ${VASKEL_JUCE_COMMIT})
