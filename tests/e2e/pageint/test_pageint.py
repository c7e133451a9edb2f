"""End-to-end tests of the page integration on the real shell under Xvfb: sign-in callbacks held until
the page is ready, title bar theme and webview background, the badge in the window icon, links handed
to the system, reloads, messages from the launcher page and from a frame of another origin, and a flood
of messages.

Each test class starts the shell once and its tests share it, one after the other in name order.

The settings CTest passes in the environment are described in ../shell/corvan_e2e/session.py.
"""

from __future__ import annotations

import json
import sys
import unittest
from contextlib import ExitStack
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "shell"))

from corvan_e2e.desktop import PrivateDesktop  # noqa: E402
from corvan_e2e.images import close_to  # noqa: E402
from corvan_e2e.processes import Process  # noqa: E402
from corvan_e2e.session import (  # noqa: E402
    APP_PORT, KEEP, SHELL, START_LIMIT, STEP_LIMIT, has_failed, missing_settings, print_session_logs)
from corvan_e2e.shell import ShellProcess  # noqa: E402
from corvan_e2e.signin import EVENTS, LISTEN, READY, auth_url  # noqa: E402
from corvan_e2e.waiting import wait_until  # noqa: E402
from corvan_e2e.xserver import VirtualDisplay  # noqa: E402
from page_inspector import PageInspector, free_port  # noqa: E402
from pageint_app import PageintWebApp  # noqa: E402
from window_icon import badge_box, compose, largest_difference, read_png_rgba, read_window_icon  # noqa: E402

BADGES = HERE.parent.parent.parent / "src" / "bridge" / "badges"

# A display that does not exist: a second start that reached for the window system would fail on it.
NO_DISPLAY = ":9999"

LIGHT_PAGE = (0xF5, 0xEA, 0xD8)
DARK_PAGE = (0x0B, 0x0C, 0x18)

# Sends `count` messages of the given kinds in turn, then "ready", and measures in the page the time
# from the first message to the sign-in callback event that the "ready" releases.
FLOOD = """(async function () {
  const kinds = %(kinds)s;
  const delivered = new Promise(function (resolve) {
    window.addEventListener('corvanhost:auth-callback', function (event) {
      resolve({ at: performance.now(), detail: event.detail });
    }, { once: true });
  });
  const start = performance.now();
  for (let i = 0; i < %(count)d; i += 1) {
    const kind = kinds[i %% kinds.length];
    CorvanHost.send(kind[0], kind[1](i));
  }
  CorvanHost.send('ready');
  const sent = performance.now();
  const event = await delivered;
  return { sendMs: sent - start, totalMs: event.at - start, detail: event.detail };
})()"""

# Invokes host_message through the host's entry point and resolves once the shell has handled it.
HANDLED = "window.__CORVAN_INVOKE__('host_message', %s).then(function () { return 'handled'; })"


class PageintTestCase(unittest.TestCase):
    """One display, private desktop, fixture application and shell for all tests of a class."""

    window_manager = False
    shell_args: tuple[str, ...] = ()
    # Whether the fixture application answers when the shell starts (else the launcher stays offline).
    application_up = True

    @classmethod
    def setUpClass(cls) -> None:
        problem = missing_settings()
        if problem is not None:
            raise unittest.SkipTest(problem)
        cls.stack = ExitStack()
        try:
            cls.desktop = cls.stack.enter_context(PrivateDesktop(keep=KEEP))
            cls.prepare_desktop()
            cls.display = cls.stack.enter_context(
                VirtualDisplay(window_manager=cls.window_manager, log_dir=cls.desktop.logs))
            cls.app = PageintWebApp(port=APP_PORT)
            cls.stack.callback(cls.app.stop)
            if cls.application_up:
                cls.app.start()
            cls.shell = cls.stack.enter_context(
                ShellProcess(SHELL, cls.display, cls.desktop, args=cls.shell_args, name="corvan"))
            cls.window = cls.shell.wait_for_main_window(START_LIMIT)
            if cls.application_up:
                cls.app.wait_for_report("loaded", START_LIMIT, href=f"{cls.app.origin}/home")
        except BaseException:
            cls.print_logs()
            cls.stack.close()
            raise
        cls.seconds = 0

    @classmethod
    def tearDownClass(cls) -> None:
        cls.stack.close()

    @classmethod
    def prepare_desktop(cls) -> None:
        pass

    @classmethod
    def print_logs(cls) -> None:
        print_session_logs(cls.desktop, "*.err", 3000)

    def setUp(self) -> None:
        self.assertTrue(self.shell.process.running(), "the shell has ended")
        self.addCleanup(self.report_logs_on_failure)

    def report_logs_on_failure(self) -> None:
        if has_failed(self) or KEEP:
            self.print_logs()

    # ---- The page ----

    def open_page(self, name: str) -> dict:
        """Navigates the window to a fresh fixture page and returns its "loaded" report."""
        start = len(self.app.reports.records())
        self.app.queue_in_page(f"location.href = '/page/{name}'")
        return self.app.wait_for_report("loaded", STEP_LIMIT, start, href=f"{self.app.origin}/page/{name}")

    def reload_page(self) -> dict:
        start = len(self.app.reports.records())
        href = self.app.run_in_page("location.href", STEP_LIMIT)
        self.app.queue_in_page("location.reload()")
        return self.app.wait_for_report("loaded", STEP_LIMIT, start, href=href)

    def send_handled(self, kind: str, payload: object) -> None:
        """Sends a message and returns once the shell has handled it."""
        args = json.dumps({"kind": kind, "payload": payload})
        self.assertEqual(self.app.run_in_page(HANDLED % args, STEP_LIMIT), "handled")

    def listen_for_callbacks(self) -> None:
        self.assertTrue(self.app.run_in_page(LISTEN, STEP_LIMIT))

    def say_ready(self) -> None:
        self.assertTrue(self.app.run_in_page(READY, STEP_LIMIT))

    def settled_events(self) -> list[dict]:
        """The page's callback events after one more message the shell has handled."""
        self.send_handled("unknownKind", {})
        return self.app.run_in_page(EVENTS, STEP_LIMIT)

    def opened_urls(self) -> list[str]:
        return self.desktop.opened_urls()

    def open_control_link(self, name: str) -> str:
        """Has the page open one admitted link and waits until the system handler has it: everything
        the shell did before that message has been done."""
        url = f"https://control.example/{name}"
        self.app.run_in_page(f"CorvanHost.send('openExternal', {{ url: {url!r} }}); true", STEP_LIMIT)
        wait_until(lambda: url in self.opened_urls(), STEP_LIMIT, f"the system handler to receive {url}")
        return url

    # ---- The window ----

    def icon(self):
        return read_window_icon(self.display, self.window)

    def theme_variant(self) -> str:
        out = self.display.run(["xprop", "-id", str(self.window), "_GTK_THEME_VARIANT"]).stdout.decode()
        return out.split("=", 1)[1].strip().strip('"') if "=" in out else ""

    def page_background_share(self, colour: tuple[int, int, int]) -> float:
        """The share of the page area (below the fixture page's one line of text) in the colour."""
        x, y, width, height = self.display.geometry(self.window)
        shot = self.display.screenshot(save_to=self.desktop.logs / "page.ppm")
        return shot.share(x, y + 40, width, height - 40, close_to(colour), step=8)


class SignInCallbacks(PageintTestCase):
    """Started with a sign-in callback link as its only argument; more links arrive through second
    starts, each confirmed by the window coming back from minimised (the shell brings it forward after
    it has taken the link)."""

    window_manager = True
    shell_args = (auth_url("cold-start-code-0001"),)

    def forward_link(self, url: str) -> None:
        """Hands the link to the running shell through a second start and waits until it has taken it."""
        self.display.run(["xdotool", "windowminimize", str(self.window)])
        wait_until(lambda: self.window not in self.display.visible_windows(pid=self.shell.pid), STEP_LIMIT,
                   "the window to be minimised")
        type(self).seconds += 1
        env = self.desktop.env()
        env["DISPLAY"] = NO_DISPLAY
        second = Process([str(SHELL), url], env=env, log_dir=self.desktop.logs, name=f"second-{self.seconds}")
        self.addCleanup(second.stop)
        self.assertEqual(second.wait(STEP_LIMIT), 0, second.stderr_text())
        wait_until(lambda: self.window in self.display.visible_windows(pid=self.shell.pid), STEP_LIMIT,
                   "the window to come back after the second start")

    def test_1_the_link_of_a_cold_start_is_held_until_ready_then_delivered_once(self) -> None:
        self.listen_for_callbacks()
        self.assertEqual(self.settled_events(), [], "delivered before the page said ready")
        self.say_ready()
        detail = self.app.wait_for_report("auth", STEP_LIMIT)["detail"]
        self.assertEqual(detail, {"code": "cold-start-code-0001", "state": "state-value-0123456789"})
        # A second "ready" finds the slot empty.
        self.say_ready()
        self.assertEqual(len(self.settled_events()), 1)

    def test_2_of_two_links_before_ready_only_the_second_is_delivered(self) -> None:
        self.reload_page()
        self.listen_for_callbacks()
        self.forward_link(auth_url("first-before-ready-0002"))
        self.forward_link(auth_url("second-before-ready-0003"))
        self.assertEqual(self.settled_events(), [])
        self.say_ready()
        self.app.wait_for_report("auth", STEP_LIMIT, detail={"code": "second-before-ready-0003",
                                                             "state": "state-value-0123456789"})
        self.say_ready()
        self.assertEqual(self.settled_events(),
                         [{"code": "second-before-ready-0003", "state": "state-value-0123456789"}])

    def test_3_restart_reloads_the_page_and_the_new_document_is_not_ready(self) -> None:
        first = self.reload_page()
        self.listen_for_callbacks()
        self.say_ready()
        # While the page is ready a link is delivered at once.
        self.forward_link(auth_url("while-ready-code-0004"))
        self.app.wait_for_report("auth", STEP_LIMIT, detail={"code": "while-ready-code-0004",
                                                             "state": "state-value-0123456789"})

        start = len(self.app.reports.records())
        self.app.queue_in_page("CorvanHost.send('restart')")
        reloaded = self.app.wait_for_report("loaded", STEP_LIMIT, start, href=first["href"])
        self.assertNotEqual(reloaded["doc"], first["doc"])
        self.assertEqual(reloaded["corvanHost"], "object")
        self.assertTrue(self.shell.process.running())
        self.assertEqual(self.display.visible_windows(pid=self.shell.pid), [self.window])

        # The reload cleared readiness: the next link waits for the new document's "ready".
        self.listen_for_callbacks()
        self.forward_link(auth_url("after-restart-code-0005"))
        self.assertEqual(self.settled_events(), [])
        self.say_ready()
        self.app.wait_for_report("auth", STEP_LIMIT, start, detail={"code": "after-restart-code-0005",
                                                                    "state": "state-value-0123456789"})
        self.assertEqual(len(self.settled_events()), 1)

    def test_5_a_navigation_that_has_begun_makes_the_page_not_ready_before_its_document_arrives(self) -> None:
        self.reload_page()
        self.listen_for_callbacks()
        self.say_ready()
        # The window is on its way to a page the server holds back: the page shown is leaving, and a
        # link that arrives now must wait for the next page's "ready" instead of going to this one.
        self.app.queue_in_page("location.href = '/page/held-navigation'")
        self.app.wait_for_request("/page/held-navigation", STEP_LIMIT)
        self.forward_link(auth_url("during-navigation-0006"))

        start = len(self.app.reports.records())
        self.app.release_held()
        self.app.wait_for_report("loaded", STEP_LIMIT, start, href=f"{self.app.origin}/page/held-navigation")
        self.listen_for_callbacks()
        self.say_ready()
        self.app.wait_for_report("auth", STEP_LIMIT, start, detail={"code": "during-navigation-0006",
                                                                    "state": "state-value-0123456789"})

    # The floods of test 4, each sent to a fresh page holding a callback, in the order sent.
    floods = {
        "unknown kinds": "[['unknownKind', function () { return {}; }]]",
        "theme, badge, unknown and empty kinds":
            "[['theme', function (i) { return { color: i % 2 ? '#0b0c18' : '#0b0c19' }; }],"
            " ['badge', function (i) { return { count: i % 12 }; }],"
            " ['unknownKind', function () { return {}; }],"
            " ['', function () { return null; }]]",
    }

    def test_4_after_a_flood_of_ten_thousand_messages_ready_delivers_the_held_callback(self) -> None:
        for number, (what, kinds) in enumerate(self.floods.items()):
            with self.subTest(what):
                self.reload_page()
                code = f"after-the-flood-{number:04d}"
                self.forward_link(auth_url(code))
                result = self.app.run_in_page(FLOOD % {"kinds": kinds, "count": 10000}, STEP_LIMIT)
                # The time is reported, not judged: a timing limit would fail on a busy machine.
                print(f"\n10,000 messages ({what}) then ready: sent in {result['sendMs']:.0f} ms, "
                      f"callback event after {result['totalMs']:.0f} ms, "
                      f"{result['totalMs'] - result['sendMs']:.0f} ms after the ready", file=sys.stderr)
                self.assertEqual(result["detail"], {"code": code, "state": "state-value-0123456789"})
                self.send_handled("badge", {"count": 0})
        self.assertTrue(self.shell.process.running())


class PageMessages(PageintTestCase):
    """Theme, badge, links handed to the system, and messages from a frame of another origin."""

    @classmethod
    def prepare_desktop(cls) -> None:
        # Besides the web, mail and telephone handler of the private desktop, ftp links and text files
        # get a recording handler too: a refused link that reached the system would show up.
        desktop = cls.desktop
        recorder = desktop.root / "record_url.py"
        (desktop.data_home / "applications" / "pageint-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Corvan pageint URL recorder\n"
            f"Exec={sys.executable} {recorder} {desktop.opened_urls_file} %u\n"
            "MimeType=x-scheme-handler/ftp;text/plain;\nNoDisplay=true\n", encoding="utf-8")
        mimeapps = desktop.config_home / "mimeapps.list"
        mimeapps.write_text(mimeapps.read_text(encoding="utf-8") + "x-scheme-handler/ftp=pageint-recorder.desktop\n"
                            "text/plain=pageint-recorder.desktop\n", encoding="utf-8")
        cls.text_file = desktop.root / "notes.txt"
        cls.text_file.write_text("a text file\n", encoding="utf-8")

    def test_theme_colours_set_the_window_variant_and_the_webview_background(self) -> None:
        self.open_page("theme")
        set_theme_color = ("(function (color) {"
                           " let meta = document.querySelector('meta[name=\"theme-color\"]');"
                           " if (!meta) { meta = document.createElement('meta'); meta.name = 'theme-color';"
                           "              document.head.appendChild(meta); }"
                           " meta.setAttribute('content', color); return true; })(%r)")
        for color, variant, background in (("#f5ead8", "light", LIGHT_PAGE), ("#0b0c18", "dark", DARK_PAGE),
                                           ("#f5ead8", "light", LIGHT_PAGE)):
            with self.subTest(color=color):
                self.app.run_in_page(set_theme_color % color, STEP_LIMIT)
                wait_until(lambda: self.theme_variant() == variant, STEP_LIMIT, f"the {variant} window variant")
                # The page sets no background of its own: the webview's background shows.
                wait_until(lambda: self.page_background_share(background) > 0.99, STEP_LIMIT,
                           f"the page area in {color}", poll=0.5)

    def test_badge_counts_are_drawn_into_the_lower_right_of_the_window_icon(self) -> None:
        self.open_page("badge")
        self.send_handled("badge", {"count": 0})
        plain = wait_until(self.icon, STEP_LIMIT, "the window icon")
        self.assertEqual(plain.width, plain.height)

        three = read_png_rgba(BADGES / "badge_3.png")
        nine = read_png_rgba(BADGES / "badge_9.png")
        nine_plus = read_png_rgba(BADGES / "badge_9plus.png")
        left, top, width, height = badge_box(plain, three)
        self.assertEqual((left + width, top + height), (plain.width, plain.height))

        for count, badge in ((3, three), (250, nine_plus)):
            with self.subTest(count=count):
                self.send_handled("badge", {"count": count})
                expected = compose(plain, badge)
                shown = wait_until(lambda: (i := self.icon()) and largest_difference(i, expected) <= 2 and i,
                                   STEP_LIMIT, f"the icon with the badge for {count}")
                # Outside the lower-right quarter the icon is untouched.
                for y in range(plain.height):
                    for x in range(plain.width):
                        if x < left or y < top:
                            self.assertEqual(shown.pixel(x, y), plain.pixel(x, y), (x, y))
                # The badge's red disc fills much of the corner.
                corner = [shown.pixel(x, y) for y in range(top, top + height) for x in range(left, left + width)]
                red = [p for p in corner if p[0] > 200 and p[1] < 120 and p[2] < 120]
                self.assertGreater(len(red), len(corner) // 4)
        self.assertGreater(largest_difference(compose(plain, nine), compose(plain, nine_plus)), 32)

        self.send_handled("badge", {"count": 0})
        wait_until(lambda: self.icon() == plain, STEP_LIMIT, "the icon without a badge")

    def test_open_external_hands_https_and_mailto_to_the_system_but_not_ftp_or_file(self) -> None:
        self.open_page("links")
        # The handlers the test installed for ftp and text files do record what they are given.
        for url in ("ftp://files.example/check", self.text_file.as_uri()):
            env = self.desktop.env()
            env.update(self.display.env())
            checker = Process(["gio", "open", url], env=env, log_dir=self.desktop.logs, name="gio-open")
            self.addCleanup(checker.stop)
            self.assertEqual(checker.wait(STEP_LIMIT), 0, checker.stderr_text())
            wait_until(lambda: any(u.endswith(url.rsplit("/", 1)[1]) for u in self.opened_urls()), STEP_LIMIT,
                       f"the recording handler to receive {url}")
        before = len(self.opened_urls())

        https = "https://example.org/help?topic=a b&x=1#part"
        mailto = "mailto:someone@example.org?subject=Hello"
        for url in ("ftp://files.example/readme.txt", self.text_file.as_uri(), https, mailto):
            self.app.run_in_page(f"CorvanHost.send('openExternal', {{ url: {url!r} }}); true", STEP_LIMIT)
        expected = {"https://example.org/help?topic=a%20b&x=1#part", mailto}
        wait_until(lambda: expected <= set(self.opened_urls()[before:]), STEP_LIMIT,
                   "the https and mailto links at the system handler")
        control = self.open_control_link("after-links")
        self.assertEqual(sorted(self.opened_urls()[before:]), sorted(expected | {control}))

    def test_messages_from_a_frame_of_another_origin_are_ignored(self) -> None:
        page = self.open_page("with-frame")
        self.send_handled("badge", {"count": 0})
        icon_before = wait_until(self.icon, STEP_LIMIT, "the window icon")
        opened_before = len(self.opened_urls())
        start = len(self.app.reports.records())

        frame = f"http://localhost:{self.app.port}/pageint/foreign_frame.html?tag=frame-1"
        self.app.run_in_page("(function () { const frame = document.createElement('iframe');"
                             f" frame.src = {frame!r}; document.body.appendChild(frame); return true; }})()",
                             STEP_LIMIT)
        found = self.app.wait_for_report("frame-done", STEP_LIMIT, start, tag="frame-1")
        # The frame gets no host object and no entry point, and cannot reach the page's.
        self.assertEqual(found["invoke"], "undefined")
        self.assertEqual(found["host"], "undefined")
        self.assertIsNone(found["dataHost"])
        self.assertEqual(found["messageHandler"], "undefined")
        self.assertEqual(found["topHost"], "SecurityError")
        self.assertEqual(found["topDocument"], "SecurityError")

        control = self.open_control_link("after-frame")
        self.assertEqual(self.opened_urls()[opened_before:], [control])
        self.assertEqual(self.icon(), icon_before)
        # No reload: the page that embedded the frame is still the window's document.
        self.assertEqual(self.app.run_in_page("location.href", STEP_LIMIT, doc=page["doc"]), page["href"])
        self.assertFalse([r for r in self.app.reports.records()[start:] if r.get("event") == "loaded"])



class LauncherPage(PageintTestCase):
    """Started while the fixture application is down, so the launcher page stays in the window. The
    test runs its script in the launcher page through WebKit's remote inspector."""

    application_up = False

    @classmethod
    def prepare_desktop(cls) -> None:
        cls.inspector_port = free_port()
        session_env = cls.desktop.env
        cls.desktop.env = lambda: dict(session_env(), WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{cls.inspector_port}")

    def test_messages_from_the_launcher_page_are_ignored(self) -> None:
        launcher = PageInspector(self.inspector_port, STEP_LIMIT)
        shown = wait_until(lambda: launcher.evaluate(
            "location.protocol !== 'http:' && location.protocol !== 'about:' && document.readyState === 'complete'"
            " && document.querySelector('main').dataset.state === 'offline' && location.href"),
            START_LIMIT, "the launcher's offline notice")
        self.assertTrue(shown.endswith("/index.html"), shown)
        icon_before = wait_until(self.icon, STEP_LIMIT, "the window icon")
        variant_before = self.theme_variant()

        # The launcher page has the host's entry point, as every document in the window has, and the
        # shell admits its calls; they resolve without a value and do nothing.
        outcomes = launcher.run("""
          const outcomes = [];
          for (const message of [{ kind: 'openExternal', payload: { url: 'https://launcher.example/open' } },
                                 { kind: 'badge', payload: { count: 5 } },
                                 { kind: 'theme', payload: { color: '#f5ead8' } }]) {
            try {
              outcomes.push({ value: await window.__CORVAN_INVOKE__('host_message', message) });
            } catch (error) {
              outcomes.push({ error: String(error) });
            }
          }
          return { host: typeof window.CorvanHost, outcomes: outcomes };""")
        self.assertEqual(outcomes, {"host": "undefined", "outcomes": [{"value": None}] * 3})

        # The application comes up; the launcher's next attempt hands the window over to it.
        self.app.start()
        self.app.wait_for_report("loaded", START_LIMIT, href=f"{self.app.origin}/home")
        control = self.open_control_link("after-launcher")
        self.assertEqual(self.opened_urls(), [control])
        self.assertEqual(self.icon(), icon_before)
        self.assertEqual(self.theme_variant(), variant_before)


if __name__ == "__main__":
    unittest.main()
