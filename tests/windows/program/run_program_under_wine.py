#!/usr/bin/env python3
"""The whole corvan.exe under Wine, where no WebView2 runtime exists.

    run_program_under_wine.py <wine-run.sh> <corvan.exe> <dialog_probe.exe>

One private Wine prefix (one wineserver, so the processes share the session's mutex and windows) on a
private X display:
1. corvan.exe starts and shows the runtime message: the dialog titled "Error" with the message's texts;
2. a second start with a sign-in link, while the message is up, hands over and ends with 0;
3. OK is pressed: the first start ends with the fatal-stop status and says why on standard error;
4. with no instance left, the next start is a first instance again (it shows the message once more).
Every process is stopped by its id at the end, then the prefix's wineserver and the display.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import Failure, expect, start_display, stop_prefix, stop_processes, windows_path  # noqa: E402

LIMIT = 180  # seconds for any one wait; Wine on a loaded machine can be slow to start a program
EXIT_FATAL = 1
MESSAGE_TEXTS = [
    "Could not find the WebView2 Runtime.",
    "Make sure it is installed or download it from",
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/",
    "You may have it installed on another user account, but it is not available for this one.",
    "OK",
]


class Session:
    def __init__(self, wine_run, folder, display):
        self.wine_run = wine_run
        self.folder = folder
        self.processes = []
        self.environment = dict(os.environ, CORVAN_WINEPREFIX=os.path.join(folder, "prefix"), DISPLAY=display,
                                LC_ALL="C.UTF-8")

    def start(self, program, *arguments, errors=None):
        process = subprocess.Popen([self.wine_run, program, *arguments], env=self.environment,
                                   stdout=subprocess.DEVNULL, stderr=errors, start_new_session=True)
        self.processes.append(process)
        return process

    def run(self, program, *arguments):
        process = self.start(program, *arguments)
        try:
            return process.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s" % (os.path.basename(program), LIMIT))

    def stop_all(self):
        stop_processes(self.processes)
        stop_prefix(os.path.join(self.folder, "prefix"))


def read_texts(path):
    with open(path, encoding="utf-8") as texts:
        return texts.read()


def check(session, corvan, probe, folder):
    # The prefix is made by the first program run in it; later runs may then start side by side.
    expect(session.run(probe) == 2, "the Wine prefix is ready (the probe refuses an empty command line)")
    errors_path = os.path.join(folder, "first.err")
    with open(errors_path, "wb") as errors:
        first = session.start(corvan, errors=errors)
    texts_path = os.path.join(folder, "dialog.txt")
    expect(session.run(probe, "Error", windows_path(texts_path)) == 0, "the runtime message is shown")
    texts = read_texts(texts_path)
    for part in MESSAGE_TEXTS:
        expect(part in texts, "the message says %r" % part)

    expect(session.run(corvan, "corvan://auth/callback?code=wine-code&state=wine-state") == 0,
           "a second start while the message is up hands over and ends with 0")
    expect(first.poll() is None, "the first start still shows its message")

    expect(session.run(probe, "Error", windows_path(texts_path), "press-ok") == 0, "OK is pressed")
    try:
        status = first.wait(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("the first start did not end after OK")
    expect(status == EXIT_FATAL, "the first start ends with the fatal-stop status (%d)" % status)
    reason = open(errors_path, "rb").read().decode("utf-8", "replace")
    expect("error while running Corvan" in reason and "WebView2" in reason,
           "its standard error names the setup failure: %r" % reason.strip()[-300:])

    # The instance objects went with it: the next start is a first instance and shows the message again.
    again = session.start(corvan)
    expect(session.run(probe, "Error", windows_path(texts_path), "press-ok") == 0,
           "after the first start ended, a new start is the first instance again")
    try:
        expect(again.wait(timeout=LIMIT) == EXIT_FATAL, "and ends the same way")
    except subprocess.TimeoutExpired:
        raise Failure("the new first start did not end after OK")


def main():
    wine_run, corvan, probe = (os.path.abspath(path) for path in sys.argv[1:4])
    folder = tempfile.mkdtemp(prefix="corvan-program-")
    server = None
    session = None
    try:
        server, display = start_display()
        session = Session(wine_run, folder, display)
        check(session, corvan, probe, folder)
        print("windows.program: all checks passed")
        return 0
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        if session is not None:
            session.stop_all()
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
