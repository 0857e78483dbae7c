# Finds JUCE 8: a source tree given as VASKEL_JUCE_DIR (what scripts/setup.sh
# prepares), else an installed JUCE 8 package, else the upstream 8.0.6 release.
set(VASKEL_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree to build against")

if(VASKEL_JUCE_DIR)
    add_subdirectory("${VASKEL_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE 8 CONFIG QUIET)

    if(NOT JUCE_FOUND)
        include(FetchContent)
        FetchContent_Declare(JUCE
            GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
            GIT_TAG 8.0.6
            GIT_SHALLOW TRUE)
        FetchContent_MakeAvailable(JUCE)
    endif()
endif()

# Warnings are errors in our own code only: JUCE's module sources are compiled
# into the same targets, so the flags go on our source files, not the targets.
set(VASKEL_STRICT_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion
    -Wsign-conversion -Woverloaded-virtual -Werror)

function(vaskel_strict_sources)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set_source_files_properties(${ARGN} DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
            PROPERTIES COMPILE_OPTIONS "${VASKEL_STRICT_FLAGS}")
    endif()
endfunction()
