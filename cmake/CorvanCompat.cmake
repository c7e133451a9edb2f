# Fills gaps of a standard library that the compiler in use cannot unlock. clang 14 over libstdc++ 12
# sees an empty <expected> (the library wants newer concepts support), so every C++ file gets
# src/support/expected_compat.h force-included, which then supplies std::expected.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <expected>
std::expected<int, int> f() { return std::unexpected(1); }
int main() { return f().has_value() ? 1 : 0; }
]] CORVAN_HAS_STD_EXPECTED)
if(NOT CORVAN_HAS_STD_EXPECTED)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/src/support/expected_compat.h>")
endif()
