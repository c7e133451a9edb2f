"""End-to-end tests of the self-update: the real shell under Xvfb, a fixture web application on the
origin the shell was built for, and a local HTTPS update server that signs its releases with the test
update key the shell was built with.

Environment (set by CTest):
  CORVAN_E2E_SHELL, CORVAN_E2E_APP_PORT, CORVAN_E2E_KEEP
                                as for every e2e test (corvan_e2e/session.py); the shell is built with the
                                e2e update endpoint, key and authority
  CORVAN_E2E_UPDATE_PORT        the update server's port (the endpoint compiled into the shell)
  CORVAN_E2E_UPDATE_CREDENTIALS the folder with the test update key pair; each run makes a new
                                certificate authority and server certificate there (openssl)
  CORVAN_SIGN                   corvan-sign, which signs the releases
"""

from __future__ import annotations

import json
import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "shell"))

from corvan_e2e.processes import Process  # noqa: E402
from corvan_e2e.session import SHELL, START_LIMIT, STEP_LIMIT, SessionTestCase  # noqa: E402
from corvan_e2e.shell import ShellProcess  # noqa: E402
from corvan_e2e.signin import LISTEN as SIGNIN_LISTEN  # noqa: E402
from corvan_e2e.signin import READY as SIGNIN_READY  # noqa: E402
from corvan_e2e.signin import auth_url  # noqa: E402
from corvan_e2e.waiting import wait_until  # noqa: E402
from release_server import ReleaseServer, make_test_authority  # noqa: E402

UPDATE_PORT = int(os.environ.get("CORVAN_E2E_UPDATE_PORT", "0"))
CREDENTIALS = Path(os.environ.get("CORVAN_E2E_UPDATE_CREDENTIALS", "credentials"))
SIGN_TOOL = Path(os.environ.get("CORVAN_SIGN", "corvan-sign"))

OFFERED_VERSION = "1.2.3"
# A display that does not exist: a start that reached for the window system would fail on it.
NO_DISPLAY = ":9999"
NOTES = "- First\r\n\r\n* Second\r\n\u2022  Third  \r\n"
CHECK_MESSAGE = "暂时无法检查 App 更新，请稍后再试"
INSTALL_MESSAGE = "更新没有完成，请稍后再试"

# Forwards every update event to the fixture server with a sequence number (reports may overtake
# each other on their way).
LISTEN = """
(function () {
  if (window.__updateSeq !== undefined) return 'listening';
  window.__updateSeq = 0;
  window.addEventListener('corvanhost:app-update', function (event) {
    const seq = window.__updateSeq++;
    fetch('/report', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                       body: JSON.stringify({ event: 'app-update', seq: seq, detail: event.detail }) });
  });
  return 'listening';
})()
"""


def setUpModule() -> None:  # noqa: N802 (unittest's name)
    # A new authority for every run: the shell variant trusts the ca.pem of the credentials folder.
    if CREDENTIALS.is_dir():
        make_test_authority(CREDENTIALS)


def common(state: dict, user_initiated: bool) -> dict:
    return {**state, "currentBuild": 10000, "currentVersion": "1.0.0", "userInitiated": user_initiated}


class UpdateTestCase(SessionTestCase):
    start_application = True

    def setUp(self) -> None:
        if UPDATE_PORT <= 0:
            self.fail("CORVAN_E2E_UPDATE_PORT is not set")
        super().setUp()
        work = self.desktop.root / "releases"
        work.mkdir()
        self.releases = ReleaseServer(UPDATE_PORT, CREDENTIALS, SIGN_TOOL, work).start()
        self.stack.callback(self.releases.stop)

    def prepare_desktop(self) -> None:
        # The installer hand-off writes into the user's temporary folder: a private one per test.
        self.temp = Path(tempfile.mkdtemp(prefix="tmp-", dir=self.desktop.root))
        previous_tmpdir = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = str(self.temp)
        self.addCleanup(self.restore_tmpdir, previous_tmpdir)

    @staticmethod
    def restore_tmpdir(previous: str | None) -> None:
        if previous is None:
            os.environ.pop("TMPDIR", None)
        else:
            os.environ["TMPDIR"] = previous

    # ---- Steps ----

    def start_shell_with_quiet_schedule(self) -> ShellProcess:
        """Starts the shell and lets its first scheduled check (8 seconds after start) find no update, so
        that the page's own requests are the only update work afterwards (the next scheduled check is 6
        hours away)."""
        self.releases.mode = "none"
        self.shell = self.stack.enter_context(ShellProcess(SHELL, self.display, self.desktop))
        self.app.wait_for_report("loaded", START_LIMIT, href=f"{self.app.origin}/home")
        self.assertEqual(self.app.run_in_page(LISTEN), "listening")
        self.releases.requests.wait_for(lambda r: r[0] == "/downloads/windows/latest.json", STEP_LIMIT,
                                        "the scheduled check's manifest request")
        # "ready" re-sends the last status: once it is "up-to-date", the scheduled check is over.
        wait_until(self.scheduled_check_over, STEP_LIMIT, "the scheduled check to report up-to-date", poll=0.5)
        return self.shell

    def scheduled_check_over(self) -> bool:
        if any(event["detail"].get("state") == "up-to-date" for event in self.update_events()):
            return True
        self.app.run_in_page("CorvanHost.send('ready')")
        return False

    def update_events(self, after: int = -1) -> list[dict]:
        events = [r for r in self.app.reports.records() if r.get("event") == "app-update" and r["seq"] > after]
        return sorted(events, key=lambda r: r["seq"])

    def last_seq(self) -> int:
        events = self.update_events()
        return events[-1]["seq"] if events else -1

    def send(self, kind: str) -> int:
        """Sends a host message from the page; returns the sequence number events after it exceed."""
        mark = self.last_seq()
        self.app.run_in_page(f"CorvanHost.send({json.dumps(kind)})")
        return mark

    def wait_for_state(self, state: str, after: int) -> list[dict]:
        """The details of the events after `after`, up to the first one in `state`."""
        def arrived() -> list[dict] | None:
            details = [event["detail"] for event in self.update_events(after)]
            for index, detail in enumerate(details):
                if detail.get("state") == state:
                    # Reports may arrive out of order: all events up to this one must be there.
                    events = self.update_events(after)
                    if [e["seq"] for e in events[: index + 1]] == list(range(after + 1, after + index + 2)):
                        return details[: index + 1]
            return None
        return wait_until(arrived, STEP_LIMIT, f"an update event with state {state!r}", poll=0.1)

    def bring_update_to_ready(self) -> list[dict]:
        self.start_shell_with_quiet_schedule()
        self.releases.publish(OFFERED_VERSION, NOTES)
        self.releases.mode = "offer"
        mark = self.send("checkForUpdates")
        return self.wait_for_state("ready", mark)


class PageCheck(UpdateTestCase):
    def test_check_reports_checking_then_downloading_then_ready(self) -> None:
        details = self.bring_update_to_ready()
        described = {"version": OFFERED_VERSION, "build": 10203, "notes": ["First", "Second", "Third"]}
        self.assertEqual(details[0], common({"state": "checking"}, True))
        self.assertEqual(details[-1], common({"state": "ready", **described}, True))
        downloading = details[1:-1]
        self.assertGreaterEqual(len(downloading), 1, details)
        progress = []
        for detail in downloading:
            self.assertEqual(set(detail), {"build", "currentBuild", "currentVersion", "notes", "progress", "state",
                                           "userInitiated", "version"})
            self.assertEqual({k: v for k, v in detail.items() if k != "progress"},
                             common({"state": "downloading", **described}, True))
            progress.append(detail["progress"])
        self.assertEqual(progress, sorted(progress))
        self.assertTrue(all(0 < p <= 1 for p in progress), progress)
        # The package was fetched once, with the update client's headers.
        package_requests = [r for r in self.releases.requests.records() if r[0] == self.releases.package_path]
        self.assertEqual(len(package_requests), 1)
        self.assertEqual(package_requests[0][1].get("accept"), "application/octet-stream")

    def test_a_check_after_ready_describes_the_held_update_without_asking_the_server(self) -> None:
        ready = self.bring_update_to_ready()[-1]
        requests_before = len(self.releases.requests.records())
        mark = self.send("checkForUpdates")
        details = self.wait_for_state("ready", mark)
        self.assertEqual(details, [ready])
        self.assertEqual(len(self.releases.requests.records()), requests_before)

    def test_a_tampered_package_fails_the_check(self) -> None:
        self.start_shell_with_quiet_schedule()
        self.releases.publish(OFFERED_VERSION, None)
        self.releases.mode = "tampered"
        mark = self.send("checkForUpdates")
        details = self.wait_for_state("failed", mark)
        self.assertEqual(details[0]["state"], "checking")
        self.assertEqual(details[-1], common({"state": "failed", "message": CHECK_MESSAGE}, True))
        wait_until(lambda: "Corvan update check failed: The signature verification failed\n" in self.shell.stderr_text(),
                   STEP_LIMIT, "the check failure line on standard error")


class Installation(UpdateTestCase):
    def test_a_failed_installer_launch_reports_failed_and_the_shell_runs_on_as_the_one_instance(self) -> None:
        self.bring_update_to_ready()
        mark = self.send("installAppUpdate")
        details = self.wait_for_state("failed", mark)
        self.assertEqual(details, [common({"state": "failed", "message": INSTALL_MESSAGE}, True)])
        # This system cannot run the Windows installer: the file was written, private to the user,
        # but not started.
        folders = sorted(self.temp.glob(f"Corvan-{OFFERED_VERSION}-updater-*"))
        self.assertEqual(len(folders), 1, folders)
        self.assertRegex(folders[0].name, rf"^Corvan-{OFFERED_VERSION}-updater-[A-Za-z0-9]{{6}}$")
        self.assertEqual(folders[0].stat().st_mode & 0o777, 0o700)
        installer = folders[0] / f"Corvan-{OFFERED_VERSION}-installer.exe"
        self.assertEqual(installer.read_bytes(), self.releases.package)
        self.assertIn("Corvan update install failed: Permission denied\n", self.shell.stderr_text())
        self.assertTrue(self.shell.process.running())

        # The held update is gone: a second request only re-sends the last status.
        mark = self.send("installAppUpdate")
        details = self.wait_for_state("failed", mark)
        self.assertEqual(details, [common({"state": "failed", "message": INSTALL_MESSAGE}, False)])
        self.assertEqual(len(sorted(self.temp.glob("Corvan-*"))), 1)

        # The shell is the one instance again: a later start with a sign-in link hands it over (on a
        # display that does not exist, so a start that ran on its own would fail) and the link reaches
        # this page.
        self.assertTrue(self.app.run_in_page(SIGNIN_LISTEN, STEP_LIMIT))
        self.assertTrue(self.app.run_in_page(SIGNIN_READY, STEP_LIMIT))
        env = self.desktop.env()
        env["DISPLAY"] = NO_DISPLAY
        second = Process([str(SHELL), auth_url("after-failed-install-01")], env=env, log_dir=self.desktop.logs,
                         name="second")
        self.stack.callback(second.stop)
        self.assertEqual(second.wait(STEP_LIMIT), 0, second.stderr_text())
        self.assertEqual(self.app.wait_for_report("auth", STEP_LIMIT)["detail"]["code"], "after-failed-install-01")
        self.assertTrue(self.shell.process.running())


class Exit(UpdateTestCase):
    def test_closing_the_window_during_a_download_ends_with_status_zero(self) -> None:
        shell = self.start_shell_with_quiet_schedule()
        self.releases.publish(OFFERED_VERSION, None)
        self.releases.mode = "offer"
        self.releases.stall.set()
        mark = self.send("checkForUpdates")
        self.wait_for_state("downloading", mark)
        self.assertTrue(self.releases.stalled.wait(STEP_LIMIT))
        window = shell.wait_for_main_window(STEP_LIMIT)
        self.display.close_window(window)
        self.assertEqual(shell.wait_for_exit(STEP_LIMIT), 0)


if __name__ == "__main__":
    unittest.main()
