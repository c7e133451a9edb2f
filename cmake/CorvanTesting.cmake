# corvan_add_gtest(NAME SOURCES a.cpp b.cpp LIBS corvan_url ...)
# One GoogleTest executable registered with CTest, one CTest entry per test case.
include(GoogleTest)
find_package(GTest QUIET)

function(corvan_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE CORVAN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # Helpers shared by the tests of every module (a private temporary directory, ...).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (Wine) every start costs seconds: one CTest entry runs the whole binary.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 900)
  else()
    # Keep the generated case names: printing a parameter without a printer gives its raw bytes.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS unit)
  endif()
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

# corvan_add_shell_e2e_tests(PREFIX e2e.<folder> MODULE <python module> SHELL <binary> TIMEOUT <seconds>
#                            CASES <Class.test ...> [ENVIRONMENT <NAME=value ...>] [DIRECTORY <dir>])
# One CTest entry (label e2e) per unittest case or class of MODULE, run from DIRECTORY (default: the
# calling folder) against the shell variant built for the local fixture application. Every entry holds
# the lock of that application's port, since every test of the variant listens on that one port.
function(corvan_add_shell_e2e_tests)
  cmake_parse_arguments(ARG "" "PREFIX;MODULE;SHELL;TIMEOUT;DIRECTORY" "CASES;ENVIRONMENT" ${ARGN})
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(environment CORVAN_E2E_SHELL=${ARG_SHELL} CORVAN_E2E_APP_PORT=${CORVAN_E2E_APP_PORT} ${ARG_ENVIRONMENT}
                  PYTHONDONTWRITEBYTECODE=1)
  foreach(test_case IN LISTS ARG_CASES)
    add_test(NAME ${ARG_PREFIX}.${test_case}
             COMMAND ${Python3_EXECUTABLE} -m unittest -v ${ARG_MODULE}.${test_case}
             WORKING_DIRECTORY ${ARG_DIRECTORY})
    set_tests_properties(${ARG_PREFIX}.${test_case} PROPERTIES
      LABELS e2e
      TIMEOUT ${ARG_TIMEOUT}
      RESOURCE_LOCK corvan_e2e_app_port_${CORVAN_E2E_APP_PORT}
      ENVIRONMENT "${environment}")
  endforeach()
endfunction()
