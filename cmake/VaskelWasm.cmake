# The web page's WebAssembly modules, built by Debian's clang 22 for
# wasm32-wasi with wasi-libc, lld and libc++'s headers, called directly: the
# tree's own compiler builds for this machine. Each module is one unit, with
# our warnings and no fused multiply-adds, as every build of the chain; it has
# no entry point, runs no constructors and imports nothing, so a page, a
# worklet or Node instantiates it with no imports at all.
include("${CMAKE_CURRENT_LIST_DIR}/VaskelFlags.cmake")
find_program(VASKEL_WASM_CLANG clang-22)

# The triple is wasi's old name, under which Debian installs the headers.
set(VASKEL_WASM_FLAGS --target=wasm32-wasi -Wno-deprecated -std=c++17 -O3 -fno-exceptions -fno-rtti
    ${VASKEL_STRICT_FLAGS} ${VASKEL_FP_FLAGS} -nostartfiles -Wl,--no-entry -Wl,--strip-all)

# The page's folder in the build, and its modules: the page's engine, and the
# same without SIMD for the benchmarks (not installed).
set(VASKEL_WEB_DIR "${CMAKE_BINARY_DIR}/web")
set(VASKEL_WEB_MODULE "${VASKEL_WEB_DIR}/vaskel.wasm")
set(VASKEL_WEB_MODULE_NO_SIMD "${VASKEL_WEB_DIR}/vaskel-nosimd.wasm")

# Whether the tool chain links a module that uses the maths library and malloc.
set(VASKEL_WASM_FOUND OFF)
if(VASKEL_WASM_CLANG)
    set(probe "${CMAKE_BINARY_DIR}/CMakeFiles/vaskel-wasm-probe")
    file(WRITE "${probe}.cpp" "#include <cmath>\n#include <cstdlib>\n"
        "extern \"C\" __attribute__ ((export_name (\"f\"))) float f (float x) { return std::sin (x) + (std::malloc (4) != nullptr); }\n")
    execute_process(COMMAND "${VASKEL_WASM_CLANG}" ${VASKEL_WASM_FLAGS} -o "${probe}.wasm" "${probe}.cpp"
        RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
        set(VASKEL_WASM_FOUND ON)
    endif()
endif()

if(NOT VASKEL_WASM_FOUND)
    message(STATUS "Vaskel: no clang 22 with wasi-libc, lld and libc++ for WebAssembly; the web page is skipped (scripts/packages.sh: VASKEL_WEB_PACKAGES)")
endif()

# vaskel_add_wasm(OUTPUT file SOURCES ... [INCLUDES folder...] [OPTIONS ...]):
# compiles the sources as one unit, which includes them by path, and links the
# module; the compiler's dependency file tracks the headers.
function(vaskel_add_wasm)
    cmake_parse_arguments(arg "" "OUTPUT" "SOURCES;INCLUDES;OPTIONS" ${ARGN})
    get_filename_component(name "${arg_OUTPUT}" NAME_WE)
    set(unit "${CMAKE_CURRENT_BINARY_DIR}/${name}-unit.cpp")
    set(includes "")
    set(sources "")
    foreach(source IN LISTS arg_SOURCES)
        get_filename_component(source "${source}" ABSOLUTE)
        string(APPEND includes "#include \"${source}\"\n")
        list(APPEND sources "${source}")
    endforeach()
    file(CONFIGURE OUTPUT "${unit}" CONTENT "${includes}")
    list(TRANSFORM arg_INCLUDES PREPEND -I)
    get_filename_component(folder "${arg_OUTPUT}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    add_custom_command(OUTPUT "${arg_OUTPUT}"
        COMMAND "${VASKEL_WASM_CLANG}" ${VASKEL_WASM_FLAGS} ${arg_OPTIONS} ${arg_INCLUDES}
            -MD -MT "${arg_OUTPUT}" -MF "${unit}.d" -o "${arg_OUTPUT}" "${unit}"
        DEPENDS ${sources} "${unit}"
        DEPFILE "${unit}.d"
        COMMENT "Building ${name}.wasm"
        VERBATIM)
endfunction()
