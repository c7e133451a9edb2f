#!/usr/bin/env python3
"""Runs a Windows test program under Wine on a private X display: starts Xvfb on a free display number
(Xvfb picks it and reports it through -displayfd), puts a recording `xdg-open` first on PATH (Wine's
browser hand-off, winebrowser, opens URLs with xdg-open) whose URLs land in a file named to the program
by CORVAN_TEST_OPENED_URLS, runs the program through wine-run.sh and stops Xvfb by its process id.

    run_with_display.py <wine-run.sh> <program.exe> [arguments...]
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_session import start_display, windows_path  # noqa: E402

RECORDER = """#!/bin/sh
# Records every URL it is asked to open, one a line.
for url in "$@"; do printf '%s\\n' "$url" >> "{record}"; done
"""


def main():
    wine_run, program, *arguments = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="corvan-win32-host-")
    server = None
    try:
        record = os.path.join(folder, "opened-urls.txt")
        bin_folder = os.path.join(folder, "bin")
        os.mkdir(bin_folder)
        recorder = os.path.join(bin_folder, "xdg-open")
        with open(recorder, "w", encoding="utf-8") as script:
            script.write(RECORDER.format(record=record))
        os.chmod(recorder, os.stat(recorder).st_mode | stat.S_IXUSR)
        server, display = start_display()
        environment = dict(os.environ, DISPLAY=display, PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""),
                           CORVAN_TEST_OPENED_URLS=windows_path(record))
        return subprocess.run([wine_run, program, *arguments], env=environment, check=False).returncode
    finally:
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
