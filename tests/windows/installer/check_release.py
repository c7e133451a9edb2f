#!/usr/bin/env python3
"""Runs the release pipeline and checks what it makes and what it refuses.

    check_release.py --release tools/release.sh --build-dir <win32 build> --native-build <main build>
        --version <v> --sign corvan-sign --builds <folder for the release build> [--cmake-arg -D<s>=<v>]...

Refusals, each before anything is signed (most before anything is built), each with its reason:
a secret key that is a symlink into the repository, a key others can read, a version that is not newer
than the published one, a build that trusts a test certificate authority and a test endpoint, a build
compiling another public key than --pubkey, and a key that is not the one the program carries.

The release itself: a password-protected key made by Debian's minisign -G (typed on a pseudo-terminal),
its password given through an environment variable, and an environment full of settings that must not
reach the build. The release build sits beside the win32 build (at the same depth below the checkout,
with its batching of sources, so the compiler cache serves it) and compiles in the test key's public
half. Debian's minisign must accept the signature, with version:<v> in the trusted comment; latest.json
must be the static form with both Windows keys, the notes and the publication time, and corvan-sign's
check (the update client's reader and verification) must accept it. A changed package byte, a manifest
naming another version and another key must each be refused.
"""

import argparse
import base64
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import Failure, expect  # noqa: E402

NOTES = "- Faster start\n- Fewer crashes"
PASSWORD = "release pässword 7"
PASSWORD_VARIABLE = "CORVAN_RELEASE_TEST_PASSWORD"
CERTIFICATE_PASSWORD = "certificate pässword"
CERTIFICATE_PASSWORD_VARIABLE = "CORVAN_RELEASE_TEST_CERTIFICATE_PASSWORD"
LIMIT = 300  # seconds for minisign -G on a loaded machine


def run(*command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL)


def minisign_keygen_with_password(public, secret):
    """minisign -G asks for the password twice on its terminal: a pseudo-terminal answers it."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp("minisign", ["minisign", "-G", "-p", public, "-s", secret])
    output, answered, deadline = b"", 0, time.monotonic() + LIMIT
    prompts = (b"Password: ", b"Password (one more time): ")
    try:
        while time.monotonic() < deadline:
            if answered < len(prompts) and prompts[answered] in output:
                output = output.split(prompts[answered], 1)[1]
                os.write(terminal, PASSWORD.encode() + b"\n")
                answered += 1
                continue
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the program ended and closed its side
                break
            if not chunk:
                break
            output += chunk
    finally:
        os.close(terminal)
        _, status = os.waitpid(pid, 0)
    expect(os.waitstatus_to_exitcode(status) == 0 and answered == 2,
           "minisign -G makes a password-protected key (%s)" % output.decode(errors="replace").strip())
    with open(secret) as f:
        expect(base64.b64decode(f.read().splitlines()[1])[:6] == b"EdScB2", "the key is encrypted with scrypt")


def expect_refused(result, reason, what):
    expect(result.returncode != 0 and reason in result.stderr,
           "%s is refused with %r (exit %d: %s)" % (what, reason, result.returncode, result.stderr.strip()[-600:]))


def check_refusals(options, folder, key, pub, other_pub, manifest_of):
    release = [options.release, "--version", options.version, "--native-build", options.native_build,
               "--out", os.path.join(folder, "refused-out")]
    built = ["--build-dir", options.build_dir]

    # A symlink outside the repository to a key inside it (the build folder lies inside the checkout).
    inside = os.path.join(options.build_dir, "release-check-secret.key")
    shutil.copyfile(key, inside)
    os.chmod(inside, 0o600)
    link = os.path.join(folder, "linked.key")
    os.symlink(inside, link)
    try:
        expect_refused(run(*release, *built, "--key", link), "the secret key must not be inside the repository",
                       "a symlinked key that lies inside the repository")
    finally:
        os.remove(inside)

    shared = os.path.join(folder, "shared.key")
    shutil.copyfile(key, shared)
    os.chmod(shared, 0o644)
    expect_refused(run(*release, *built, "--key", shared), "is readable or writable by others (mode 644)",
                   "a key file readable by others")

    published = manifest_of(options.version)
    expect_refused(run(*release, *built, "--key", key, "--published", published),
                   "version %s is not newer than the published version %s" % (options.version, options.version),
                   "a version that is not newer than the published one")

    # A build that trusts a test authority and a test endpoint, configured afresh beside the win32 build.
    expect_refused(run(*release, "--key", key, "--release-build", os.path.join(options.builds, "release-refused"),
                       "--cmake-arg", "-DCORVAN_UPDATE_EXTRA_CA_FILE=Z:/test/ca.pem",
                       "--cmake-arg", "-DCORVAN_UPDATE_ENDPOINT=https://localhost:8443/latest.json",
                       *[a for argument in options.cmake_arg for a in ("--cmake-arg", argument)]),
                   "the build trusts an extra certificate authority (CORVAN_UPDATE_EXTRA_CA_FILE=Z:/test/ca.pem)",
                   "a build with a test certificate authority")
    shutil.rmtree(os.path.join(options.builds, "release-refused"), ignore_errors=True)

    # The win32 build compiles in keys/update.pub, whose secret half this test does not have.
    expect_refused(run(*release, *built, "--key", key, "--pubkey", other_pub),
                   "is not the public key the build compiles in", "a build with another public key than --pubkey")
    expect_refused(run(*release, *built, "--key", key, "--pubkey", pub),
                   "is not the public key the build compiles in", "a key that matches --pubkey but not the program")
    not_the_programs = run(*release, *built, "--key", key)
    expect_refused(not_the_programs, "does not belong to the expected public key", "a key that is not the program's")
    expect("release: NOT Authenticode-signed (no code-signing certificate given)" in not_the_programs.stderr,
           "a release without a certificate says that it is not Authenticode-signed")
    expect_refused(run(*release, *built, "--key", key, "--authenticode-pkcs12", key),
                   "--build-dir cannot be Authenticode-signed", "Authenticode for a build made without it")
    expect(not os.path.exists(os.path.join(folder, "refused-out")) or
           not [n for n in os.listdir(os.path.join(folder, "refused-out")) if n.endswith(".minisig")],
           "no refused release left a signature")


def make_code_signing_certificate(folder):
    """A root of its own and a code-signing certificate it issued, as PKCS#12 with a password."""
    def openssl(*arguments):
        made = run("openssl", *arguments)
        expect(made.returncode == 0, "openssl %s (%s)" % (arguments[0], made.stderr.strip()[-400:]))
    root, root_key = os.path.join(folder, "root.pem"), os.path.join(folder, "root.key")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", root_key, "-out", root, "-days", "30",
            "-subj", "/CN=Corvan test code-signing root", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    extensions = os.path.join(folder, "signing.ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    key, request, certificate = (os.path.join(folder, n) for n in ("signing.key", "signing.csr", "signing.pem"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=Corvan test publisher")
    openssl("x509", "-req", "-in", request, "-CA", root, "-CAkey", root_key, "-CAcreateserial", "-out", certificate,
            "-days", "30", "-extfile", extensions)
    bundle = os.path.join(folder, "signing.p12")
    openssl("pkcs12", "-export", "-inkey", key, "-in", certificate, "-certfile", root, "-out", bundle,
            "-passout", "env:" + CERTIFICATE_PASSWORD_VARIABLE)
    return bundle, root


def check_authenticode(files, root, folder):
    """Each file verifies against the test root, and no longer once a byte of it has changed."""
    for path in files:
        verified = run("osslsigncode", "verify", "-CAfile", root, "-in", path)
        expect(verified.returncode == 0, "osslsigncode verify accepts %s (%s)" % (path, verified.stdout[-600:]))
        changed = os.path.join(folder, "changed-" + os.path.basename(path))
        shutil.copyfile(path, changed)
        with open(changed, "r+b") as f:
            f.seek(os.path.getsize(changed) // 3)
            byte = f.read(1)
            f.seek(-1, os.SEEK_CUR)
            f.write(bytes([byte[0] ^ 0x20]))
        refused = run("osslsigncode", "verify", "-CAfile", root, "-in", changed)
        expect(refused.returncode != 0, "and refuses it once a byte has changed")
        os.remove(changed)


def check_release(options, folder, key, pub, other_pub, manifest_of):
    out = os.path.join(folder, "out")
    bundle, root = make_code_signing_certificate(folder)
    with open(pub, "rb") as f:
        pubkey_b64 = base64.b64encode(f.read()).decode()
    # Settings in the environment reach neither the build nor its trust anchors.
    environment = dict(os.environ, **{PASSWORD_VARIABLE: PASSWORD, CERTIFICATE_PASSWORD_VARIABLE: CERTIFICATE_PASSWORD,
                                      "CORVAN_UPDATE_EXTRA_CA_FILE": "Z:/test/ca.pem",
                                      "CORVAN_UPDATE_ENDPOINT": "https://localhost:1/latest.json",
                                      "CORVAN_UPDATE_PUBKEY": base64.b64encode(b"not a key").decode(),
                                      "CXXFLAGS": "-DCORVAN_FROM_THE_ENVIRONMENT"})
    started = time.monotonic()
    released = run(options.release, "--version", options.version, "--key", key, "--password-env", PASSWORD_VARIABLE,
                   "--published", manifest_of("0.9.0"), "--notes", NOTES, "--base-url", "https://updates.test/windows/",
                   "--out", out, "--native-build", options.native_build,
                   "--release-build", os.path.join(options.builds, "release-check"),
                   "--cmake-arg", "-DCORVAN_UPDATE_PUBKEY=" + pubkey_b64,
                   "--authenticode-pkcs12", bundle, "--authenticode-password-env", CERTIFICATE_PASSWORD_VARIABLE,
                   "--authenticode-ca", root,
                   *[a for argument in options.cmake_arg for a in ("--cmake-arg", argument)], env=environment)
    expect(released.returncode == 0, "the release pipeline succeeds (%s)" % released.stderr.strip()[-3000:])
    print("release built, signed and checked in %.1f s" % (time.monotonic() - started))
    expect(PASSWORD not in released.stdout + released.stderr, "the password is never printed")
    expect("NOT Authenticode-signed" not in released.stderr, "the release does not call itself unsigned")

    name = "Corvan_%s_x64-setup.exe" % options.version
    msi_name = "Corvan_%s_x64_en-US.msi" % options.version
    installer, manifest_path = os.path.join(out, name), os.path.join(out, "latest.json")
    msi = os.path.join(out, msi_name)
    expect(sorted(os.listdir(out)) == sorted([name, name + ".minisig", msi_name, msi_name + ".minisig", "latest.json",
                                              "debug"]),
           "the output is the installer, the MSI package, their signatures, latest.json and the symbols, and no key: %s"
           % os.listdir(out))
    for kind in ("nsis", "msi"):
        program = os.path.join(options.builds, "release-check", "installer", "windows", kind, "corvan.exe")
        symbols = os.path.join(out, "debug", kind, "corvan.exe.debug")
        sections = run("x86_64-w64-mingw32-objdump", "-h", program).stdout
        expect(os.path.getsize(symbols) > 0 and ".gnu_debuglink" in sections and ".debug" not in sections.replace(
               ".gnu_debuglink", ""), "the shipped %s program is stripped, with a debug link to its symbols" % kind)
    print("sizes: corvan.exe %d bytes, installer %d bytes, MSI package %d bytes" % (
        os.path.getsize(os.path.join(options.builds, "release-check", "installer", "windows", "nsis", "corvan.exe")),
        os.path.getsize(installer), os.path.getsize(msi)))
    with open(installer, "rb") as f:
        expect(f.read(2) == b"MZ", "the installer is a Windows program")
    with open(msi, "rb") as f:
        expect(f.read(8) == bytes.fromhex("D0CF11E0A1B11AE1"), "the MSI package is a Windows Installer database")

    for package in (installer, msi):
        verified = run("minisign", "-V", "-p", pub, "-m", package)
        expect(verified.returncode == 0, "minisign -V accepts the signature of %s (%s)"
               % (os.path.basename(package), verified.stderr.strip()))
        comment = re.search(r"Trusted comment: (.*)", verified.stdout)
        expect(comment is not None and "version:" + options.version in comment.group(1).split("\t"),
               "the trusted comment names version:%s (%s)" % (options.version, comment and comment.group(1)))
        expect(run("minisign", "-V", "-p", other_pub, "-m", package).returncode != 0,
               "minisign -V refuses the signature with another public key")

    with open(manifest_path) as f:
        manifest = json.load(f)
    expect(manifest.get("version") == options.version and manifest.get("notes") == NOTES,
           "latest.json names the version and the notes")
    expect(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", manifest.get("pub_date", "")) is not None,
           "latest.json has an RFC 3339 pub_date: %s" % manifest.get("pub_date"))
    signatures = {}
    for package in (name, msi_name):
        with open(os.path.join(out, package + ".minisig"), "rb") as f:
            signatures[package] = base64.b64encode(f.read()).decode()
    for platform, package in (("windows-x86_64-nsis", name), ("windows-x86_64-msi", msi_name),
                              ("windows-x86_64", name)):
        entry = manifest.get("platforms", {}).get(platform, {})
        expect(entry.get("url") == "https://updates.test/windows/" + package and
               entry.get("signature") == signatures[package],
               "latest.json's %s entry names %s and carries its signature" % (platform, package))

    packaged = os.path.join(options.builds, "release-check", "installer", "windows")
    check_authenticode([os.path.join(packaged, "nsis", "corvan.exe"), os.path.join(packaged, "msi", "corvan.exe"),
                        os.path.join(packaged, "uninstall.exe"), installer, msi], root, folder)

    checked = run(options.sign, "check", "-p", pub, "-m", manifest_path, "--package", installer,
                  "--msi-package", msi, "--version", options.version)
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


def main():
    parser = argparse.ArgumentParser()
    for name in ("release", "build-dir", "native-build", "version", "sign", "builds"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--cmake-arg", action="append", default=[])
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="corvan-release-")
    os.environ[CERTIFICATE_PASSWORD_VARIABLE] = CERTIFICATE_PASSWORD  # for openssl pkcs12 -passout env:
    try:
        key, pub = os.path.join(folder, "update.key"), os.path.join(folder, "update.pub")
        plain_key, plain_pub = os.path.join(folder, "plain.key"), os.path.join(folder, "plain.pub")
        other_key, other_pub = os.path.join(folder, "other.key"), os.path.join(folder, "other.pub")
        minisign_keygen_with_password(pub, key)
        for secret, public in ((plain_key, plain_pub), (other_key, other_pub)):
            made = run(options.sign, "keygen", "-p", public, "-s", secret)
            expect(made.returncode == 0, "a throw-away key pair is made (%s)" % made.stderr.strip())

        def manifest_of(version):
            """A published latest.json announcing `version`."""
            path = os.path.join(folder, "published-%s.json" % version)
            with open(path, "w") as f:
                json.dump({"version": version, "platforms": {}}, f)
            return path

        check_refusals(options, folder, plain_key, plain_pub, other_pub, manifest_of)
        check_release(options, folder, key, pub, other_pub, manifest_of)
        print("release checks passed")
        return 0
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
