#!/usr/bin/env python3
"""The whole corvan.exe under Wine, where no WebView2 runtime exists.

    run_program_under_wine.py <wine-run.sh> <corvan.exe> <dialog_probe.exe> <awareness_probe.exe>
                              <planted.dll> <delay-loaded DLL names, ";" between them>

One private Wine prefix (one wineserver, so the processes share the session's mutex and windows) on a
private X display:
1. corvan.exe starts and shows the runtime message: the dialog titled "Error" with the message's texts;
   every window of the process (the single-instance window and the hidden main window among them) is
   per-monitor DPI aware (the version, v2, is for Windows to show);
2. a second start with a sign-in link, while the message is up, hands over and ends with 0;
3. OK is pressed: the first start ends with the fatal-stop status and says why on standard error;
4. with no instance left, the next start is a first instance again (it shows the message once more);
5. a copy of corvan.exe in a folder of its own, with a DLL planted beside it under the names of the
   delay-loaded system DLLs Wine itself does not load at start (and Wine told to prefer such a file to
   its own), runs to the same message and loads none of them.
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


def check_awareness(session, awareness_probe, folder):
    report_path = os.path.join(folder, "awareness.txt")
    expect(session.run(awareness_probe, "Error", windows_path(report_path)) == 0, "the windows' awareness is read")
    windows = [line.split("\t") for line in read_texts(report_path).splitlines()]
    classes = [name for name, _ in windows]
    expect(any(name.endswith("-sic") for name in classes) and "CorvanWindow" in classes,
           "the single-instance window and the main window are among them: %r" % classes)
    # Wine reports a per-monitor (v2) window of another process as per-monitor without the version (its
    # window record keeps no more); a window made before the process became aware would be "unaware".
    expect(all(awareness in ("per-monitor-v2", "per-monitor") for _, awareness in windows),
           "every window of the program is per-monitor DPI aware: %r" % windows)


# Of the delay-loaded DLLs, Wine can show these not being taken from beside the program. Its own system
# DLLs load the others by the search order at start, before the program runs (advapi32 takes version,
# comctl32 6 takes uxtheme, shell32 and shlwapi forward to shcore, a KnownDLL on Windows); those are on
# the checklist for Windows.
WINE_SHOWS_PLANTED = ("winhttp", "dwmapi", "crypt32")


def check_planted_dlls(session, corvan, probe, folder, planted, names):
    copy_folder = os.path.join(folder, "Downloads")
    os.makedirs(copy_folder)
    copy = os.path.join(copy_folder, "corvan.exe")
    shutil.copy(corvan, copy)
    names = [name for name in names if name in WINE_SHOWS_PLANTED]
    for name in names:
        shutil.copy(planted, os.path.join(copy_folder, name + ".dll"))
    # Wine would otherwise take its own DLL of these names whatever lies beside the program; Windows takes
    # the file it finds first in the search order.
    environment = dict(session.environment, CORVAN_WINEDLLOVERRIDES=",".join(names) + "=n,b")
    started = subprocess.Popen([session.wine_run, copy], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    session.processes.append(started)
    texts_path = os.path.join(folder, "planted-dialog.txt")
    expect(session.run(probe, "Error", windows_path(texts_path), "press-ok") == 0,
           "the copy beside the planted DLLs runs to the runtime message")
    try:
        expect(started.wait(timeout=LIMIT) == EXIT_FATAL, "and ends after OK")
    except subprocess.TimeoutExpired:
        raise Failure("the copy did not end after OK")
    loaded = sorted(name for name in os.listdir(copy_folder) if name.endswith(".loaded"))
    expect(loaded == [], "none of the planted DLLs was loaded: %r" % loaded)


def check(session, corvan, probe, awareness_probe, folder):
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
    check_awareness(session, awareness_probe, folder)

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
    wine_run, corvan, probe, awareness_probe, planted = (os.path.abspath(path) for path in sys.argv[1:6])
    delay_loaded = [name for name in sys.argv[6].split(";") if name]
    folder = tempfile.mkdtemp(prefix="corvan-program-")
    server = None
    session = None
    try:
        server, display = start_display()
        session = Session(wine_run, folder, display)
        check(session, corvan, probe, awareness_probe, folder)
        check_planted_dlls(session, corvan, probe, folder, planted, delay_loaded)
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
