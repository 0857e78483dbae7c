# Writes the editor's colours as CSS custom properties: every colour of
# Palette.h under its own name but the accent's starting value (the pastels as --pastel-0 to --pastel-6), the
# accent the editor switches to, and the knobs' track colour of the framework.
# Usage: cmake -D SOURCES="Palette.h;VaskelEditor.cpp;juce_LookAndFeel_V4.cpp" -D OUTPUT=palette.css -P Palette.cmake
list(GET SOURCES 0 palette)
list(GET SOURCES 1 editor)
list(GET SOURCES 2 framework)

# 0xAARRGGBB as CSS's #RRGGBBAA.
function(css_colour argb result)
    string(SUBSTRING "${argb}" 2 2 alpha)
    string(SUBSTRING "${argb}" 4 6 rgb)
    set(${result} "#${rgb}${alpha}" PARENT_SCOPE)
endfunction()

set(css "/* Written by the build from the editor's sources. */\n:root {\n")
set(pastel 0)
file(STRINGS "${palette}" lines REGEX "0x[0-9A-Fa-f]+")
foreach(line ${lines})
    string(REGEX MATCH "0x([0-9A-Fa-f]+)" argb "${line}")
    css_colour("${argb}" colour)
    if(line MATCHES "Colour accent {")
        # The accent before any editor opens: the page shows an open editor's.
        continue()
    elseif(line MATCHES "Colour ([A-Za-z]+) {")
        string(APPEND css "    --${CMAKE_MATCH_1}: ${colour};\n")
    else()
        string(APPEND css "    --pastel-${pastel}: ${colour};\n")
        math(EXPR pastel "${pastel} + 1")
    endif()
endforeach()
if(NOT pastel EQUAL 7)
    message(FATAL_ERROR "Palette.cmake: ${pastel} pastels in ${palette}, not 7")
endif()

# The editor replaces the accent with one of the pastels when it opens.
file(STRINGS "${editor}" switch REGEX "OL::accent = OL::pastel\\[[0-9]\\]")
if(NOT switch MATCHES "pastel\\[([0-9])\\]")
    message(FATAL_ERROR "Palette.cmake: no accent switch in ${editor}")
endif()
string(APPEND css "    --accent: var(--pastel-${CMAKE_MATCH_1});\n")

file(READ "${framework}" text)
if(NOT text MATCHES "getDarkColourScheme\\(\\)[^{]*{[^{]*{ *0x[0-9a-fA-F]+, *(0x[0-9a-fA-F]+)")
    message(FATAL_ERROR "Palette.cmake: no dark colour scheme in ${framework}")
endif()
css_colour("${CMAKE_MATCH_1}" colour)
string(APPEND css "    --track: ${colour};\n}\n")

file(WRITE "${OUTPUT}" "${css}")
