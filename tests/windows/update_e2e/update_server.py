"""The local HTTPS update server of the self-update run under Wine: serves one release folder (latest.json,
the installer it names) under /downloads/windows/, records every request with its query and headers,
and can answer that no update exists or serve a package that differs from the signed one."""

import http.server
import os
import ssl
import threading
from urllib.parse import parse_qs, urlsplit

PREFIX = "/downloads/windows/"
MANIFEST = PREFIX + "latest.json"


class UpdateServer:
    def __init__(self, certificate, key):
        self.condition = threading.Condition()
        self.requests = []  # (path, query as {name: value}, headers with lower-case names)
        self.release = None  # the folder published, or None: the manifest is answered 204 No Content
        self.tampered = False
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _handler(self))
        self.server.daemon_threads = True
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def publish(self, folder, tampered=False):
        with self.condition:
            self.release = folder
            self.tampered = tampered

    def withdraw(self):
        with self.condition:
            self.release = None

    def wait_for(self, matches, what, limit, start=0):
        """The first request from index `start` on for which matches(request) holds."""
        with self.condition:
            if not self.condition.wait_for(lambda: any(matches(r) for r in self.requests[start:]), timeout=limit):
                raise TimeoutError("waited %d s for %s" % (limit, what))
            return next(r for r in self.requests[start:] if matches(r))

    def mark(self):
        with self.condition:
            return len(self.requests)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def _handler(server):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):  # noqa: A002 (base class name)
            pass

        def do_GET(self):  # noqa: N802 (base class name)
            address = urlsplit(self.path)
            query = {name: values[-1] for name, values in parse_qs(address.query).items()}
            with server.condition:
                server.requests.append((address.path, query, {k.lower(): v for k, v in self.headers.items()}))
                server.condition.notify_all()
                release, tampered = server.release, server.tampered
            body = None
            if release is not None and address.path.startswith(PREFIX):
                path = os.path.join(release, os.path.basename(address.path))
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        body = f.read()
                    if tampered and address.path != MANIFEST:
                        body = body[:-1] + bytes([body[-1] ^ 0x01])
            if body is None:
                status = 204 if address.path == MANIFEST else 404
                self.send_response(status)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/json" if address.path == MANIFEST else "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

    return Handler
