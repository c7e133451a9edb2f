"""Tests of the demo web application server, run as a separate process on a system-chosen port."""

from __future__ import annotations

import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import unittest
from pathlib import Path

SERVER = Path(__file__).resolve().parent / "server.py"
START_LIMIT_SECONDS = 30
STOP_LIMIT_SECONDS = 30


class RunningServer:
    """The server started with the given arguments; stopped by its process id."""

    def __init__(self, *args: str) -> None:
        self.process = subprocess.Popen(
            [sys.executable, str(SERVER), "--port", "0", "--quiet", *args],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        self.first_line = self.process.stdout.readline().strip()
        prefix = "listening http://127.0.0.1:"
        if not self.first_line.startswith(prefix):
            self.stop()
            raise AssertionError(f"unexpected first line {self.first_line!r}")
        self.port = int(self.first_line[len(prefix) :])

    def request(self, method: str, path: str) -> tuple[int, dict[str, str], bytes]:
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=START_LIMIT_SECONDS)
        try:
            connection.request(method, path)
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def stop(self) -> int:
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
        code = self.process.wait(timeout=STOP_LIMIT_SECONDS)
        self.process.stdout.close()
        self.process.stderr.close()
        return code


class DemoServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.server = RunningServer("--app-version", "2.3.4")

    @classmethod
    def tearDownClass(cls) -> None:
        cls.server.stop()

    def test_pages_are_served_with_their_types(self) -> None:
        cases = [
            ("/", "text/html", b"<title>Corvan demo</title>"),
            ("/index.html", "text/html", b"<title>Corvan demo</title>"),
            ("/home", "text/html", b'<script src="/demo.js" defer></script>'),
            ("/home?from=launcher", "text/html", b'<meta name="theme-color" content="#0b0c18">'),
            ("/terms", "text/html", b"<h1>Terms</h1>"),
            ("/privacy", "text/html", b"<h1>Privacy</h1>"),
            ("/demo.js", "text/javascript", b"window.CorvanHost"),
            ("/demo.css", "text/css", b'html[data-skin="light"]'),
            ("/site.css", "text/css", b"#0b0c18"),
        ]
        for path, content_type, marker in cases:
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"].split(";")[0], content_type)
                self.assertEqual(int(headers["content-length"]), len(body))
                self.assertEqual(headers["cache-control"], "no-store")
                self.assertIn(marker, body)

    def test_version_json_carries_the_configured_version(self) -> None:
        for path in ["/version.json", "/version.json?ts=1893484800000"]:
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], "application/json")
                self.assertEqual(json.loads(body), {"version": "2.3.4"})

    def test_head_answers_headers_without_body(self) -> None:
        _, get_headers, get_body = self.server.request("GET", "/home")
        status, headers, body = self.server.request("HEAD", "/home")
        self.assertEqual(status, 200)
        self.assertEqual(body, b"")
        self.assertEqual(int(headers["content-length"]), len(get_body))
        self.assertEqual(headers["content-type"], get_headers["content-type"])

    def test_only_listed_paths_are_reachable(self) -> None:
        for path in [
            "/missing",
            "/home.html",
            "/server.py",
            "/web/home.html",
            "/../server.py",
            "/%2e%2e/server.py",
            "/demo.js/",
            "/HOME",
        ]:
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual(status, 404)
                self.assertEqual(headers["content-type"].split(";")[0], "text/html")
                self.assertIn(b"Not found", body)

    def test_other_methods_are_not_served(self) -> None:
        status, _, _ = self.server.request("POST", "/home")
        self.assertEqual(status, 501)


class DemoServerLifecycleTest(unittest.TestCase):
    def test_sigterm_ends_the_server_with_status_zero(self) -> None:
        server = RunningServer()
        self.assertEqual(server.request("GET", "/version.json")[0], 200)
        self.assertEqual(server.stop(), 0)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", server.port), timeout=5).close()

    def test_default_version_is_one_zero_zero(self) -> None:
        server = RunningServer()
        try:
            self.assertEqual(json.loads(server.request("GET", "/version.json")[2]), {"version": "1.0.0"})
        finally:
            self.assertEqual(server.stop(), 0)

    def test_a_busy_port_is_reported_and_ends_with_status_one(self) -> None:
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            result = subprocess.run(
                [sys.executable, str(SERVER), "--port", str(port)],
                capture_output=True,
                text=True,
                timeout=START_LIMIT_SECONDS,
            )
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertIn(f"cannot listen on 127.0.0.1:{port}", result.stderr)


if __name__ == "__main__":
    unittest.main()
