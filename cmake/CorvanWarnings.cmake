# Warnings, sanitizers and the folder helper shared by every target.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual)
# A dropped Result (a [[nodiscard]] type) is always an error, not only where warnings are.
add_compile_options(-Werror=unused-result)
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

# corvan_add_subdirectories(DIR a b c): adds the named subfolders of DIR, in the order given. The list
# is written out so that a folder that goes missing stops the configuration instead of quietly dropping
# its targets and tests. In the win32 build only the folders named in CORVAN_WIN32_FOLDERS
# (cmake/CorvanWindows.cmake) join.
function(corvan_add_subdirectories dir)
  foreach(child IN LISTS ARGN)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
    if(CORVAN_HOST STREQUAL "win32" AND NOT folder IN_LIST CORVAN_WIN32_FOLDERS)
      continue()
    endif()
    add_subdirectory(${dir}/${child})
  endforeach()
endfunction()
