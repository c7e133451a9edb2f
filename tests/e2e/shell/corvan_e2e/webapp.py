"""A local web application for end-to-end tests.

Its pages report what they see to the server (POST /report) and run the scripts a test queues for them
(long-polled from GET /command), so a test observes and drives the page the shell shows without any
hook inside the shell. Every request is recorded.

Pages:
  /version.json   the launcher's reachability probe; {"version": "1.0.0"}
  /home, /page/*  the fixture page: reports "loaded" with what it sees, then runs queued commands;
                  /page/held* answers only once the test calls release_held()
  /redirect/302, /redirect/307 (GET or POST)
                  a redirect of that status to the URL in ?to=
  /frame/leave    a document that sends itself at once to the URL in ?to= (for frames)
  /nothing        204 No Content (a navigation there brings no document)
  /download       a small file sent as an attachment (a navigation there becomes a download)
  /report         POST: a page's report (JSON)
  /command        GET: the page's first queued command after the one it ran last (?after=ID), waiting up
                  to 20 s (204 when none)
anything else     404
"""

from __future__ import annotations

import http.server
import itertools
import json
import socket
import ssl
import sys
import threading
import time
from dataclasses import dataclass, field
from urllib.parse import parse_qs, urlsplit

from .waiting import Signal

FIXTURE_PAGE = """<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Corvan fixture</title></head>
<body>
<p id="label" style="margin:0;font:12px sans-serif;color:#8890a0">fixture page</p>
<script>
(function () {
  'use strict';
  const doc = Math.random().toString(36).slice(2) + Date.now().toString(36);
  function report(event, extra) {
    const body = Object.assign({ event: event, doc: doc, href: location.href }, extra || {});
    return fetch('/report', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                              body: JSON.stringify(body) });
  }
  function seen() {
    const host = window.CorvanHost;
    return {
      corvanHost: typeof host,
      platform: host ? host.platform : null,
      appVersion: host ? host.appVersion : null,
      appBuild: host ? host.appBuild : null,
      bridgeVersion: host ? host.bridgeVersion : null,
      hostFrozen: host ? Object.isFrozen(host) : null,
      dataHost: document.documentElement.getAttribute('data-host'),
      launch: typeof window.__CORVAN_LAUNCH__,
      invoke: typeof window.__CORVAN_INVOKE__,
      historyLength: history.length,
      referrer: document.referrer
    };
  }
  // A navigation the shell refuses may cancel the page's requests in flight: a lost poll is made
  // again (the server keeps a command until a poll after it arrives), a lost report is dropped.
  let after = 0;
  async function runCommands() {
    for (;;) {
      let command = null;
      try {
        const response = await fetch('/command?doc=' + doc + '&after=' + after, { cache: 'no-store' });
        if (response.status === 200) command = await response.json();
      } catch (error) {
        await new Promise(function (resolve) { setTimeout(resolve, 250); });
        continue;
      }
      if (!command) continue;
      after = command.id;
      let result;
      try {
        result = await (0, eval)(command.script);
      } catch (error) {
        result = 'error: ' + error;
      }
      try {
        await report('result', { id: command.id, result: result === undefined ? null : result });
      } catch (error) {
        // The report was cancelled; the test waiting for it times out with what it saw.
      }
    }
  }
  // After two frames the page has painted.
  requestAnimationFrame(function () {
    requestAnimationFrame(function () { report('loaded', seen()).then(runCommands, runCommands); });
  });
})();
</script>
</body>
</html>
"""


@dataclass
class Request:
    method: str
    path: str
    query: dict
    headers: dict = field(default_factory=dict)
    received: float = 0.0  # time.monotonic() when it arrived


class FixtureWebApp:
    """The fixture application on 127.0.0.1:port. start() and stop() may be called repeatedly (the
    port is reused), so a test can take the application offline and bring it back."""

    def __init__(self, port: int = 0, host: str = "127.0.0.1", tls=None) -> None:
        """tls: an ssl.SSLContext to serve HTTPS with (for a browser told to accept its certificate)."""
        self.host = host
        self.port = port
        self.tls = tls
        self.requests = Signal()
        self.reports = Signal()
        self._commands: list[dict] = []
        self._commands_changed = threading.Condition()
        self._ids = itertools.count(1)
        self._server: http.server.ThreadingHTTPServer | None = None
        self._thread: threading.Thread | None = None
        self._held = threading.Event()
        # The connections being served, so that stop() also ends those a client keeps alive.
        self._connections: set = set()
        self._connections_lock = threading.Lock()

    @property
    def origin(self) -> str:
        return f"{'https' if self.tls else 'http'}://{self.host}:{self.port}"

    def start(self) -> "FixtureWebApp":
        handler = _make_handler(self)

        connections, connections_lock = self._connections, self._connections_lock
        tls = self.tls

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def get_request(self):
                request, client_address = super().get_request()
                if tls is not None:
                    # The handshake runs on the request's own thread, at its first read.
                    request = tls.wrap_socket(request, server_side=True, do_handshake_on_connect=False)
                return request, client_address

            def process_request(self, request, client_address) -> None:
                with connections_lock:
                    connections.add(request)
                super().process_request(request, client_address)

            def shutdown_request(self, request) -> None:
                with connections_lock:
                    connections.discard(request)
                super().shutdown_request(request)

            def handle_error(self, request, client_address) -> None:
                # A page that goes away (a stopped shell, a reload) drops its connections; that is
                # no error of the application.
                if not isinstance(sys.exc_info()[1], (ConnectionError, socket.timeout, ssl.SSLError)):
                    super().handle_error(request, client_address)

        self._server = Server((self.host, self.port), handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, name="fixture-web-app", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        """Stops listening and ends every open connection: the application is unreachable after."""
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None
        with self._connections_lock:
            open_connections = list(self._connections)
            self._connections.clear()
        for connection in open_connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        with self._commands_changed:
            self._commands_changed.notify_all()

    def __enter__(self) -> "FixtureWebApp":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    # ---- What the test does ----

    def release_held(self) -> None:
        """Lets the requests for /page/held* that wait, and those to come, be answered."""
        self._held.set()

    def wait_for_request(self, path: str, timeout: float, start: int = 0) -> Request:
        return self.requests.wait_for(lambda r: r.path == path, timeout, f"a request for {path}", start)

    def wait_for_report(self, event: str, timeout: float, start: int = 0, **fields) -> dict:
        def matches(report: dict) -> bool:
            return report.get("event") == event and all(report.get(k) == v for k, v in fields.items())
        return self.reports.wait_for(matches, timeout, f"a {event!r} report with {fields}", start)

    def latest_document(self) -> str | None:
        """The id of the page that reported "loaded" last."""
        loaded = [r for r in self.reports.records() if r.get("event") == "loaded"]
        return loaded[-1]["doc"] if loaded else None

    def run_in_page(self, script: str, timeout: float = 30, doc: str | None = None) -> object:
        """Runs a script in a page (by default the one that loaded last) and returns its result,
        awaited when it is a promise."""
        start = len(self.reports.records())
        command_id = self.queue_in_page(script, doc)
        return self.wait_for_report("result", timeout, start, id=command_id)["result"]

    def queue_in_page(self, script: str, doc: str | None = None) -> int:
        """Queues a script for a page (by default the one that loaded last) without waiting for it,
        for scripts that leave the page. Only that page's poll takes it, never an older one's.

        A command stays queued until the page polls again after it: a poll whose answer never reached
        the page (the request was cancelled while the server held it) loses nothing."""
        command_id = next(self._ids)
        target = doc or self.latest_document()
        with self._commands_changed:
            self._commands.append({"id": command_id, "script": script, "doc": target})
            self._commands_changed.notify_all()
        return command_id

    def _next_command(self, doc: str, after: int, timeout: float) -> dict | None:
        def mine(command: dict) -> bool:
            return command["doc"] in (None, doc)

        def find() -> dict | None:
            return next((c for c in self._commands if mine(c) and c["id"] > after), None)

        with self._commands_changed:
            # The page has run everything up to `after`.
            self._commands = [c for c in self._commands if not (mine(c) and c["id"] <= after)]
            self._commands_changed.wait_for(lambda: find() is not None or self._server is None, timeout)
            return find()


def _make_handler(app: FixtureWebApp):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format: str, *args) -> None:  # noqa: A002 (base class name)
            pass

        def _record(self) -> tuple[str, dict]:
            parts = urlsplit(self.path)
            app.requests.append(Request(self.command, parts.path, parse_qs(parts.query),
                                        {k.lower(): v for k, v in self.headers.items()}, time.monotonic()))
            return parts.path, parse_qs(parts.query)

        def _redirect(self, status: int, query: dict) -> None:
            target = query.get("to", [""])[0]
            try:
                self.send_response(status)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
            except (BrokenPipeError, ConnectionResetError, socket.timeout):
                pass

        def do_GET(self) -> None:
            path, query = self._record()
            if path in ("/redirect/302", "/redirect/307"):
                self._redirect(int(path.rsplit("/", 1)[1]), query)
            elif path == "/nothing":
                self._send(204, "text/plain", b"")
            elif path == "/download":
                self._send(200, "application/octet-stream", b"0123456789",
                           {"Content-Disposition": "attachment; filename=fixture.bin"})
            elif path == "/frame/leave":
                target = json.dumps(query.get("to", [""])[0]).replace("<", "\\u003c")
                self._send(200, "text/html; charset=utf-8",
                           f"<!doctype html><script>location.href = {target};</script>".encode())
            elif path.startswith("/page/held"):
                app._held.wait(60)
                self._send(200, "text/html; charset=utf-8", FIXTURE_PAGE.encode())
            elif path == "/version.json":
                self._send(200, "application/json", b'{"version":"1.0.0"}')
            elif path == "/home" or path.startswith("/page/"):
                self._send(200, "text/html; charset=utf-8", FIXTURE_PAGE.encode())
            elif path == "/command":
                after = query.get("after", ["0"])[0]
                command = app._next_command(query.get("doc", [""])[0], int(after) if after.isdigit() else 0, timeout=20)
                if command is None:
                    self._send(204, "application/json", b"")
                else:
                    self._send(200, "application/json", json.dumps(command).encode())
            else:
                self._send(404, "text/plain", b"not found")

        def do_POST(self) -> None:
            path, query = self._record()
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            if path == "/redirect/307":
                self._redirect(307, query)
                return
            if path != "/report":
                self._send(404, "text/plain", b"not found")
                return
            try:
                report = json.loads(body)
            except ValueError:
                self._send(400, "text/plain", b"bad report")
                return
            if isinstance(report, dict):
                report["received"] = time.monotonic()
            app.reports.append(report)
            self._send(204, "text/plain", b"")

        def _send(self, status: int, content_type: str, body: bytes, headers: dict | None = None) -> None:
            try:
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                for name, value in (headers or {}).items():
                    self.send_header(name, value)
                self.send_header("Cache-Control", "no-store")
                if status != 204:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if body and status != 204:
                    self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, socket.timeout):
                pass

    return Handler
