# The page in Chromium, Firefox and WebKit, one test each, every scenario
# written once in page-*.mjs (page.mjs runs them) over the engines' drivers (engines.mjs): its module
# against the reference module, its renders and downloads against
# vaskel-render, live playback, the knobs, failures, sizes, axe-core and the
# keyboard. A test whose engine or npm packages are missing here says so and
# is skipped (exit 77).
if(NOT VASKEL_NODE)
    return()
endif()

foreach(engine Chromium Firefox WebKit)
    string(TOLOWER ${engine} name)
    add_test(NAME Web.Page.${engine}
        COMMAND "${VASKEL_NODE}" "${CMAKE_CURRENT_SOURCE_DIR}/page.mjs" ${name})
    set_tests_properties(Web.Page.${engine} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 ENVIRONMENT
        "VASKEL_WEB_DIR=${VASKEL_WEB_DIR};VASKEL_REFERENCE_WASM=${VASKEL_REFERENCE_WASM};VASKEL_RENDER=$<TARGET_FILE:vaskel-render>;VASKEL_SCREENSHOTS=${CMAKE_CURRENT_BINARY_DIR}/screenshots")
endforeach()
