#!/usr/bin/env python3
"""The WebView2 runtime emulator on its own, without Wine: a stand-in for the DLL's live mode speaks its
wire (calls in, events out, answers back) while real pages load from local servers. Each case checks one
documented behaviour of the runtime as the emulator reproduces it on Chromium.

    test_emulator.py [unittest arguments]
"""

import http.server
import json
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from emulator import (BROWSER_PROCESS_EXITED, CANNOT_CONNECT, CONNECTION_ABORTED, HOST_NAME_NOT_RESOLVED,  # noqa: E402
                      OPERATION_CANCELED, RENDER_PROCESS_EXITED, RENDER_PROCESS_UNRESPONSIVE, Emulator)

LIMIT = 30
APP = "http://app.test"
FOREIGN = "http://foreign.test"

PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body>
<a id="link" href="/page/next">next</a>
<a id="away" href="%(foreign)s/landing">away</a>
<a id="blank" href="%(foreign)s/popup" target="_blank">popup</a>
<script>
  window.seenAtParse = window.added;
  window.got = [];
  chrome.webview.addEventListener('message', (event) => got.push(event.data));
</script>
%(frame)s
</body></html>"""

FRAME = """<!doctype html><script>window.seenAtParse = window.added;
parent.frameSaw = window.added; chrome.webview.postMessage('from the frame');</script>"""


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A page that goes away drops its connections; that is no error of the server.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class Servers:
    """The application and a foreign site on private ports, recording every request."""

    def __init__(self):
        self.requests = []
        self.lock = threading.Lock()
        servers = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                with servers.lock:
                    servers.requests.append((self.server.name, self.path))
                path = self.path.split("?")[0]
                if path.startswith("/redirect/"):
                    self.answer(int(path.rsplit("/", 1)[1]), b"", [("Location", self.path.split("to=", 1)[1])])
                elif path == "/nothing":
                    self.answer(204, b"")
                elif path == "/file":
                    self.answer(200, b"0123456789", [("Content-Type", "application/octet-stream"),
                                                     ("Content-Disposition", "attachment; filename=f.bin")])
                elif path == "/frame":
                    self.answer(200, FRAME.encode(), [("Content-Type", "text/html")])
                else:
                    frame = '<iframe src="/frame"></iframe>' if "frame" in self.path else ""
                    self.answer(200, (PAGE % {"foreign": FOREIGN, "frame": frame}).encode(),
                                [("Content-Type", "text/html")])

            def answer(self, status, body, headers=()):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                if status != 204:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if status != 204:
                    self.wfile.write(body)

        self.servers = []
        for name in ("app", "foreign"):
            server = QuietServer(("127.0.0.1", 0), Handler)
            server.name = name
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)
        # A port nothing listens on, for a refused connection.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.closed_port = probe.getsockname()[1]

    def ports(self):
        return {"app.test": self.servers[0].server_address[1], "foreign.test": self.servers[1].server_address[1],
                "closed.test": self.closed_port}

    def seen(self, name):
        with self.lock:
            return [path for server, path in self.requests if server == name]

    def stop(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


class FakeLoader:
    """The DLL's end of the wire: sends calls, and answers events as the program's handlers would (a
    navigation is cancelled when refuse(url) says so; the local filter gets a fixed response)."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.file = self.socket.makefile("rwb")
        self.refuse = lambda url: False
        self.respond = lambda uri: None
        self.completions = {}
        self.changed = threading.Condition()
        self.tickets = iter(range(1, 1 << 30))
        threading.Thread(target=self._read, daemon=True).start()

    def send(self, message):
        self.file.write((json.dumps(message) + "\n").encode())
        self.file.flush()

    def call(self, method, *args):
        self.send({"call": method, "args": list(args)})

    def call_and_wait(self, method, *args):
        ticket = next(self.tickets)
        self.send({"call": method, "args": list(args), "ticket": ticket})
        with self.changed:
            if not self.changed.wait_for(lambda: ticket in self.completions, LIMIT):
                raise AssertionError("%s was not completed within %d s" % (method, LIMIT))
            return self.completions[ticket]

    def _read(self):
        for line in self.file:
            message = json.loads(line)
            if "complete" in message:
                with self.changed:
                    self.completions[message["complete"]] = message
                    self.changed.notify_all()
            elif message.get("event") == "NavigationStarting":
                self.send({"answer": message["ticket"], "cancel": self.refuse(message["uri"])})
            elif message.get("event") == "WebResourceRequested":
                self.send({"answer": message["ticket"], "response": self.respond(message["uri"])})
            elif "ticket" in message:
                self.send({"answer": message["ticket"], "handled": True})

    def close(self):
        self.socket.close()


class RuntimeEmulator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = Servers()
        cls.emulator = Emulator(host_map=cls.servers.ports()).start()
        cls.loader = FakeLoader(cls.emulator.port)
        cls.loader.call_and_wait("CreateCoreWebView2EnvironmentWithOptions")
        cls.loader.call_and_wait("ICoreWebView2Environment::CreateCoreWebView2Controller", True)
        added = cls.loader.call_and_wait("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", "window.added = 'yes';")
        assert added["result"], "a document-start script gets an id"

    @classmethod
    def tearDownClass(cls):
        cls.loader.close()
        cls.emulator.close()
        cls.servers.stop()

    def setUp(self):
        self.loader.refuse = lambda url: False
        self.load(APP + "/page/start?frame")

    # ---- helpers ----

    def load(self, url):
        """Navigates and waits until that navigation has completed; returns the mark before it."""
        mark = self.emulator.mark()
        self.loader.call("ICoreWebView2::Navigate", url)
        self.completed(mark)
        return mark

    def completed(self, mark):
        return self.emulator.wait_for(lambda line: line.get("event") == "NavigationCompleted", "NavigationCompleted",
                                      LIMIT, mark)

    def count(self, event, number, mark):
        """Waits until `number` events of the name have come since the mark, and returns them."""
        deadline = time.monotonic() + LIMIT
        while len(self.emulator.events(event, mark)) < number and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.emulator.events(event, mark)

    def script(self, text):
        return json.loads(self.loader.call_and_wait("ICoreWebView2::ExecuteScript", text)["result"])

    def sequence(self, mark):
        return [line["event"] for line in self.emulator.records[mark:] if "event" in line
                and line["event"] not in ("DOMContentLoaded", "FrameNavigationStarting", "WebMessageReceived")]

    # ---- cases ----

    def test_a_navigation_raises_the_documented_sequence(self):
        mark = self.load(APP + "/page/one")
        self.assertEqual(self.sequence(mark), ["NavigationStarting", "SourceChanged", "ContentLoading",
                                               "HistoryChanged", "NavigationCompleted"])
        starting = self.emulator.events("NavigationStarting", mark)[0]
        self.assertTrue(starting["user"], "a navigation the program asks for counts as user initiated")
        completed = self.emulator.events("NavigationCompleted", mark)[0]
        self.assertEqual((completed["success"], completed["navigation"]), (True, starting["navigation"]))
        self.assertTrue(self.emulator.events("SourceChanged", mark)[0]["new_document"])

    def test_document_start_scripts_run_before_the_page_in_every_frame(self):
        self.assertEqual(self.script("[window.seenAtParse, window.frameSaw]"), ["yes", "yes"])

    def test_execute_script_answers_json_and_null_for_what_json_cannot_hold(self):
        cases = [("1 + 2", 3), ("({b: [1, 'x']})", {"b": [1, "x"]}), ("undefined", None),
                 ("(() => { throw new Error('no'); })()", None), ("location.pathname", "/page/start")]
        for text, expected in cases:
            with self.subTest(script=text):
                self.assertEqual(self.script(text), expected)

    def test_messages_from_the_top_document_only_with_its_address(self):
        mark = self.emulator.mark()
        self.script("chrome.webview.postMessage({kind: 'ready'}); chrome.webview.postMessage('text')")
        received = self.count("WebMessageReceived", 2, mark)
        self.assertEqual([(line["json"], line["string"], line["source"]) for line in received],
                         [('{"kind":"ready"}', None, APP + "/page/start?frame"),
                          ('"text"', "text", APP + "/page/start?frame")])
        dropped = [line for line in self.emulator.records if "dropped_frame_message" in line]
        self.assertTrue(dropped, "the frame's own post reached the emulator and was not raised as the webview's")

    def test_posted_messages_reach_the_page_listeners(self):
        self.loader.call("ICoreWebView2::PostWebMessageAsJson", '{"id":7,"ok":true}')
        self.loader.call("ICoreWebView2::PostWebMessageAsString", "plain")
        deadline = time.monotonic() + LIMIT
        while self.script("got.length") < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.script("got"), [{"id": 7, "ok": True}, "plain"])

    def test_same_document_changes_raise_source_and_history_without_a_navigation(self):
        for change in ("history.pushState({}, '', '/page/pushed')", "history.replaceState({}, '', '/page/replaced')",
                       "location.hash = 'part'"):
            with self.subTest(change=change):
                mark = self.emulator.mark()
                self.script(change)
                self.emulator.wait_for(lambda line: line.get("event") == "HistoryChanged", "HistoryChanged", LIMIT, mark)
                self.assertEqual(self.sequence(mark), ["SourceChanged", "HistoryChanged"])
                self.assertFalse(self.emulator.events("SourceChanged", mark)[0]["new_document"])

    def test_a_gesture_makes_a_navigation_user_initiated_and_a_script_does_not(self):
        mark = self.emulator.mark()
        self.emulator.click("#link")
        self.completed(mark)
        self.assertTrue(self.emulator.events("NavigationStarting", mark)[0]["user"])
        mark = self.emulator.mark()
        self.script("location.href = '/page/by-script'")
        self.completed(mark)
        self.assertFalse(self.emulator.events("NavigationStarting", mark)[0]["user"])

    def test_a_cancelled_navigation_never_leaves_and_completes_as_cancelled(self):
        self.loader.refuse = lambda url: url.startswith(FOREIGN)
        before = len(self.servers.seen("foreign"))
        cases = [("a link", "#away", [FOREIGN + "/landing"]),
                 ("a 302 hop", "/redirect/302?to=" + FOREIGN + "/signin", [APP + "/redirect/302?to=" + FOREIGN
                                                                          + "/signin", FOREIGN + "/signin"]),
                 ("a 307 hop", "/redirect/307?to=" + FOREIGN + "/signin", [APP + "/redirect/307?to=" + FOREIGN
                                                                          + "/signin", FOREIGN + "/signin"])]
        for what, target, hops in cases:
            with self.subTest(what=what):
                mark = self.emulator.mark()
                if target.startswith("#"):
                    self.emulator.click(target)
                else:
                    self.script("location.href = %s" % json.dumps(target))
                completed = self.completed(mark)
                starting = self.emulator.events("NavigationStarting", mark)
                self.assertEqual([line["uri"] for line in starting], hops)
                self.assertEqual([line["redirected"] for line in starting], [False] + [True] * (len(hops) - 1))
                self.assertEqual({line["navigation"] for line in starting}, {completed["navigation"]})
                self.assertEqual((completed["success"], completed["status"]), (False, OPERATION_CANCELED))
                self.assertEqual(self.script("location.pathname"), "/page/start", "the page stays")
        self.assertEqual(self.servers.seen("foreign")[before:], [], "no request reached the foreign site")

    def test_navigations_that_fail_or_bring_no_document_report_their_status(self):
        cases = [("an unknown name", "http://nowhere.test/", HOST_NAME_NOT_RESOLVED, None),
                 ("a refused connection", "http://closed.test/", CANNOT_CONNECT, None),
                 ("a 204 answer", APP + "/nothing", CONNECTION_ABORTED, "/page/start"),
                 ("a download", APP + "/file", CONNECTION_ABORTED, "/page/start")]
        for what, url, status, stays in cases:
            with self.subTest(what=what):
                self.load(APP + "/page/start")
                mark = self.load(url)
                completed = self.emulator.events("NavigationCompleted", mark)[0]
                self.assertEqual((completed["success"], completed["status"]), (False, status))
                if stays:
                    self.assertEqual(self.script("location.pathname"), stays)
                    self.assertEqual(self.emulator.events("SourceChanged", mark), [])

    def test_filtered_requests_are_answered_by_the_program(self):
        self.loader.call("ICoreWebView2::AddWebResourceRequestedFilter", "http://local.test/*", 0)
        body = b"<!doctype html><title>local</title><p id=p>from the program</p>"
        self.loader.respond = lambda uri: {"status": 200, "reason": "OK", "headers": [["Content-Type", "text/html"]],
                                           "body_hex": body.hex()} if uri.startswith("http://local.test/") else None
        mark = self.load("http://local.test/index.html")
        requested = self.emulator.events("WebResourceRequested", mark)
        self.assertEqual([(line["uri"], line["context"]) for line in requested], [("http://local.test/index.html", 1)])
        self.assertEqual(self.script("document.getElementById('p').textContent"), "from the program")

    def test_new_windows_carry_the_real_gesture(self):
        mark = self.emulator.mark()
        self.emulator.click("#blank")
        self.script("window.open('%s/scripted')" % FOREIGN)
        self.emulator.wait_for(lambda line: line.get("event") == "NewWindowRequested" and "scripted" in line["uri"],
                               "the scripted window", LIMIT, mark)
        requested = self.emulator.events("NewWindowRequested", mark)
        self.assertEqual([(line["uri"], line["user"]) for line in requested],
                         [(FOREIGN + "/popup", True), (FOREIGN + "/scripted", False)])

    def test_messages_after_push_state_in_either_documented_order(self):
        cases = [("as-sent", ["SourceChanged", "HistoryChanged", "WebMessageReceived"]),
                 ("messages-first", ["WebMessageReceived", "SourceChanged", "HistoryChanged"])]
        for order, expected in cases:
            with self.subTest(order=order):
                self.emulator.message_order = order
                try:
                    mark = self.emulator.mark()
                    self.script("history.pushState({}, '', '/page/routed-%s'); chrome.webview.postMessage('after')"
                                % order)
                    self.emulator.wait_for(lambda line: line.get("event") == "HistoryChanged", "HistoryChanged",
                                           LIMIT, mark)
                    self.count("WebMessageReceived", 1, mark)
                finally:
                    self.emulator.message_order = "as-sent"
                events = [line for line in self.emulator.records[mark:]
                          if line.get("event") in ("SourceChanged", "HistoryChanged", "WebMessageReceived")]
                self.assertEqual([line["event"] for line in events], expected)
                message = [line for line in events if line["event"] == "WebMessageReceived"][0]
                self.assertEqual(message["source"], APP + "/page/routed-" + order,
                                 "the message names the document's address when it was posted")

    def test_a_hung_renderer_is_reported_every_few_seconds_while_it_lasts(self):
        mark = self.emulator.mark()
        self.loader.call("ICoreWebView2::ExecuteScript", "const end = Date.now() + 10000; while (Date.now() < end) {}")
        hung = self.count("ProcessFailed", 2, mark)
        self.assertEqual([line["kind"] for line in hung], [RENDER_PROCESS_UNRESPONSIVE] * 2)
        self.assertEqual(self.script("'answering again'"), "answering again")
        settled = self.emulator.mark()
        time.sleep(self.emulator.hang_report + 2)  # a report would have come by now
        self.assertEqual(self.emulator.events("ProcessFailed", settled), [], "no report once it answers")

    def test_zz_a_crashed_renderer_is_reported(self):
        mark = self.emulator.mark()
        self.emulator.crash_renderer()
        failed = self.emulator.wait_for(lambda line: line.get("event") == "ProcessFailed", "ProcessFailed", LIMIT, mark)
        self.assertEqual(failed["kind"], RENDER_PROCESS_EXITED)
        self.loader.call("ICoreWebView2::Reload")
        self.completed(self.emulator.records.index(failed))
        self.assertEqual(self.script("location.pathname"), "/page/start", "a reload brings the page back")

    def test_zzz_an_ended_browser_is_reported_and_a_new_environment_works(self):
        mark = self.emulator.mark()
        self.emulator.end_browser()
        failed = self.emulator.wait_for(lambda line: line.get("event") == "ProcessFailed", "ProcessFailed", LIMIT, mark)
        self.assertEqual(failed["kind"], BROWSER_PROCESS_EXITED)
        self.loader.call_and_wait("CreateCoreWebView2EnvironmentWithOptions")
        created = self.loader.call_and_wait("ICoreWebView2Environment::CreateCoreWebView2Controller", True)
        self.assertEqual(created["hresult"], 0, [line for line in self.emulator.records if "emulator_error" in line])
        self.load(APP + "/page/again")
        self.assertEqual(self.script("location.pathname"), "/page/again")


if __name__ == "__main__":
    unittest.main()
