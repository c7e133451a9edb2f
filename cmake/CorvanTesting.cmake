# corvan_add_gtest(NAME SOURCES a.cpp b.cpp LIBS corvan_url ...)
# One GoogleTest executable registered with CTest, one CTest entry per test case.
include(GoogleTest)
find_package(GTest QUIET)

function(corvan_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE CORVAN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # Keep the generated case names: printing a parameter without a printer gives its raw bytes.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS unit)
endfunction()

# corvan_add_fuzzer(NAME SOURCES a.cpp LIBS ... CORPUS dir)
# Built only with CORVAN_FUZZ; CTest runs it once over its saved corpus (no new fuzzing).
function(corvan_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVAN_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME fuzz.${name} COMMAND ${name} -runs=0 ${ARG_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endfunction()
