#!/usr/bin/env python3
"""The test WebView2Loader.dll in its live mode, under a minimal host (double_probe) under Wine, against
the runtime emulator and a real Chromium: the host's WebResourceRequested handler serves the page the
browser shows, the host's NavigationStarting handler cancels a foreign navigation before its request
leaves, a message the page posts reaches the host and the host's echo reaches the page's listener, what
the browser renders shows in the host's window on a private X display and a click and typing there reach
the page, and a crashed renderer reaches the host's ProcessFailed handler (which ends it).

    check_live.py <wine-run.sh> <double_probe.exe> <WebView2Loader.dll>
"""

import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "webview2_emulator"))
from emulator import OPERATION_CANCELED, Emulator  # noqa: E402
from wine_session import (Failure, expect, share_of_colour, start_display, stop_prefix, stop_processes,  # noqa: E402
                          windows_path)

PAGE_COLOUR = (16, 96, 192)

LIMIT = 180  # seconds for any one wait; Wine on a loaded machine can be slow to start a program


class ForeignSite:
    """A server that must never be asked for anything: it records every request."""

    def __init__(self):
        self.requests = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                site.requests.append(self.path)
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def event(emulator, name, start, what, matches=lambda line: True):
    return emulator.wait_for(lambda line: line.get("event") == name and matches(line), what, LIMIT, start)


def page_value(emulator, expression, expected):
    """Waits until the expression has the expected value in the page (the page does things on its own)."""
    deadline = time.monotonic() + LIMIT
    while True:
        value = emulator.evaluate(expression)
        if value == expected or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def check_painting_and_input(emulator, display):
    """The page fills the window (the probe's window sits at the screen's top left, 640 by 400) with one
    colour and a text area; the screen shows the colour, and a click and keys there reach the page."""
    emulator.evaluate("document.body.innerHTML = '<textarea id=typed style=\"position:fixed;inset:40px;border:0;"
                      "background:rgb(%d,%d,%d);color:white\"></textarea>'; document.body.style.background ="
                      " 'rgb(%d,%d,%d)'" % (PAGE_COLOUR * 2))
    box = (60, 100, 560, 340)
    deadline = time.monotonic() + LIMIT
    while share_of_colour(display, box, PAGE_COLOUR) < 0.9 and time.monotonic() < deadline:
        time.sleep(0.2)
    expect(share_of_colour(display, box, PAGE_COLOUR) >= 0.9, "what the browser renders shows in the host's window")
    environment = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "mousemove", "320", "220", "click", "1"], env=environment, check=True, timeout=60)
    expect(page_value(emulator, "document.activeElement.id", "typed") == "typed", "a click there reaches the page")
    subprocess.run(["xdotool", "type", "--delay", "50", "typed on X"], env=environment, check=True, timeout=60)
    expect(page_value(emulator, "document.getElementById('typed').value", "typed on X") == "typed on X",
           "and so do the keys")


def check(emulator, probe, foreign, display):
    completed = event(emulator, "NavigationCompleted", 0, "the first page")
    expect(completed["success"], "the host's first navigation completes")
    expect(page_value(emulator, "document.body.textContent", "probe") == "probe",
           "the page is the one the host's WebResourceRequested handler answered")

    mark = emulator.mark()
    emulator.evaluate("location.href = 'http://foreign.test/away'")
    starting = event(emulator, "NavigationStarting", mark, "the foreign navigation")
    expect(starting["uri"] == "http://foreign.test/away" and not starting["user"],
           "a navigation by page script is not user initiated")
    completed = event(emulator, "NavigationCompleted", mark, "its end")
    expect(not completed["success"] and completed["status"] == OPERATION_CANCELED,
           "the host cancels it and it completes as cancelled")
    expect(foreign.requests == [], "its request never left")
    expect(emulator.evaluate("location.href") == "http://probe.localhost/index.html", "the page stays")

    emulator.evaluate("window.echoed = []; chrome.webview.addEventListener('message', (e) => echoed.push(e.data));"
                      " chrome.webview.postMessage({kind: 'ping', n: 1})")
    expect(page_value(emulator, "echoed", [{"kind": "ping", "n": 1}]) == [{"kind": "ping", "n": 1}],
           "a posted message reaches the host, whose echo reaches the page's listener")

    check_painting_and_input(emulator, display)

    emulator.crash_renderer()
    try:
        status = probe.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("the host did not end after the renderer crashed")
    expect(status == 0 and emulator.calls("ICoreWebView2Controller::Close"),
           "the crash reaches the host's ProcessFailed handler, which closes the controller and ends")


def main():
    wine_run, probe_program, double = (os.path.abspath(path) for path in sys.argv[1:4])
    folder = tempfile.mkdtemp(prefix="corvan-webview2-live-double-")
    program_folder = os.path.join(folder, "program")
    os.makedirs(program_folder)
    shutil.copy(probe_program, program_folder)
    shutil.copy(double, os.path.join(program_folder, "WebView2Loader.dll"))
    prefix = os.path.join(folder, "prefix")
    foreign = ForeignSite()
    emulator = None
    processes = []
    display_server = None
    try:
        display_server, display = start_display()
        emulator = Emulator(profile=os.path.join(folder, "browser"),
                            host_map={"foreign.test": foreign.server.server_address[1]}).start()
        environment = dict(os.environ, CORVAN_WINEPREFIX=prefix, DISPLAY=display, **emulator.environment())
        environment.pop("CORVAN_WEBVIEW2_DOUBLE_PORT", None)
        processes.append(subprocess.Popen([wine_run, os.path.join(program_folder, os.path.basename(probe_program)),
                                           windows_path(os.path.join(folder, "data"))], env=environment,
                                          start_new_session=True))
        check(emulator, processes[0], foreign, display)
        print("webview2 double, live mode: all checks passed")
        return 0
    except (Failure, TimeoutError) as failure:
        print("FAILED:", failure, file=sys.stderr)
        if emulator is not None:
            print("the emulator's last lines:", *[str(line)[:300] for line in emulator.records[-20:]], sep="\n  ",
                  file=sys.stderr)
        return 1
    finally:
        stop_processes(processes)
        stop_prefix(prefix)
        if emulator is not None:
            emulator.close()
        foreign.stop()
        if display_server is not None:
            display_server.kill()
            display_server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
