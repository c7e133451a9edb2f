#!/usr/bin/env bash
# Runs one Windows program under Wine in a private, throw-away Wine prefix, and returns its exit status.
#   wine-run.sh program.exe [arguments...]
# Set CORVAN_WINEPREFIX to reuse a prefix (the caller then owns it and stops its wineserver), and
# CORVAN_WINEDEBUG to see Wine's own messages (e.g. err+all,warn+winhttp); they are off otherwise.
set -euo pipefail

if [ "$#" -lt 1 ]; then
  echo "usage: $0 program.exe [arguments...]" >&2
  exit 2
fi

export WINEDEBUG=${CORVAN_WINEDEBUG:--all}
# No .NET or HTML engine installers on a new prefix, and a crash ends the program instead of opening the
# debugger's dialog. CORVAN_WINEDLLOVERRIDES adds a caller's own (e.g. version=n,b to let a DLL planted
# beside a program be loaded as Windows would load it).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d${CORVAN_WINEDLLOVERRIDES:+;$CORVAN_WINEDLLOVERRIDES}"
export WINEARCH=win64

own_prefix=0
if [ -n "${CORVAN_WINEPREFIX:-}" ]; then
  export WINEPREFIX="$CORVAN_WINEPREFIX"
else
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/corvan-wine.XXXXXX")
  export WINEPREFIX
  own_prefix=1
fi

wine_program=$(command -v wine64 || command -v wine || true)
if [ -z "$wine_program" ] && [ -x /usr/lib/wine/wine64 ]; then wine_program=/usr/lib/wine/wine64; fi
if [ -z "$wine_program" ]; then
  echo "$0: wine is not installed (tools/setup.sh installs it)" >&2
  exit 2
fi
wineserver_program=$(command -v wineserver || true)
if [ -z "$wineserver_program" ] && [ -x /usr/lib/wine/wineserver64 ]; then wineserver_program=/usr/lib/wine/wineserver64; fi

stop_prefix() {
  if [ "$own_prefix" = 1 ]; then
    # Stops this prefix's server (and anything left in it) and waits until it has gone.
    "$wineserver_program" -k >/dev/null 2>&1 || true
    "$wineserver_program" -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
}
trap stop_prefix EXIT

# A new prefix takes Wine seconds to boot; it is booted once per Wine version and graphics driver into a
# template (under a lock, so parallel runs wait for the first), and each run gets its own copy of it.
boot_prefix() {
  "$wine_program" wineboot --init >/dev/null 2>&1
  # Without a display the graphics driver is the null one, so nothing waits for an X server.
  if [ -z "${DISPLAY:-}" ]; then
    "$wine_program" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  else
    # The tests' Xvfb displays have no window manager: unmanaged windows hide and close at once instead
    # of waiting two seconds each for a manager that never answers.
    "$wine_program" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  fi
  "$wineserver_program" -w >/dev/null 2>&1 || true
}

# A prefix that has not been booted yet (a new private one, or an empty folder a caller named) becomes a
# copy of the template.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  driver=x11
  [ -n "${DISPLAY:-}" ] || driver=null
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/corvan
  # The "-2" names the settings boot_prefix writes: a change there needs a new template.
  template="$cache/wine-prefix-$("$wine_program" --version | tr -c 'A-Za-z0-9.-' _)-$driver-2"
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -f "$template/.complete" ]; then
      rm -rf "$template" "$template.new"
      mkdir -p "$template.new"
      WINEPREFIX="$template.new" boot_prefix
      touch "$template.new/.complete"
      mv "$template.new" "$template"
    fi
  ) 9>"$cache/wine-prefix.lock"
  mkdir -p "$WINEPREFIX"
  cp -a "$template/." "$WINEPREFIX/"
fi

# A prefix's first program also starts its server and system processes (services, explorer, rpcss, ...),
# which inherit that program's standard output and error and outlive it by seconds: a caller reading the
# output through a pipe would wait for them. So when this run starts the server, a first program with
# no output starts them apart from ours; a server already running has them.
if "$wineserver_program" </dev/null >/dev/null 2>&1; then
  "$wine_program" cmd /c exit </dev/null >/dev/null 2>&1 || true
fi

set +e
"$wine_program" "$@"
status=$?
set -e
exit "$status"
