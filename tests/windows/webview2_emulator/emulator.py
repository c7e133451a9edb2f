#!/usr/bin/env python3
"""A WebView2 runtime emulator for tests and the demo (never shipped): the test WebView2Loader.dll in
its live mode (CORVAN_WEBVIEW2_EMULATOR_PORT) forwards every call of the program into the runtime to
this process over one loopback TCP connection, and this process drives a real Chromium through the
DevTools protocol (cdp_pipe.py) and sends the runtime's events back.

Every mapping below is written from Microsoft's documentation of the WebView2 runtime (the documented
rule stands beside it), not from what our host expects. Where Chromium cannot be made to act as the
runtime documents, the comment says so.

The wire, one JSON text a line in both directions:
  DLL -> here   {"call": "<Interface::Method>", "args": [...], "ticket": n?}   every call of the program
                {"answer": n, ...}        the outcome of an event that the program's handlers could change
  here -> DLL   {"complete": n, "hresult": h, "result": text}   the completion of an asynchronous call
                {"event": "<Name>", ..., "ticket": n?}         an event to raise on the UI thread; with a
                                                               ticket the DLL answers after its handlers
The DLL raises events in the order they come; this process waits for an answer before it lets the
browser go on (a navigation's document request is held in the browser until NavigationStarting has
been answered, so a cancelled navigation never leaves the machine).

Used in-process by the tests (Emulator), or on its own by the demo:
    emulator.py --port-file FILE [--map HOST=PORT ...] [--spki HASH] [--headed]
"""

import argparse
import base64
import itertools
import json
import os
import queue
import secrets
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp_pipe import Browser, ProtocolError  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ANSWER_LIMIT = 60  # seconds an event's answer may take before the runtime's default is applied
POPUP_LIMIT = 5  # seconds Chromium may take to make the target of a popup it opens

# COREWEBVIEW2_WEB_ERROR_STATUS (WebView2.h).
UNKNOWN, CERT_COMMON_NAME, CERT_EXPIRED, CLIENT_CERT, CERT_REVOKED, CERT_INVALID, SERVER_UNREACHABLE, TIMEOUT, \
    INVALID_SERVER_RESPONSE, CONNECTION_ABORTED, CONNECTION_RESET, DISCONNECTED, CANNOT_CONNECT, \
    HOST_NAME_NOT_RESOLVED, OPERATION_CANCELED, REDIRECT_FAILED, UNEXPECTED_ERROR = range(17)

# The status a failed navigation reports, by Chromium's network error. Microsoft documents each status
# by its meaning ("the host name was not able to be resolved", "a connection to the destination was not
# established", "the connection has timed out", ...) but not the network errors behind it; this table
# matches them by that meaning.
NET_ERRORS = {
    "net::ERR_NAME_NOT_RESOLVED": HOST_NAME_NOT_RESOLVED,
    "net::ERR_NAME_RESOLUTION_FAILED": HOST_NAME_NOT_RESOLVED,
    "net::ERR_CONNECTION_REFUSED": CANNOT_CONNECT,
    "net::ERR_CONNECTION_FAILED": CANNOT_CONNECT,
    "net::ERR_ADDRESS_UNREACHABLE": SERVER_UNREACHABLE,
    "net::ERR_TIMED_OUT": TIMEOUT,
    "net::ERR_CONNECTION_TIMED_OUT": TIMEOUT,
    "net::ERR_CONNECTION_RESET": CONNECTION_RESET,
    "net::ERR_CONNECTION_CLOSED": CONNECTION_RESET,
    "net::ERR_CONNECTION_ABORTED": CONNECTION_ABORTED,
    "net::ERR_ABORTED": CONNECTION_ABORTED,
    "net::ERR_EMPTY_RESPONSE": INVALID_SERVER_RESPONSE,
    "net::ERR_INVALID_HTTP_RESPONSE": INVALID_SERVER_RESPONSE,
    "net::ERR_INTERNET_DISCONNECTED": DISCONNECTED,
    "net::ERR_CERT_COMMON_NAME_INVALID": CERT_COMMON_NAME,
    "net::ERR_CERT_DATE_INVALID": CERT_EXPIRED,
    "net::ERR_CERT_REVOKED": CERT_REVOKED,
    "net::ERR_CERT_AUTHORITY_INVALID": CERT_INVALID,
    "net::ERR_CERT_INVALID": CERT_INVALID,
    "net::ERR_BAD_SSL_CLIENT_AUTH_CERT": CLIENT_CERT,
    "net::ERR_TOO_MANY_REDIRECTS": REDIRECT_FAILED,
    "net::ERR_UNSAFE_REDIRECT": REDIRECT_FAILED,
}

# The browser events that raise the runtime's events other than WebMessageReceived.
ORDERED_EVENTS = {"Fetch.requestPaused", "Page.frameNavigated", "Page.navigatedWithinDocument",
                  "Page.domContentEventFired", "Page.loadEventFired", "Network.loadingFailed",
                  "Inspector.targetCrashed", "Page.windowOpen"}

# COREWEBVIEW2_PROCESS_FAILED_KIND.
BROWSER_PROCESS_EXITED, RENDER_PROCESS_EXITED, RENDER_PROCESS_UNRESPONSIVE = 0, 1, 2

# COREWEBVIEW2_WEB_RESOURCE_CONTEXT by the DevTools resource type.
RESOURCE_CONTEXTS = {"Document": 1, "Stylesheet": 2, "Image": 3, "Media": 4, "Font": 5, "Script": 6,
                     "XHR": 7, "Fetch": 8, "TextTrack": 9, "EventSource": 10, "WebSocket": 11, "Manifest": 12,
                     "SignedExchange": 13, "Ping": 14, "CSPViolationReport": 15, "Other": 16}
CONTEXT_ALL = 0

S_OK = 0
E_FAIL = 0x80004005 - (1 << 32)


def devtools_pattern(filter_text):
    """A WebResourceRequested filter as a Fetch URL pattern: the runtime's filter knows only '*' (any run
    of characters); DevTools also reads '?' and '\\' as special, so those are escaped."""
    return filter_text.replace("\\", "\\\\").replace("?", "\\?")


def filter_matches(pattern, text):
    """The runtime's filter match: '*' matches any run of characters, everything else itself."""
    parts = pattern.split("*")
    if len(parts) == 1:
        return pattern == text
    if not text.startswith(parts[0]) or not text.endswith(parts[-1]) or len(text) < len(parts[0]) + len(parts[-1]):
        return False
    position = len(parts[0])
    end = len(text) - len(parts[-1])
    for middle in parts[1:-1]:
        found = text.find(middle, position, end)
        if found < 0:
            return False
        position = found + len(middle)
    return True


class Navigation:
    def __init__(self, number, url, user_initiated):
        self.id = number
        self.url = url
        self.user_initiated = user_initiated
        self.cancelled = False
        self.committed = False
        self.completed = False
        self.error_page = False
        self.status = UNKNOWN


class Emulator:
    def __init__(self, profile=None, host_map=None, spki=None, headless=True, log=None, chromium_log=None,
                 screencast=True, hang_report=3.0, message_order="as-sent", public_ports=()):
        """profile: a private folder for the browser's profile (a temporary one when None);
        host_map: {host name: port on 127.0.0.1} the browser's name resolution uses (everything else
        resolves to nothing, so a test never reaches the network); spki: the base64 SHA-256 of the one
        certificate key the browser accepts without a trusted chain (the test servers' own)."""
        self._own_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix="corvan-webview2-emulator-")
        self.host_map = dict(host_map or {})
        self.public_ports = set(public_ports) | set(self.host_map.values())
        self.spki = spki
        self.headless = headless
        self.screencast = screencast
        self.hang_report = hang_report
        # "as-sent": events in the order Chromium reports them. "messages-first": the documentation says
        # web messages "are not guaranteed to be sequenced with events caused by DOM APIs"; in this order
        # a message posted right after a same-document change (pushState) is raised before that change's
        # SourceChanged and HistoryChanged.
        self.message_order = message_order
        self.log_file = log
        self.chromium_log = chromium_log
        self.records = []  # every line from the DLL and every line sent to it, in order
        self._records_changed = threading.Condition()
        self._queue = queue.Queue()
        self._tickets = itertools.count(1)
        self._answers = {}
        self._answers_lock = threading.Lock()
        self._send_lock = threading.Lock()
        self._connection = None
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(1)
        self.port = self._listener.getsockname()[1]
        self.binding = "__corvan_webview2_post_" + secrets.token_hex(8)
        self.deliver = "__corvan_webview2_deliver_" + secrets.token_hex(8)
        with open(os.path.join(HERE, "webview_shim.js"), encoding="utf-8") as shim:
            self.shim = shim.read().replace("__BINDING__", self.binding).replace("__DELIVER__", self.deliver)
        self.browser = None
        self.browser_ready = threading.Event()
        self.session = None  # the page's DevTools session
        self.target = None
        self.main_frame = None
        self.source = "about:blank"
        self.contexts = {}  # execution context id -> frame id
        self.filters = []  # (filter text, resource context)
        self._navigation_ids = itertools.count(1)
        self._browser_generation = 0
        self._crashed = False
        self._history = []  # same-document changes held back while messages go first
        self._fresh_history = False  # the next document is the webview's first
        self.navigations = {}  # network id of the document request -> Navigation
        self.current = None  # the Navigation of the document shown
        self.latest_started = None
        self._api_navigation = False  # the next main-frame navigation comes from Navigate or Reload
        self._gestures = {}  # network id -> hasUserGesture of the request
        self._closed = False
        self._threads = []

    # ---- Life ----

    def environment(self):
        return {"CORVAN_WEBVIEW2_EMULATOR_PORT": str(self.port)}

    def start(self):
        self._launch_browser()
        for name, target in (("emulator-dispatch", self._dispatch), ("emulator-accept", self._accept),
                             ("emulator-watchdog", self._watch_renderer)):
            thread = threading.Thread(target=target, name=name, daemon=True)
            thread.start()
            self._threads.append(thread)
        return self

    def _launch_browser(self):
        arguments = ["--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--password-store=basic",
                     "--use-mock-keychain", "--user-data-dir=" + self.profile, "--window-size=1280,820",
                     # One renderer for a page and its frames, so one DevTools session sees every frame (the
                     # runtime isolates sites into processes; nothing the program sees depends on it).
                     "--disable-features=site-per-process,IsolateOrigins,Translate,MediaRouter,HttpsUpgrades",
                     "--disable-site-isolation-trials",
                     # The runtime does not reload a failed page by itself; Chromium's error page would.
                     "--disable-auto-reload", "--host-resolver-rules=" + self._resolver_rules()]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        if self.headless:
            arguments.append("--headless=new")
        if self.spki:
            arguments.append("--ignore-certificate-errors-spki-list=" + self.spki)
        if self.public_ports:
            # The local servers stand in for sites on the internet: their address space is public, so
            # Chromium's local-network-access checks treat a request to them as the runtime would treat a
            # request to the real site.
            arguments.append("--ip-address-space-overrides=" + ",".join(
                "127.0.0.1:%d=public" % port for port in sorted(self.public_ports)))
        arguments.append("about:blank")
        os.makedirs(self.profile, exist_ok=True)
        # A browser of this profile that was killed leaves its single-instance lock behind; a new one
        # would hand its start to that (gone) instance and end.
        for name in ("SingletonLock", "SingletonSocket", "SingletonCookie"):
            try:
                os.unlink(os.path.join(self.profile, name))
            except FileNotFoundError:
                pass
        self.browser_ready.clear()
        self._browser_generation += 1
        generation = self._browser_generation
        stderr = open(self.chromium_log, "ab") if self.chromium_log else None
        try:
            self.browser = Browser(arguments, self._on_browser_event,
                                   lambda: self._queue.put(("browser-gone", generation)), stderr=stderr)
        finally:
            if stderr is not None:
                stderr.close()  # the browser has its own copy
        # The browser answers its first command once it is up.
        self.browser.send("Browser.getVersion", timeout=60)
        self.session = None
        self.browser_ready.set()

    def _resolver_rules(self):
        rules = ["MAP %s 127.0.0.1:%d" % (host, port) for host, port in self.host_map.items()]
        # Everything else resolves to nothing: a test never leaves the machine.
        rules.append("MAP * ~NOTFOUND")
        rules.append("EXCLUDE 127.0.0.1")
        rules.append("EXCLUDE localhost")
        return ", ".join(rules)

    def close(self):
        self._closed = True
        self._queue.put(None)
        if self.browser is not None:
            self.browser.kill()
        for end in (self._connection, self._listener):
            if end is not None:
                try:
                    end.close()
                except OSError:
                    pass
        if self._own_profile:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    # ---- The record, for tests ----

    def _record(self, line):
        with self._records_changed:
            self.records.append(line)
            self._records_changed.notify_all()
        if self.log_file:
            with open(self.log_file, "a", encoding="utf-8") as log:
                log.write(json.dumps(line)[:2000] + "\n")

    def mark(self):
        with self._records_changed:
            return len(self.records)

    def wait_for(self, matches, what, timeout, start=0):
        deadline = time.monotonic() + timeout
        with self._records_changed:
            index = start
            while True:
                while index < len(self.records):
                    if matches(self.records[index]):
                        return self.records[index]
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("waited %d s for %s" % (timeout, what))
                self._records_changed.wait(left)

    def events(self, name, start=0):
        with self._records_changed:
            return [line for line in self.records[start:] if line.get("event") == name]

    def calls(self, method, start=0):
        with self._records_changed:
            return [line for line in self.records[start:] if line.get("call") == method]

    # ---- The DLL's connection ----

    def _accept(self):
        try:
            connection, _ = self._listener.accept()
        except OSError:
            return
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._connection = connection
        pending = b""
        while True:
            try:
                chunk = connection.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self._queue.put(("dll-gone",))
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                try:
                    message = json.loads(line.decode("utf-8"))
                except ValueError:
                    continue
                self._record(message)
                if "answer" in message:
                    with self._answers_lock:
                        waiting = self._answers.get(message["answer"])
                    if waiting is not None:
                        waiting["message"] = message
                        waiting["event"].set()
                else:
                    self._queue.put(("dll", message))

    def _send(self, message):
        data = (json.dumps(message) + "\n").encode("utf-8")
        # Recorded and sent under one lock: what a test sees recorded has gone out before anything sent later.
        with self._send_lock:
            self._record(dict(message, sent=True))
            if self._connection is None:
                return
            try:
                self._connection.sendall(data)
            except OSError:
                pass

    def _complete(self, ticket, hresult=S_OK, result=""):
        if ticket is not None:
            self._send({"complete": ticket, "hresult": hresult, "result": result})

    def _raise(self, event, **members):
        self._send(dict(members, event=event))

    def _raise_and_wait(self, event, **members):
        """Raises an event whose handlers may change its outcome and returns the DLL's answer (None when
        none came in time: the runtime's defaults then apply)."""
        ticket = next(self._tickets)
        waiting = {"event": threading.Event()}
        with self._answers_lock:
            self._answers[ticket] = waiting
        self._send(dict(members, event=event, ticket=ticket))
        answered = waiting["event"].wait(ANSWER_LIMIT)
        with self._answers_lock:
            self._answers.pop(ticket, None)
        return waiting.get("message") if answered else None

    # ---- The browser ----

    def _on_browser_event(self, method, params, session):
        self._queue.put(("cdp", method, params, session))

    def _page(self, method, params=None, timeout=30):
        return self.browser.send(method, params, session=self.session, timeout=timeout)

    def _page_async(self, method, params=None):
        return self.browser.send_async(method, params, session=self.session)

    # ---- The one thread that turns calls and browser events into the runtime's behaviour ----

    def _dispatch(self):
        while True:
            item = self._queue.get()
            if item is None:
                return
            try:
                if item[0] == "dll":
                    self._on_call(item[1])
                elif item[0] == "cdp":
                    self._on_cdp(*item[1:])
                elif item[0] == "browser-gone":
                    self._browser_gone(item[1])
                elif item[0] == "hung":
                    # RENDER_PROCESS_UNRESPONSIVE: "the main frame's render process is unresponsive" (a
                    # long-running script, for example); "the ProcessFailed event will continue to be raised
                    # every few seconds until the process becomes responsive".
                    self._raise("ProcessFailed", kind=RENDER_PROCESS_UNRESPONSIVE)
                elif item[0] == "history":
                    self._flush_history()
            except ProtocolError as error:
                self._record({"emulator_error": str(error)})
                if item[0] == "dll" and item[1].get("ticket") is not None:
                    self._complete(item[1]["ticket"], E_FAIL)

    def _browser_gone(self, generation):
        if self._closed or generation != self._browser_generation or self.session is None:
            return
        # BROWSER_PROCESS_EXITED: "the browser process ended unexpectedly. The WebView automatically moves
        # to the Closed state. The app has to recreate a new WebView to recover from this failure." The
        # next environment the program creates starts a new browser.
        self.session = None
        self.current = None
        self._raise("ProcessFailed", kind=BROWSER_PROCESS_EXITED)

    def _watch_renderer(self):
        """Asks the page's renderer for a trivial evaluation every second; while one stays unanswered, the
        renderer is unresponsive, reported every HANG_REPORT seconds until it answers."""
        while not self._closed:
            time.sleep(1)
            session, browser = self.session, self.browser
            if session is None or browser is None or browser.gone or self._crashed:
                continue
            probe = browser.send_async("Runtime.evaluate", {"expression": "0"}, session=session)
            while not probe["event"].wait(self.hang_report):
                if self._closed or self.session != session or self._crashed or browser.gone:
                    break
                self._queue.put(("hung",))

    # ---- Calls of the program ----

    def _on_call(self, message):
        method = message.get("call", "")
        args = message.get("args", [])
        ticket = message.get("ticket")
        handler = getattr(self, "_call_" + method.replace("::", "_").replace("ICoreWebView2", "W"), None)
        if handler is not None:
            handler(args, ticket)
        elif ticket is not None:
            self._complete(ticket)

    def _call_CreateCoreWebView2EnvironmentWithOptions(self, args, ticket):
        self.browser_ready.wait(60)
        if self.browser is None or self.browser.gone:
            try:
                self._launch_browser()
            except ProtocolError:
                pass
        self._complete(ticket, S_OK if self.browser and not self.browser.gone else E_FAIL)

    def _call_WEnvironment_CreateCoreWebView2Controller(self, args, ticket):
        """The controller's webview is the browser's one page, set up before the program sees it."""
        targets = self.browser.send("Target.getTargets")["targetInfos"]
        pages = [target for target in targets if target["type"] == "page"]
        if pages:
            self.target = pages[0]["targetId"]
        else:
            self.target = self.browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.browser.send("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        tree = self._page("Page.getFrameTree")
        self.main_frame = tree["frameTree"]["frame"]["id"]
        for method in ("Page.enable", "Runtime.enable", "Network.enable", "Inspector.enable"):
            self._page(method)
        self._page("Runtime.addBinding", {"name": self.binding})
        # window.chrome.webview exists before any script the program adds and any script of the page.
        self._page("Page.addScriptToEvaluateOnNewDocument", {"source": self.shim})
        self._update_interception()
        self._fresh_history = True
        # What Chromium renders reaches the program's window as frames, which the DLL draws into the
        # controller's parent window.
        if self.screencast:
            self._page("Page.startScreencast", {"format": "jpeg", "quality": 80, "everyNthFrame": 1})
        self._complete(ticket, S_OK)

    def _update_interception(self):
        # Every document request is held for NavigationStarting; the program's filters for
        # WebResourceRequested.
        patterns = [{"urlPattern": "*", "resourceType": "Document", "requestStage": "Request"}]
        for text, _ in self.filters:
            patterns.append({"urlPattern": devtools_pattern(text), "requestStage": "Request"})
        self._page("Fetch.enable", {"patterns": patterns})

    def _call_W_Navigate(self, args, ticket):
        # "Navigations initiated via WebView2 APIs are considered as user initiated."
        self._api_navigation = True
        self._page_async("Page.navigate", {"url": args[0]})

    def _call_W_Reload(self, args, ticket):
        self._api_navigation = True
        self._page_async("Page.reload", {})

    def _call_W_ExecuteScript(self, args, ticket):
        """"Runs JavaScript code ... in the current top-level document"; the result is "a JSON encoded
        string"; "if the result is undefined, contains a reference cycle, or otherwise is not able to be
        encoded into JSON, the JSON null value is returned"; a script that throws also gives "null"."""
        pending = self._page_async("Runtime.evaluate", {"expression": args[0], "returnByValue": True})

        def finish():
            pending["event"].wait(ANSWER_LIMIT)
            result = pending.get("result", {})
            value = "null"
            if "exceptionDetails" not in result and "value" in result.get("result", {}):
                value = json.dumps(result["result"]["value"], separators=(",", ":"))
            self._complete(ticket, S_OK, value)
        threading.Thread(target=finish, daemon=True).start()

    def _call_W_AddScriptToExecuteOnDocumentCreated(self, args, ticket):
        # "The injected script will apply to all future top level document and child frame navigations",
        # run "after the global object has been created, but before the HTML document has been parsed and
        # before any other script included by the HTML document is run". The completion gives its id.
        identifier = self._page("Page.addScriptToEvaluateOnNewDocument", {"source": args[0]})["identifier"]
        self._complete(ticket, S_OK, identifier)

    def _call_W_PostWebMessageAsJson(self, args, ticket):
        # "Runs the message event of the window.chrome.webview of the top-level document"; the event's data
        # is the JSON parsed. Sent asynchronously.
        self._deliver(args[0], False)

    def _call_W_PostWebMessageAsString(self, args, ticket):
        self._deliver(args[0], True)

    def _deliver(self, text, is_string):
        expression = "window[%s](%s, %s)" % (json.dumps(self.deliver), json.dumps(text), "true" if is_string else "false")
        self._page_async("Runtime.evaluate", {"expression": expression})

    def _call_W_AddWebResourceRequestedFilter(self, args, ticket):
        self.filters.append((args[0], args[1]))
        self._update_interception()

    def _call_WController_put_Bounds(self, args, ticket):
        # The bounds are the webview's viewport in the parent's client area.
        left, top, right, bottom = args
        if right > left and bottom > top:
            self._page("Emulation.setDeviceMetricsOverride",
                       {"width": right - left, "height": bottom - top, "deviceScaleFactor": 1, "mobile": False})

    def _call_WController2_put_DefaultBackgroundColor(self, args, ticket):
        alpha, red, green, blue = args
        self._page("Emulation.setDefaultBackgroundColorOverride",
                   {"color": {"r": red, "g": green, "b": blue, "a": alpha / 255}})

    def _call_WController_Close(self, args, ticket):
        if self.target:
            self.browser.send_async("Target.closeTarget", {"targetId": self.target})

    # ---- Browser events ----

    def _on_cdp(self, method, params, session):
        if session != self.session or self.session is None:
            return
        if self._history and method in ORDERED_EVENTS:
            self._flush_history()  # only messages overtake a held same-document change
        handler = getattr(self, "_on_" + method.replace(".", "_"), None)
        if handler is not None:
            handler(params)

    def _on_Runtime_executionContextCreated(self, params):
        context = params["context"]
        frame = context.get("auxData", {}).get("frameId")
        if frame:
            self.contexts[context["id"]] = frame

    def _on_Network_requestWillBeSent(self, params):
        if params.get("type") == "Document":
            self._gestures[params["requestId"]] = bool(params.get("hasUserGesture"))

    def _on_Fetch_requestPaused(self, params):
        request_id = params["requestId"]
        url = params["request"]["url"]
        kind = params.get("resourceType", "Other")
        if kind == "Document" and params.get("frameId") == self.main_frame:
            if not self._navigation_starting(params):
                return
        elif kind == "Document":
            # FrameNavigationStarting: "a frame navigation will raise a NavigationStarting event and a
            # FrameNavigationStarting event"; the program follows only the latter for frames.
            answer = self._raise_and_wait("FrameNavigationStarting", uri=url, user=self._gestures.get(
                params.get("networkId"), False), redirected="redirectedRequestId" in params, navigation=0)
            if answer and answer.get("cancel"):
                self._page_async("Fetch.failRequest", {"requestId": request_id, "errorReason": "Aborted"})
                return
        context = RESOURCE_CONTEXTS.get(kind, 16)
        if any(filter_matches(text, url) and wanted in (CONTEXT_ALL, context) for text, wanted in self.filters):
            if self._resource_requested(params, context):
                return
        self._page_async("Fetch.continueRequest", {"requestId": request_id})

    def _navigation_starting(self, params):
        """NavigationStarting for a main-frame document request, held until the program has answered.
        "Redirects raise this event as well, and the navigation id is the same as the original one";
        IsUserInitiated is "TRUE when the navigation was initiated through a user gesture as opposed to
        programmatic navigation by page script"; a cancelled navigation "is no longer present and the
        content of the current page is intact". Returns whether the request may go on."""
        network = params.get("networkId")
        url = params["request"]["url"]
        navigation = self.navigations.get(network)
        redirected = navigation is not None and "redirectedRequestId" in params
        if navigation is None:
            user = self._api_navigation or self._gestures.get(network, False)
            self._api_navigation = False
            navigation = Navigation(next(self._navigation_ids), url, user)
            self.navigations[network] = navigation
        navigation.url = url
        self.latest_started = navigation
        answer = self._raise_and_wait("NavigationStarting", uri=url, user=navigation.user_initiated,
                                      redirected=redirected, navigation=navigation.id)
        if answer and answer.get("cancel"):
            navigation.cancelled = True
            self._page_async("Fetch.failRequest", {"requestId": params["requestId"], "errorReason": "Aborted"})
            # A cancelled navigation completes unsuccessfully, with the status of a cancelled operation.
            self._complete_navigation(navigation, False, OPERATION_CANCELED)
            return False
        return True

    def _resource_requested(self, params, context):
        """WebResourceRequested for a request a filter of the program matches; the program's response,
        when it set one, is what the page gets ("the response ... is used" instead of the network)."""
        request = params["request"]
        answer = self._raise_and_wait("WebResourceRequested", uri=request["url"], method=request.get("method", "GET"),
                                      context=context, headers=sorted(request.get("headers", {}).items()))
        response = (answer or {}).get("response")
        if not response:
            return False
        headers = [{"name": name, "value": value} for name, value in response.get("headers", [])]
        fulfil = {"requestId": params["requestId"], "responseCode": response.get("status", 200),
                  "responseHeaders": headers,
                  "body": base64.b64encode(bytes.fromhex(response.get("body_hex", ""))).decode("ascii")}
        if response.get("reason"):
            fulfil["responsePhrase"] = response["reason"]
        self._page_async("Fetch.fulfillRequest", fulfil)
        return True

    def _complete_navigation(self, navigation, success, status):
        if navigation.completed:
            return
        navigation.completed = True
        self._raise("NavigationCompleted", navigation=navigation.id, success=success,
                    status=UNKNOWN if success else status)

    def _on_Network_loadingFailed(self, params):
        navigation = self.navigations.get(params.get("requestId"))
        if navigation is None or params.get("type") != "Document" or navigation.committed:
            return
        if navigation.cancelled:
            return
        error = params.get("errorText", "")
        if error == "net::ERR_ABORTED":
            # A navigation that ends without a document: replaced by a later one (cancelled), or an answer
            # the browser does not show (a download, 204 or 205), which the runtime reports as
            # CONNECTION_ABORTED. The current page stays.
            replaced = self.latest_started is not navigation
            self._complete_navigation(navigation, False, OPERATION_CANCELED if replaced else CONNECTION_ABORTED)
            return
        # Any other failure commits the browser's error page; the navigation completes when it has loaded.
        navigation.status = NET_ERRORS.get(error, UNEXPECTED_ERROR)
        navigation.error_page = True

    def _on_Page_frameNavigated(self, params):
        frame = params["frame"]
        if frame.get("parentId") or frame["id"] != self.main_frame:
            return
        loader = frame.get("loaderId")
        navigation = self.navigations.get(loader)
        if navigation is None:
            navigation = Navigation(next(self._navigation_ids), frame["url"], False)
            self.navigations[loader] = navigation
        navigation.committed = True
        self.current = navigation
        self._crashed = False

        error_page = frame["url"].startswith("chrome-error:")
        navigation.error_page = navigation.error_page or error_page
        # Standard sequence: NavigationStarting, SourceChanged, ContentLoading, HistoryChanged,
        # DOMContentLoaded, NavigationCompleted. The Source of an error page is the address that failed.
        self.source = frame.get("unreachableUrl") or frame["url"] if error_page else frame["url"]
        self._raise("SourceChanged", source=self.source, new_document=True)
        self._raise("ContentLoading", navigation=navigation.id, error_page=error_page)
        self._raise("HistoryChanged")

    def _on_Page_navigatedWithinDocument(self, params):
        # "Same document navigation events (such as navigating to a fragment in the same document) do not
        # result in a NavigationStarting event and do not increment the NavigationId"; the source changes
        # without a new document, and the history changes.
        if params.get("frameId") != self.main_frame:
            return
        self.source = params["url"]
        if self.message_order == "messages-first":
            self._history.append(self.source)
            timer = threading.Timer(0.3, lambda: self._queue.put(("history",)))
            timer.daemon = True
            timer.start()
            return
        self._raise("SourceChanged", source=self.source, new_document=False)
        self._raise("HistoryChanged")

    def _flush_history(self):
        for source in self._history:
            self._raise("SourceChanged", source=source, new_document=False)
            self._raise("HistoryChanged")
        self._history = []

    def _on_Page_domContentEventFired(self, params):
        if self._fresh_history and self.current is not None:
            # A new webview's first document replaces its initial empty one: it is the history's only
            # entry. Chromium's page target has committed about:blank before it, so that entry goes (once
            # the first document is surely committed).
            self._fresh_history = False
            self._page("Page.resetNavigationHistory")
        if self.current is not None:
            self._raise("DOMContentLoaded", navigation=self.current.id)

    def _on_Page_loadEventFired(self, params):
        navigation = self.current
        if navigation is None:
            return
        if navigation.error_page:
            self._complete_navigation(navigation, False, navigation.status or UNEXPECTED_ERROR)
        else:
            self._complete_navigation(navigation, True, UNKNOWN)

    def _on_Runtime_bindingCalled(self, params):
        """WebMessageReceived "is raised when the IsWebMessageEnabled setting is set and the top-level
        document of the WebView runs window.chrome.webview.postMessage"; Source is "the URI of the
        document that sent this web message"; a frame's message goes to that frame's own event, which the
        program does not follow, so it is dropped here."""
        if params.get("name") != self.binding:
            return
        if self.contexts.get(params.get("executionContextId")) != self.main_frame:
            self._record({"dropped_frame_message": params.get("payload")})
            return
        try:
            payload = json.loads(params.get("payload", ""))
        except ValueError:
            return
        json_text = payload.get("json", "null")
        text = json.loads(json_text) if payload.get("isString") else None
        self._raise("WebMessageReceived", source=self.source, json=json_text, string=text)

    def _on_Inspector_targetCrashed(self, params):
        # RENDER_PROCESS_EXITED: "the main frame's render process ended unexpectedly". The runtime then
        # shows an error page in a new render process; Chromium keeps the crashed page until the program
        # reloads or navigates.
        self._crashed = True
        if self.current is not None:
            self._complete_navigation(self.current, False, UNEXPECTED_ERROR)
        self._raise("ProcessFailed", kind=RENDER_PROCESS_EXITED)

    def _on_Page_windowOpen(self, params):
        # NewWindowRequested "when content inside the WebView requests to open a new window, such as
        # through window.open" or a link with a target; IsUserInitiated is whether a user gesture opened it.
        answer = self._raise_and_wait("NewWindowRequested", uri=params.get("url", ""),
                                      user=bool(params.get("userGesture")))
        # "If you set Handled to true, the WebView2 does not open a window" (and the same when NewWindow is
        # left unset with Handled): Chromium has opened one already, so the popup this page opened is
        # closed again. Without a gesture the popup blocker has stopped it and there is nothing to close.
        if answer is not None and answer.get("handled") and not answer.get("new_window") and params.get("userGesture"):
            self._close_popups()

    def _close_popups(self):
        """Closes the pages this page opened (Chromium creates a popup's target right after windowOpen)."""
        deadline = time.monotonic() + POPUP_LIMIT
        while time.monotonic() < deadline:
            targets = self.browser.send("Target.getTargets")["targetInfos"]
            popups = [t["targetId"] for t in targets if t["type"] == "page" and t.get("openerId") == self.target]
            if popups:
                for popup in popups:
                    self.browser.send_async("Target.closeTarget", {"targetId": popup})
                return
            time.sleep(0.05)

    def _on_Page_screencastFrame(self, params):
        self._page_async("Page.screencastFrameAck", {"sessionId": params["sessionId"]})
        # Not recorded: frames are many and large.
        data = (json.dumps({"event": "Frame", "data": params["data"]}) + "\n").encode("utf-8")
        with self._send_lock:
            if self._connection is not None:
                try:
                    self._connection.sendall(data)
                except OSError:
                    pass

    def _call_LiveView_input(self, args, ticket):
        """Mouse and keyboard input on the program's window, given to the page as the user's."""
        event = args[0]
        kind = event.get("type")
        if kind in ("mouseMoved", "mousePressed", "mouseReleased", "mouseWheel"):
            params = {"type": kind, "x": event.get("x", 0), "y": event.get("y", 0),
                      "button": event.get("button", "none"), "clickCount": event.get("clickCount", 0)}
            if kind == "mouseWheel":
                params.update(deltaX=0, deltaY=event.get("deltaY", 0))
            self._page_async("Input.dispatchMouseEvent", params)
        elif kind in ("rawKeyDown", "keyUp"):
            self._page_async("Input.dispatchKeyEvent", {"type": kind, "windowsVirtualKeyCode": event.get("code", 0),
                                                         "nativeVirtualKeyCode": event.get("code", 0)})
        elif kind == "char":
            self._page_async("Input.dispatchKeyEvent", {"type": "char", "text": event.get("text", "")})

    def _on_Fetch_authRequired(self, params):
        self._page_async("Fetch.continueWithAuth", {"requestId": params["requestId"],
                                                     "authChallengeResponse": {"response": "CancelAuth"}})

    # ---- What a test does as the user or as the system ----

    def evaluate(self, expression, user_gesture=False, timeout=30):
        """Runs a script in the page's top document and returns its value (awaited when a promise)."""
        result = self._page("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                 "awaitPromise": True, "userGesture": user_gesture}, timeout=timeout)
        if "exceptionDetails" in result:
            raise ProtocolError("the script threw: %s" % result["exceptionDetails"].get("text"))
        return result.get("result", {}).get("value")

    def click(self, selector):
        """A real click (a user gesture) in the middle of the first element the selector finds."""
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self._page("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                    "clickCount": 1})

    def barrier(self):
        """Returns once the DLL has raised every event sent before: it answers this one after them, and
        whatever the program called meanwhile has come in before that answer."""
        self._raise_and_wait("Barrier")

    def crash_renderer(self):
        self._page_async("Page.crash")

    def end_browser(self):
        """Ends the browser process, as a crash of it would."""
        self.browser.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port-file", required=True, help="where the port for CORVAN_WEBVIEW2_EMULATOR_PORT goes")
    parser.add_argument("--map", action="append", default=[], help="HOST=PORT: the host resolves to 127.0.0.1:PORT")
    parser.add_argument("--spki", help="base64 SHA-256 of a certificate key to accept")
    parser.add_argument("--public-port", type=int, action="append", default=[],
                        help="a port on 127.0.0.1 whose server stands in for a site on the internet")
    parser.add_argument("--headed", action="store_true", help="show Chromium's own window too")
    parser.add_argument("--log", help="a file for every line exchanged with the DLL")
    options = parser.parse_args()
    host_map = {}
    for item in options.map:
        host, port = item.rsplit("=", 1)
        host_map[host] = int(port)
    emulator = Emulator(host_map=host_map, spki=options.spki, headless=not options.headed, log=options.log,
                        public_ports=options.public_port)
    emulator.start()
    with open(options.port_file, "w", encoding="utf-8") as port_file:
        port_file.write("%d\n" % emulator.port)
    try:
        while emulator.browser.process.poll() is None:
            time.sleep(0.5)
    except KeyboardInterrupt:
        pass
    finally:
        emulator.close()


if __name__ == "__main__":
    main()
