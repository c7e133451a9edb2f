"""A local update server for end-to-end tests: publishes a release the way the real server does (a
static release manifest and the package it names, signed with corvan-sign) over HTTPS with the test
authority's certificate, and lets the test choose what it answers.

Modes:
  "none"      the manifest request is answered 204 No Content (no update)
  "offer"     the manifest offers the published release
  "tampered"  the manifest offers it, but the package served differs from the signed one

The package is sent in chunks with a pause between them, so the shell reports its progress more than
once; with `stall` set the package stops half-way until the test releases it.
"""

from __future__ import annotations

import http.server
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "shell"))

from corvan_e2e.waiting import Signal  # noqa: E402

MANIFEST_PATH = "/downloads/windows/latest.json"
CHUNKS = 8


def package_bytes(version: str, size: int = 96 * 1024) -> bytes:
    """A stand-in Windows installer: "MZ" first, like one; not a program."""
    head = f"MZ Corvan {version} end-to-end test package\n".encode()
    return (head + bytes(range(256)) * (size // 256 + 1))[:size]


def make_test_authority(folder: Path) -> None:
    """Makes, with openssl, a new certificate authority (ca.pem, which the shell variant trusts) and a
    certificate for 127.0.0.1 issued by it (server.pem, server.key) in the credentials folder. Each file
    is written beside its place and renamed into it; the authority's own key is dropped afterwards."""
    openssl = shutil.which("openssl")
    if openssl is None:
        raise AssertionError("openssl is needed to make the test certificate authority")
    with tempfile.TemporaryDirectory(prefix="authority-", dir=folder) as scratch_name:
        scratch = Path(scratch_name)
        (scratch / "server.ext").write_text(
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        steps = [
            ["req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Corvan e2e update CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
            ["req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"],
            ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
             "-out", "server.pem", "-days", "2", "-extfile", "server.ext"],
        ]
        for step in steps:
            result = subprocess.run([openssl, *step], cwd=scratch, capture_output=True, text=True,
                                    stdin=subprocess.DEVNULL, check=False)
            if result.returncode != 0:
                raise AssertionError(f"openssl {step[0]} failed: {result.stderr}")
        for name in ("server.key", "server.pem", "ca.pem"):
            os.replace(scratch / name, folder / name)


class ReleaseServer:
    def __init__(self, port: int, credentials: Path, sign_tool: Path, work: Path) -> None:
        self.port = port
        self.credentials = credentials
        self.sign_tool = sign_tool
        self.work = work
        self.requests = Signal()
        self.mode = "none"
        self.chunk_delay = 0.2
        self.stall = threading.Event()
        self.stalled = threading.Event()
        self.manifest = b""
        self.package_path = ""
        self.package = b""
        self._server: http.server.ThreadingHTTPServer | None = None

    @property
    def origin(self) -> str:
        return f"https://127.0.0.1:{self.port}"

    def publish(self, version: str, notes: str | None) -> bytes:
        """Signs a package for the version (the signature names the version) and writes the manifest."""
        name = f"Corvan_{version}_x64-setup.exe"
        package = self.work / name
        package.write_bytes(package_bytes(version))
        signature = self.work / f"{name}.minisig"
        self._run([str(self.sign_tool), "sign", "-s", str(self.credentials / "update.key"), "-m", str(package),
                   "-v", version, "-x", str(signature)])
        manifest = self.work / "latest.json"
        command = [str(self.sign_tool), "manifest", "--version", version, "--url",
                   f"{self.origin}/downloads/windows/{name}", "--sig", str(signature), "-o", str(manifest)]
        if notes is not None:
            command += ["--notes", notes]
        self._run(command)
        self.manifest = manifest.read_bytes()
        self.package_path = f"/downloads/windows/{name}"
        self.package = package.read_bytes()
        return self.package

    def start(self) -> "ReleaseServer":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.credentials / "server.pem", self.credentials / "server.key")

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def get_request(self):
                connection, address = self.socket.accept()
                # The handshake runs on the request's own thread, not on the accepting one.
                return context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

        self._server = Server(("127.0.0.1", self.port), _make_handler(self))
        threading.Thread(target=self._server.serve_forever, name="release-server", daemon=True).start()
        return self

    def stop(self) -> None:
        self.stall.clear()
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def paths(self) -> list[str]:
        return [request[0] for request in self.requests.records()]

    @staticmethod
    def _run(command: list[str]) -> None:
        result = subprocess.run(command, capture_output=True, text=True, check=False)
        if result.returncode != 0:
            raise AssertionError(f"{command[0]} {command[1]} failed: {result.stderr or result.stdout}")


def _make_handler(server: ReleaseServer):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format: str, *args) -> None:  # noqa: A002 (base class name)
            pass

        def setup(self) -> None:
            super().setup()
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError):
                self.close_connection = True

        def do_GET(self) -> None:  # noqa: N802 (base class name)
            path = urlsplit(self.path).path
            server.requests.append((path, {k.lower(): v for k, v in self.headers.items()}, time.monotonic()))
            try:
                if path == MANIFEST_PATH:
                    if server.mode == "none":
                        self._head(204, "application/json", None)
                    else:
                        self._head(200, "application/json", len(server.manifest))
                        self.wfile.write(server.manifest)
                elif path == server.package_path:
                    self._send_package()
                else:
                    self._head(404, "text/plain", 0)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
                self.close_connection = True

        def _head(self, status: int, content_type: str, length: int | None) -> None:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            if length is not None:
                self.send_header("Content-Length", str(length))
            self.end_headers()

        def _send_package(self) -> None:
            body = server.package
            if server.mode == "tampered":
                body = body[:-1] + bytes([body[-1] ^ 0x01])
            self._head(200, "application/octet-stream", len(body))
            step = max(1, len(body) // CHUNKS)
            for start in range(0, len(body), step):
                if server.stall.is_set() and start >= len(body) // 2:
                    server.stalled.set()
                    while server.stall.is_set():
                        time.sleep(0.05)
                self.wfile.write(body[start : start + step])
                self.wfile.flush()
                if start + step < len(body):
                    time.sleep(server.chunk_delay)

    return Handler
