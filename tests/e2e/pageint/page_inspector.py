"""Running a script in whatever document the shell's webview shows, through WebKit's remote inspector.

The shell has no test hook; WebKitGTK starts its inspector server when the process environment names
an address in WEBKIT_INSPECTOR_HTTP_SERVER. The server lists the inspectable pages at "/" and speaks
the inspector protocol over a WebSocket per page; a page's commands travel wrapped in
Target.sendMessageToTarget, and its answers come back in Target.dispatchMessageFromTarget.
"""

from __future__ import annotations

import base64
import json
import os
import re
import socket
import struct
import time
import urllib.request

from corvan_e2e.waiting import wait_until


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class _WebSocket:
    """A minimal WebSocket client (text frames only), enough for the inspector's JSON messages."""

    def __init__(self, host: str, port: int, path: str, timeout: float) -> None:
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("the inspector closed the connection during the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(f"the inspector refused the WebSocket: {head!r}")

    def _read(self, count: int) -> bytes:
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            data += chunk
        return data

    def send(self, text: str) -> None:
        payload = text.encode()
        header = bytearray([0x81])
        if len(payload) < 126:
            header.append(0x80 | len(payload))
        elif len(payload) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        self.sock.sendall(bytes(header) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self) -> str:
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            mask = self._read(4) if second & 0x80 else b""
            payload = self._read(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("the inspector closed the WebSocket")
            if opcode in (0x0, 0x1, 0x2):
                message += payload
                if first & 0x80:
                    return message.decode()

    def close(self) -> None:
        self.sock.close()


class PageInspector:
    """Evaluates scripts in the document that the inspector server's one page shows now."""

    def __init__(self, port: int, timeout: float) -> None:
        self.port = port
        self.timeout = timeout
        self._ids = 0

    def _socket_path(self) -> str | None:
        try:
            listing = urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=5).read().decode()
        except OSError:
            return None
        found = re.search(r"(/socket/\d+/\d+/WebPage)", listing)
        return found.group(1) if found else None

    def evaluate(self, expression: str) -> object:
        """The value of the expression in the page, as JSON data.

        The inspector drops its connections when the view changes documents or web processes (the
        launcher starting up, a page being replaced); the expression is then sent again over a new
        connection, until the time limit."""
        deadline = time.monotonic() + self.timeout
        while True:
            try:
                return self._evaluate_once(expression)
            except ConnectionError:
                if time.monotonic() >= deadline:
                    raise
                time.sleep(0.1)

    def _evaluate_once(self, expression: str) -> object:
        path = wait_until(self._socket_path, self.timeout, "the inspector's page")
        connection = _WebSocket("127.0.0.1", self.port, path, self.timeout)
        deadline = time.monotonic() + self.timeout
        try:
            target = None
            while target is None:
                message = json.loads(connection.receive())
                if message.get("method") == "Target.targetCreated":
                    info = message["params"]["targetInfo"]
                    if info.get("type") == "page" and not info.get("isProvisional"):
                        target = info["targetId"]
                if time.monotonic() > deadline:
                    raise TimeoutError("the inspector announced no page")
            self._ids += 1
            inner = {"id": self._ids, "method": "Runtime.evaluate",
                     "params": {"expression": expression, "returnByValue": True}}
            connection.send(json.dumps({"id": self._ids, "method": "Target.sendMessageToTarget",
                                        "params": {"targetId": target, "message": json.dumps(inner)}}))
            while True:
                message = json.loads(connection.receive())
                if message.get("method") != "Target.dispatchMessageFromTarget":
                    continue
                answer = json.loads(message["params"]["message"])
                if answer.get("id") != self._ids:
                    continue
                if "error" in answer:
                    raise RuntimeError(f"the inspector could not evaluate: {answer['error']}")
                result = answer["result"]
                if result.get("wasThrown"):
                    raise RuntimeError(f"the script threw: {result['result']}")
                return result["result"].get("value")
        finally:
            connection.close()

    def run(self, script: str) -> object:
        """Runs an async function body in the page and returns what it returns, once it has settled."""
        self.evaluate("window.__pageintDone = undefined; (async function () {" + script + "})().then("
                      "function (value) { window.__pageintDone = JSON.stringify({ value: value }); },"
                      "function (error) { window.__pageintDone = JSON.stringify({ error: String(error) }); }); true")
        done = wait_until(lambda: self.evaluate("window.__pageintDone"), self.timeout, "the script in the page")
        outcome = json.loads(done)
        if "error" in outcome:
            raise RuntimeError(f"the script failed: {outcome['error']}")
        return outcome.get("value")
