# Turns a binary file into a C++ source that defines its bytes as a std::span<const std::uint8_t>.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed_bytes.cmake
foreach(required INPUT OUTPUT NAMESPACE SYMBOL)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_bytes.cmake: ${required} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's regular expressions have no {n} repetition, hence the repeated group).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " bytes "${bytes}")

set(content "// Generated from ${INPUT}; do not edit.\n#include <cstdint>\n#include <span>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconstexpr std::uint8_t ${SYMBOL}_bytes[] = {\n    ${bytes}};\n}  // namespace\n\nstd::span<const std::uint8_t> ${SYMBOL}() { return ${SYMBOL}_bytes; }\n\n}  // namespace ${NAMESPACE}\n")

# Leave an unchanged file alone so dependent objects are not rebuilt.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
