# Cross-compiling for 64-bit Windows 10 and 11 with Debian's mingw-w64 (GCC 12, posix threads).
#
#   cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
#         -DCORVAN_WINDOWS_DEPS=<prefix printed by tools/windows-deps.sh>
#
# The host layer is win32. Test programs run under Wine through tools/windows/wine-run.sh, which CTest
# uses as the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CORVAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVAN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${CORVAN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${CORVAN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "archive indexer")

set(CORVAN_HOST "win32" CACHE STRING "host layer: gtk, win32 or fake")

# The Windows libraries built by tools/windows-deps.sh (static, with their pkg-config files), then the
# compiler's own sysroot (zlib from libz-mingw-w64-dev). Programs are looked up on the build machine,
# libraries and headers only in the target folders.
set(CORVAN_WINDOWS_DEPS "$ENV{CORVAN_WINDOWS_DEPS}" CACHE PATH "prefix of the Windows libraries from tools/windows-deps.sh")
set(CMAKE_FIND_ROOT_PATH ${CORVAN_WINDOWS_DEPS} /usr/${CORVAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Configuration checks (try_compile) read this file again; they get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVAN_WINDOWS_DEPS)

# Every test program runs under Wine, each run in a private Wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh)

# Windows 10 API level, wide-character Windows API, and a program that needs no MinGW DLLs beside it.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 UNICODE _UNICODE
                        WIN32_LEAN_AND_MEAN NOMINMAX)
add_link_options(-static -static-libgcc -static-libstdc++)

# Release is -O2, as the Linux builds optimise: GCC 12 reports false buffer-overflow and overlap
# warnings in libstdc++'s string code at -O3.
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
