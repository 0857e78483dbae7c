# Finds JUCE 8: a source tree given as VASKEL_JUCE_DIR (what scripts/setup.sh
# prepares), else an installed JUCE 8 package, else the release that
# cmake/VaskelJuceRelease.cmake names, fetched from VASKEL_JUCE_GIT_REPOSITORY.
# Debian's tree links the system's zlib, libpng and libjpeg itself; the release
# carries its own copies.
include("${CMAKE_CURRENT_LIST_DIR}/VaskelJuceRelease.cmake")

set(VASKEL_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree to build against")

# JUCE compiles its build helper, juceaide, for this machine in a nested build
# that takes its compilers from the environment, where CMake has put the
# tree's. A tree built with other compilers may give the helper the plain
# tree's, so that the compiler cache hands it over instead of compiling it
# again.
set(VASKEL_JUCE_HELPER_COMPILERS "" CACHE STRING "The C and C++ compilers of the framework's build helper, if not the tree's")
if(VASKEL_JUCE_HELPER_COMPILERS)
    list(GET VASKEL_JUCE_HELPER_COMPILERS 0 helper_c)
    list(GET VASKEL_JUCE_HELPER_COMPILERS 1 helper_cxx)
    set(ENV{CC} "${helper_c}")
    set(ENV{CXX} "${helper_cxx}")
endif()

if(VASKEL_JUCE_DIR)
    add_subdirectory("${VASKEL_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE 8 CONFIG QUIET)

    if(NOT JUCE_FOUND)
        include(FetchContent)
        FetchContent_Declare(JUCE ${VASKEL_JUCE_FETCH})
        FetchContent_MakeAvailable(JUCE)
    endif()
endif()

# Warnings are errors in our own code only: JUCE's module sources are compiled
# into the same targets, so the flags go on our source files, not the targets.
include("${CMAKE_CURRENT_LIST_DIR}/VaskelFlags.cmake")

# A sanitizer tree instruments our own sources only. JUCE's units then compile
# exactly as in the plain tree, so the compiler cache hands them over, and the
# sanitizer's runtime still sees every allocation, memory copy and thread call
# they make.
set(VASKEL_SANITIZER_FLAGS "" CACHE STRING "Sanitizer flags for our own sources")
separate_arguments(VASKEL_SANITIZER_OPTIONS UNIX_COMMAND "${VASKEL_SANITIZER_FLAGS}")

# Everything our own sources compile with, on top of the target's flags.
set(VASKEL_OWN_OPTIONS ${VASKEL_STRICT_FLAGS} ${VASKEL_FP_FLAGS} ${VASKEL_SANITIZER_OPTIONS})

# A source added to a target of the top-level folder from a subfolder (the
# application's) takes the flags in both folders' scopes.
function(vaskel_strict_sources)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set_source_files_properties(${ARGN} DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}"
            PROPERTIES COMPILE_OPTIONS "${VASKEL_OWN_OPTIONS}")
    endif()
endfunction()

# A library or program made of our sources alone, compiled as one unit: each
# source would spend most of its compile reading the same framework headers.
# The unit includes the sources by paths relative to itself, so that a clone
# in another folder compiles the same text and the compiler cache serves it.
# The target's options are the unit's: its sources are no longer its own, and
# a source that another target also compiles keeps that target's options
# there. GCC sees the merged sources as headers, and would take a test fixture
# in the anonymous namespace of one of them for a header's type with internal
# linkage.
function(vaskel_compile_as_one target)
    get_target_property(sources ${target} SOURCES)
    set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}-unit.cpp")
    set(includes "")
    set(others "")
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
            get_filename_component(path "${source}" ABSOLUTE)
            file(RELATIVE_PATH path "${CMAKE_CURRENT_BINARY_DIR}" "${path}")
            string(APPEND includes "#include \"${path}\"\n")
        else()
            list(APPEND others "${source}")
        endif()
    endforeach()
    file(CONFIGURE OUTPUT "${unit}" CONTENT "${includes}")
    set_property(TARGET ${target} PROPERTY SOURCES ${others} "${unit}")
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE ${VASKEL_OWN_OPTIONS} $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
endfunction()

# Options for the framework's own units in the calling folder's targets, after
# the framework's own -O3: for copies of the framework that serve as a test
# harness, where our sources, not the framework, are what is tested.
function(vaskel_framework_unit_options)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        file(GLOB units "${JUCE_MODULES_DIR}/*/juce_*.cpp")
        set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS "${ARGN}")
    endif()
endfunction()
