# clang up to at least 16 reports C++20 concepts as incomplete (__cpp_concepts 201907L), and libstdc++ 12
# then hides std::expected. clang 16 does implement what <expected> needs (conditionally trivial special
# members), so for clang the build states full concepts support and checks that <expected> works.
# clang 14 and 15 cannot compile <expected> at all: use clang-16 (CC=clang-16 CXX=clang++-16).
include(CheckCXXSourceCompiles)
set(_corvan_expected_probe [[
#include <expected>
#include <string>
std::expected<std::string, int> f(bool b) { if (b) return "x"; return std::unexpected(1); }
std::expected<void, int> g() { return {}; }
int main() { return f(true).has_value() && g().has_value() ? 0 : 1; }
]])
check_cxx_source_compiles("${_corvan_expected_probe}" CORVAN_HAS_STD_EXPECTED)
if(NOT CORVAN_HAS_STD_EXPECTED AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CMAKE_REQUIRED_FLAGS "-U__cpp_concepts -D__cpp_concepts=202002L")
  check_cxx_source_compiles("${_corvan_expected_probe}" CORVAN_HAS_STD_EXPECTED_WITH_CONCEPTS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(CORVAN_HAS_STD_EXPECTED_WITH_CONCEPTS)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-U__cpp_concepts -D__cpp_concepts=202002L>")
    set(CORVAN_HAS_STD_EXPECTED ON)
  endif()
endif()
if(NOT CORVAN_HAS_STD_EXPECTED)
  message(FATAL_ERROR "std::expected is not usable with ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; "
                      "use g++ 12 or newer, or clang-16 (CC=clang-16 CXX=clang++-16)")
endif()
