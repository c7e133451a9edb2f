"""End-to-end tests of the assembled shell: the real binary on WebKitGTK under Xvfb, against a local
fixture web application on the origin the binary was built for.

The settings CTest passes in the environment are described in corvan_e2e/session.py.
"""

from __future__ import annotations

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import json  # noqa: E402
import os  # noqa: E402
import signal  # noqa: E402
import socket  # noqa: E402

from corvan_e2e.images import close_to, is_light  # noqa: E402
from corvan_e2e.processes import processes_in_group, web_content_processes  # noqa: E402
from corvan_e2e.session import START_LIMIT, STEP_LIMIT, SessionTestCase  # noqa: E402
from corvan_e2e.waiting import wait_until  # noqa: E402
from corvan_e2e.webapp import FixtureWebApp  # noqa: E402

BACKGROUND = (11, 12, 24)


def is_retry_button_colour(rgb: tuple[int, int, int]) -> bool:
    """The offline notice's button: a gradient from #f7c08a to #e59a5a."""
    red, green, blue = rgb
    return red >= 215 and 140 <= green <= 205 and 75 <= blue <= 150 and red - blue >= 80


def closed_port() -> int:
    """A port on 127.0.0.1 that nothing listens on (connections are refused)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ShellTestCase(SessionTestCase):
    def screenshot(self, name: str):
        return self.display.screenshot(save_to=self.desktop.logs / f"{name}.ppm")

    def retry_button_visible(self, window: int, name: str = "offline") -> bool:
        """Whether the launcher's offline notice (its retry button) shows in the window."""
        shot = self.screenshot(name)
        x, y, width, height = self.display.geometry(window)
        return shot.share(x, y, width, height, is_retry_button_colour) > 0.0005

    def open_control_link(self, name: str) -> str:
        """Has the page (through the bridge) hand one link to the system and waits until it is there."""
        url = f"https://control.example/{name}"
        self.app.run_in_page(f"CorvanHost.send('openExternal', {{ url: {url!r} }}); true", STEP_LIMIT)
        wait_until(lambda: url in self.desktop.opened_urls(), STEP_LIMIT, f"the system handler to receive {url}")
        return url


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

        wait_until(lambda: self.retry_button_visible(window), START_LIMIT, "the launcher's offline notice", poll=1.0)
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

    def test_a_page_keeps_its_voice_through_address_changes_around_a_refused_navigation(self) -> None:
        # The page changes its address within the document before and after asking for a page the
        # window refuses; its messages are still taken, under the address it has now.
        foreign = f"http://localhost:{self.app.port}/page/foreign-around"
        self.app.queue_in_page("history.pushState(null, '', '/page/pushed-before');"
                               f" location.href = {foreign!r};"
                               " history.replaceState(null, '', '/page/replaced-after#part')")
        wait_until(lambda: self.desktop.opened_urls() == [foreign], STEP_LIMIT, "the refused page at the system")
        href = self.app.run_in_page("history.pushState(null, '', '/page/pushed-last'); location.href", STEP_LIMIT)
        self.assertEqual(href, f"{self.app.origin}/page/pushed-last")
        control = "https://control.example/after-address-changes"
        self.app.run_in_page(f"CorvanHost.send('openExternal', {{ url: {control!r} }}); true", STEP_LIMIT)
        wait_until(lambda: self.desktop.opened_urls() == [foreign, control], STEP_LIMIT,
                   "the message of the page at its new address")

    def test_restart_reloads_the_page(self) -> None:
        start = len(self.app.reports.records())
        self.app.queue_in_page("CorvanHost.send('restart')")
        reloaded = self.app.wait_for_report("loaded", STEP_LIMIT, start, href=f"{self.app.origin}/home")
        self.assertNotEqual(reloaded["doc"], self.page["doc"])
        self.assertEqual(reloaded["corvanHost"], "object")


class RefusedNavigations(ShellTestCase):
    """Navigations the window refuses never reach the other server: not the request, not a redirect
    hop, not a form's body; the URL goes to the system handler once and the page stays."""

    def setUp(self) -> None:
        super().setUp()
        self.foreign = FixtureWebApp(port=0)
        self.foreign.start()
        self.addCleanup(self.foreign.stop)
        self.app.start()
        self.start_shell()
        self.page = self.wait_for_start_page()

    def assert_page_stayed(self) -> None:
        self.assertEqual(self.app.run_in_page("location.href", STEP_LIMIT), self.page["href"])

    def test_the_request_redirect_hops_form_posts_and_refreshes_of_refused_pages_never_leave(self) -> None:
        foreign = self.foreign.origin
        cases = {
            "location": (f"{foreign}/page/location?x=1", "location.href = %s"),
            "302 redirect": (f"{foreign}/page/redirected", "location.href = '/redirect/302?to=' + encodeURIComponent(%s)"),
            "307 form post": (f"{foreign}/page/posted",
                              "(function (to) { const form = document.createElement('form'); form.method = 'post';"
                              " form.action = '/redirect/307?to=' + encodeURIComponent(to);"
                              " const field = document.createElement('input'); field.name = 'secret';"
                              " field.value = 'form-body'; form.appendChild(field); document.body.appendChild(form);"
                              " form.submit(); })(%s)"),
            "meta refresh": (f"{foreign}/page/refreshed",
                             "document.head.insertAdjacentHTML('beforeend',"
                             " '<meta http-equiv=\"refresh\" content=\"0;url=' + %s + '\">')"),
        }
        expected: list[str] = []
        for what, (url, script) in cases.items():
            with self.subTest(what):
                self.app.queue_in_page(script % json.dumps(url))
                expected.append(url)
                wait_until(lambda: self.desktop.opened_urls() == expected, STEP_LIMIT,
                           f"the system handler to receive {url} once")
                self.assert_page_stayed()
        self.assertEqual(self.foreign.requests.records(), [])
        self.assertEqual(self.desktop.opened_urls(), expected)

    def test_a_link_that_never_answers_goes_to_the_system_at_once_and_the_page_stays(self) -> None:
        expected: list[str] = []
        for url in ("http://corvan-e2e-unresolvable.invalid/page", f"http://127.0.0.1:{closed_port()}/closed"):
            with self.subTest(url):
                self.app.queue_in_page(f"location.href = {url!r}")
                expected.append(url)
                wait_until(lambda: self.desktop.opened_urls() == expected, STEP_LIMIT,
                           f"the system handler to receive {url}")
                self.assert_page_stayed()
        # The application's page is still the window's page, with its bridge.
        self.open_control_link("after-unanswered-links")

    def test_frames_inside_the_page_never_reach_the_system_handler(self) -> None:
        report = f"{self.app.origin}/report"
        leaving = ("fetch(%s, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ event: 'frame-leaving',"
                   " to: %s }) }).finally(function () { location.href = %s; })")
        data_frame = "data:text/html," + "<script>" + leaving % (
            json.dumps(report), json.dumps("mailto:data@example.org"), json.dumps("mailto:data@example.org")) + "</script>"
        frames = [
            # A frame of another origin, a sandboxed frame of the page's own origin and a data: frame,
            # none of them with a user gesture.
            {"src": f"http://localhost:{self.app.port}/frame/leave?to=" + "mailto%3Across%40example.org", "sandbox": None},
            {"src": "/frame/leave?to=" + "tel%3A%2B100200300", "sandbox": "allow-scripts"},
            {"src": data_frame, "sandbox": None},
            # A frame may load a page the window itself would refuse; that is no refusal either.
            {"src": f"http://localhost:{self.app.port}/frame/leave?to=" + f"{self.foreign.origin}/page/framed", "sandbox": None},
        ]
        start = len(self.app.requests.records())
        self.app.run_in_page(
            "(function (frames) { for (const spec of frames) { const frame = document.createElement('iframe');"
            " if (spec.sandbox !== null) frame.setAttribute('sandbox', spec.sandbox); frame.src = spec.src;"
            " document.body.appendChild(frame); } return true; })(%s)" % json.dumps(frames), STEP_LIMIT)
        self.app.requests.wait_for(lambda r: r.path == "/frame/leave" and "tel:" in r.query.get("to", [""])[0],
                                   STEP_LIMIT, "the sandboxed frame", start)
        self.foreign.wait_for_request("/page/framed", STEP_LIMIT)
        self.app.wait_for_report("frame-leaving", STEP_LIMIT, to="mailto:data@example.org")
        control = self.open_control_link("after-frames")
        self.assertEqual(self.desktop.opened_urls(), [control])
        self.assert_page_stayed()
        self.assertEqual(self.desktop.opened_urls(), [control])


class Outage(ShellTestCase):
    window_manager = False

    def test_a_page_that_fails_to_load_shows_the_offline_notice_and_returns_when_the_server_does(self) -> None:
        self.app.start()
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        self.wait_for_start_page()
        # The page goes to another page of the application as soon as the server is gone. The server
        # stops once the page asks for the version (the launcher's earlier probes do not count), that
        # is once the page runs the loop.
        asked = len(self.app.requests.records())
        self.app.queue_in_page(
            "(async function () { for (;;) { try { await fetch('/version.json', { cache: 'no-store' }); }"
            " catch (error) { location.href = '/page/after-outage?x=1'; return; }"
            " await new Promise(function (resolve) { setTimeout(resolve, 200); }); } })()")
        self.app.wait_for_request("/version.json", STEP_LIMIT, asked)
        self.app.stop()
        wait_until(lambda: self.retry_button_visible(window, "outage"), STEP_LIMIT,
                   "the launcher's offline notice in place of the failed page", poll=1.0)
        start = len(self.app.reports.records())
        self.app.start()
        page = self.app.wait_for_report("loaded", START_LIMIT, start, href=f"{self.app.origin}/page/after-outage?x=1")
        self.assertEqual(page["corvanHost"], "object")
        self.open_control_link("after-outage")


class ContentProcessLoss(ShellTestCase):
    window_manager = False

    def kill_content_process(self, shell, other_than: int | None = None) -> int:
        found = wait_until(lambda: [p for p in web_content_processes(shell.pid) if p != other_than], STEP_LIMIT,
                           "the shell's web content process")
        self.assertEqual(len(found), 1, found)
        os.kill(found[0], signal.SIGKILL)
        return found[0]

    def test_a_lost_content_process_reloads_the_page_once_then_the_bridge_works(self) -> None:
        self.app.start()
        shell = self.start_shell()
        first = self.wait_for_start_page()
        start = len(self.app.reports.records())
        self.kill_content_process(shell)
        page = self.app.wait_for_report("loaded", STEP_LIMIT, start, href=f"{self.app.origin}/home")
        self.assertNotEqual(page["doc"], first["doc"])
        self.assertEqual(page["corvanHost"], "object")
        self.open_control_link("after-process-loss")
        lines = [line for line in shell.stderr_text().splitlines() if "web content process" in line]
        self.assertEqual(len(lines), 1, lines)

    def test_a_second_loss_soon_after_shows_the_offline_notice_instead_of_loading_again(self) -> None:
        self.app.start()
        shell = self.start_shell()
        window = shell.wait_for_main_window(START_LIMIT)
        self.wait_for_start_page()
        start = len(self.app.requests.records())
        lost = self.kill_content_process(shell)
        # The process that the reload starts goes too, once it asks for the page again (a process
        # killed while WebKit is still starting it takes WebKit's UI process down with it).
        self.app.wait_for_request("/home", STEP_LIMIT, start)
        self.kill_content_process(shell, other_than=lost)
        wait_until(lambda: self.retry_button_visible(window, "second-loss"), STEP_LIMIT,
                   "the launcher's offline notice", poll=1.0)
        self.assertTrue(shell.process.running())
        lines = [line for line in shell.stderr_text().splitlines() if "web content process" in line]
        self.assertEqual(len(lines), 2, lines)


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
