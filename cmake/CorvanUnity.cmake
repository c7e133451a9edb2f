# Unity builds (option CORVAN_UNITY_BUILD in the top CMakeLists.txt): CMake compiles each target's
# sources a batch at a time, as one translation unit that includes them. File-local names (anonymous
# namespaces, static functions) and using-directives of two files in one batch then meet; the files
# whose names clash with another file of their target are compiled on their own. They are listed
# here, by their path from the top folder, so that no folder's CMakeLists.txt has to know about unity
# builds. A name in this list that no target compiles is ignored.
set(CORVAN_UNITY_BUILD_ALONE
  facilities/installer/update_folder.cpp
  facilities/installer/zip_extraction.cpp
  tests/unit/config/web_origin_test.cpp
  tests/unit/manifest/content_types_test.cpp
  tests/unit/manifest/html_inline_test.cpp
  tests/unit/support/rgba_image_test.cpp)
# The units that take in the build settings (cmake/CorvanSettings.cmake) are compiled on their own too,
# by their path from the top folder or, for generated sources, from the build folder: a variant of
# the program with other settings (tests/e2e/shell) then compiles only these again, the compiler cache
# serving the rest.
list(APPEND CORVAN_UNITY_BUILD_ALONE
  src/config/compiled_settings.cpp
  src/manifest/manifest.cpp
  src/lib/main.cpp
  src/lib/program_module_entry.cpp)
set(CORVAN_UNITY_BUILD_ALONE_GENERATED
  src/manifest/generated/packed_assets.cpp
  src/manifest/generated/resolved_access.cpp)

# Marks the listed files of every target of the build, once all folders have been read.
function(corvan_unity_exclude_listed)
  set(alone "")
  foreach(file IN LISTS CORVAN_UNITY_BUILD_ALONE)
    list(APPEND alone ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  foreach(file IN LISTS CORVAN_UNITY_BUILD_ALONE_GENERATED)
    list(APPEND alone ${PROJECT_BINARY_DIR}/${file})
  endforeach()
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_property(sources TARGET ${target} PROPERTY SOURCES)
      get_property(source_dir TARGET ${target} PROPERTY SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
        if(path IN_LIST alone)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

if(CORVAN_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  # Sixteen files a batch: on two cores a few large units keep both busy and read each header seldom.
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL corvan_unity_exclude_listed)
endif()
