#!/usr/bin/env python3
"""Demo web application for the Corvan shell.

Serves a small web application on a local address: a landing page ("/"), the start page ("/home") that
talks to the shell through window.CorvanHost, a terms and a privacy page, and "/version.json", which the
shell's launcher page probes before it opens the start page.

    tools/demo/server.py [--host 127.0.0.1] [--port 8080] [--app-version 1.0.0]

The first line on standard output is "listening http://HOST:PORT" (with the port chosen by the system
for --port 0). The server runs until it receives SIGTERM or SIGINT and then exits with status 0.
"""

from __future__ import annotations

import argparse
import http.server
import json
import signal
import socket
import sys
import threading
from pathlib import Path
from urllib.parse import urlsplit

WEB_DIR = Path(__file__).resolve().parent / "web"

# Every file the server hands out, by URL path. Nothing else of the file system is reachable.
ROUTES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/index.html": ("index.html", "text/html; charset=utf-8"),
    "/home": ("home.html", "text/html; charset=utf-8"),
    "/terms": ("terms.html", "text/html; charset=utf-8"),
    "/privacy": ("privacy.html", "text/html; charset=utf-8"),
    "/demo.js": ("demo.js", "text/javascript; charset=utf-8"),
    "/demo.css": ("demo.css", "text/css; charset=utf-8"),
    "/site.css": ("site.css", "text/css; charset=utf-8"),
}

NOT_FOUND_PAGE = (
    b'<!doctype html><html lang="en"><meta charset="utf-8"><title>Not found</title>'
    b'<link rel="stylesheet" href="/site.css"><main class="page"><h1>Not found</h1>'
    b'<p><a href="/">Back to the start</a></p></main></html>'
)


def make_handler(app_version: str, quiet: bool) -> type[http.server.BaseHTTPRequestHandler]:
    version_body = json.dumps({"version": app_version}, separators=(",", ":")).encode()

    class DemoHandler(http.server.BaseHTTPRequestHandler):
        server_version = "CorvanDemo/1"
        protocol_version = "HTTP/1.1"

        def do_GET(self) -> None:
            self._respond(send_body=True)

        def do_HEAD(self) -> None:
            self._respond(send_body=False)

        def _respond(self, send_body: bool) -> None:
            path = urlsplit(self.path).path
            if path == "/version.json":
                self._send(200, "application/json", version_body, send_body)
                return
            route = ROUTES.get(path)
            if route is None:
                self._send(404, "text/html; charset=utf-8", NOT_FOUND_PAGE, send_body)
                return
            name, content_type = route
            try:
                body = (WEB_DIR / name).read_bytes()
            except OSError:
                self._send(500, "text/plain; charset=utf-8", b"cannot read page\n", send_body)
                return
            self._send(200, content_type, body, send_body)

        def _send(self, status: int, content_type: str, body: bytes, send_body: bool) -> None:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            # The demo is edited while the shell runs; always serve the current files.
            self.send_header("Cache-Control", "no-store")
            self.send_header("X-Content-Type-Options", "nosniff")
            self.end_headers()
            if send_body:
                self.wfile.write(body)

        def log_message(self, format: str, *args: object) -> None:  # noqa: A002 (base class name)
            if not quiet:
                sys.stderr.write("demo: %s %s\n" % (self.address_string(), format % args))

    return DemoHandler


class DemoServer6(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6


def url_host(host: str) -> str:
    return f"[{host}]" if ":" in host else host


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Corvan demo web application")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=8080, help="port to listen on; 0 lets the system choose")
    parser.add_argument("--app-version", default="1.0.0", help='value of "version" in /version.json')
    parser.add_argument("--quiet", action="store_true", help="do not log requests to standard error")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("--port must be between 0 and 65535")

    server_class = DemoServer6 if ":" in args.host else http.server.ThreadingHTTPServer
    try:
        server = server_class((args.host, args.port), make_handler(args.app_version, args.quiet))
    except OSError as error:
        print(f"demo: cannot listen on {args.host}:{args.port}: {error.strerror or error}", file=sys.stderr)
        return 1
    server.daemon_threads = True

    # shutdown() waits for serve_forever() to return, so it must run on another thread than the loop.
    def stop(_signum: int, _frame: object) -> None:
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    port = server.server_address[1]
    print(f"listening http://{url_host(args.host)}:{port}", flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
