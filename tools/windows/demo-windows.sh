#!/usr/bin/env bash
# The demo through the Windows program: corvan.exe under Wine, its webview on the WebView2 runtime
# emulator (Debian's Chromium behind the test WebView2Loader.dll in its live mode, which draws the pages
# into the program's window and passes mouse and keyboard input to them). Tests and tools only: the
# emulator never ships.
#
#   tools/demo.sh --windows
#
# Installs what is missing (tools/setup.sh), starts the demo web application (tools/demo/server.py) on
# 127.0.0.1 (port 8765, or a free one), builds the manifest tools natively in build/demo-native and
# corvan.exe for that origin with mingw-w64 in build/demo-win32, and starts the emulator and corvan.exe
# in a private Wine prefix. With a display, the window stays until you close it. Without one, the script
# starts its own X server, waits for the demo's start page, saves a screenshot and prints its path.
# Everything it started is stopped again by its process id.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
native="$top/build/demo-native"
build="$top/build/demo-win32"
page_limit=180  # seconds to wait for the start page

"$top/tools/setup.sh"

pids=()
temp_dirs=()
prefix=""
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  if [ -n "$prefix" ] && [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
  fi
  for dir in "${temp_dirs[@]}"; do rm -rf "$dir"; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port=$(python3 - <<'PY'
import socket
for wanted in (8765, 0):
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", wanted))
        except OSError:
            continue
        print(probe.getsockname()[1])
        break
PY
)
origin="http://127.0.0.1:$port"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The manifest tools run at build time, so they are built for this machine.
cmake -S "$top" -B "$native" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DCORVAN_HOST=fake \
  -DCORVAN_BUILD_TESTS=OFF -DCORVAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$native" --target corvan_pack_assets corvan_resolve_capabilities
deps=$("$top/tools/windows-deps.sh" | tail -1)
sdk=$("$top/tools/webview2-sdk.sh" | tail -1)
# The origin is compiled in. The program takes only an https update endpoint; nothing answers this one,
# so the scheduled check fails quietly.
cmake -S "$top" -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-w64.cmake" \
  -DCORVAN_WINDOWS_DEPS="$deps" -DCORVAN_WEBVIEW2_SDK="$sdk" -DCORVAN_NATIVE_MANIFEST_TOOLS="$native/tools/manifest_gen" \
  -DCMAKE_BUILD_TYPE=Release -DCORVAN_UNITY_BUILD=ON -DCORVAN_WERROR=ON -DCORVAN_BUILD_BENCH=OFF -DCORVAN_WEB_BASE="$origin" \
  -DCORVAN_DEFAULT_ORIGIN="$origin" \
  -DCORVAN_UPDATE_ENDPOINT="https://127.0.0.1:$((port + 1))/downloads/windows/latest.json" >/dev/null
cmake --build "$build" --target corvan corvan_webview2_double

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/corvan-demo-windows.XXXXXX")
temp_dirs+=("$run_dir")
mkdir -p "$run_dir/program"
# The test loader sits beside a copy of the program, never beside the build's corvan.exe.
cp "$build/corvan.exe" "$run_dir/program/"
cp "$build/tests/windows/webview2_double/WebView2Loader.dll" "$run_dir/program/"
prefix="$run_dir/prefix"

wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.2
  done
}

server_log="$run_dir/server.log"
python3 "$top/tools/demo/server.py" --port "$port" >"$run_dir/server.out" 2>"$server_log" &
pids+=($!)
if ! wait_for "grep -q '^listening ' '$run_dir/server.out'" 30; then
  echo "demo: the demo web application did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi
echo "demo: web application at $origin"

# The demo application stands in for the web application's site on the internet.
python3 "$top/tests/windows/webview2_emulator/emulator.py" --port-file "$run_dir/emulator.port" \
  --public-port "$port" --log "$run_dir/emulator.log" >"$run_dir/emulator.out" 2>&1 &
pids+=($!)
if ! wait_for "[ -s '$run_dir/emulator.port' ]" 60; then
  echo "demo: the WebView2 runtime emulator did not start:" >&2
  cat "$run_dir/emulator.out" >&2
  exit 1
fi
export CORVAN_WEBVIEW2_EMULATOR_PORT
CORVAN_WEBVIEW2_EMULATOR_PORT=$(cat "$run_dir/emulator.port")
export CORVAN_WINEPREFIX="$prefix"
echo "demo: WebView2 runtime emulator (Chromium) on port $CORVAN_WEBVIEW2_EMULATOR_PORT"

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: starting corvan.exe under Wine; close its window to end the demo"
  status=0
  "$top/tools/windows/wine-run.sh" "$run_dir/program/corvan.exe" || status=$?
  exit "$status"
fi

Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$run_dir/display" 2>"$run_dir/xvfb.log" &
pids+=($!)
if ! wait_for "grep -q '[0-9]' '$run_dir/display'" 30; then
  echo "demo: Xvfb did not start:" >&2
  cat "$run_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -dc '0-9' <"$run_dir/display")"
"$top/tools/windows/wine-run.sh" "$run_dir/program/corvan.exe" >"$run_dir/corvan.out" 2>"$run_dir/corvan.log" &
pids+=($!)
echo "demo: corvan.exe started under Wine on display $DISPLAY"
for request in "GET /home " "GET /demo.js " "GET /demo.css "; do
  if ! wait_for "grep -q '\"$request' '$server_log'" "$page_limit"; then
    echo "demo: the start page was not loaded (no $request); server log:" >&2
    cat "$server_log" >&2
    exit 1
  fi
done
# The page has settled once three screenshots a moment apart are the same.
shot="$build/demo-screenshot.png"
previous=""
same=0
deadline=$((SECONDS + 30))
while ((SECONDS < deadline && same < 2)); do
  sleep 0.5
  import -window root "$run_dir/shot.png"
  current=$(md5sum <"$run_dir/shot.png")
  if [ "$current" = "$previous" ]; then same=$((same + 1)); else same=0; fi
  previous=$current
done
cp "$run_dir/shot.png" "$shot"
echo "demo: screenshot of corvan.exe showing the demo start page: $shot"
