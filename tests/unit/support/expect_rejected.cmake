# Builds TARGET, whose source drops a Result, in the build folder BUILD_DIR: the build must fail, and
# fail on the nodiscard rule rather than on anything else.
foreach(variable BUILD_DIR TARGET)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET} RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "a dropped Result compiled")
endif()
if(NOT output MATCHES "nodiscard")
  message(FATAL_ERROR "a dropped Result failed for another reason:\n${output}")
endif()
