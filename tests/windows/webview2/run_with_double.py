#!/usr/bin/env python3
"""The whole corvan.exe under Wine with the WebView2 test double in place of the runtime.

    run_with_double.py <wine-run.sh> <corvan.exe> <WebView2Loader.dll of the double> <app folder> <default origin>
                       <dialog_probe.exe> <argument_probe.exe>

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
   navigation is under way reaches the page when a refused redirect hop ends it;
5. the webview is an application's, not a browser: its settings, the context menu trimmed to editing,
   permissions for the app's own main-frame document only, downloads from the app's origin only; the
   runtime hears of every move of the window and that a minimised page is hidden;
6. nothing that may show UI or wait (ShellExecuteExW, ShellExecuteW) runs inside one of the runtime's
   event handlers: Wine's trace of those calls and the double's marks of its handlers' spans share the
   program's standard error, in order;
7. closing the window ends corvan.exe with status 0 and saves the window state; the next start is a first
   instance again, and when its runtime fails while the environment is made (after a version was found)
   it shows the runtime message and ends with the fatal-stop status.
8. hostile mailto: and tel: URLs, from openExternal, a refused navigation and window.open, reach the
   handler registered as "probe.exe" "%1" as exactly one argument each, with the characters that would
   split or extend its command line percent-encoded; a URL longer than 2048 characters reaches nothing.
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
# The calls Wine traces: the title bar's, and the two that may show UI or wait.
TRACED_CALLS = "dwmapi.DwmSetWindowAttribute;shell32.ShellExecuteExW;shell32.ShellExecuteW"
# The dark background (0B0C18), opaque, as the runtime reads it before its first frame: AARRGGBB.
FIRST_FRAME_COLOR = "FF0B0C18"
# The command of the link-opening facility that no page is granted.
REFUSED_COMMAND = "plugin:opener|open_url"
EXIT_FATAL = 1
# What the runtime's completion reports when the runtime it found cannot be started: the file is gone.
RUNTIME_GONE = "80070002"
RUNTIME_MESSAGE = "Could not find the WebView2 Runtime."
PERMISSION_DEFAULT, PERMISSION_DENY = 0, 2
MICROPHONE, CAMERA, GEOLOCATION = 1, 2, 3
COMMAND_ITEM, SEPARATOR = 0, 3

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
    expect(created["args"][3] == FIRST_FRAME_COLOR,
           "the dark first frame is named before the environment is made: WEBVIEW2_DEFAULT_BACKGROUND_COLOR=%r"
           % created["args"][3])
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
        settle(channel, app_page, number + 1000)
        answered = [reply for reply in replies(channel, mark) if reply["id"] == number]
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


def settle(channel, app_page, call_id):
    """Sends a call no page is granted from the app's page and waits for its refusal: calls run from the
    loop in the order they came, so every call sent before it has run by then. The refusal is checked."""
    mark = channel.mark()
    channel.command("message", source=app_page, string=json.dumps(
        {"id": call_id, "command": REFUSED_COMMAND, "args": {"url": "https://elsewhere.example/refused"}}))
    reply = channel.wait_for(lambda line: line.get("call") == "ICoreWebView2::PostWebMessageAsJson"
                             and json.loads(line["args"][0]).get("id") == call_id, "the refusal of call %d" % call_id,
                             mark)
    answer = json.loads(reply["args"][0])
    expect(answer["ok"] is False and isinstance(answer.get("error"), str) and answer["error"],
           "a command the access table grants no page is refused through the channel: %r" % answer)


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
    channel.wait_for_call("ICoreWebView2::PostWebMessageAsJson", "the answer to ready", mark)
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


def check_app_shell(channel, origin):
    settings = channel.command("settings")["settings"]
    expected = {
        "AreBrowserAcceleratorKeysEnabled": False, "IsZoomControlEnabled": False, "IsPinchZoomEnabled": False,
        "IsSwipeNavigationEnabled": False, "IsStatusBarEnabled": False, "IsBuiltInErrorPageEnabled": False,
        "AreHostObjectsAllowed": False, "AreDevToolsEnabled": False,  # a release build
        "AreDefaultContextMenusEnabled": True, "IsScriptEnabled": True, "IsWebMessageEnabled": True,
    }
    wrong = {name: settings.get(name) for name, value in expected.items() if settings.get(name) != value}
    expect(not wrong, "the webview's settings are an application's: %s" % (wrong or "all as expected"))

    editing = [["undo", COMMAND_ITEM], ["redo", COMMAND_ITEM], ["", SEPARATOR], ["cut", COMMAND_ITEM],
               ["copy", COMMAND_ITEM], ["paste", COMMAND_ITEM], ["pasteAsPlainText", COMMAND_ITEM],
               ["selectAll", COMMAND_ITEM]]
    menus = [
        # what, the runtime's menu, what is left of it
        ("a text field's menu",
         [["back", COMMAND_ITEM], ["reload", COMMAND_ITEM], ["", SEPARATOR], ["saveAs", COMMAND_ITEM],
          ["print", COMMAND_ITEM], ["", SEPARATOR]] + editing + [["", SEPARATOR], ["inspectElement", COMMAND_ITEM]],
         editing),
        ("a link's menu", [["openLinkInNewWindow", COMMAND_ITEM], ["copyLinkLocation", COMMAND_ITEM],
                           ["", SEPARATOR], ["inspectElement", COMMAND_ITEM]], []),
        ("a selection's menu", [["copy", COMMAND_ITEM], ["", SEPARATOR], ["", SEPARATOR], ["share", COMMAND_ITEM],
                                ["selectAll", COMMAND_ITEM]], [["copy", COMMAND_ITEM], ["", SEPARATOR],
                                                               ["selectAll", COMMAND_ITEM]]),
    ]
    for what, items, left in menus:
        shown = channel.command("context_menu", items=items)["items"]
        expect(shown == left, "%s is trimmed to its editing items: %r" % (what, shown))

    frame = channel.command("frame")["frame"]
    requests = [
        # what, from the frame, requesting origin, kind, state
        ("the app's page asking for the microphone", False, origin + "/", MICROPHONE, PERMISSION_DEFAULT),
        ("another origin's page asking for the camera", False, "https://elsewhere.example/", CAMERA, PERMISSION_DENY),
        ("a frame of the app's origin asking for the location", True, origin + "/", GEOLOCATION, PERMISSION_DENY),
        ("a foreign frame asking for the camera", True, "https://ads.example/", CAMERA, PERMISSION_DENY),
    ]
    for what, in_frame, uri, kind, state in requests:
        members = {"uri": uri, "kind": kind}
        if in_frame:
            members["frame"] = frame
        outcome = channel.command("permission", **members)["outcome"]
        expect(outcome["state"] == state and outcome["handled"] == in_frame,
               "%s: %s%s" % (what, "left to the user" if state == PERMISSION_DEFAULT else "denied",
                             " at the frame" if in_frame else ""))

    downloads = [
        # what, URL, cancelled
        ("the app's own file", origin + "/export/report.csv", False),
        ("a file the app's page made (blob:)", "blob:" + origin + "/5f0c9b1e-2d7a-4c47", False),
        ("another site's file", "https://elsewhere.example/setup.exe", True),
        ("a data: URL, which any frame can make", "data:application/octet-stream;base64,TVo=", True),
    ]
    for what, url, cancelled in downloads:
        outcome = channel.command("download", url=url)["outcome"]
        expect(outcome["cancelled"] == cancelled and not outcome["handled"],
               "download of %s: %s" % (what, "cancelled" if cancelled else "goes ahead with the runtime's download UI"))


def check_window_integration(channel):
    """What the shell tells the runtime about its window: every move, and a minimised page hidden."""
    for action, method, args, what in [
            ("move", "ICoreWebView2Controller::NotifyParentWindowPositionChanged", None, "a move of the window"),
            ("minimize", "ICoreWebView2Controller::put_IsVisible", [False], "minimising the window hides the page"),
            ("restore", "ICoreWebView2Controller::put_IsVisible", [True], "restoring it shows the page again"),
            ("move", "ICoreWebView2Controller::NotifyParentWindowPositionChanged", None, "the next move")]:
        mark = channel.mark()
        outcome = channel.command("window", act=action)["outcome"]
        channel.wait_for_call(method, what, mark, args=None if args is None else (lambda got, want=args: got == want))
        print("ok: %s reaches the runtime (%s)" % (what, method.split("::")[1]))
    return outcome["frame"]


HANDLER_MARK = re.compile(r"corvan-webview2-double: (enter|leave) (\w+)")
SHELL_CALL = re.compile(r"Call shell32\.(ShellExecuteExW|ShellExecuteW)\(")


def check_nothing_modal_in_handlers(session):
    with open(session.errors, "rb") as errors:
        lines = errors.read().decode("utf-8", "replace").splitlines()
    open_spans, inside, outside = [], [], 0
    for line in lines:
        mark = HANDLER_MARK.search(line)
        if mark:
            if mark.group(1) == "enter":
                open_spans.append(mark.group(2))
            elif open_spans:
                open_spans.pop()
            continue
        call = SHELL_CALL.search(line)
        if call:
            if open_spans:
                inside.append("%s in %s" % (call.group(1), open_spans[-1]))
            else:
                outside += 1
    expect(outside >= 4, "the URLs handed to the system went through ShellExecuteExW (%d calls traced)" % outside)
    expect(not inside, "none of them ran inside a runtime event handler: %r" % inside)


def window_state_file(session, identifier):
    users = os.path.join(session.prefix, "drive_c", "users")
    for user in os.listdir(users) if os.path.isdir(users) else []:
        path = os.path.join(users, user, "AppData", "Roaming", identifier, ".window-state.json")
        if os.path.exists(path):
            return path
    return None


def check_close(channel, session, first, identifier, frame):
    channel.command("window", act="close")
    try:
        status = first.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("corvan.exe did not end after its window was closed")
    expect(status == 0, "closing the window ends corvan.exe with status 0 (%d)" % status)
    path = window_state_file(session, identifier)
    expect(path is not None, "the window state was saved in the roaming application data")
    with open(path, encoding="utf-8") as saved:
        main_window = json.load(saved).get("main", {})
    expect([main_window.get("x"), main_window.get("y")] == frame[:2],
           "with the window's last position %r: %r" % (frame[:2], main_window))


def check_runtime_failing_late(session, corvan, probe):
    """A start after the end is a first instance (the mutex went with the first); its runtime, found at
    first, fails while the environment is made: the message, then the fatal-stop status."""
    environment = dict(session.environment, CORVAN_WEBVIEW2_DOUBLE_ENVIRONMENT_FAILURE=RUNTIME_GONE)
    environment.pop("CORVAN_WEBVIEW2_DOUBLE_PORT")
    errors_path = os.path.join(session.folder, "late.err")
    with open(errors_path, "wb") as errors:
        late = subprocess.Popen([session.wine_run, corvan], env=environment, stdout=subprocess.DEVNULL,
                                stderr=errors, start_new_session=True)
    session.processes.append(late)
    texts_path = os.path.join(session.folder, "dialog.txt")
    expect(session.run(probe, "Error", windows_path(texts_path), "press-ok") == 0,
           "a new start is a first instance again, and its late runtime failure shows the runtime message")
    with open(texts_path, encoding="utf-8") as texts:
        expect(RUNTIME_MESSAGE in texts.read(), "the message says %r" % RUNTIME_MESSAGE)
    try:
        status = late.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("the start whose runtime failed did not end after OK")
    expect(status == EXIT_FATAL, "it ends with the fatal-stop status (%d)" % status)
    with open(errors_path, "rb") as errors:
        reason = errors.read().decode("utf-8", "replace")
    expect("WebView2" in reason, "and says why on standard error: %r" % reason.strip()[-300:])


def handed_text(url):
    """What the shell may hand to a handler for the URL: space, ", <, >, \\, ^, `, |, controls and non-ASCII
    bytes percent-encoded."""
    handed = ""
    for byte in url.encode("utf-8"):
        handed += "%%%02X" % byte if byte <= 0x20 or byte >= 0x7F or chr(byte) in '"<>\\^`|' else chr(byte)
    return handed


def register_argument_probe(session, probe):
    """The probe becomes the mail and telephony program, registered as such programs register."""
    handlers = os.path.join(session.folder, "handlers")
    os.makedirs(handlers)
    copy = os.path.join(handlers, "probe.exe")
    shutil.copy(probe, copy)
    command = '"%s" "%%1"' % windows_path(copy)
    for scheme in ("mailto", "tel"):
        expect(session.run("reg", "add", "HKCR\\%s\\shell\\open\\command" % scheme, "/ve", "/d", command, "/f") == 0,
               "the probe is the %s handler" % scheme)
    return os.path.join(handlers, "arguments.txt")


def probe_starts(record):
    if not os.path.exists(record):
        return []
    with open(record, encoding="ascii") as lines:
        return [[bytes.fromhex(word).decode("utf-8") for word in line.split()] for line in lines.read().splitlines()]


def check_shell_arguments(channel, session, origin, record):
    app_page = origin + APP_PATH
    # The application's page again, so that its messages come from the document shown.
    outcome = channel.command("navigate", url=app_page, user=False)["outcome"]
    expect(not outcome["cancelled"], "the app page proceeds")
    cases = [
        # path, URL (as the page gives it; the URL parser keeps it as it is)
        ("openExternal", 'mailto:x" /a "C:\\Users\\v\\secret.docx'),
        ("openExternal", 'tel:+1 "555" /x'),
        ("a refused navigation", "mailto:a@b.example?subject=1^2|3<4>5`6"),
        ("window.open", 'mailto:\u00e9" "x\\'),
    ]
    for number, (path, url) in enumerate(cases, start=300):
        before = len(probe_starts(record))
        if path == "openExternal":
            channel.command("message", source=app_page, string=call_message(number, "openExternal", {"url": url}))
        elif path == "a refused navigation":
            outcome = channel.command("navigate", url=url, user=True)["outcome"]
            expect(outcome["cancelled"], "the navigation to %s is cancelled" % url)
        else:
            channel.command("new_window", url=url)
        wait_until(lambda: len(probe_starts(record)) > before, "the handler's start for %s" % url)
        got = probe_starts(record)[before:]
        expect(got == [[handed_text(url)]],
               "%s of %r: the handler got exactly one argument, %r: %r" % (path, url, handed_text(url), got))
        print("ok: %s of %r reaches the handler as one argument" % (path, url))
    # Too long for a command line: nothing is handed over. The short URL after it shows that the shell
    # has dealt with both, without waiting for a time.
    before = len(probe_starts(record))
    channel.command("message", source=app_page,
                    string=call_message(320, "openExternal", {"url": "mailto:" + "a" * 2100 + "@b.example"}))
    channel.command("message", source=app_page,
                    string=call_message(321, "openExternal", {"url": "mailto:after-the-long-one@b.example"}))
    wait_until(lambda: len(probe_starts(record)) > before, "the handler's start after the long URL")
    expect(probe_starts(record)[before:] == [["mailto:after-the-long-one@b.example"]],
           "a URL of more than 2048 characters reaches no handler: %r" % probe_starts(record)[before:])


def main():
    wine_run, corvan, double, app_folder, origin, probe, argument_probe = sys.argv[1:8]
    wine_run, corvan, double, app_folder, probe, argument_probe = (
        os.path.abspath(path) for path in (wine_run, corvan, double, app_folder, probe, argument_probe))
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
                           TRACED_CALLS, "/f") == 0, "the Wine prefix is ready")
        arguments_record = register_argument_probe(session, argument_probe)
        first = session.start_traced(program)
        check_start_up(channel, identifier_of(origin), app_folder, origin)
        check_command_channel(channel, session, origin)
        check_page_requests(channel, session, origin)
        check_navigation(channel, session, origin)
        check_deep_link(channel, session, program, origin)
        check_app_shell(channel, origin)
        frame = check_window_integration(channel)
        check_shell_arguments(channel, session, origin, arguments_record)
        check_nothing_modal_in_handlers(session)
        expect(channel.unimplemented() == [], "the program called nothing the double leaves unimplemented: %r"
               % channel.unimplemented())
        expect(first.poll() is None, "corvan.exe still runs")
        check_close(channel, session, first, identifier_of(origin), frame)
        check_runtime_failing_late(session, program, probe)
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
