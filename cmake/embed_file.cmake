# Turns a file into a C++ source that defines its content as a constant.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> [-DFORM=text|bytes] -P embed_file.cmake
# FORM text (the default) defines `extern const std::string_view SYMBOL`; FORM bytes defines a function
# `std::span<const std::uint8_t> SYMBOL()`. The bytes are written as an array rather than a raw string
# literal, so any file content (including a raw-string delimiter) embeds unchanged. The text form's
# array carries a final NUL that the view leaves out.
foreach(required INPUT OUTPUT NAMESPACE SYMBOL)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_file.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT DEFINED FORM)
  set(FORM text)
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# Sixteen bytes a line keeps the generated file readable in a debugger.
# (CMake's regular expressions have no {n} repetition, hence the repeated group.)
if(FORM STREQUAL "text")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REPEAT "'[^']*'," 16 sixteen_bytes)
elseif(FORM STREQUAL "bytes")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen_bytes)
else()
  message(FATAL_ERROR "embed_file.cmake: FORM must be text or bytes, not \"${FORM}\"")
endif()
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " bytes "${bytes}")

if(FORM STREQUAL "text")
  set(content "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconstexpr char ${SYMBOL}_bytes[] = {\n    ${bytes}'\\0'};\n}  // namespace\n\nextern constinit const std::string_view ${SYMBOL}{${SYMBOL}_bytes, ${byte_count}};\n\n}  // namespace ${NAMESPACE}\n")
else()
  set(content "// Generated from ${INPUT}; do not edit.\n#include <cstdint>\n#include <span>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconstexpr std::uint8_t ${SYMBOL}_bytes[] = {\n    ${bytes}};\n}  // namespace\n\nstd::span<const std::uint8_t> ${SYMBOL}() { return ${SYMBOL}_bytes; }\n\n}  // namespace ${NAMESPACE}\n")
endif()

# Leave an unchanged file alone so dependent objects are not rebuilt.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
