"""End-to-end tests of the system integration on the real shell under Xvfb: single instance with
forwarded starts, deep links and their registration with the desktop, and the window placement across
runs. They run the shell variant built for the local fixture application (see tests/e2e/shell).

The settings CTest passes in the environment are described in ../shell/corvan_e2e/session.py.
"""

from __future__ import annotations

import json
import os
import shutil
import signal
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "shell"))

from corvan_e2e.processes import Process, processes_in_group  # noqa: E402
from corvan_e2e.session import SHELL, START_LIMIT, STEP_LIMIT, SessionTestCase  # noqa: E402
from corvan_e2e.shell import ShellProcess  # noqa: E402
from corvan_e2e.signin import EVENTS, LISTEN, READY, auth_url  # noqa: E402
from corvan_e2e.waiting import wait_until  # noqa: E402
from window_manager import active_window, client_origin, frame_extents, is_maximized, set_maximized  # noqa: E402

# A display that does not exist: a second start that reached for the window system would fail on it.
NO_DISPLAY = ":9999"

# The load that slows a first start down: busy processes on the processor the first start is held to,
# for longer than a later start waits for a listener (2 s) before it would run on its own. Each ends by
# itself; the test stops them earlier once it has what it waits for.
SLOWDOWN_SECONDS = 8
BUSY_LOOP = f"import time\nend = time.monotonic() + {SLOWDOWN_SECONDS}\nwhile time.monotonic() < end:\n    pass\n"

MEMBERS = ("width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen")


def state_file_text(placements: dict) -> str:
    """The window-state file's exact form for the given placements."""
    windows = []
    for label in sorted(placements):
        members = ",\n".join(f"    \"{name}\": {json.dumps(placements[label][name])}" for name in MEMBERS)
        windows.append(f"  {json.dumps(label)}: {{\n{members}\n  }}")
    return "{\n" + ",\n".join(windows) + "\n}" if windows else "{}"


class SysintTestCase(SessionTestCase):
    window_manager = True
    start_application = True
    # A failed test prints the end of each process's error output.
    log_pattern = "*.err"
    log_tail = 3000

    def setUp(self) -> None:
        super().setUp()
        self.starts = 0

    # ---- The shell ----

    def start_shell(self, *args: str, binary: Path | None = None) -> ShellProcess:
        self.starts += 1
        shell = ShellProcess(binary or SHELL, self.display, self.desktop, args=args, name=f"corvan-{self.starts}")
        return self.stack.enter_context(shell)

    def start_second(self, *args: str, name: str) -> Process:
        """A second start, on a display that does not exist: it must hand over without a window."""
        env = self.desktop.env()
        env["DISPLAY"] = NO_DISPLAY
        process = Process([str(SHELL), *args], env=env, log_dir=self.desktop.logs, name=name)
        self.stack.callback(process.stop)
        return process

    def close_and_wait(self, shell: ShellProcess, window: int) -> None:
        self.display.close_window(window)
        self.assertEqual(shell.wait_for_exit(STEP_LIMIT), 0)

    # ---- The page ----

    def listen_for_callbacks(self) -> None:
        self.assertTrue(self.app.run_in_page(LISTEN, STEP_LIMIT))

    def say_ready(self) -> None:
        self.assertTrue(self.app.run_in_page(READY, STEP_LIMIT))

    def callbacks_seen(self) -> list[dict]:
        return [r["detail"] for r in self.app.reports.records() if r.get("event") == "auth"]

    def settled_event_count(self) -> int:
        """The page's count of callback events after one more round trip through the page."""
        self.app.run_in_page("true", STEP_LIMIT)
        return self.app.run_in_page(f"{EVENTS}.length", STEP_LIMIT)

    # ---- Windows ----

    def client_geometry(self, window: int) -> tuple[int, int, int, int]:
        return self.display.geometry(window)

    def frame_origin(self, window: int) -> tuple[int, int]:
        """The frame's top-left corner: what the shell saves as the window's outer position."""
        left, _, top, _ = wait_until(lambda: frame_extents(self.display, window), STEP_LIMIT, "the frame extents")
        x, y = client_origin(self.display, window)
        return x - left, y - top

    def move_and_resize(self, window: int, x: int, y: int, width: int, height: int) -> tuple[int, int, int, int]:
        before = self.client_geometry(window)
        self.display.run(["xdotool", "windowmove", str(window), str(x), str(y)])
        wait_until(lambda: self.client_geometry(window)[:2] != before[:2], STEP_LIMIT, "the window to move")
        self.display.run(["xdotool", "windowsize", str(window), str(width), str(height)])
        wait_until(lambda: self.client_geometry(window)[2:] == (width, height), STEP_LIMIT, "the window to resize")
        return self.client_geometry(window)

    # ---- Files ----

    # The identifier of the shell variant built for http://127.0.0.1:<port>: the host's labels reversed.
    identifier = "1.0.0.127.corvan.windows"

    def state_file(self) -> Path:
        folders = [p for p in self.desktop.config_home.iterdir() if p.name.endswith(".corvan.windows")]
        self.assertEqual(len(folders), 1, folders)
        return folders[0] / ".window-state.json"

    def expected_state_file(self) -> Path:
        return self.desktop.config_home / self.identifier / ".window-state.json"


class ColdStartDeepLink(SysintTestCase):
    window_manager = False

    def test_a_sole_callback_url_reaches_the_page_once_after_ready(self) -> None:
        url = auth_url("cold-start-code-0001")
        self.start_shell(url)
        self.wait_for_start_page()
        self.listen_for_callbacks()
        self.assertEqual(self.settled_event_count(), 0, "delivered before the page said ready")
        self.say_ready()
        detail = self.app.wait_for_report("auth", STEP_LIMIT)["detail"]
        self.assertEqual(detail, {"code": "cold-start-code-0001", "state": "state-value-0123456789"})
        # A second "ready" finds nothing held: the link was delivered once.
        self.say_ready()
        self.assertEqual(self.settled_event_count(), 1)
        self.assertEqual(len(self.callbacks_seen()), 1)

    def test_with_a_second_argument_or_another_scheme_nothing_is_delivered(self) -> None:
        for args in ([auth_url("cold-start-code-0002"), "--extra"],
                     ["https://corvan.example/auth/callback?code=cold-start-code-0003&state=state-value-0123456789"]):
            with self.subTest(args=args):
                start = len(self.app.reports.records())
                shell = self.start_shell(*args)
                window = shell.wait_for_main_window(START_LIMIT)
                self.wait_for_start_page(start)
                self.listen_for_callbacks()
                self.say_ready()
                self.assertEqual(self.settled_event_count(), 0)
                self.close_and_wait(shell, window)
        self.assertEqual(self.callbacks_seen(), [])


class SecondStart(SysintTestCase):
    def start_first_and_listen(self, ready: bool = True) -> tuple[ShellProcess, int]:
        first = self.start_shell()
        window = first.wait_for_main_window(START_LIMIT)
        self.wait_for_start_page()
        self.listen_for_callbacks()
        if ready:
            self.say_ready()
        return first, window

    def test_a_forwarded_link_reaches_the_running_page_and_the_window_comes_forward(self) -> None:
        first, window = self.start_first_and_listen()
        self.display.run(["xdotool", "windowminimize", str(window)])
        wait_until(lambda: window not in self.display.visible_windows(pid=first.pid), STEP_LIMIT,
                   "the window to be minimised")

        second = self.start_second(auth_url("forwarded-code-0001"), name="second")
        self.assertEqual(second.wait(STEP_LIMIT), 0, second.stderr_text())
        self.assertEqual(second.stderr_text(), "")
        detail = self.app.wait_for_report("auth", STEP_LIMIT)["detail"]
        self.assertEqual(detail["code"], "forwarded-code-0001")
        wait_until(lambda: window in self.display.visible_windows(pid=first.pid), STEP_LIMIT,
                   "the window to come back from minimised")
        wait_until(lambda: active_window(self.display) == window, STEP_LIMIT, "the window to take the focus")
        self.assertTrue(first.process.running())

    def test_a_second_start_without_a_link_only_brings_the_window_forward(self) -> None:
        first, window = self.start_first_and_listen()
        for args in ([], [auth_url("forwarded-code-0002"), "x"], ["corvan://auth/call|back?code=a"]):
            with self.subTest(args=args):
                self.display.run(["xdotool", "windowminimize", str(window)])
                wait_until(lambda: window not in self.display.visible_windows(pid=first.pid), STEP_LIMIT,
                           "the window to be minimised")
                second = self.start_second(*args, name=f"second-{len(args)}")
                self.assertEqual(second.wait(STEP_LIMIT), 0, second.stderr_text())
                wait_until(lambda: window in self.display.visible_windows(pid=first.pid), STEP_LIMIT,
                           "the window to come back")
        self.assertEqual(self.settled_event_count(), 0)

    def test_fifty_starts_at_once_deliver_every_link_to_the_one_instance(self) -> None:
        first, window = self.start_first_and_listen()
        codes = [f"concurrent-code-{n:04d}" for n in range(50)]
        seconds = [self.start_second(auth_url(code), name=f"second-{n}") for n, code in enumerate(codes)]
        statuses = [second.wait(START_LIMIT) for second in seconds]
        self.assertEqual(statuses, [0] * 50, [s.stderr_text() for s in seconds if s.popen.returncode])
        wait_until(lambda: len(self.callbacks_seen()) >= 50, STEP_LIMIT, "fifty callback events")
        self.assertEqual(sorted(d["code"] for d in self.callbacks_seen()), sorted(codes))
        self.assertEqual(self.settled_event_count(), 50)
        self.assertTrue(first.process.running())
        self.assertEqual(self.display.visible_windows(pid=first.pid), [window])

    def test_links_forwarded_before_ready_leave_the_last_one_held(self) -> None:
        first, window = self.start_first_and_listen(ready=False)
        codes = [f"held-code-{n:04d}-xxxxxx" for n in range(50)]
        seconds = [self.start_second(auth_url(code), name=f"second-{n}") for n, code in enumerate(codes)]
        self.assertEqual([second.wait(START_LIMIT) for second in seconds], [0] * 50)
        self.assertEqual(self.settled_event_count(), 0)
        self.say_ready()
        delivered = self.app.wait_for_report("auth", STEP_LIMIT)["detail"]["code"]
        self.assertIn(delivered, codes)
        self.assertEqual(self.settled_event_count(), 1)

    # ---- A first start that is slow, or killed ----

    def lock_holder(self) -> int | None:
        """The process holding the instance lock, read from the kernel's table of file locks."""
        try:
            inode = (self.desktop.runtime_dir / f"{self.identifier}-sim").stat().st_ino
        except FileNotFoundError:
            return None
        for line in Path("/proc/locks").read_text().splitlines():
            fields = line.split()
            # "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"; waiters carry a "->" more.
            if "->" not in fields and len(fields) >= 6 and fields[1] == "FLOCK" and \
                    fields[5].rsplit(":", 1)[-1] == str(inode):
                return int(fields[4])
        return None

    def start_process(self, argv: list[str], name: str) -> Process:
        env = self.desktop.env()
        env.update(self.display.env())
        process = Process(argv, env=env, log_dir=self.desktop.logs, name=name)
        self.stack.callback(process.stop)
        return process

    def test_starts_during_a_slow_first_start_all_hand_over_to_it(self) -> None:
        # The first start shares one processor, at the lowest priority, with busy processes.
        cpu = str(min(os.sched_getaffinity(0)))
        busy = [self.start_process(["taskset", "-c", cpu, sys.executable, "-c", BUSY_LOOP], name=f"busy-{n}")
                for n in range(2)]
        first = self.start_process(["nice", "-n", "19", "taskset", "-c", cpu, str(SHELL)], name="first")
        wait_until(lambda: self.lock_holder() == first.pid, START_LIMIT, "the first start to take the instance lock")

        # Ten starts with links, on the same display, right after the first one has taken the lock.
        codes = [f"slow-start-code-{n:04d}" for n in range(10)]
        seconds = [self.start_process([str(SHELL), auth_url(code)], name=f"second-{n}") for n, code in enumerate(codes)]

        def settled() -> str | None:
            if any(self.display.visible_windows(pid=second.pid) for second in seconds):
                return "a second start opened a window"
            return "ended" if not any(second.running() for second in seconds) else None

        self.assertEqual(wait_until(settled, START_LIMIT, "every second start to end", poll=0.1), "ended")
        self.assertEqual([second.wait(0) for second in seconds], [0] * len(seconds),
                         [second.stderr_text() for second in seconds])
        self.assertEqual(self.lock_holder(), first.pid)
        # Load off, and the first start (with the web processes it started) back to normal.
        for process in busy:
            process.stop()
        for pid in processes_in_group(first.pid):
            subprocess.run(["taskset", "-a", "-p", "-c", ",".join(map(str, sorted(os.sched_getaffinity(0)))),
                            str(pid)], capture_output=True, check=False)
        try:
            os.setpriority(os.PRIO_PGRP, first.pid, 0)
        except OSError:
            pass  # not allowed to raise the priority again: it only starts more slowly

        window = self.display.wait_for_window(pid=first.pid, timeout=START_LIMIT)
        self.wait_for_start_page()
        self.listen_for_callbacks()
        self.say_ready()
        # Every link reached the one instance before its page was ready: the last one is held for it.
        delivered = self.app.wait_for_report("auth", STEP_LIMIT)["detail"]["code"]
        self.assertIn(delivered, codes)
        self.assertEqual(self.settled_event_count(), 1)
        self.assertEqual(self.display.visible_windows(pid=first.pid), [window])
        # And a start now is handed over too.
        later = self.start_second(auth_url("after-slow-start-01"), name="later")
        self.assertEqual(later.wait(STEP_LIMIT), 0, later.stderr_text())
        wait_until(lambda: "after-slow-start-01" in [d["code"] for d in self.callbacks_seen()], STEP_LIMIT,
                   "the later link")
        self.assertEqual(self.settled_event_count(), 2)

    def test_a_killed_instance_leaves_nothing_that_blocks_the_next_start(self) -> None:
        killed, _ = self.start_first_and_listen()
        socket = self.desktop.runtime_dir / f"{self.identifier}-siw"
        self.assertTrue(socket.exists())
        os.killpg(killed.pid, signal.SIGKILL)
        killed.process.popen.wait(timeout=STEP_LIMIT)
        self.assertTrue(socket.exists(), "the killed instance's socket file stays behind")

        start = len(self.app.reports.records())
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        self.assertEqual(self.lock_holder(), shell.pid)
        self.wait_for_start_page(start)
        self.listen_for_callbacks()
        self.say_ready()
        second = self.start_second(auth_url("after-kill-code-0001"), name="second")
        self.assertEqual(second.wait(STEP_LIMIT), 0, second.stderr_text())
        self.assertEqual(self.app.wait_for_report("auth", STEP_LIMIT, start)["detail"]["code"], "after-kill-code-0001")
        self.assertEqual(self.display.visible_windows(pid=shell.pid), [window])

    def test_after_the_running_instance_ended_a_new_start_is_the_first(self) -> None:
        first, window = self.start_first_and_listen()
        self.close_and_wait(first, window)
        start = len(self.app.reports.records())
        again = self.start_shell(auth_url("after-exit-code-0001"))
        again.wait_for_main_window(START_LIMIT)
        self.wait_for_start_page(start)
        self.listen_for_callbacks()
        self.say_ready()
        self.assertEqual(self.app.wait_for_report("auth", STEP_LIMIT, start)["detail"]["code"], "after-exit-code-0001")


class SchemeRegistration(SysintTestCase):
    window_manager = False

    def desktop_entry(self) -> Path:
        return self.desktop.data_home / "applications" / f"{self.identifier}.desktop"

    def mimeapps_naming_the_entry(self) -> str | None:
        text = (self.desktop.config_home / "mimeapps.list").read_text()
        return text if f"x-scheme-handler/corvan={self.identifier}.desktop\n" in text else None

    def wait_for_registration_naming(self, executable: Path) -> str:
        exec_line = f'Exec="{executable}" %u\n'
        return wait_until(lambda: self.desktop_entry().is_file() and exec_line in self.desktop_entry().read_text()
                          and self.desktop_entry().read_text(), STEP_LIMIT, f"a desktop entry naming {executable}")

    def test_every_start_registers_the_scheme_for_the_executable_started_last(self) -> None:
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        entry = self.wait_for_registration_naming(SHELL.resolve())
        icon = self.desktop.data_home / "icons/hicolor/128x128/apps" / f"{self.identifier}.png"
        self.assertEqual(entry, "[Desktop Entry]\nType=Application\n"
                                f"Name=URL:{self.identifier} protocol\nIcon={icon}\n"
                                f'Exec="{SHELL.resolve()}" %u\nMimeType=x-scheme-handler/corvan;\nNoDisplay=true\n')
        self.assertEqual(icon.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        # The default handler is written after the desktop entry.
        mimeapps = wait_until(lambda: self.mimeapps_naming_the_entry(), STEP_LIMIT, "the scheme's default handler")
        # The session's other defaults stay.
        self.assertIn("x-scheme-handler/https=corvan-test-opener.desktop\n", mimeapps)
        self.close_and_wait(shell, window)

        moved = self.desktop.root / "moved place" / "corvan"
        moved.parent.mkdir()
        shutil.copy2(SHELL, moved)
        # The rest of the program is a module beside the executable, with the web-process extension
        # folder beside it; they move with it.
        shutil.copy2(SHELL.parent / "corvan-program.so", moved.parent / "corvan-program.so")
        shutil.copytree(SHELL.parent / "corvan-web-extension", moved.parent / "corvan-web-extension")
        shell = self.start_shell(binary=moved)
        window = shell.wait_for_main_window(START_LIMIT)
        self.wait_for_registration_naming(moved)
        self.assertEqual((self.desktop.config_home / "mimeapps.list").read_text(), mimeapps)
        self.close_and_wait(shell, window)

    def test_an_unwritable_data_folder_changes_nothing_visible(self) -> None:
        (self.desktop.data_home / "icons").write_text("a file where the icon folder would be")
        mimeapps = (self.desktop.config_home / "mimeapps.list").read_text()
        shell = self.start_shell(auth_url("unwritable-code-0001"))
        shell.wait_for_main_window(START_LIMIT)
        self.wait_for_start_page()
        self.listen_for_callbacks()
        self.say_ready()
        self.assertEqual(self.app.wait_for_report("auth", STEP_LIMIT)["detail"]["code"], "unwritable-code-0001")
        self.assertFalse(self.desktop_entry().exists())
        self.assertEqual((self.desktop.config_home / "mimeapps.list").read_text(), mimeapps)
        self.assertEqual(shell.stderr_text(), "")


class WindowPlacement(SysintTestCase):
    def run_once(self, change=None) -> tuple[int, int, int, int]:
        """One run: start, wait for the page, optionally change the window, close. The client geometry
        at the end."""
        start = len(self.app.reports.records())
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        self.wait_for_start_page(start)
        if change is not None:
            change(window)
        geometry = self.client_geometry(window)
        self.close_and_wait(shell, window)
        return geometry

    def saved(self) -> dict:
        text = self.state_file().read_text()
        placements = json.loads(text)
        self.assertEqual(text, state_file_text(placements), "the file is not in the exact form")
        self.assertEqual(list(placements), ["main"])
        return placements["main"]

    def test_moved_and_resized_window_is_saved_exactly_and_restored(self) -> None:
        frame = {}

        def move_and_resize(window: int) -> None:
            self.move_and_resize(window, 200, 150, 1000, 700)
            frame["origin"] = self.frame_origin(window)

        closed = self.run_once(move_and_resize)
        self.assertEqual(self.state_file(), self.expected_state_file())
        main = self.saved()
        self.assertEqual((main["width"], main["height"]), (1000, 700))
        self.assertEqual((main["x"], main["y"]), frame["origin"])
        self.assertEqual((main["maximized"], main["visible"], main["decorated"], main["fullscreen"]),
                         (False, True, True, False))

        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        wait_until(lambda: self.client_geometry(window) == closed, STEP_LIMIT,
                   f"the window to be restored to {closed}")
        self.close_and_wait(shell, window)

    def test_a_rectangle_on_no_attached_monitor_keeps_the_window_where_it_was_created(self) -> None:
        default = self.run_once()
        path = self.state_file()
        path.write_text(state_file_text({"main": {
            "width": 1000, "height": 700, "x": 5000, "y": 100, "prev_x": 5000, "prev_y": 100,
            "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}))
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        wait_until(lambda: self.client_geometry(window)[2:] == (1000, 700), STEP_LIMIT, "the saved size")
        self.assertEqual(self.client_geometry(window)[:2], default[:2])
        self.close_and_wait(shell, window)

    def test_maximised_window_restores_to_its_place_and_size_before_maximising(self) -> None:
        before = {}

        def maximise(window: int) -> None:
            before["client"] = self.move_and_resize(window, 240, 160, 1000, 700)
            before["frame"] = self.frame_origin(window)
            set_maximized(self.display.display, window, True)
            wait_until(lambda: is_maximized(self.display, window) and self.client_geometry(window)[2] > 1000,
                       STEP_LIMIT, "the window to be maximised")

        self.run_once(maximise)
        main = self.saved()
        self.assertTrue(main["maximized"])
        self.assertEqual((main["width"], main["height"]), (1000, 700))
        self.assertEqual((main["prev_x"], main["prev_y"]), before["frame"])

        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        wait_until(lambda: is_maximized(self.display, window), STEP_LIMIT, "the window to be maximised again")
        set_maximized(self.display.display, window, False)
        wait_until(lambda: self.client_geometry(window) == before["client"], STEP_LIMIT,
                   f"the window back at {before['client']}")
        self.close_and_wait(shell, window)

    def test_corrupted_or_partial_files_give_the_default_placement_and_are_replaced(self) -> None:
        default = self.run_once()
        path = self.state_file()
        complete = path.read_text()
        lacking_fullscreen = complete.replace(',\n    "fullscreen": false', "")
        for broken in (complete[: len(complete) // 2], lacking_fullscreen, "\x00garbage"):
            with self.subTest(broken=broken[:40]):
                path.write_text(broken)
                self.assertEqual(self.run_once(), default)
                self.saved()


if __name__ == "__main__":
    unittest.main()
