# Copies the SDK's browser build without its last line, which names a source
# map that is not shipped.
# Usage: cmake -D INPUT=index.js -D OUTPUT=sdk.js -P CopySdk.cmake
file(READ "${INPUT}" text)
string(REGEX REPLACE "//# sourceMappingURL=[^\n]*\n?$" "" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
