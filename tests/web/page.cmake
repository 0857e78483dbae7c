# The page in headless Chromium, with pytest and Selenium: its module against
# the reference module, its renders against vaskel-render, live playback,
# the knobs, bad files and the editor's colours.
find_package(Python COMPONENTS Interpreter REQUIRED)
execute_process(COMMAND "${Python_EXECUTABLE}" -c "import pytest, selenium, numpy"
    RESULT_VARIABLE no_selenium OUTPUT_QUIET ERROR_QUIET)
if(no_selenium OR NOT EXISTS /usr/bin/chromium OR NOT EXISTS /usr/bin/chromedriver)
    message(STATUS "Vaskel: pytest, Selenium, NumPy, Chromium or its driver missing; the page's tests are skipped (on Debian: python3-pytest python3-selenium python3-numpy chromium chromium-driver)")
    return()
endif()

add_test(NAME Web.Page
    COMMAND "${Python_EXECUTABLE}" -m pytest -q -s -p no:cacheprovider "${CMAKE_CURRENT_SOURCE_DIR}/test_page.py"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
set_tests_properties(Web.Page PROPERTIES TIMEOUT 900 ENVIRONMENT
    "VASKEL_WEB_DIR=${VASKEL_WEB_DIR};VASKEL_REFERENCE_WASM=${VASKEL_REFERENCE_WASM};VASKEL_RENDER=$<TARGET_FILE:vaskel-render>")
