"""Tests of the demo update server: prepares its key pair and certificates with corvan-sign and openssl,
then fetches the release over HTTPS, trusting only the demo authority, and checks the signature with
Debian's minisign."""

from __future__ import annotations

import base64
import http.client
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SERVER = Path(__file__).resolve().parent / "update_server.py"
SIGN_TOOL = Path(os.environ.get("CORVAN_SIGN", "corvan-sign"))
LIMIT_SECONDS = 60


def run_server(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SERVER), *args], capture_output=True, text=True, timeout=LIMIT_SECONDS,
                          check=False)


@unittest.skipUnless(SIGN_TOOL.is_file(), "corvan-sign is not built (set CORVAN_SIGN)")
class DemoUpdateServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = Path(tempfile.mkdtemp(prefix="corvan-demo-updates-"))
        cls.state = cls.folder / "state"
        prepared = run_server("prepare", "--state-dir", str(cls.state), "--sign-tool", str(SIGN_TOOL))
        if prepared.returncode != 0:
            raise AssertionError(prepared.stderr)
        cls.prepared = dict(line.split(" ", 1) for line in prepared.stdout.splitlines())
        cls.process = subprocess.Popen(
            [sys.executable, str(SERVER), "serve", "--state-dir", str(cls.state), "--sign-tool", str(SIGN_TOOL),
             "--port", "0", "--version", "1.2.0", "--notes", "- one\n- two", "--chunk-delay", "0.01", "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = cls.process.stdout.readline().strip()
        prefix = "listening https://127.0.0.1:"
        if not first.startswith(prefix):
            cls.stop()
            raise AssertionError(f"unexpected first line {first!r}: {cls.process.stderr.read()}")
        cls.port = int(first[len(prefix):])
        cls.context = ssl.create_default_context(cafile=cls.prepared["ca"])

    @classmethod
    def tearDownClass(cls) -> None:
        cls.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def stop(cls) -> int:
        if cls.process.poll() is None:
            os.kill(cls.process.pid, signal.SIGTERM)
        code = cls.process.wait(timeout=LIMIT_SECONDS)
        cls.process.stdout.close()
        cls.process.stderr.close()
        return code

    def get(self, path: str, context: ssl.SSLContext | None = None) -> tuple[int, dict, bytes]:
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=LIMIT_SECONDS,
                                                 context=context or self.context)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def manifest(self) -> dict:
        status, headers, body = self.get("/downloads/windows/latest.json")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/json")
        return json.loads(body)

    def test_prepare_reports_the_key_setting_and_the_authority(self) -> None:
        public_key = (self.state / "update.pub").read_bytes()
        self.assertEqual(base64.b64decode(self.prepared["pubkey"]), public_key)
        self.assertTrue(public_key.startswith(b"untrusted comment: "))
        self.assertEqual(Path(self.prepared["ca"]), self.state / "ca.pem")
        self.assertEqual(self.state.stat().st_mode & 0o777, 0o700)
        self.assertEqual((self.state / "update.key").stat().st_mode & 0o777, 0o600)

    def test_prepare_again_keeps_the_key_pair(self) -> None:
        again = run_server("prepare", "--state-dir", str(self.state), "--sign-tool", str(SIGN_TOOL))
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn(f"pubkey {self.prepared['pubkey']}", again.stdout)

    def test_the_manifest_offers_the_version_for_windows(self) -> None:
        manifest = self.manifest()
        self.assertEqual(manifest["version"], "1.2.0")
        self.assertEqual(manifest["notes"], "- one\n- two")
        entry = manifest["platforms"]["windows-x86_64"]
        self.assertEqual(entry["url"], f"https://127.0.0.1:{self.port}/downloads/windows/Corvan_1.2.0_x64-setup.exe")
        self.assertTrue(base64.b64decode(entry["signature"]).startswith(b"untrusted comment: "))

    def test_the_package_verifies_with_minisign_and_names_its_version(self) -> None:
        entry = self.manifest()["platforms"]["windows-x86_64"]
        status, headers, package = self.get(entry["url"].split(str(self.port), 1)[1])
        self.assertEqual(status, 200)
        self.assertEqual(int(headers["content-length"]), len(package))
        self.assertTrue(package.startswith(b"MZ"))
        work = self.folder / "verify"
        work.mkdir(exist_ok=True)
        (work / "package.exe").write_bytes(package)
        (work / "package.exe.minisig").write_bytes(base64.b64decode(entry["signature"]))
        verified = subprocess.run(["minisign", "-V", "-p", str(self.state / "update.pub"), "-m",
                                   str(work / "package.exe")], capture_output=True, text=True, check=False)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("version:1.2.0", verified.stdout)

    def test_the_certificate_is_refused_without_the_demo_authority(self) -> None:
        with self.assertRaises(ssl.SSLCertVerificationError):
            self.get("/downloads/windows/latest.json", ssl.create_default_context())

    def test_unknown_paths_are_not_found(self) -> None:
        self.assertEqual(self.get("/downloads/windows/../../state/update.key")[0], 404)
        self.assertEqual(self.get("/")[0], 404)


if __name__ == "__main__":
    unittest.main()
