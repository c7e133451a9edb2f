#!/usr/bin/env python3
"""A local HTTPS update server for the update client's tests (standard library only).

Listens on 127.0.0.1 at a free port, prints "PORT <n>" once it accepts connections, and answers GET
requests from <root>/routes.json, read again for every request:

    {"/latest.json": {"status": 200, "body": "text" | "body_file": "name", "headers": {"X": "y"},
                      "mode": "normal" | "no_length" | "stall_head" | "stall_body" | "endless" | "drip"}}

mode "no_length" sends no Content-Length and ends the body by closing the connection; "stall_head"
answers nothing; "stall_body" sends the head and half the body, then nothing more; "endless" sends
blocks of body without end and "drip" one byte every tenth of a second without end, both without a
Content-Length, until the client hangs up. Every request is
appended to <root>/requests.log as one JSON line with its path and headers.
"""

import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time

STALL_SECONDS = 3600
BLOCK_BYTES = 1024 * 1024


def make_handler(root):
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"  # one request per connection; a body may end with the connection

        def log_message(self, format, *args):  # keep the test output quiet
            pass

        def do_GET(self):
            with log_lock, open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
            with open(os.path.join(root, "routes.json"), encoding="utf-8") as routes_file:
                route = json.load(routes_file).get(self.path)
            if route is None:
                route = {"status": 404, "body": "not found"}
            mode = route.get("mode", "normal")
            if mode == "stall_head":
                time.sleep(STALL_SECONDS)
                return
            status = route.get("status", 200)
            self.send_response(status)
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if mode in ("endless", "drip"):
                self.send_without_end(mode)
            elif "body_file" in route:
                self.send_file(os.path.join(root, route["body_file"]), mode, status)
            else:
                self.send_body(route.get("body", "").encode("utf-8"), mode, status)

        def send_without_end(self, mode):
            self.end_headers()
            block, pause = (b"\0" * BLOCK_BYTES, 0) if mode == "endless" else (b"x", 0.1)
            # Ends when the client hangs up: the write then fails and the handler's thread ends.
            while True:
                self.wfile.write(block)
                self.wfile.flush()
                time.sleep(pause)

        def send_body(self, body, mode, status):
            if mode != "no_length" and status != 204:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if status == 204:
                return
            if mode == "stall_body":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                time.sleep(STALL_SECONDS)
                return
            self.wfile.write(body)

        def send_file(self, path, mode, status):
            # Streamed in blocks, so large packages (the benchmark's) never sit in the server's memory.
            size = os.path.getsize(path)
            if mode != "no_length" and status != 204:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            if status == 204:
                return
            to_send = size // 2 if mode == "stall_body" else size
            with open(path, "rb") as body_file:
                while to_send > 0:
                    block = body_file.read(min(BLOCK_BYTES, to_send))
                    if not block:
                        break
                    self.wfile.write(block)
                    to_send -= len(block)
            if mode == "stall_body":
                self.wfile.flush()
                time.sleep(STALL_SECONDS)

    return Handler


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that refuse the certificate or give up mid-body are part of the tests; nothing is
        # written, so output nobody reads can never fill the pipe and block the server.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    server = QuietServer(("127.0.0.1", 0), make_handler(args.root))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    # The handshake runs in each request's thread, so a client that gives up on the certificate never
    # holds up the others.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
