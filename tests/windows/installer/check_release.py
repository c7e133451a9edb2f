#!/usr/bin/env python3
"""Runs the release pipeline on this build and checks what it made.

    check_release.py --release tools/release.sh --build-dir <win32 build> --native-build <main build>
        --version <v> --sign corvan-sign

With a throw-away key pair: tools/release.sh packages this build's installer (no compiling: the build
has made it already), signs it and writes latest.json. Debian's minisign must accept the signature and
its trusted comment must name the version; latest.json must be the static form with both Windows keys,
the notes and the publication time, and corvan-sign's check (the update client's manifest reader and
package verification) must accept it. A changed package byte, a manifest naming another version and a
key pair other than the signer's must each be refused.
"""

import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import Failure, expect  # noqa: E402

NOTES = "- Faster start\n- Fewer crashes"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def main():
    parser = argparse.ArgumentParser()
    for name in ("release", "build-dir", "native-build", "version", "sign"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="corvan-release-")
    try:
        key, pub = os.path.join(folder, "update.key"), os.path.join(folder, "update.pub")
        other_key, other_pub = os.path.join(folder, "other.key"), os.path.join(folder, "other.pub")
        for secret, public in ((key, pub), (other_key, other_pub)):
            made = run(options.sign, "keygen", "-p", public, "-s", secret)
            expect(made.returncode == 0, "a throw-away key pair is made (%s)" % made.stderr.strip())

        out = os.path.join(folder, "out")
        released = run(options.release, "--version", options.version, "--key", key, "--pubkey", pub,
                       "--notes", NOTES, "--base-url", "https://updates.test/windows/", "--out", out,
                       "--build-dir", options.build_dir, "--native-build", options.native_build)
        expect(released.returncode == 0, "the release pipeline succeeds (%s)" % released.stderr.strip())
        name = "Corvan_%s_x64-setup.exe" % options.version
        installer, signature, manifest_path = (os.path.join(out, n) for n in (name, name + ".minisig", "latest.json"))
        expect(sorted(os.listdir(out)) == sorted([name, name + ".minisig", "latest.json"]),
               "the output is the installer, its signature and latest.json, and no key: %s" % os.listdir(out))
        with open(installer, "rb") as f:
            expect(f.read(2) == b"MZ", "the installer is a Windows program")

        verified = run("minisign", "-V", "-p", pub, "-m", installer)
        expect(verified.returncode == 0, "minisign -V accepts the signature (%s)" % verified.stderr.strip())
        comment = re.search(r"Trusted comment: (.*)", verified.stdout)
        expect(comment is not None and "version:" + options.version in comment.group(1).split("\t"),
               "the trusted comment names version:%s (%s)" % (options.version, comment and comment.group(1)))
        expect(run("minisign", "-V", "-p", other_pub, "-m", installer).returncode != 0,
               "minisign -V refuses the signature with another public key")

        with open(manifest_path) as f:
            manifest = json.load(f)
        expect(manifest.get("version") == options.version and manifest.get("notes") == NOTES,
               "latest.json names the version and the notes")
        expect(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", manifest.get("pub_date", "")) is not None,
               "latest.json has an RFC 3339 pub_date: %s" % manifest.get("pub_date"))
        with open(signature, "rb") as f:
            signature_b64 = base64.b64encode(f.read()).decode()
        for platform in ("windows-x86_64-nsis", "windows-x86_64"):
            entry = manifest.get("platforms", {}).get(platform, {})
            expect(entry.get("url") == "https://updates.test/windows/" + name and entry.get("signature") == signature_b64,
                   "latest.json's %s entry names the installer and carries its signature" % platform)

        checked = run(options.sign, "check", "-p", pub, "-m", manifest_path, "--package", installer,
                      "--version", options.version)
        expect(checked.returncode == 0, "the update client's reader and verification accept the release (%s)"
               % checked.stderr.strip())

        # Refusals: a changed byte, a manifest naming another version, another key.
        tampered = os.path.join(folder, name)
        shutil.copyfile(installer, tampered)
        with open(tampered, "r+b") as f:
            f.seek(os.path.getsize(tampered) // 2)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 1]))
        refused = run(options.sign, "check", "-p", pub, "-m", manifest_path, "--package", tampered)
        expect(refused.returncode != 0, "a package with one changed byte is refused (%s)" % refused.stderr.strip())
        other_version = dict(manifest, version="9.9.9")
        other_manifest = os.path.join(folder, "other-version.json")
        with open(other_manifest, "w") as f:
            json.dump(other_version, f)
        refused = run(options.sign, "check", "-p", pub, "-m", other_manifest, "--package", installer)
        expect(refused.returncode != 0 and "signed for version " + options.version in refused.stderr,
               "a manifest announcing another version is refused (%s)" % refused.stderr.strip())
        refused = run(options.sign, "check", "-p", other_pub, "-m", manifest_path, "--package", installer)
        expect(refused.returncode != 0, "another public key is refused (%s)" % refused.stderr.strip())
        print("release checks passed")
        return 0
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
