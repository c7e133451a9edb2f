#!/usr/bin/env bash
# Starts Corvan with the demo web application.
#
#   tools/demo.sh            the Linux program
#   tools/demo.sh --windows  the Windows program under Wine, on the WebView2 runtime emulator
#                            (tools/windows/demo-windows.sh)
#
# Installs what is missing (tools/setup.sh), starts the demo web application (tools/demo/server.py) on
# 127.0.0.1 (port 8765, or a free one when that is taken) and the demo's signed update server
# (tools/demo/update_server.py, HTTPS on port 8766 or a free one), builds Corvan for both in build/demo,
# and starts build/demo/corvan. The update server offers version 1.2.0, signed with a demo key made by
# corvan-sign, from a certificate issued by a demo authority made with openssl; the key and the
# certificates stay in build/demo/update-state, and only this build compiles in that key and trusts
# that authority. The shell checks for updates 8 seconds after it starts, and when the page's "Check
# for updates" button is pressed; the page shows checking, downloading and ready.
#
# With a display, Corvan runs until you close its window. Without one, the script starts its own X
# server (Xvfb) and window manager (openbox), runs Corvan in a temporary home folder until the demo's
# start page has loaded and has received the update, saves a screenshot and prints its path.
# Everything the script started is stopped again by its process id.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/demo"
default_port=8765
default_update_port=8766
page_limit=120  # seconds to wait for the start page, and then for the update

if [ "${1:-}" = "--windows" ]; then
  exec "$top/tools/windows/demo-windows.sh"
fi

"$top/tools/setup.sh"

pids=()
temp_dirs=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  for dir in "${temp_dirs[@]}"; do rm -rf "$dir"; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A port on 127.0.0.1: the one asked for unless something listens there already, else a free one
# other than those given after it.
free_port() {
  python3 - "$@" <<'PY'
import socket, sys
wanted, taken = int(sys.argv[1]), {int(p) for p in sys.argv[2:]}
for attempt in range(20):
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", wanted if attempt == 0 else 0))
        except OSError:
            continue
        port = probe.getsockname()[1]
        if port not in taken:
            print(port)
            break
PY
}
port=$(free_port "$default_port")
update_port=$(free_port "$default_update_port" "$port")
origin="http://127.0.0.1:$port"
update_endpoint="https://127.0.0.1:$update_port/downloads/windows/latest.json"

# The web origin is compiled in: build Corvan for this one. Only what the origin touches is rebuilt
# when the port changes.
# A compiler cache, when there is one, keyed on paths relative to the checkout.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
configure() {
  cmake -S "$top" -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVAN_BUILD_TESTS=OFF \
    -DCORVAN_WEB_BASE="$origin" -DCORVAN_DEFAULT_ORIGIN="$origin" "$@" >/dev/null
}
# The update key and certificates first (corvan-sign makes the key), then Corvan with that key, that
# authority and the local update endpoint.
configure
cmake --build "$build" --target corvan-sign
update_state="$build/update-state"
prepared=$(python3 "$top/tools/demo/update_server.py" prepare --state-dir "$update_state" \
  --sign-tool "$build/tools/corvan-sign/corvan-sign")
update_pubkey=$(sed -n 's/^pubkey //p' <<<"$prepared")
update_ca=$(sed -n 's/^ca //p' <<<"$prepared")
configure -DCORVAN_UPDATE_ENDPOINT="$update_endpoint" -DCORVAN_UPDATE_PUBKEY="$update_pubkey" \
  -DCORVAN_UPDATE_EXTRA_CA_FILE="$update_ca"
cmake --build "$build" --target corvan

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/corvan-demo.XXXXXX")
temp_dirs+=("$run_dir")
server_log="$run_dir/server.log"
python3 "$top/tools/demo/server.py" --port "$port" >"$run_dir/server.out" 2>"$server_log" &
pids+=($!)
update_log="$run_dir/updates.log"
python3 "$top/tools/demo/update_server.py" serve --state-dir "$update_state" \
  --sign-tool "$build/tools/corvan-sign/corvan-sign" --port "$update_port" >"$run_dir/updates.out" 2>"$update_log" &
pids+=($!)

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.2
  done
}
if ! wait_for "grep -q '^listening ' '$run_dir/server.out'" 30; then
  echo "demo: the demo web application did not start:" >&2
  cat "$server_log" >&2
  exit 1
fi
echo "demo: web application at $origin"
if ! wait_for "grep -q '^listening ' '$run_dir/updates.out'" 60; then
  echo "demo: the demo update server did not start:" >&2
  cat "$update_log" >&2
  exit 1
fi
echo "demo: update server at https://127.0.0.1:$update_port (offers version 1.2.0)"

if [ -n "${DISPLAY:-}" ]; then
  # Your own desktop: Corvan runs with your real profile until you close its window.
  echo "demo: starting Corvan; close its window to end the demo"
  status=0
  "$build/corvan" || status=$?
  exit "$status"
fi

# No display: a private X server, window manager and home folder.
session="$run_dir/session"
mkdir -p "$session/home" "$session/runtime"
chmod 700 "$session/runtime"
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$run_dir/display" 2>"$run_dir/xvfb.log" &
pids+=($!)
if ! wait_for "grep -q '[0-9]' '$run_dir/display'" 30; then
  echo "demo: Xvfb did not start:" >&2
  cat "$run_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -dc '0-9' <"$run_dir/display")"
export HOME="$session/home" XDG_CONFIG_HOME="$session/home/.config" XDG_DATA_HOME="$session/home/.local/share"
export XDG_CACHE_HOME="$session/home/.cache" XDG_RUNTIME_DIR="$session/runtime" NO_AT_BRIDGE=1
export DBUS_SESSION_BUS_ADDRESS="unix:path=$session/runtime/no-session-bus"
openbox --sm-disable >"$run_dir/openbox.log" 2>&1 &
pids+=($!)
wait_for "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" 30 || true

"$build/corvan" >"$run_dir/corvan.out" 2>"$run_dir/corvan.log" &
pids+=($!)
corvan_pid=$!
echo "demo: Corvan started on display $DISPLAY (pid $corvan_pid)"

if ! wait_for "xdotool search --onlyvisible --pid $corvan_pid >/dev/null 2>&1" "$page_limit"; then
  echo "demo: Corvan's window did not appear:" >&2
  cat "$run_dir/corvan.log" >&2
  exit 1
fi
# The launcher hands over to the start page, which loads its script and style sheet.
for request in "GET /home " "GET /demo.js " "GET /demo.css "; do
  if ! wait_for "grep -q '\"$request' '$server_log'" "$page_limit"; then
    echo "demo: the start page was not loaded (no $request); server log:" >&2
    cat "$server_log" >&2
    exit 1
  fi
done
# The check 8 seconds after the start downloads the package; the page then shows the update as ready.
if ! wait_for "grep -q '\"GET /downloads/windows/Corvan_[^ ]*-setup.exe ' '$update_log'" "$page_limit"; then
  echo "demo: Corvan did not download the demo update; its messages:" >&2
  cat "$run_dir/corvan.log" "$update_log" >&2
fi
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
echo "demo: screenshot of the demo start page: $shot"
