# Turns a text file into a C++ source that defines it as a std::string_view constant.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed_text.cmake
# The bytes are written as a character array rather than a raw string literal, so any file content
# (including a raw-string delimiter) embeds unchanged. The array carries a final NUL that the view
# leaves out.
foreach(required INPUT OUTPUT NAMESPACE SYMBOL)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_text.cmake: ${required} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line keeps the generated file readable in a debugger.
# (CMake's regular expressions have no {n} repetition, hence the repeated group.)
string(REPEAT "'[^']*'," 16 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " bytes "${bytes}")

set(content "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconstexpr char ${SYMBOL}_bytes[] = {\n    ${bytes}'\\0'};\n}  // namespace\n\nextern constinit const std::string_view ${SYMBOL}{${SYMBOL}_bytes, ${byte_count}};\n\n}  // namespace ${NAMESPACE}\n")

# Leave an unchanged file alone so dependent objects are not rebuilt.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
