# Warnings, sanitizers and the folder helper shared by every target.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual)
if(CORVAN_WERROR)
  add_compile_options(-Werror)
endif()

if(CORVAN_SANITIZE)
  add_compile_options(-fsanitize=${CORVAN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CORVAN_SANITIZE})
endif()

if(CORVAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CORVAN_FUZZ needs clang (CXX=clang++)")
  endif()
  # Instrument everything for coverage; the fuzzer's main comes only with the fuzz targets.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order; in the win32 build only
# those named in CORVAN_WIN32_FOLDERS (cmake/CorvanWindows.cmake).
function(corvan_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
    if(CORVAN_HOST STREQUAL "win32" AND NOT folder IN_LIST CORVAN_WIN32_FOLDERS)
      continue()
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()
