#!/usr/bin/env python3
"""Runs a Windows test program under Wine against the local HTTPS update server of the update client's
tests: makes a test CA, a second CA and a server certificate for "localhost" with openssl, starts
update_test_server.py on 127.0.0.1, runs the program through wine-run.sh with the server's port and
folder in its environment, and stops the server by its process id.

    run_under_wine.py <wine-run.sh> <update_test_server.py> <program.exe> [arguments...]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import windows_path  # noqa: E402


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(folder):
    for ca in ("ca", "other-ca"):
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", os.path.join(folder, ca + ".key"), "-out", os.path.join(folder, ca + ".pem"),
                "-days", "30", "-subj", "/CN=Corvan test " + ca,
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w", encoding="ascii") as ext:
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=DNS:localhost\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", os.path.join(folder, "server.key"), "-out", os.path.join(folder, "server.csr"),
            "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", os.path.join(folder, "server.csr"), "-CA", os.path.join(folder, "ca.pem"),
            "-CAkey", os.path.join(folder, "ca.key"), "-CAcreateserial", "-out", os.path.join(folder, "server.pem"),
            "-days", "30", "-extfile", extensions)


def main():
    wine_run, server_script, program, *arguments = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="corvan-winhttp-")
    server = None
    try:
        make_certificates(folder)
        with open(os.path.join(folder, "routes.json"), "w", encoding="ascii") as routes:
            routes.write("{}")
        server = subprocess.Popen([sys.executable, server_script, "--root", folder,
                                   "--cert", os.path.join(folder, "server.pem"),
                                   "--key", os.path.join(folder, "server.key")],
                                  stdout=subprocess.PIPE, text=True)
        line = server.stdout.readline()
        if not line.startswith("PORT "):
            print("the test server did not start:", line or "(no output)", file=sys.stderr)
            return 1
        environment = dict(os.environ, CORVAN_TEST_SERVER_PORT=line.split()[1],
                           CORVAN_TEST_SERVER_ROOT=windows_path(folder))
        return subprocess.run([wine_run, program, *arguments], env=environment, check=False).returncode
    finally:
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
