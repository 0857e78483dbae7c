# Writes the editor's colours and sizes as CSS custom properties: every colour
# of Palette.h under its own name but the accent's starting value (the pastels
# as --pastel-0 to --pastel-6), the accent the editor switches to; the window's
# sizes, the grid's constants, the value box's and the title's place, as
# numbers of pixels. They apply to the page and to the editor's shadow root.
# Usage: cmake -D SOURCES="Palette.h;VaskelEditor.h;VaskelEditor.cpp"
#        -D OUTPUT=editor.css -P EditorStyle.cmake
list(GET SOURCES 0 palette)
list(GET SOURCES 1 header)
list(GET SOURCES 2 editor)

# 0xAARRGGBB as CSS's #RRGGBBAA.
function(css_colour argb result)
    string(SUBSTRING "${argb}" 2 2 alpha)
    string(SUBSTRING "${argb}" 4 6 rgb)
    set(${result} "#${rgb}${alpha}" PARENT_SCOPE)
endfunction()

set(css "/* Written by the build from the editor's sources. */\n:root, :host {\n")

# headerHeight as --header-height.
function(css_name name result)
    string(REGEX REPLACE "([A-Z])" "-\\1" name "${name}")
    string(TOLOWER "${name}" name)
    set(${result} "--${name}" PARENT_SCOPE)
endfunction()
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
    message(FATAL_ERROR "EditorStyle.cmake: ${pastel} pastels in ${palette}, not 7")
endif()

# The editor replaces the accent with one of the pastels when it opens.
file(STRINGS "${editor}" switch REGEX "OL::accent = OL::pastel\\[[0-9]\\]")
if(NOT switch MATCHES "pastel\\[([0-9])\\]")
    message(FATAL_ERROR "EditorStyle.cmake: no accent switch in ${editor}")
endif()
string(APPEND css "    --accent: var(--pastel-${CMAKE_MATCH_1});\n")

# The window's default, smallest and largest sizes; the grid's constants.
file(STRINGS "${header}" sizes REGEX "static constexpr int [a-z]+Width = [0-9]+, [a-z]+Height = [0-9]+;")
file(STRINGS "${editor}" grid REGEX "^ *constexpr int [A-Za-z]+ = [0-9]+;")
set(count 0)
foreach(line ${sizes} ${grid})
    string(REGEX MATCHALL "[A-Za-z]+ = [0-9]+" pairs "${line}")
    foreach(pair ${pairs})
        string(REGEX MATCH "([A-Za-z]+) = ([0-9]+)" _ "${pair}")
        css_name("${CMAKE_MATCH_1}" name)
        string(APPEND css "    ${name}: ${CMAKE_MATCH_2};\n")
        math(EXPR count "${count} + 1")
    endforeach()
endforeach()
if(NOT count EQUAL 10)
    message(FATAL_ERROR "EditorStyle.cmake: ${count} sizes in ${header} and ${editor}, not 10")
endif()

file(READ "${editor}" text)
if(NOT text MATCHES "setTextBoxStyle \\(juce::Slider::TextBoxBelow, false, ([0-9]+), ([0-9]+)\\)")
    message(FATAL_ERROR "EditorStyle.cmake: no value box in ${editor}")
endif()
string(APPEND css "    --value-box-width: ${CMAKE_MATCH_1};\n    --value-box-height: ${CMAKE_MATCH_2};\n")
if(NOT text MATCHES "titleLabel.setBounds \\(([0-9]+),")
    message(FATAL_ERROR "EditorStyle.cmake: no title's place in ${editor}")
endif()
string(APPEND css "    --title-x: ${CMAKE_MATCH_1};\n}\n")

file(WRITE "${OUTPUT}" "${css}")
