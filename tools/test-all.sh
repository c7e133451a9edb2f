#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, browser, end-to-end, interop, sanitizer and fuzz-corpus
# runs, and the Windows build's tests under Wine. The last lines are CTest's summary of the main build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/tools/setup.sh"

jobs=$(nproc)

# A compiler cache keyed on paths relative to the checkout, so rebuilds in a fresh clone are quick.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
werror=ON
# Every build compiles its targets in batches (unity build, see the top CMakeLists.txt): on CI's two
# cores the heavy headers and their templates are compiled once per batch, not once per file. The
# Windows release builds of the self-update test take the same setting, so the compiler cache serves
# them.
unity=(-DCORVAN_UNITY_BUILD=ON)
# The sanitizer builds keep line tables only: their reports name every frame's file and line (inlined
# frames too) without the full debug information, which costs more to compile and link than the
# sanitizers' own instrumentation.
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG"
                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG")

# Each stage's time is printed after it, for CI's time budget.
stage_start=$SECONDS
stage_done() {
  echo "$1 stage: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

# Sanitizer builds first (clang): ASan+UBSan with the fuzz targets over their corpora, then TSan for
# the threaded code. Their summaries come before the main one.
cmake -S . -B build/asan -G Ninja "${launcher[@]}" "${unity[@]}" "${sanitizer_flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DCORVAN_WERROR=$werror -DCORVAN_SANITIZE=address,undefined \
  -DCORVAN_FUZZ=ON -DCORVAN_HOST=fake >/dev/null
cmake --build build/asan -j"$jobs"
(cd build/asan && ctest --output-on-failure -j"$jobs" -L 'unit|fuzz' --timeout 600)
stage_done asan

cmake -S . -B build/tsan -G Ninja "${launcher[@]}" "${unity[@]}" "${sanitizer_flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DCORVAN_WERROR=$werror -DCORVAN_SANITIZE=thread -DCORVAN_HOST=fake >/dev/null
# Only the programs the tests labelled "threads" run are built here, with the libraries they link and
# the tools that make their generated sources. CTest names a program only once it exists, so each
# test's program is read from the CTestTestfile.cmake of its folder; a test whose program is not found
# there gets its whole folder built instead.
threads_targets=$(cd build/tsan && ctest -N -L threads --show-only=json-v1 | python3 -c '
import json, os, re, sys
build = os.getcwd()
targets = set()
for test in json.load(sys.stdin)["tests"]:
    folder = next(p["value"] for p in test["properties"] if p["name"] == "WORKING_DIRECTORY")
    with open(os.path.join(folder, "CTestTestfile.cmake")) as listing:
        found = re.search(r"^add_test\(\[=\[" + re.escape(test["name"]) + r"\]=\] \"([^\"]+)\"", listing.read(), re.M)
    program = os.path.relpath(found.group(1), build) if found else ".."
    targets.add(program if not program.startswith("..") else os.path.relpath(folder, build) + "/all")
print(" ".join(sorted(targets)))')
if [ -n "$threads_targets" ]; then
  cmake --build build/tsan -j"$jobs" --target $threads_targets
  (cd build/tsan && ctest --output-on-failure -j"$jobs" -L threads --timeout 600)
fi
stage_done tsan

# The main build: g++, warnings as errors, every test layer. Its debug information is line tables
# only (-g1): a failure's backtrace names files and lines, and the build compiles a quarter faster.
main_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
cmake -S . -B build/main -G Ninja "${launcher[@]}" "${unity[@]}" "${main_flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVAN_WERROR=$werror >/dev/null
cmake --build build/main -j"$jobs"
stage_done "main build"

# Windows: the libraries for Windows (built once per version set, then cached), the cross-build with
# mingw-w64, and its tests under Wine. Before the main tests, so CTest's main summary stays last.
windows_deps=$("$top/tools/windows-deps.sh")
webview2_sdk=$("$top/tools/webview2-sdk.sh")
# The manifest's generators run on this machine: the main build's own are used, not built again.
cmake -S . -B build/win32 -G Ninja "${launcher[@]}" "${unity[@]}" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-w64.cmake" \
  -DCORVAN_WINDOWS_DEPS="$windows_deps" -DCORVAN_WEBVIEW2_SDK="$webview2_sdk" \
  -DCORVAN_NATIVE_MANIFEST_TOOLS="$top/build/main/tools/manifest_gen" \
  -DCMAKE_BUILD_TYPE=Release -DCORVAN_WERROR=$werror >/dev/null
cmake --build build/win32 -j"$jobs"
(cd build/win32 && ctest --output-on-failure -j"$jobs" --timeout 900)
stage_done windows

cd build/main
ctest --output-on-failure -j"$jobs" --timeout 900
