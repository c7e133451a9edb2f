#!/usr/bin/env python3
"""Signed update server for the Corvan demo.

Publishes a newer Corvan release the way the real update server does: a static release manifest at
/downloads/windows/latest.json and the package it names, over HTTPS on a local address. The package is
signed with a demo update key made by corvan-sign, and the server's certificate is issued by a demo
certificate authority made with openssl. A demo build of Corvan compiles in that key's public half and
trusts that authority (CORVAN_UPDATE_PUBKEY, CORVAN_UPDATE_EXTRA_CA_FILE); certificate checking stays on.

    tools/demo/update_server.py prepare --state-dir DIR --sign-tool PATH/corvan-sign
        Makes the key pair and the certificates in DIR (mode 0700) unless they exist. Prints
        "pubkey <Base64 of the public-key file>" and "ca <CA file>".

    tools/demo/update_server.py serve --state-dir DIR --sign-tool PATH/corvan-sign [--port 8766]
        [--version 1.2.0] [--notes TEXT] [--chunk-delay 0.15] [--quiet]
        Builds and signs the release, then serves it. The first line on standard output is
        "listening https://127.0.0.1:PORT". Runs until SIGTERM or SIGINT, then exits with status 0.

The package is a stand-in for the Windows installer: it starts with "MZ" like one, but it is not a
program, so installing it fails on purpose. It is sent in chunks with a pause between them, so that the
page sees the download's progress.
"""

from __future__ import annotations

import argparse
import base64
import http.server
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path
from urllib.parse import urlsplit

MANIFEST_PATH = "/downloads/windows/latest.json"
PACKAGE_NAME = "Corvan_{version}_x64-setup.exe"
PACKAGE_SIZE = 256 * 1024
CHUNKS = 16
DEFAULT_NOTES = "- 更快的启动\n- 修复了登录后偶尔空白的问题\n* Demo release served by tools/demo/update_server.py"
CERT_DAYS = 30


class StateFiles:
    """The files of one demo update setup, all inside its state folder."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.public_key = folder / "update.pub"
        self.secret_key = folder / "update.key"
        self.ca_key = folder / "ca.key"
        self.ca_cert = folder / "ca.pem"
        self.server_key = folder / "server.key"
        self.server_cert = folder / "server.pem"
        self.release = folder / "release"

    def pubkey_setting(self) -> str:
        """The public-key file as the CORVAN_UPDATE_PUBKEY build setting takes it: Base64 of the file."""
        return base64.b64encode(self.public_key.read_bytes()).decode("ascii")


def run(command: list[str], cwd: Path | None = None) -> None:
    """Runs a tool with an argument list (never through a shell); its output only on failure."""
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {result.stderr.strip() or result.stdout.strip()}")


def make_private_folder(folder: Path) -> None:
    folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    os.chmod(folder, 0o700)


def make_update_keys(files: StateFiles, sign_tool: Path) -> None:
    if files.public_key.is_file() and files.secret_key.is_file():
        return
    run([str(sign_tool), "keygen", "-p", str(files.public_key), "-s", str(files.secret_key), "-f"])


def make_certificates(files: StateFiles) -> None:
    """A certificate authority and a certificate for 127.0.0.1 issued by it (P-256 keys)."""
    if files.ca_cert.is_file() and files.server_cert.is_file() and files.server_key.is_file():
        return
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    run(["openssl", "req", "-x509", *ec, "-keyout", str(files.ca_key), "-out", str(files.ca_cert),
         "-days", str(CERT_DAYS), "-subj", "/CN=Corvan demo update CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    request = files.folder / "server.csr"
    extensions = files.folder / "server.ext"
    run(["openssl", "req", *ec, "-keyout", str(files.server_key), "-out", str(request), "-subj", "/CN=127.0.0.1"])
    extensions.write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                          "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n")
    run(["openssl", "x509", "-req", "-in", str(request), "-CA", str(files.ca_cert), "-CAkey", str(files.ca_key),
         "-CAcreateserial", "-out", str(files.server_cert), "-days", str(CERT_DAYS), "-extfile", str(extensions)])
    for path in (files.ca_key, files.server_key):
        os.chmod(path, 0o600)
    request.unlink()
    extensions.unlink()


def prepare(files: StateFiles, sign_tool: Path) -> None:
    make_private_folder(files.folder)
    make_update_keys(files, sign_tool)
    make_certificates(files)


def package_bytes(version: str) -> bytes:
    """A stand-in installer: "MZ", a readable note, then filler up to PACKAGE_SIZE."""
    head = f"MZ Corvan {version} demo package: not a real installer.\n".encode()
    filler = bytes(range(256)) * (PACKAGE_SIZE // 256 + 1)
    return (head + filler)[:PACKAGE_SIZE]


def build_release(files: StateFiles, sign_tool: Path, version: str, notes: str, origin: str) -> tuple[bytes, bytes]:
    """Writes, signs and describes the package; returns the manifest and the package bytes."""
    make_private_folder(files.release)
    name = PACKAGE_NAME.format(version=version)
    package = files.release / name
    package.write_bytes(package_bytes(version))
    signature = files.release / (name + ".minisig")
    run([str(sign_tool), "sign", "-s", str(files.secret_key), "-m", str(package), "-v", version, "-x", str(signature)])
    manifest = files.release / "latest.json"
    run([str(sign_tool), "manifest", "--version", version, "--url", f"{origin}/downloads/windows/{name}",
         "--sig", str(signature), "--notes", notes, "-o", str(manifest)])
    return manifest.read_bytes(), package.read_bytes()


def make_handler(routes: dict[str, tuple[str, bytes]], chunk_delay: float, quiet: bool):
    class UpdateHandler(http.server.BaseHTTPRequestHandler):
        server_version = "CorvanDemoUpdates/1"
        protocol_version = "HTTP/1.1"

        def do_GET(self) -> None:  # noqa: N802 (base class name)
            route = routes.get(urlsplit(self.path).path)
            if route is None:
                self._send_whole(404, "text/plain; charset=utf-8", b"not found\n")
                return
            content_type, body = route
            if content_type == "application/octet-stream":
                self._send_in_chunks(body)
            else:
                self._send_whole(200, content_type, body)

        def _send_whole(self, status: int, content_type: str, body: bytes) -> None:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def _send_in_chunks(self, body: bytes) -> None:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            step = max(1, len(body) // CHUNKS)
            for start in range(0, len(body), step):
                self.wfile.write(body[start : start + step])
                self.wfile.flush()
                if chunk_delay > 0 and start + step < len(body):
                    time.sleep(chunk_delay)

        def log_message(self, format: str, *args: object) -> None:  # noqa: A002 (base class name)
            if not quiet:
                sys.stderr.write("updates: %s %s\n" % (self.address_string(), format % args))

    return UpdateHandler


def serve(files: StateFiles, sign_tool: Path, port: int, version: str, notes: str, chunk_delay: float,
          quiet: bool) -> int:
    prepare(files, sign_tool)
    # Bind first: the manifest names the port, which may be chosen by the system.
    listener = socket.create_server(("127.0.0.1", port))
    bound_port = listener.getsockname()[1]
    origin = f"https://127.0.0.1:{bound_port}"
    manifest, package = build_release(files, sign_tool, version, notes, origin)
    routes = {
        MANIFEST_PATH: ("application/json", manifest),
        f"/downloads/windows/{PACKAGE_NAME.format(version=version)}": ("application/octet-stream", package),
    }

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(files.server_cert, files.server_key)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", bound_port), make_handler(routes, chunk_delay, quiet),
                                             bind_and_activate=False)
    server.socket.close()
    server.socket = context.wrap_socket(listener, server_side=True)
    server.daemon_threads = True

    def stop(_signum: int, _frame: object) -> None:
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"listening {origin}", flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Corvan demo update server")
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("prepare", "serve"):
        command = commands.add_parser(name)
        command.add_argument("--state-dir", type=Path, required=True, help="folder for keys and certificates")
        command.add_argument("--sign-tool", type=Path, required=True, help="the corvan-sign program")
    serve_command = commands.choices["serve"]
    serve_command.add_argument("--port", type=int, default=8766, help="0 lets the system choose")
    serve_command.add_argument("--version", default="1.2.0", help="the version the release offers")
    serve_command.add_argument("--notes", default=DEFAULT_NOTES, help="release notes")
    serve_command.add_argument("--chunk-delay", type=float, default=0.15, help="seconds between package chunks")
    serve_command.add_argument("--quiet", action="store_true", help="do not log requests")
    args = parser.parse_args(argv)

    files = StateFiles(args.state_dir.resolve())
    try:
        if args.command == "prepare":
            prepare(files, args.sign_tool)
            print(f"pubkey {files.pubkey_setting()}")
            print(f"ca {files.ca_cert}")
            return 0
        if not 0 <= args.port <= 65535:
            parser.error("--port must be between 0 and 65535")
        return serve(files, args.sign_tool, args.port, args.version, args.notes, args.chunk_delay, args.quiet)
    except (OSError, RuntimeError) as error:
        print(f"updates: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
