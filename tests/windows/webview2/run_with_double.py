#!/usr/bin/env python3
"""The whole corvan.exe under Wine with the WebView2 test double in place of the runtime.

    run_with_double.py <wine-run.sh> <corvan.exe> <WebView2Loader.dll of the double> <app folder> <default origin>

A private folder holds a copy of corvan.exe with the double beside it (the build's own folder keeps the
real loader), a private Wine prefix and a private X display. The double records the program's calls into
the runtime and runs the test's commands (double_channel.py). What happens outside the webview is seen
where Wine shows it: URLs handed to the system arrive at a recording xdg-open; the taskbar badge and the
title bar colour are Wine's own trace lines of ITaskbarList3::SetOverlayIcon and of
DwmSetWindowAttribute on standard error. The checks, in order:
1. start-up: the version query, the environment in LocalAppData\\<identifier>, the dark default
   background, focus, the bridge scripts added before the first navigation, the launcher requested
   from the local origin and answered with its bytes, content type and CSP (and for a path that is no
   asset, as the asset table's lookup falls back to it);
2. the command channel: calls from the top document on the app origin reach host_message (badge, theme)
   and are answered with their call id, also when the address changed since (history.pushState); from
   a frame (whose messages the runtime routes to the frame's own event) or a foreign document nothing
   happens; restart reloads by script and openExternal reaches the system handler;
3. navigation: the app origin proceeds; a foreign URL, a redirect hop to a foreign origin and a
   user's window.open in the top document are refused and handed to the system; window.open without
   the user's gesture or from a frame opens nothing; a download or a 204 keeps the page, a network
   failure shows the launcher; a lost renderer reloads the page, a hang reported once does nothing, a
   lost browser process brings a new environment and controller with the page loaded again;
4. a sign-in link given to a second start reaches the page as "corvanhost:auth-callback" only after the
   page says "ready", and a new document must say it again; one that arrives while a sign-in
   navigation is under way reaches the page when a refused redirect hop ends it.
Every process is stopped by its id at the end, then the prefix's wineserver and the display.
"""

import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "webview2_double"))
from double_channel import ChannelFailure, DoubleChannel  # noqa: E402
from wine_session import Failure, expect, start_display, stop_prefix, stop_processes, windows_path  # noqa: E402

LIMIT = 180  # seconds for any one wait; Wine on a loaded machine can be slow to start a program
LOCAL = "http://corvan.localhost"
# A page of the web application (the site's own pages, "/" and "/terms" among them, open outside).
APP_PATH = "/app/"
# DWMWA_USE_IMMERSIVE_DARK_MODE: 20 from Windows 10 build 18986 on, 19 before (Wine reports an older build).
DWM_DARK_MODE_ATTRIBUTES = (19, 20)

RECORDER = """#!/bin/sh
# Records every URL it is asked to open, one a line.
for url in "$@"; do printf '%s\\n' "$url" >> "{record}"; done
"""


def identifier_of(origin):
    """The application identifier the manifest derives from the default origin: its host's labels
    reversed, then ".corvan.windows"."""
    host = origin.split("://", 1)[1].rstrip("/").rsplit(":", 1)[0]
    return ".".join(reversed(host.split("."))) + ".corvan.windows"


class Session:
    def __init__(self, wine_run, folder, display, channel):
        self.wine_run = wine_run
        self.folder = folder
        self.prefix = os.path.join(folder, "prefix")
        self.opened = os.path.join(folder, "opened-urls.txt")
        self.errors = os.path.join(folder, "corvan.err")
        self.processes = []
        bin_folder = os.path.join(folder, "bin")
        os.mkdir(bin_folder)
        recorder = os.path.join(bin_folder, "xdg-open")
        with open(recorder, "w", encoding="utf-8") as script:
            script.write(RECORDER.format(record=self.opened))
        os.chmod(recorder, os.stat(recorder).st_mode | stat.S_IXUSR)
        self.environment = dict(os.environ, CORVAN_WINEPREFIX=self.prefix, DISPLAY=display, LC_ALL="C.UTF-8",
                                PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""), **channel.environment())

    def run(self, program, *arguments, environment=None):
        process = subprocess.Popen([self.wine_run, program, *arguments], env=environment or self.environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(process)
        try:
            return process.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s" % (os.path.basename(program), LIMIT))

    def start_traced(self, program):
        """Starts the program with Wine's trace of the two calls that show the badge and the title bar."""
        environment = dict(self.environment, CORVAN_WINEDEBUG="+relay,fixme+explorerframe")
        with open(self.errors, "wb") as errors:
            process = subprocess.Popen([self.wine_run, program], env=environment, stdout=subprocess.DEVNULL,
                                       stderr=errors, start_new_session=True)
        self.processes.append(process)
        return process

    def stop_all(self):
        stop_processes(self.processes)
        stop_prefix(self.prefix)

    def error_lines(self, pattern):
        with open(self.errors, "rb") as errors:
            text = errors.read().decode("utf-8", "replace")
        return re.findall(pattern, text)

    def opened_urls(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened, encoding="utf-8") as record:
            return record.read().splitlines()


def wait_until(condition, what):
    """Waits for a condition that the program's output files will show (they are written as it acts):
    polls them, within the time limit."""
    deadline = time.monotonic() + LIMIT
    while not condition():
        if time.monotonic() > deadline:
            raise Failure("waited %d s for %s" % (LIMIT, what))
        time.sleep(0.1)


def eventually(condition, message):
    """A check of something another process does on its own time (the system handler's record)."""
    wait_until(condition, message)
    print("ok:", message)


def overlay_icons(session):
    return session.error_lines(r"taskbar_list_SetOverlayIcon iface \w+, hwnd \w+, hIcon (\w+)")


def dark_mode_calls(session):
    return session.error_lines(r"Call dwmapi\.DwmSetWindowAttribute\(\w+,(\w+),")


def call_message(call_id, kind, payload=None):
    """The text the page's entry point posts for host_message."""
    return json.dumps({"id": call_id, "command": "host_message", "args": {"kind": kind, "payload": payload}})


def replies(channel, start):
    return [json.loads(call["args"][0]) for call in channel.calls("ICoreWebView2::PostWebMessageAsJson", start)]


def check_start_up(channel, identifier, app_folder, origin):
    channel.accept()
    query = channel.wait_for_call("GetAvailableCoreWebView2BrowserVersionString")
    expect(query["args"] == [None], "the runtime is looked for through the loader beside the program")
    created = channel.wait_for_call("CreateCoreWebView2EnvironmentWithOptions")
    folder = created["args"][1] or ""
    expect(folder.lower().endswith(("\\AppData\\Local\\" + identifier).lower()),
           "the environment's data folder is LocalAppData\\%s: %r" % (identifier, folder))
    channel.wait_for_call("ICoreWebView2Controller2::put_DefaultBackgroundColor",
                          "the dark default background", args=lambda args: args == [255, 0x0B, 0x0C, 0x18])
    first = channel.wait_for_call("ICoreWebView2::Navigate")
    expect(first["args"] == [LOCAL + "/index.html"], "the first page is the launcher from the local origin")
    navigate_at = channel.lines.index(first)
    scripts = [call["args"][0] for call in channel.calls("ICoreWebView2::AddScriptToExecuteOnDocumentCreated")]
    before = [call for call in channel.lines[:navigate_at]
              if call.get("call") == "ICoreWebView2::AddScriptToExecuteOnDocumentCreated"]
    expect(scripts and len(before) == len(scripts) and any("__CORVAN_INVOKE__" in script for script in scripts),
           "the bridge scripts (%d, the command entry point among them) are added before the first navigation"
           % len(scripts))
    expect(channel.calls("ICoreWebView2Controller::MoveFocus"), "the webview is given the focus")

    launcher = channel.wait_for(lambda line: line.get("event") == "navigation" and line["url"] == LOCAL + "/index.html",
                                "the launcher's navigation")
    expect(not launcher["cancelled"], "the launcher's navigation proceeds")
    response = launcher.get("response") or {}
    headers = {name.lower(): value for name, value in response.get("headers", [])}
    with open(os.path.join(app_folder, "index.html"), "rb") as page:
        launcher_page = page.read()
    expect(response.get("status") == 200 and bytes.fromhex(response["body_hex"]) == launcher_page,
           "the launcher is answered from the asset table with its bytes (%d)" % len(launcher_page))
    expect(headers.get("content-type", "").startswith("text/html"), "with its content type: %r" % headers)
    csp = headers.get("content-security-policy", "")
    expect("default-src 'self'" in csp and "script-src 'self'" in csp, "and the content security policy: %r" % csp)

    script = channel.command("request", url=LOCAL + "/launcher.js")["response"]
    script_type = {name.lower(): value for name, value in script["headers"]}.get("content-type", "")
    with open(os.path.join(app_folder, "launcher.js"), "rb") as source:
        # The build writes the default origin into the script, as a string literal.
        expected = source.read().replace(b"__CORVAN_DEFAULT_ORIGIN__", json.dumps(origin.lower()).encode())
    expect(script["status"] == 200 and "javascript" in script_type and bytes.fromhex(script["body_hex"]) == expected,
           "the launcher's script is served with its bytes and a script type (%s)" % script_type)
    # A path that is no key falls back to the launcher page, as the asset table's lookup does.
    missing = channel.command("request", url=LOCAL + "/no-such-file.txt")["response"]
    expect(missing is not None and missing["status"] == 200 and bytes.fromhex(missing["body_hex"]) == launcher_page,
           "a path that is no asset is answered with the launcher page")


def check_command_channel(channel, session, origin):
    app_page = origin + APP_PATH
    outcome = channel.command("navigate", url=app_page, user=False)["outcome"]
    expect(not outcome["cancelled"], "the app origin's start page proceeds")

    cases = [
        # source, from a frame, kind, payload, acted upon
        (app_page, False, "badge", {"count": 3}, True),
        (app_page + "frame.html", True, "badge", {"count": 4}, False),
        ("https://elsewhere.example/", False, "badge", {"count": 5}, False),
        # Sent right after history.pushState: the runtime does not order it after the address change.
        (app_page + "settings?tab=1", False, "badge", {"count": 6}, True),
        (app_page, False, "badge", {"count": 0}, True),
        (app_page, False, "theme", {"color": "#0b0c18"}, True),
        ("https://elsewhere.example/", False, "theme", {"color": "#ffffff"}, False),
    ]
    for number, (source, frame, kind, payload, acted) in enumerate(cases, start=100):
        mark = channel.mark()
        icons, dwm = len(overlay_icons(session)), len(dark_mode_calls(session))
        channel.command("message", source=source, frame=frame, string=call_message(number, kind, payload))
        answered = replies(channel, mark)
        what = "%s %s from %s" % (kind, json.dumps(payload), source)
        if not acted:
            expect(answered == [] and len(overlay_icons(session)) == icons and len(dark_mode_calls(session)) == dwm,
                   "%s: nothing happens, no answer" % what)
            continue
        expect(answered == [{"id": number, "ok": True, "value": None}],
               "%s is answered with its call id: %r" % (what, answered))
        if kind == "badge":
            wait_until(lambda: len(overlay_icons(session)) > icons, "the taskbar call of " + what)
            icon = overlay_icons(session)[-1]
            expect((int(icon, 16) != 0) == (payload["count"] != 0),
                   "%s reaches the taskbar (overlay icon %s)" % (what, icon))
        else:
            wait_until(lambda: len(dark_mode_calls(session)) > dwm, "the title bar call of " + what)
            expect(int(dark_mode_calls(session)[-1], 16) in DWM_DARK_MODE_ATTRIBUTES,
                   "%s reaches the title bar (DwmSetWindowAttribute, dark mode)" % what)


def check_page_requests(channel, session, origin):
    """The kinds that act through the webview and the system: restart reloads the page by script,
    openExternal hands its URL to the system handler."""
    app_page = origin + APP_PATH
    mark = channel.mark()
    channel.command("message", source=app_page, string=call_message(150, "restart"))
    reload = channel.wait_for_call("ICoreWebView2::ExecuteScript", "the reload script of restart", mark,
                                   args=lambda args: "location.reload()" in args[0])
    expect(reload["args"] == ["window.location.reload()"], "restart reloads the page by script")
    link = "https://elsewhere.example/docs?from=app"
    channel.command("message", source=app_page, string=call_message(151, "openExternal", {"url": link}))
    eventually(lambda: link in session.opened_urls(), "openExternal hands %s to the system handler" % link)


def check_navigation(channel, session, origin):
    cases = [
        # what, command members, URL the system gets
        ("a foreign link", {"url": "https://elsewhere.example/page", "user": True}, "https://elsewhere.example/page"),
        ("a page of the site itself", {"url": origin + "/terms", "user": True}, origin + "/terms"),
        ("a redirect hop to a foreign origin",
         {"url": origin + APP_PATH + "signin", "redirects": ["https://signin.example/authorize?x=1"]},
         "https://signin.example/authorize?x=1"),
    ]
    for what, members, handed in cases:
        mark = channel.mark()
        outcome = channel.command("navigate", **members)["outcome"]
        expect(outcome["cancelled"] and channel.calls("ICoreWebView2NavigationStartingEventArgs::put_Cancel", mark),
               "%s is cancelled at NavigationStarting" % what)
        eventually(lambda: handed in session.opened_urls(),
                   "%s goes to the system handler (xdg-open %s)" % (what, handed))

    # Requests that open nothing first: when the user's request has reached the system, theirs would have.
    for what, members in (("without the user's gesture", {"user": False}), ("from a frame", {"main_frame": False})):
        outcome = channel.command("new_window", url="https://elsewhere.example/popup-" + what.split()[-1],
                                  **members)["outcome"]
        expect(outcome == {"handled": True, "new_window": False}, "window.open %s opens no window" % what)
    windows = channel.command("new_window", url="https://elsewhere.example/popup")["outcome"]
    expect(windows == {"handled": True, "new_window": False}, "window.open is handled without a window: %r" % windows)
    eventually(lambda: "https://elsewhere.example/popup" in session.opened_urls(),
               "and the user's request in the top document goes to the system handler")
    expect([url for url in session.opened_urls() if "/popup-" in url] == [],
           "window.open without a gesture or from a frame reaches nothing: %r" % session.opened_urls())

    frame = channel.command("navigate", url="https://ads.example/frame", frame=True)["outcome"]
    expect(not frame["cancelled"], "a frame's navigation is not judged")

    app_page = origin + APP_PATH
    for what, members in (("a download", {"ends": "no_content"}), ("a 204 answer", {"ends": "no_content"})):
        mark = channel.mark()
        channel.command("navigate", url=app_page + "export", user=True, **members)
        expect(channel.calls("ICoreWebView2::Navigate", mark) == [],
               "%s (CONNECTION_ABORTED) keeps the page: no launcher, no retry" % what)
    mark = channel.mark()
    channel.command("navigate", url=app_page + "unreachable", user=True, ends="failure", status=12)
    fallback = channel.wait_for_call("ICoreWebView2::Navigate", "the launcher after a network failure", mark)
    expect(fallback["args"][0].startswith(LOCAL + "/index.html?"), "a network failure shows the launcher: %r"
           % fallback["args"])
    channel.wait_for(lambda line: line.get("event") == "navigation" and line["url"] == fallback["args"][0],
                     "the launcher's navigation", mark)
    channel.command("navigate", url=app_page, user=False)

    mark = channel.mark()
    channel.command("process_failed", kind=2)
    channel.command("address", url=app_page)  # a round trip: a reload would have been asked for by now
    expect(channel.calls("ICoreWebView2::Reload", mark) == [] and channel.calls("ICoreWebView2::Navigate", mark) == [],
           "a renderer reported unresponsive once is waited for, not reloaded")

    mark = channel.mark()
    channel.command("process_failed", kind=1)
    reload = channel.wait_for_call("ICoreWebView2::Reload", "the reload after the lost content process", mark)
    again = channel.wait_for(lambda line: line.get("event") == "navigation", "the reload's navigation",
                             channel.lines.index(reload))
    expect(again["url"] == app_page and not again["cancelled"], "a lost content process reloads the page")

    mark = channel.mark()
    channel.command("process_failed", kind=0)
    channel.wait_for_call("CreateCoreWebView2EnvironmentWithOptions", "a new environment after the browser process",
                          mark)
    channel.wait_for_call("ICoreWebView2Environment::CreateCoreWebView2Controller", "a new controller", mark)
    navigate = channel.wait_for_call("ICoreWebView2::Navigate", "the page loaded again", mark)
    expect(navigate["args"] == [app_page], "a lost browser process loads the page again in a new webview: %r"
           % navigate["args"])
    channel.wait_for(lambda line: line.get("event") == "navigation" and line["url"] == app_page,
                     "the new webview's navigation", mark)


def auth_deliveries(channel, start):
    return [call for call in channel.calls("ICoreWebView2::ExecuteScript", start)
            if "corvanhost:auth-callback" in call["args"][0]]


def check_deep_link(channel, session, corvan, origin):
    app_page = origin + APP_PATH
    mark = channel.mark()
    channel.command("message", source=app_page, string=call_message(200, "ready"))
    expect(replies(channel, mark) == [{"id": 200, "ok": True, "value": None}], "the page says ready")
    # A new document: readiness is cleared until it says ready again.
    channel.command("navigate", url=app_page + "home", user=False)
    mark = channel.mark()
    # Code and state are tokens of 16 to 128 bytes.
    code, state = "wine-code-0123456789", "wine-state-0123456789"
    link = "corvan://auth/callback?code=%s&state=%s" % (code, state)
    # The second start must not talk to the double: only the first instance has a webview.
    second = dict(session.environment)
    second.pop("CORVAN_WEBVIEW2_DOUBLE_PORT")
    expect(session.run(corvan, link, environment=second) == 0, "a second start with a sign-in link hands over")
    channel.command("address", url=app_page + "home#signed-out")  # a same-document change: not a new page
    expect(auth_deliveries(channel, mark) == [], "the callback is held while the new page has not said ready")
    channel.command("message", source=app_page + "home#signed-out", string=call_message(201, "ready"))
    delivered = channel.wait_for(lambda line: line.get("call") == "ICoreWebView2::ExecuteScript"
                                 and "corvanhost:auth-callback" in line["args"][0], "the auth callback", mark)
    expect(code in delivered["args"][0] and state in delivered["args"][0],
           "after ready, the page gets corvanhost:auth-callback with the code and state")

    # A sign-in that leaves through a redirect hop the shell refuses: the load started (the page may be
    # replaced, so a callback waits), then ends without a new document. The page shown is still the one
    # that said ready, and the callback arriving meanwhile reaches it.
    signed_in = app_page + "home#signed-out"
    outcome = channel.command("navigate", url=app_page + "signin", redirects=["https://signin.example/authorize"])
    expect(outcome["outcome"]["cancelled_at"] == "https://signin.example/authorize", "the sign-in hop is refused")
    mark = channel.mark()
    code, state = "wine-code-refused-hop-01", "wine-state-refused-hop-01"
    link = "corvan://auth/callback?code=%s&state=%s" % (code, state)
    expect(session.run(corvan, link, environment=second) == 0, "a second sign-in link hands over")
    delivered = channel.wait_for(lambda line: line.get("call") == "ICoreWebView2::ExecuteScript"
                                 and "corvanhost:auth-callback" in line["args"][0] and code in line["args"][0],
                                 "the callback after the refused hop", mark)
    expect(state in delivered["args"][0], "the page that stayed (%s) gets the callback" % signed_in)


def main():
    wine_run, corvan, double, app_folder, origin = sys.argv[1:6]
    wine_run, corvan, double, app_folder = (os.path.abspath(path) for path in (wine_run, corvan, double, app_folder))
    origin = origin.rstrip("/")
    folder = tempfile.mkdtemp(prefix="corvan-webview2-")
    program_folder = os.path.join(folder, "program")
    os.makedirs(program_folder)
    program = os.path.join(program_folder, "corvan.exe")
    shutil.copy(corvan, program)
    shutil.copy(double, os.path.join(program_folder, "WebView2Loader.dll"))
    server = None
    session = None
    channel = DoubleChannel(LIMIT)
    try:
        server, display = start_display()
        session = Session(wine_run, folder, display, channel)
        # Wine traces only the one DWM call, not every call into every DLL.
        expect(session.run("reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/d",
                           "dwmapi.DwmSetWindowAttribute", "/f") == 0, "the Wine prefix is ready")
        first = session.start_traced(program)
        check_start_up(channel, identifier_of(origin), app_folder, origin)
        check_command_channel(channel, session, origin)
        check_page_requests(channel, session, origin)
        check_navigation(channel, session, origin)
        check_deep_link(channel, session, program, origin)
        expect(channel.unimplemented() == [], "the program called nothing the double leaves unimplemented: %r"
               % channel.unimplemented())
        expect(first.poll() is None, "corvan.exe still runs")
        print("windows.webview2: all checks passed")
        return 0
    except (Failure, ChannelFailure) as failure:
        print("FAILED:", failure, file=sys.stderr)
        if session is not None and os.path.exists(session.errors):
            with open(session.errors, "rb") as errors:
                lines = [line for line in errors.read().decode("utf-8", "replace").splitlines()
                         if "Corvan" in line or "err:" in line]
            print("corvan.exe said:", *lines[-20:], sep="\n  ", file=sys.stderr)
        print("the double's last lines:", *[json.dumps(line)[:300] for line in channel.lines[-15:]], sep="\n  ",
              file=sys.stderr)
        return 1
    finally:
        channel.close()
        if session is not None:
            session.stop_all()
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
