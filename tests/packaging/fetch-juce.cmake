# Fetches the JUCE release as the build declares it, in script mode, for the
# hand-over test:
#   cmake -DVASKEL_JUCE_GIT_REPOSITORY=URL [-DVASKEL_JUCE_COMMIT=SHA] -DFETCH_DIR=DIR -P fetch-juce.cmake
# The release's tree lands in DIR/juce-src.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/VaskelJuceRelease.cmake")
include(FetchContent)
FetchContent_Populate(JUCE QUIET ${VASKEL_JUCE_FETCH}
    SOURCE_DIR "${FETCH_DIR}/juce-src"
    BINARY_DIR "${FETCH_DIR}/juce-build"
    SUBBUILD_DIR "${FETCH_DIR}/juce-subbuild")
