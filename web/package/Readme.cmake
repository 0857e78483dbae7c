# The package's README: the project README's npm section (between its
# "<!-- npm -->" marks) under the package's name.
# Usage: cmake -D INPUT=README.md -D OUTPUT=package/README.md -D NAME=@scope/name -P Readme.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" "<!-- npm -->\n" start)
string(FIND "${text}" "<!-- /npm -->" end)
if(start EQUAL -1 OR end LESS start)
    message(FATAL_ERROR "${INPUT} has no <!-- npm --> section")
endif()
math(EXPR start "${start} + 13")
math(EXPR length "${end} - ${start}")
string(SUBSTRING "${text}" ${start} ${length} section)
file(WRITE "${OUTPUT}" "# ${NAME}\n\n${section}")
