"""What every end-to-end test of the shell variant sets up: the settings CTest passes in the
environment, and a test case with a private desktop, an X server and the fixture web application,
stopped again (by process id) when the test ends, whose logs are printed when it fails.

Environment (set by CTest):
  CORVAN_E2E_SHELL     the shell binary, built with the web base http://127.0.0.1:<port>
  CORVAN_E2E_APP_PORT  that port
  CORVAN_E2E_KEEP      when set, the private session folders (logs, screenshots) are kept
"""

from __future__ import annotations

import faulthandler
import os
import sys
import threading
import unittest
from contextlib import ExitStack
from pathlib import Path

from .desktop import PrivateDesktop
from .shell import ShellProcess
from .webapp import FixtureWebApp
from .xserver import VirtualDisplay

SHELL = Path(os.environ.get("CORVAN_E2E_SHELL", "corvan"))
APP_PORT = int(os.environ.get("CORVAN_E2E_APP_PORT", "0"))
KEEP = bool(os.environ.get("CORVAN_E2E_KEEP"))

# Generous limits: the machine may be busy, and WebKit's first start is slow.
START_LIMIT = 90
STEP_LIMIT = 60
# A test still running after this long is stuck somewhere no limit covers: every thread's stack and the
# session's logs are printed then, while the test still runs, since CTest's time-out kills it silently.
HANG_REPORT_AFTER = 300


def missing_settings() -> str | None:
    """Why the tests cannot run (no shell binary, no port), or None when they can."""
    if not SHELL.is_file():
        return f"the shell binary {SHELL} does not exist (set CORVAN_E2E_SHELL)"
    if APP_PORT <= 0:
        return "CORVAN_E2E_APP_PORT is not set"
    return None


def print_session_logs(desktop: PrivateDesktop, pattern: str = "*", tail: int = 4000) -> None:
    """Prints the session folder and the end of each non-empty log matching pattern to stderr."""
    print(f"\nsession folder: {desktop.root}", file=sys.stderr)
    for log in sorted(desktop.logs.glob(pattern)):
        text = log.read_text(errors="replace")[-tail:]
        if text.strip():
            print(f"--- {log.name}\n{text}", file=sys.stderr)


def has_failed(case: unittest.TestCase) -> bool:
    """Whether the running test has failed so far; for clean-ups, which run before the test ends.

    A clean-up cannot go by the outcome's success flag: unittest sets it anew for each clean-up it runs.
    The failures and errors of the test are already in the result, though."""
    outcome = getattr(case, "_outcome", None)
    if outcome is None:
        return False
    result = getattr(outcome, "result", None)
    reported = [*getattr(result, "failures", []), *getattr(result, "errors", [])]
    return any(test is case for test, _ in reported)


class SessionTestCase(unittest.TestCase):
    """Per test: a private desktop, an X server (with a window manager when window_manager is set) and
    the fixture web application, not yet started unless start_application is set. Subclasses may
    prepare the desktop before the X server starts (prepare_desktop) and choose the application
    (make_application)."""

    window_manager = False
    start_application = False
    # Which logs of the session folder a failed test prints, and how much of the end of each.
    log_pattern = "*"
    log_tail = 4000

    def setUp(self) -> None:
        problem = missing_settings()
        if problem is not None:
            self.fail(problem)
        self.stack = ExitStack()
        self.addCleanup(self.stack.close)
        self.desktop = self.stack.enter_context(PrivateDesktop(keep=KEEP))
        self.prepare_desktop()
        self.display = self.stack.enter_context(
            VirtualDisplay(window_manager=self.window_manager, log_dir=self.desktop.logs))
        self.app = self.make_application()
        self.stack.callback(self.app.stop)
        if self.start_application:
            self.app.start()
        self.addCleanup(self.report_logs_on_failure)
        self.watch_for_a_hang()

    def watch_for_a_hang(self) -> None:
        def report() -> None:
            print(f"\n{self.id()} still runs after {HANG_REPORT_AFTER} s; its threads:", file=sys.stderr)
            faulthandler.dump_traceback(file=sys.stderr, all_threads=True)
            print_session_logs(self.desktop, self.log_pattern, self.log_tail)

        watchdog = threading.Timer(HANG_REPORT_AFTER, report)
        watchdog.daemon = True
        watchdog.start()
        self.addCleanup(watchdog.cancel)

    def prepare_desktop(self) -> None:
        pass

    def make_application(self) -> FixtureWebApp:
        return FixtureWebApp(port=APP_PORT)

    def report_logs_on_failure(self) -> None:
        """Prints the session's logs when the test failed (always when KEEP is set); a clean-up that runs
        before anything of the session is stopped."""
        if has_failed(self) or KEEP:
            print_session_logs(self.desktop, self.log_pattern, self.log_tail)

    def start_shell(self) -> ShellProcess:
        return self.stack.enter_context(ShellProcess(SHELL, self.display, self.desktop))

    def wait_for_start_page(self, start: int = 0) -> dict:
        return self.app.wait_for_report("loaded", START_LIMIT, start, href=f"{self.app.origin}/home")
