"""End-to-end tests of the assembled shell: the real binary on WebKitGTK under Xvfb, against a local
fixture web application on the origin the binary was built for.

The settings CTest passes in the environment are described in corvan_e2e/session.py.
"""

from __future__ import annotations

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from corvan_e2e.images import close_to, is_light  # noqa: E402
from corvan_e2e.processes import processes_in_group  # noqa: E402
from corvan_e2e.session import START_LIMIT, STEP_LIMIT, SessionTestCase  # noqa: E402
from corvan_e2e.waiting import wait_until  # noqa: E402

BACKGROUND = (11, 12, 24)


def is_retry_button_colour(rgb: tuple[int, int, int]) -> bool:
    """The offline notice's button: a gradient from #f7c08a to #e59a5a."""
    red, green, blue = rgb
    return red >= 215 and 140 <= green <= 205 and 75 <= blue <= 150 and red - blue >= 80


class ShellTestCase(SessionTestCase):
    def screenshot(self, name: str):
        return self.display.screenshot(save_to=self.desktop.logs / f"{name}.ppm")


class LauncherToStartPage(ShellTestCase):
    def test_launcher_probes_the_web_application_and_replaces_itself_with_the_start_page(self) -> None:
        self.app.start()
        shell = self.start_shell()
        probe = self.app.wait_for_request("/version.json", START_LIMIT)
        page = self.wait_for_start_page()

        # The probe asks for a fresh answer each time: a time stamp in milliseconds.
        stamp = probe.query.get("ts", [""])[0]
        self.assertTrue(stamp.isdigit() and len(stamp) >= 13, probe.query)
        paths = [request.path for request in self.app.requests.records()]
        self.assertLess(paths.index("/version.json"), paths.index("/home"))
        # The launcher replaced itself: the start page is the only entry of the window's history.
        self.assertEqual(page["historyLength"], 1)
        shell.wait_for_main_window(STEP_LIMIT)

    def test_the_start_page_sees_the_host_object_and_the_marker(self) -> None:
        self.app.start()
        self.start_shell()
        page = self.wait_for_start_page()
        self.assertEqual(page["corvanHost"], "object")
        self.assertEqual(page["platform"], "windows")
        self.assertEqual(page["appVersion"], "1.0.0")
        self.assertEqual(page["appBuild"], 10000)
        self.assertEqual(page["bridgeVersion"], 1)
        self.assertTrue(page["hostFrozen"])
        self.assertEqual(page["dataHost"], "windows")
        self.assertEqual(page["launch"], "undefined")
        self.assertEqual(page["invoke"], "function")
        # The object cannot be replaced by the page.
        self.assertEqual(self.app.run_in_page("window.CorvanHost = 1; typeof window.CorvanHost"), "object")

    def test_offline_notice_while_the_web_application_is_down_then_the_start_page(self) -> None:
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)

        def retry_button_visible():
            shot = self.screenshot("offline")
            x, y, width, height = self.display.geometry(window)
            return shot.share(x, y, width, height, is_retry_button_colour) > 0.0005

        wait_until(retry_button_visible, START_LIMIT, "the launcher's offline notice", poll=1.0)
        self.assertEqual(self.app.reports.records(), [])

        # The launcher retries by itself every 5 seconds.
        self.app.start()
        self.wait_for_start_page()


class Navigation(ShellTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.app.start()
        self.start_shell()
        self.page = self.wait_for_start_page()

    def assert_page_stayed(self) -> None:
        """The page that loaded last is still the window's document: it answers."""
        self.assertEqual(self.app.run_in_page("location.href", STEP_LIMIT), self.page["href"])

    def test_pages_of_the_application_load_in_the_window_with_the_bridge(self) -> None:
        start = len(self.app.reports.records())
        self.app.queue_in_page("location.href = '/page/two?x=1'")
        page = self.app.wait_for_report("loaded", STEP_LIMIT, start, href=f"{self.app.origin}/page/two?x=1")
        self.assertEqual(page["corvanHost"], "object")
        self.assertEqual(page["dataHost"], "windows")

    def test_a_foreign_origin_is_refused_and_handed_to_the_system(self) -> None:
        foreign = f"http://localhost:{self.app.port}/page/foreign?q=1"
        self.app.queue_in_page(f"location.href = {foreign!r}")
        self.assertEqual(self.desktop.wait_for_opened_url(STEP_LIMIT), [foreign])
        self.assert_page_stayed()
        self.assertFalse([r for r in self.app.reports.records() if "/page/foreign" in r.get("href", "")])

    def test_a_site_page_of_the_application_origin_is_handed_to_the_system(self) -> None:
        self.app.queue_in_page("location.href = '/terms'")
        self.assertEqual(self.desktop.wait_for_opened_url(STEP_LIMIT), [f"{self.app.origin}/terms"])
        self.assert_page_stayed()

    def test_open_external_messages_reach_the_system(self) -> None:
        self.app.run_in_page("CorvanHost.send('openExternal', { url: 'https://example.org/help?topic=a b' })")
        self.assertEqual(self.desktop.wait_for_opened_url(STEP_LIMIT), ["https://example.org/help?topic=a%20b"])

    def test_restart_reloads_the_page(self) -> None:
        start = len(self.app.reports.records())
        self.app.queue_in_page("CorvanHost.send('restart')")
        reloaded = self.app.wait_for_report("loaded", STEP_LIMIT, start, href=f"{self.app.origin}/home")
        self.assertNotEqual(reloaded["doc"], self.page["doc"])
        self.assertEqual(reloaded["corvanHost"], "object")


class WindowAndExit(ShellTestCase):
    window_manager = True

    def test_opens_centred_at_1280_by_820_on_the_dark_background(self) -> None:
        self.app.start()
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)

        # The first picture of the window that is not the bare X background: it is the shell's dark
        # background or the (dark) launcher page, never a white page.
        def first_painted_frame():
            shot = self.screenshot("first-frame")
            x, y, width, height = self.display.geometry(window)
            corner = shot.pixel(x + 8, y + height - 8)
            return (shot, (x, y, width, height)) if corner != (0, 0, 0) else None

        shot, (x, y, width, height) = wait_until(first_painted_frame, START_LIMIT, "the window's first frame", poll=0.2)
        self.assertEqual(shot.share(x, y + height - 40, 40, 40, close_to(BACKGROUND)), 1.0)
        self.assertLess(shot.share(x, y, width, height, is_light), 0.05)

        self.wait_for_start_page()
        self.assertEqual(self.display.geometry(window)[2:], (1280, 820))
        x, y, width, height = self.display.geometry(window)
        screen = self.screenshot("start-page")
        # Centred on the 1920 × 1080 screen; the frame the window manager adds shifts it a little.
        self.assertLessEqual(abs(x + width // 2 - screen.width // 2), 16)
        self.assertLessEqual(abs(y + height // 2 - screen.height // 2), 40)
        # The fixture page sets no background of its own: the webview's dark background shows,
        # everywhere but the page's one line of text at the top left.
        self.assertGreater(screen.share(x, y + 40, width, height - 40, close_to(BACKGROUND)), 0.999)

    def test_closing_the_window_ends_the_process_with_status_zero(self) -> None:
        self.app.start()
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        self.wait_for_start_page()
        self.display.close_window(window)
        self.assertEqual(shell.wait_for_exit(STEP_LIMIT), 0)
        # WebKit's helper processes end with it.
        wait_until(lambda: not processes_in_group(shell.pid), STEP_LIMIT, "the shell's helper processes to end")


class BrowsingData(ShellTestCase):
    def test_stored_data_persists_across_runs_in_the_identifier_folder(self) -> None:
        self.app.start()
        first = self.start_shell()
        window = first.wait_for_main_window(START_LIMIT)
        self.wait_for_start_page()
        self.app.run_in_page("localStorage.setItem('corvan-e2e', 'kept'); document.cookie = 'k=v; max-age=3600'")
        self.display.close_window(window)
        self.assertEqual(first.wait_for_exit(STEP_LIMIT), 0)
        profiles = [p.name for p in self.desktop.data_home.iterdir() if p.name.endswith(".corvan.windows")]
        self.assertEqual(len(profiles), 1, profiles)

        start = len(self.app.reports.records())
        self.start_shell()
        self.wait_for_start_page(start)
        self.assertEqual(self.app.run_in_page("localStorage.getItem('corvan-e2e') + ' ' + document.cookie"), "kept k=v")


if __name__ == "__main__":
    unittest.main()
