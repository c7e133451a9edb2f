#!/usr/bin/env python3
"""Two releases of the same version from the same sources, in different build folders, one after the
other and in another time zone, give the same bytes: the shipped corvan.exe of each
installer, its symbols, the NSIS installer and the MSI package (without Authenticode, whose signature
carries its own time).

    check_reproducible.py --release tools/release.sh --native-build <main build> --version <v>
        --sign corvan-sign --builds <folder for the release builds> [--cmake-arg -D<s>=<v>]...

The release builds sit beside the win32 build (at the same depth below the checkout, with its batching
of sources, so the compiler cache serves them). Where bytes differ, the files and the first differing
offset are named.
"""

import argparse
import base64
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import Failure, expect  # noqa: E402


def release(options, folder, key, pub, name, environment):
    with open(pub, "rb") as f:
        pubkey_b64 = base64.b64encode(f.read()).decode()
    out = os.path.join(folder, name)
    build = os.path.join(options.builds, "reproducible-" + name)
    started = time.monotonic()
    made = subprocess.run(
        [options.release, "--version", options.version, "--key", key, "--pubkey", pub, "--out", out,
         "--base-url", "https://updates.test/windows/", "--native-build", options.native_build,
         "--release-build", build, "--cmake-arg", "-DCORVAN_UPDATE_PUBKEY=" + pubkey_b64,
         *[a for argument in options.cmake_arg for a in ("--cmake-arg", argument)]],
        capture_output=True, text=True, env=environment, stdin=subprocess.DEVNULL)
    expect(made.returncode == 0, "release %s is made (%s)" % (name, made.stderr.strip()[-3000:]))
    print("release %s built in %.1f s" % (name, time.monotonic() - started))
    installer = "Corvan_%s_x64-setup.exe" % options.version
    msi = "Corvan_%s_x64_en-US.msi" % options.version
    packaged = os.path.join(build, "installer", "windows")
    return {
        "the NSIS installer": os.path.join(out, installer),
        "the MSI package": os.path.join(out, msi),
        "the NSIS installer's corvan.exe": os.path.join(packaged, "nsis", "corvan.exe"),
        "the MSI package's corvan.exe": os.path.join(packaged, "msi", "corvan.exe"),
        "the symbols of the NSIS installer's corvan.exe": os.path.join(out, "debug", "nsis", "corvan.exe.debug"),
        "the symbols of the MSI package's corvan.exe": os.path.join(out, "debug", "msi", "corvan.exe.debug"),
    }


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def first_difference(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        left, right = f.read(), g.read()
    for offset, (x, y) in enumerate(zip(left, right)):
        if x != y:
            return offset
    return min(len(left), len(right))


def main():
    parser = argparse.ArgumentParser()
    for name in ("release", "native-build", "version", "sign", "builds"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--cmake-arg", action="append", default=[])
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="corvan-reproducible-")
    try:
        key, pub = os.path.join(folder, "update.key"), os.path.join(folder, "update.pub")
        made = subprocess.run([options.sign, "keygen", "-p", pub, "-s", key], capture_output=True, text=True)
        expect(made.returncode == 0, "a throw-away key pair is made (%s)" % made.stderr.strip())
        # The locale stays as it is: the compiler cache keys its entries on it.
        first = release(options, folder, key, pub, "a", dict(os.environ, TZ="UTC"))
        second = release(options, folder, key, pub, "b", dict(os.environ, TZ="Asia/Shanghai"))
        differing = []
        for what, path in first.items():
            if digest(path) != digest(second[what]):
                differing.append("%s (%s and %s, first at byte %d)"
                                 % (what, path, second[what], first_difference(path, second[what])))
            else:
                print("ok: %s: the same %d bytes from both builds" % (what, os.path.getsize(path)))
        expect(not differing, "both builds give the same bytes" + ("; these differ: " + "; ".join(differing)
                                                                     if differing else ""))
        print("reproducible release checks passed")
        return 0
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
