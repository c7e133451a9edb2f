#!/usr/bin/env python3
"""The self-update of the installed program, end to end under Wine.

    run_update_under_wine.py --wine-run wine-run.sh --release tools/release.sh --native-build <main build>
        --double <WebView2Loader.dll of the test double> --builds <folder for the two release builds>
        [--cmake-arg -D<setting>=<value>]...

1. Two releases, 1.0.0 and 1.2.0, are made by the release pipeline with a throw-away key pair, each
   built for this run's update server: its endpoint (with the current version and bundle type in the
   query), the public key, the test certificate authority, and the runtime's test double packed as
   WebView2Loader.dll. The builds sit beside the win32 build and take its build options (--cmake-arg),
   so the compiler cache serves every unit the settings and the version do not reach; the time each
   took is printed.
2. Corvan_1.0.0_x64-setup.exe /S installs into a private Wine prefix; the installed corvan.exe, started
   with start arguments, reaches the double and its page loads.
3. Through the double, the page asks for update checks while the server publishes:
   - 1.2.0 with a package that is not the signed one: "failed", and no installer was written or run;
   - 1.1.0, signed, but no program at all: "ready"; "installAppUpdate" cannot start it, the page is shown
     "failed" and the shell runs on;
   - 1.2.0 from the release pipeline: "ready"; "installAppUpdate" hands over to the installer with
     /P /UPDATE /R /ARGS, the shell ends with 0, the installer replaces the files and relaunches:
     the installed file's version resource says 1.2.0, the new process reaches the double, got the
     original start arguments, and its own update request says current_version 1.2.0, bundle type nsis.
Every wait watches for an event within a generous limit. Every process started here is stopped by its id,
then the prefix's wineserver and the display.
"""

import argparse
import base64
import glob
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "webview2_double"))
sys.path.insert(0, os.path.join(here, "..", "winhttp"))
from double_channel import ChannelFailure, DoubleChannel  # noqa: E402
from run_under_wine import make_certificates  # noqa: E402
from update_server import MANIFEST, UpdateServer  # noqa: E402
from wine_session import Failure, expect, start_display, stop_prefix, stop_processes  # noqa: E402

LIMIT = 300  # seconds for any one wait; Wine on a loaded machine can be slow to start a program
APP_PATH = "/app/"
START_ARGUMENTS = ["--from-update-test", "two words", "trailing\\"]
# The messages the page is shown (the updater's texts).
INSTALL_MESSAGE = "更新没有完成，请稍后再试"
EVENT_HEAD = 'window.dispatchEvent(new CustomEvent("corvanhost:app-update", { detail: '


def run(command, what):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    if result.returncode != 0:
        raise Failure("%s failed (%d):\n%s" % (what, result.returncode, result.stdout[-3000:]))
    return result.stdout


def make_release(options, version, key, pubkey, endpoint, ca_file, out):
    """The release pipeline's installer for the version, built for this run's server; returns seconds."""
    started = time.monotonic()
    with open(pubkey, "rb") as f:
        pubkey_text = base64.b64encode(f.read()).decode()
    # The build trusts the test authority and the local endpoint: a test release, which the pipeline
    # makes only when told so.
    run([options.release, "--allow-test-trust", "--version", version, "--key", key, "--pubkey", pubkey, "--out", out,
         "--base-url", endpoint.rsplit("/", 1)[0], "--native-build", options.native_build,
         "--release-build", os.path.join(options.builds, "update-e2e-" + version),
         "--cmake-arg", "-DCORVAN_UPDATE_ENDPOINT=" + endpoint + "?current_version={{current_version}}"
         "&bundle_type={{bundle_type}}",
         "--cmake-arg", "-DCORVAN_UPDATE_PUBKEY=" + pubkey_text,
         # Windows reads the file through Wine's drive Z:, which maps the Linux root.
         "--cmake-arg", "-DCORVAN_UPDATE_EXTRA_CA_FILE=Z:" + ca_file,
         "--cmake-arg", "-DCORVAN_INSTALLER_WEBVIEW2_LOADER=" + options.double,
         *[argument for setting in options.cmake_arg for argument in ("--cmake-arg", setting)]],
        "release.sh " + version)
    seconds = time.monotonic() - started
    print("release %s built and signed in %.1f s" % (version, seconds))
    return seconds


def wait_until(condition, what):
    """Polls a condition that another process makes true on its own time, within the limit."""
    deadline = time.monotonic() + LIMIT
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("waited %d s for %s" % (LIMIT, what))
        time.sleep(0.05)


def file_version(path):
    """The file version of a program's version resource (VS_FIXEDFILEINFO), as major.minor.patch."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        raise Failure("%s has no version resource" % path)
    most, least = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16)


def program_processes(name):
    """{pid: Windows command line words} of the processes running a program of this name: Wine shows
    a program's Windows path as the first word of its command line, its arguments after it, and pads
    the rest of the process's original argument space with empty words (dropped here: the arguments
    checked hold no empty one)."""
    found = {}
    for entry in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(entry, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if words and words[0].lower().endswith(b"\\" + name.encode()):
            while words and words[-1] == b"":
                words.pop()
            found[int(entry.split("/")[2])] = [word.decode("utf-8", "replace") for word in words]
    return found


class Session:
    def __init__(self, options, folder, display, channel):
        self.options = options
        self.prefix = os.path.join(folder, "prefix")
        self.processes = []
        self.errors = os.path.join(folder, "errors.log")
        home = os.path.join(folder, "home")
        os.makedirs(home)
        cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
        self.environment = dict(os.environ, CORVAN_WINEPREFIX=self.prefix, HOME=home, DISPLAY=display,
                                XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                                XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=cache,
                                LC_ALL="C.UTF-8", **channel.environment())

    def start(self, *arguments):
        """Starts a program in the prefix; its standard error goes to the session's log."""
        with open(self.errors, "ab") as errors:
            process = subprocess.Popen([self.options.wine_run, *arguments], env=self.environment,
                                       start_new_session=True, stdout=subprocess.DEVNULL, stderr=errors)
        self.processes.append(process)
        return process

    def wait(self, process, what):
        try:
            return process.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s" % (what, LIMIT))

    def stop_all(self):
        stop_processes(self.processes)
        # The relaunched program was started by the installer, inside the prefix.
        for pid in program_processes("corvan.exe"):
            if self.owns(pid):
                os.kill(pid, signal.SIGKILL)
        stop_prefix(self.prefix)

    def programs(self, name):
        """The command lines of the processes of this prefix running a program of this name (other
        tests may run programs of the same name at the same time)."""
        return [words for pid, words in program_processes(name).items() if self.owns(pid)]

    def owns(self, pid):
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                return ("WINEPREFIX=" + self.prefix).encode() in f.read().split(b"\0")
        except OSError:
            return False

    def install_folder(self):
        users = [p for p in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                 if os.path.basename(p) != "Public"]
        if len(users) != 1:
            raise Failure("one user folder in the prefix expected, found %s" % users)
        return os.path.join(users[0], "AppData", "Local", "Programs", "Corvan")

    def temp_files(self, pattern):
        return glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp", "**",
                                      pattern), recursive=True)


class Page:
    """The page of one program run, driven through the double."""

    def __init__(self, channel, origin):
        self.channel = channel
        self.page = origin + APP_PATH
        self.next_id = 1

    def load(self):
        self.channel.accept()
        mark = self.channel.mark()
        launcher = self.channel.wait_for_call("ICoreWebView2::Navigate", "the launcher's navigation", mark)
        # The runtime carries out Navigate after the call has returned: the app page is navigated to
        # only once the launcher's navigation is over, or the launcher would replace it.
        self.channel.wait_for(lambda line: line.get("event") == "navigation" and line.get("url") == launcher["args"][0],
                              "the launcher's navigation to end", mark)
        outcome = self.channel.command("navigate", url=self.page, user=False)["outcome"]
        expect(not outcome["cancelled"], "the app page loads")
        self.send("ready")

    def send(self, kind, answered=True):
        """Posts a host message from the page; returns the channel's mark before it. A message after
        which the program ends is not waited for: the double may not get to answer it."""
        mark = self.channel.mark()
        self.next_id += 1
        message = json.dumps({"id": self.next_id, "command": "host_message", "args": {"kind": kind, "payload": None}})
        if answered:
            self.channel.command("message", source=self.page, string=message)
        else:
            command = {"do": "message", "id": 1000000 + self.next_id, "source": self.page, "string": message}
            self.channel.connection.sendall((json.dumps(command) + "\n").encode("utf-8"))
        return mark

    def wait_for_state(self, state, start):
        """The update statuses the page is shown from `start` on, up to the first one in `state`."""
        seen = []

        def matches(line):
            script = (line.get("args") or [""])[0] if line.get("call") == "ICoreWebView2::ExecuteScript" else ""
            if not isinstance(script, str) or not script.startswith(EVENT_HEAD):
                return False
            detail, _ = json.JSONDecoder().raw_decode(script[len(EVENT_HEAD):])
            seen.append(detail)
            return detail.get("state") == state

        self.channel.wait_for(matches, "the update status %r" % state, start)
        return seen


def reconnect(channel):
    """Gets the channel ready for the next program run, which connects to the same port."""
    if channel.connection is not None:
        channel.connection.close()
    channel.connection, channel.pending, channel.lines = None, b"", []


def check_quiet_start(page, server, version):
    """The scheduled check after start (no update published) is over, and asked as this version."""
    request = server.wait_for(lambda r: r[0] == MANIFEST and r[1].get("current_version") == version,
                              "the scheduled check's request as %s" % version, LIMIT)
    expect(request[1].get("bundle_type") == "nsis",
           "the update request says current_version %s and bundle type nsis: %r" % (version, request[1]))
    page.wait_for_state("up-to-date", 0)


def check_tampered_package(page, session, server, releases):
    server.publish(releases["1.2.0"], tampered=True)
    statuses = page.wait_for_state("failed", page.send("checkForUpdates"))
    expect(statuses[0]["state"] == "checking" and "ready" not in [s["state"] for s in statuses],
           "a package whose signature fails ends the check in 'failed': %r" % [s["state"] for s in statuses])
    expect(session.temp_files("Corvan-*-installer.exe") == [] and session.programs("corvan-1.2.0-installer.exe") == [],
           "and never reaches the installer")


def check_unstartable_installer(page, server, releases, shell):
    server.publish(releases["1.1.0"])
    statuses = page.wait_for_state("ready", page.send("checkForUpdates"))
    expect(statuses[-1].get("version") == "1.1.0", "a signed 1.1.0 is downloaded and ready: %r" % statuses[-1])
    statuses = page.wait_for_state("failed", page.send("installAppUpdate"))
    expect(statuses[-1].get("message") == INSTALL_MESSAGE,
           "an installer that cannot start is shown to the page as 'failed': %r" % statuses)
    expect(shell.poll() is None, "and the shell runs on")


def check_update(page, session, server, releases, shell, channel):
    installed = os.path.join(session.install_folder(), "corvan.exe")
    server.publish(releases["1.2.0"])
    statuses = page.wait_for_state("ready", page.send("checkForUpdates"))
    expect(statuses[-1].get("version") == "1.2.0", "the check finds 1.2.0 and it is ready: %r" % statuses[-1])
    served = server.mark()
    started = time.monotonic()
    page.send("installAppUpdate", answered=False)
    hand_off = wait_until(lambda: session.programs("corvan-1.2.0-installer.exe"), "the installer's process")[0]
    expect(hand_off[1:] == ["/P", "/UPDATE", "/R", "/ARGS", *START_ARGUMENTS],
           "the shell starts the installer with /P /UPDATE /R /ARGS and its start arguments: %r" % hand_off)
    expect(session.wait(shell, "the shell after installAppUpdate") == 0, "the shell hands over and exits with 0")
    reconnect(channel)
    page.load()
    print("update time under Wine (install request to the new page): %.1f s" % (time.monotonic() - started))
    expect(file_version(installed) == "1.2.0", "the installed corvan.exe's version resource says 1.2.0")
    running = session.programs("corvan.exe")
    expect(len(running) == 1 and running[0][1:] == START_ARGUMENTS,
           "the relaunched program got the original start arguments: %r" % running)
    server.withdraw()
    check_new_program_request(server, served)


def check_new_program_request(server, start):
    """The relaunched program's own update request, the first one after the package was fetched."""
    request = server.wait_for(lambda r: r[0] == MANIFEST, "the new program's update request", LIMIT, start)
    expect(request[1].get("current_version") == "1.2.0" and request[1].get("bundle_type") == "nsis",
           "the new program's update request says current_version 1.2.0 and bundle type nsis: %r" % request[1])


def main():
    parser = argparse.ArgumentParser()
    for name in ("--wine-run", "--release", "--native-build", "--double", "--builds"):
        parser.add_argument(name, required=True)
    parser.add_argument("--cmake-arg", action="append", default=[])
    options = parser.parse_args()
    for name in ("wine_run", "release", "native_build", "double", "builds"):
        setattr(options, name, os.path.abspath(getattr(options, name)))
    sign = os.path.join(options.native_build, "tools", "corvan-sign", "corvan-sign")

    folder = tempfile.mkdtemp(prefix="corvan-update-e2e-")
    # The authority's file keeps one path, compiled into both builds, so that the builds of later runs
    # compile nothing new for it.
    credentials = os.path.join(options.builds, "update-e2e-credentials")
    os.makedirs(credentials, exist_ok=True)
    channel = DoubleChannel(LIMIT)
    server = display_server = session = None
    try:
        # A new authority each run, and a certificate for "localhost" issued by it.
        make_certificates(credentials)
        key, pubkey = os.path.join(folder, "update.key"), os.path.join(folder, "update.pub")
        run([sign, "keygen", "-p", pubkey, "-s", key, "-f"], "corvan-sign keygen")
        server = UpdateServer(os.path.join(credentials, "server.pem"), os.path.join(credentials, "server.key"))
        endpoint = "https://localhost:%d%s" % (server.port, MANIFEST)
        releases = {version: os.path.join(folder, "releases", version) for version in ("1.0.0", "1.1.0", "1.2.0")}
        ca_file = os.path.join(credentials, "ca.pem")
        make_release(options, "1.0.0", key, pubkey, endpoint, ca_file, releases["1.0.0"])
        make_release(options, "1.2.0", key, pubkey, endpoint, ca_file, releases["1.2.0"])
        # A signed release whose package starts as a Windows program does ("MZ") but is none: the
        # hand-off accepts it as an installer and cannot start it.
        os.makedirs(releases["1.1.0"])
        package = os.path.join(releases["1.1.0"], "Corvan_1.1.0_x64-setup.exe")
        with open(package, "wb") as f:
            f.write(b"MZ" + b"\0" * 1022)
        run([sign, "sign", "-s", key, "-m", package, "-v", "1.1.0"], "corvan-sign sign")
        run([sign, "manifest", "--version", "1.1.0", "--url", endpoint.rsplit("/", 1)[0] + "/Corvan_1.1.0_x64-setup.exe",
             "--sig", package + ".minisig", "-o", os.path.join(releases["1.1.0"], "latest.json")], "corvan-sign manifest")

        with open(os.path.join(options.builds, "update-e2e-1.0.0", "CMakeCache.txt"), encoding="utf-8") as cache:
            origin = next(line.split("=", 1)[1].strip() for line in cache
                          if line.startswith("CORVAN_DEFAULT_ORIGIN:")).rstrip("/")

        display_server, display = start_display()
        session = Session(options, folder, display, channel)
        installer = os.path.join(releases["1.0.0"], "Corvan_1.0.0_x64-setup.exe")
        started = time.monotonic()
        expect(session.wait(session.start(installer, "/S"), "the installer") == 0, "the silent installation ends with 0")
        print("install time under Wine: %.1f s, installer size: %d bytes" %
              (time.monotonic() - started, os.path.getsize(installer)))
        installed = os.path.join(session.install_folder(), "corvan.exe")
        expect(file_version(installed) == "1.0.0", "the installed corvan.exe's version resource says 1.0.0")

        shell = session.start(installed, *START_ARGUMENTS)
        page = Page(channel, origin)
        page.load()
        check_quiet_start(page, server, "1.0.0")
        check_tampered_package(page, session, server, releases)
        check_unstartable_installer(page, server, releases, shell)
        check_update(page, session, server, releases, shell, channel)
        print("windows.update_e2e: all checks passed")
        return 0
    except (Failure, ChannelFailure, TimeoutError) as failure:
        print("FAILED:", failure, file=sys.stderr)
        print("the double's last lines:", *[json.dumps(line)[:300] for line in channel.lines[-15:]], sep="\n  ",
              file=sys.stderr)
        if session is not None and os.path.exists(session.errors):
            with open(session.errors, "rb") as errors:
                lines = [line for line in errors.read().decode("utf-8", "replace").splitlines() if "Corvan" in line]
            print("the programs said:", *lines[-20:], sep="\n  ", file=sys.stderr)
        if server is not None:
            print("the server's requests:", *[repr(r[:2]) for r in server.requests], sep="\n  ", file=sys.stderr)
        return 1
    finally:
        channel.close()
        if session is not None:
            session.stop_all()
        if server is not None:
            server.stop()
        if display_server is not None:
            display_server.kill()
            display_server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
