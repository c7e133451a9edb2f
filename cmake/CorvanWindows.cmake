# The win32 build: cross-compiled with cmake/toolchain-mingw-w64.cmake, its tests run under Wine.
#
# Folders join this build one by one as their code has a Windows form; the others (the GTK host, the
# libcurl transport, the end-to-end, browser, fuzz and interop tests) are left out here by name.
# corvan_add_subdirectories reads this list. The fake host joins for the tests that run against it.
set(CORVAN_WIN32_FOLDERS
  platform/common
  platform/fake
  platform/system
  platform/win32
  src/bridge
  src/config
  src/lib
  src/manifest
  src/support
  src/updater
  src/url
  facilities/deep_link
  facilities/installer
  facilities/single_instance
  facilities/update_client
  facilities/window_state
  installer/windows
  tools/manifest_gen
  tests/unit/bridge
  tests/unit/bridge_scripts
  tests/unit/config
  tests/unit/deep_link
  tests/unit/host_fake
  tests/unit/installer
  tests/unit/lib
  tests/unit/manifest
  tests/unit/self_update
  tests/unit/single_instance
  tests/unit/support
  tests/unit/system
  tests/unit/update_client
  tests/unit/updater
  tests/unit/url
  tests/unit/url_pattern
  tests/unit/window_state
  tests/windows/host
  tests/windows/imports
  tests/windows/installer
  tests/windows/program
  tests/windows/resources
  tests/windows/scheme_registry
  tests/windows/single_instance
  tests/windows/update_e2e
  tests/windows/webview2
  tests/windows/webview2_double
  tests/windows/webview2_emulator
  tests/windows/webview2_live
  tests/windows/window_state
  tests/windows/winhttp)

if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  message(FATAL_ERROR "CORVAN_HOST=win32 is cross-compiled: configure with "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake")
endif()
if(NOT CORVAN_WINDOWS_DEPS OR NOT EXISTS "${CORVAN_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "CORVAN_WINDOWS_DEPS must name the prefix that tools/windows-deps.sh prints")
endif()

if(NOT CORVAN_WEBVIEW2_SDK OR NOT EXISTS "${CORVAN_WEBVIEW2_SDK}/.complete")
  message(FATAL_ERROR "CORVAN_WEBVIEW2_SDK must name the folder that tools/webview2-sdk.sh prints")
endif()

# The WebView2 SDK's header, as a system header (it is not our code), with the compatibility folder for
# the one Windows SDK header it names in a spelling mingw-w64 does not ship; and the SDK's loader DLL,
# which ships beside corvan.exe.
add_library(corvan_webview2_sdk INTERFACE)
target_include_directories(corvan_webview2_sdk SYSTEM INTERFACE
  ${CMAKE_SOURCE_DIR}/platform/win32/webview2_compat ${CORVAN_WEBVIEW2_SDK}/include)
target_compile_options(corvan_webview2_sdk INTERFACE -Wno-unknown-pragmas)
set(CORVAN_WEBVIEW2_LOADER ${CORVAN_WEBVIEW2_SDK}/x64/WebView2Loader.dll)

# GCC 12 for mingw-w64 inlines libstdc++'s string code differently from the Linux compiler and then
# reports impossible overflows and overlaps in it (GCC bugs 105329 and 105651, "literal" + std::string and
# std::to_chars into a small array). They stay warnings here instead of failing the build.
if(CORVAN_WERROR)
  add_compile_options(-Wno-error=restrict -Wno-error=stringop-overflow)
endif()

# Reproducible programs: the same sources give the same bytes in any folder, at any time. The PE header
# gets no link time stamp, and the objects name sources and generated files by their place in the
# checkout or the build folder, never by those folders (debug information, __FILE__). The build folder's
# map comes last, so that it is tried first where the build folder lies inside the checkout.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)

# Libraries are linked in, never imported from a DLL beside the program: pkg-config's "-lz" must find
# libz.a, not the import library libz.dll.a that the mingw zlib package also ships.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads only the Windows libraries' .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${CORVAN_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Resource scripts (icon, version record, manifest) are compiled with windres.
enable_language(RC)

# GoogleTest, built from the sources Debian ships with libgtest-dev, for Windows.
if(CORVAN_BUILD_TESTS)
  set(CORVAN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for Windows")
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # GoogleTest is not our code: no -Werror from our flags reaches it.
  set(corvan_saved_compile_options "")
  get_directory_property(corvan_saved_compile_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${CORVAN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${corvan_saved_compile_options}")
  # GoogleTest's own build names its targets GTest::gtest, GTest::gtest_main, GTest::gmock, ...
endif()

# Delay-loaded system DLLs. corvan.exe imports the system DLLs that are not KnownDLLs through delay-import
# libraries, so none of them is loaded when the process starts: each is loaded at its first call, after
# the entry point has restricted the DLL search to System32 (platform/system/win32/process_setup.h), so
# a DLL of that name planted beside the program is never loaded. GNU ld has no --delayload; binutils'
# dlltool makes a delay-import library (--output-delaylib) from a module-definition file, whose
# functions call mingw-w64's __delayLoadHelper2 (libmingwex). The module-definition file lists the
# functions (not the data) that mingw-w64's own import library of the DLL names.
# bcrypt comes with libzip, whose link entry names it by name (facilities/installer) so that the
# delay-import library is found for it too.
set(CORVAN_DELAY_LOADED_DLLS version winhttp dwmapi uxtheme crypt32 shcore comctl32 bcrypt)
find_program(CORVAN_MINGW_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(CORVAN_MINGW_NM x86_64-w64-mingw32-nm REQUIRED)

# Links `target` against delay-import libraries of CORVAN_DELAY_LOADED_DLLS: they are named like the
# import libraries and found first, so every "-l<name>" of the target's dependencies takes them.
# The libraries are made once, by the target corvan_delay_imports, for every program that takes them.
function(corvan_delay_load_system_dlls target)
  set(folder ${CMAKE_BINARY_DIR}/delay-import)
  # A new delay-import library (another DLL list, another dlltool) links the program again.
  set(libraries)
  foreach(name IN LISTS CORVAN_DELAY_LOADED_DLLS)
    list(APPEND libraries ${folder}/lib${name}.a)
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libraries})
  if(TARGET corvan_delay_imports)
    add_dependencies(${target} corvan_delay_imports)
    target_link_directories(${target} BEFORE PRIVATE ${folder})
    return()
  endif()
  file(MAKE_DIRECTORY ${folder})
  foreach(name IN LISTS CORVAN_DELAY_LOADED_DLLS)
    find_library(CORVAN_IMPORT_LIBRARY_${name} NAMES ${name} REQUIRED NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH)
    execute_process(COMMAND ${CORVAN_MINGW_NM} -g --defined-only ${CORVAN_IMPORT_LIBRARY_${name}}
                    OUTPUT_VARIABLE symbols ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    # Functions have a code thunk ("T name") beside their import pointer; data exports have only the latter.
    string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z_][A-Za-z0-9_]*" thunks "${symbols}")
    set(definition "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(thunk IN LISTS thunks)
      string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" function "${thunk}")
      string(APPEND definition "  ${function}\n")
    endforeach()
    file(WRITE ${folder}/${name}.def.new "${definition}")
    file(COPY_FILE ${folder}/${name}.def.new ${folder}/${name}.def ONLY_IF_DIFFERENT)
    # dlltool names the library's symbols after the output path: a name without folders keeps the
    # build's folder out of the program.
    add_custom_command(OUTPUT ${folder}/lib${name}.a
                       COMMAND ${CORVAN_MINGW_DLLTOOL} --input-def ${name}.def --dllname ${name}.dll
                               --output-delaylib lib${name}.a
                       WORKING_DIRECTORY ${folder}
                       DEPENDS ${folder}/${name}.def
                       COMMENT "Delay-import library of ${name}.dll"
                       VERBATIM)
  endforeach()
  add_custom_target(corvan_delay_imports DEPENDS ${libraries})
  add_dependencies(${target} corvan_delay_imports)
  target_link_directories(${target} BEFORE PRIVATE ${folder})
endfunction()
