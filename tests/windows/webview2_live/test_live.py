#!/usr/bin/env python3
"""The whole corvan.exe under Wine on a real engine: the test WebView2Loader.dll in its live mode, the
runtime emulator driving Chromium (tests/windows/webview2_emulator), the Linux end-to-end suite's fixture
web application as the web origin, on a private X display and Wine prefix.

    test_live.py --wine-run <wine-run.sh> --corvan <corvan.exe> --double <WebView2Loader.dll>
                 --origin <the build's web origin> [unittest arguments]

The program's web origin is compiled in (the build's default, an https origin); the emulator's browser
resolves that host name, and the foreign site's, to local HTTPS servers on private ports that present a
throw-away certificate, which only this browser accepts (by its key). Nothing else resolves, so nothing
leaves the machine. What happens outside the webview is seen where Wine shows it: URLs handed to the
system arrive at a recording xdg-open; the taskbar badge and the title bar are Wine's trace lines of
ITaskbarList3::SetOverlayIcon and DwmSetWindowAttribute.

The cases share one start of the program and run in their order (their names are numbered). The last
ones hold the program to the runtime's documented behaviour in its awkward cases: a redirect hop refused,
a 204, a message that overtakes an address change, a hang, the loss of the browser process.
"""

import argparse
import base64
import json
import os
import re
import shutil
import ssl
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "webview2_emulator"))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e", "shell"))
from corvan_e2e.webapp import FixtureWebApp  # noqa: E402
from emulator import (BROWSER_PROCESS_EXITED, CONNECTION_ABORTED, RENDER_PROCESS_UNRESPONSIVE,  # noqa: E402
                      Emulator)
from wine_session import share_of_colour, start_display, stop_prefix, stop_processes  # noqa: E402

LIMIT = 120  # seconds for any one wait; Wine on a loaded machine is slow to start a program
# Seconds to wait for what a running page and program do at once (a call's answer, a held callback), and
# for what an expected failure waits for in vain.
SHORT_LIMIT = 10
LOCAL = "http://corvan.localhost"
FOREIGN_HOST = "elsewhere.example"
# DWMWA_USE_IMMERSIVE_DARK_MODE: 20 from Windows 10 build 18986 on, 19 before (Wine reports an older build).
DWM_DARK_MODE_ATTRIBUTES = (19, 20)

RECORDER = """#!/bin/sh
# Records every URL it is asked to open, one a line.
for url in "$@"; do printf '%s\\n' "$url" >> "{record}"; done
"""

OPTIONS = None


def throwaway_certificate(folder, hosts):
    """A self-signed certificate for the hosts, and the base64 SHA-256 of its public key."""
    key, certificate = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    names = ",".join("DNS:" + host for host in hosts)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=" + hosts[0],
                    "-addext", "subjectAltName=" + names], check=True, capture_output=True)
    public = subprocess.run(["openssl", "x509", "-in", certificate, "-pubkey", "-noout"], check=True,
                            capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=public, check=True,
                         capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, check=True,
                            capture_output=True).stdout
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return context, base64.b64encode(digest).decode("ascii")


def wait_until(condition, what, limit=LIMIT):
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s for %s" % (limit, what))
        time.sleep(0.1)


class ProgramOnChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="corvan-webview2-live-")
        cls.processes = []
        cls.display_server = None
        cls.emulator = None
        cls.app = cls.foreign = None
        cls.prefix = os.path.join(cls.folder, "prefix")
        try:
            cls._start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _start(cls):
        origin = OPTIONS.origin.rstrip("/")
        cls.origin = origin
        app_host = urlsplit(origin).hostname
        tls, spki = throwaway_certificate(cls.folder, [app_host, FOREIGN_HOST])
        cls.tls = tls
        cls.app = FixtureWebApp(tls=tls).start()
        cls.foreign = FixtureWebApp(tls=tls).start()
        cls.emulator = Emulator(profile=os.path.join(cls.folder, "browser-profile"),
                                host_map={app_host: cls.app.port, FOREIGN_HOST: cls.foreign.port}, spki=spki,
                                log=os.path.join(cls.folder, "emulator.log"),
                                chromium_log=os.path.join(cls.folder, "chromium.log")).start()

        program_folder = os.path.join(cls.folder, "program")
        os.makedirs(program_folder)
        cls.program = os.path.join(program_folder, "corvan.exe")
        shutil.copy(OPTIONS.corvan, cls.program)
        shutil.copy(OPTIONS.double, os.path.join(program_folder, "WebView2Loader.dll"))
        bin_folder = os.path.join(cls.folder, "bin")
        os.mkdir(bin_folder)
        cls.opened = os.path.join(cls.folder, "opened-urls.txt")
        recorder = os.path.join(bin_folder, "xdg-open")
        with open(recorder, "w", encoding="utf-8") as script:
            script.write(RECORDER.format(record=cls.opened))
        os.chmod(recorder, os.stat(recorder).st_mode | stat.S_IXUSR)

        cls.display_server, display = start_display()
        cls.display = display
        cls.environment = dict(os.environ, CORVAN_WINEPREFIX=cls.prefix, DISPLAY=display, LC_ALL="C.UTF-8",
                               PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""),
                               **cls.emulator.environment())
        cls.environment.pop("CORVAN_WEBVIEW2_DOUBLE_PORT", None)
        # Wine traces only the one DWM call, not every call into every DLL.
        setup = subprocess.run([OPTIONS.wine_run, "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude",
                                "/d", "dwmapi.DwmSetWindowAttribute", "/f"], env=cls.environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=LIMIT)
        assert setup.returncode == 0, "the Wine prefix is ready"
        cls.errors = os.path.join(cls.folder, "corvan.err")
        traced = dict(cls.environment, CORVAN_WINEDEBUG="+relay,fixme+explorerframe")
        with open(cls.errors, "wb") as errors:
            cls.processes.append(subprocess.Popen([OPTIONS.wine_run, cls.program], env=traced,
                                                  stdout=subprocess.DEVNULL, stderr=errors, start_new_session=True))

    @classmethod
    def tearDownClass(cls):
        stop_processes(cls.processes)
        stop_prefix(cls.prefix)
        if cls.emulator is not None:
            cls.emulator.close()
        for server in (cls.app, cls.foreign):
            if server is not None:
                server.stop()
        if cls.display_server is not None:
            cls.display_server.kill()
            cls.display_server.wait()
        if os.environ.get("CORVAN_KEEP_TEST_FOLDER"):
            print("kept", cls.folder, file=sys.stderr)
        else:
            shutil.rmtree(cls.folder, ignore_errors=True)

    def run(self, result=None):
        outcome = super().run(result)
        if result is not None and (result.failures or result.errors) and not getattr(type(self), "_told", False):
            type(self)._told = True
            self.tell_what_happened()
        return outcome

    def tell_what_happened(self):
        with open(self.errors, "rb") as errors:
            lines = [line for line in errors.read().decode("utf-8", "replace").splitlines()
                     if "Corvan" in line or "err:" in line]
        print("corvan.exe said:", *lines[-20:], sep="\n  ", file=sys.stderr)
        print("the emulator's last lines:", *[str(line)[:300] for line in self.emulator.records[-25:]], sep="\n  ",
              file=sys.stderr)

    # ---- what the program shows outside the page ----

    def error_lines(self, pattern):
        with open(self.errors, "rb") as errors:
            return re.findall(pattern, errors.read().decode("utf-8", "replace"))

    def overlay_icons(self):
        return self.error_lines(r"taskbar_list_SetOverlayIcon iface \w+, hwnd \w+, hIcon (\w+)")

    def dark_mode_calls(self):
        return self.error_lines(r"Call dwmapi\.DwmSetWindowAttribute\(\w+,(\w+),")

    def pages(self):
        """The browser's pages, by target id."""
        return [target["targetId"] for target in self.emulator.browser.send("Target.getTargets")["targetInfos"]
                if target["type"] == "page"]

    def opened_urls(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened, encoding="utf-8") as record:
            return record.read().splitlines()

    def wait_for_app_page(self, start=0):
        return self.app.wait_for_report("loaded", LIMIT, start)

    def answering_page(self):
        """The document of the app page shown now, once it answers (a case before may have replaced it)."""
        tried = set()
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            document = self.app.latest_document()
            if document in tried:
                time.sleep(0.2)  # the next page's "loaded" report has not come yet
                continue
            try:
                self.app.run_in_page("1", timeout=SHORT_LIMIT, doc=document)
                return document
            except AssertionError:
                tried.add(document)
        raise AssertionError("no app page answers")

    def invoke(self, call, document, timeout=LIMIT):
        """Runs a call of the page's command entry point in the document; its outcome as text."""
        return self.app.run_in_page("window.__CORVAN_INVOKE__(%s).then((v) => 'resolved ' + JSON.stringify(v),"
                                    " (e) => 'rejected ' + e.message)" % call, timeout=timeout, doc=document)

    def second_start(self, *arguments):
        """A second corvan.exe in the same session, which hands its arguments to the first and ends."""
        environment = dict(self.environment)
        environment.pop("CORVAN_WEBVIEW2_EMULATOR_PORT", None)  # only the first instance has a webview
        process = subprocess.Popen([OPTIONS.wine_run, self.program, *arguments], env=environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(process)
        return process.wait(timeout=LIMIT)

    # ---- cases ----

    def test_1_start_up_shows_the_launcher_from_the_local_origin_then_the_app(self):
        requested = self.emulator.wait_for(
            lambda line: line.get("event") == "WebResourceRequested" and line["uri"] == LOCAL + "/index.html",
            "the launcher's request", LIMIT)
        answer = self.emulator.wait_for(lambda line: line.get("answer") == requested["ticket"], "its answer", LIMIT)
        response = answer["response"]
        headers = {name.lower(): value for name, value in response["headers"]}
        with open(os.path.join(TOP, "app", "index.html"), "rb") as page:
            self.assertEqual(bytes.fromhex(response["body_hex"]), page.read())
        self.assertEqual(response["status"], 200)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        self.assertIn("script-src 'self'", headers["content-security-policy"])
        # The launcher ran: its probe reached the web application, and it replaced itself with the start page.
        self.app.wait_for_request("/version.json", LIMIT)
        loaded = self.wait_for_app_page()
        self.assertEqual(loaded["href"], self.origin + "/home")
        self.assertEqual((loaded["corvanHost"], loaded["platform"], loaded["dataHost"], loaded["launch"]),
                         ("object", "windows", "windows", "undefined"))
        self.assertEqual(loaded["historyLength"], 1, "the launcher replaced itself in the history")
        starting = [line["uri"] for line in self.emulator.events("NavigationStarting")]
        self.assertEqual(starting[:2], [LOCAL + "/index.html", self.origin + "/home"])

    def test_1b_the_page_shows_in_the_programs_window(self):
        """What Chromium renders is drawn into corvan.exe's window: the page's colour fills the middle of
        the screen, where the window opens (centred, 1280 by 820, on the 1280 by 1024 display)."""
        document = self.answering_page()
        colour = (32, 128, 96)
        self.app.run_in_page("document.body.style.background = 'rgb(%d, %d, %d)'; true" % colour, doc=document)
        box = (200, 300, 1080, 700)
        wait_until(lambda: share_of_colour(self.display, box, colour) >= 0.9, "the page's colour on the screen")
        if os.environ.get("CORVAN_TEST_SCREENSHOT"):
            subprocess.run(["import", "-display", self.display, "-window", "root", os.environ["CORVAN_TEST_SCREENSHOT"]],
                           check=True, timeout=60)

    def test_2_the_page_bridge_from_the_pages_own_script(self):
        self.wait_for_app_page()
        icons, dwm = len(self.overlay_icons()), len(self.dark_mode_calls())
        sent = self.app.run_in_page(
            "CorvanHost.send('ready'); CorvanHost.send('badge', {count: 3});"
            " CorvanHost.send('theme', {color: '#f5ead8'}); 'sent'")
        self.assertEqual(sent, "sent")
        icon = wait_until(lambda: self.overlay_icons()[icons:], "the taskbar badge")[0]
        self.assertNotEqual(int(icon, 16), 0, "a badge is shown for 3")
        attribute = wait_until(lambda: self.dark_mode_calls()[dwm:], "the title bar's theme")[0]
        self.assertIn(int(attribute, 16), DWM_DARK_MODE_ATTRIBUTES)
        # Calls through the command entry point: an admitted one resolves, a refused one rejects.
        outcome = self.app.run_in_page(
            "Promise.all([window.__CORVAN_INVOKE__('host_message', {kind: 'badge', payload: {count: 0}}),"
            " window.__CORVAN_INVOKE__('no_such_command', {}).then(() => 'resolved', (e) => 'rejected: ' + e.message)])")
        self.assertIsNone(outcome[0])
        self.assertTrue(outcome[1].startswith("rejected: "), outcome[1])
        icon = wait_until(lambda: self.overlay_icons()[icons + 1:], "the badge's removal")[-1]
        self.assertEqual(int(icon, 16), 0, "count 0 removes the badge")

    def test_3_a_foreign_link_is_refused_and_never_reaches_its_server(self):
        self.wait_for_app_page()
        document = self.app.latest_document()
        link = "https://%s/landing?from=app" % FOREIGN_HOST
        self.app.run_in_page("const a = document.createElement('a'); a.id = 'away'; a.href = %r;"
                             " a.textContent = 'away'; a.style = 'display:block;font-size:40px';"
                             " document.body.prepend(a); true" % link)
        mark = self.emulator.mark()
        self.emulator.click("#away")
        starting = self.emulator.wait_for(lambda line: line.get("event") == "NavigationStarting", "the link's navigation",
                                          LIMIT, mark)
        self.assertEqual((starting["uri"], starting["user"]), (link, True))
        completed = self.emulator.wait_for(lambda line: line.get("event") == "NavigationCompleted", "its end", LIMIT, mark)
        self.assertFalse(completed["success"])
        wait_until(lambda: link in self.opened_urls(), "the link handed to the system")
        self.assertEqual(self.app.run_in_page("location.href", doc=document), self.origin + "/home",
                         "the app page stays")
        self.assertEqual(self.foreign.requests.records(), [], "the foreign server saw nothing")

    def test_4_a_crashed_renderer_reloads_the_page(self):
        self.wait_for_app_page()
        start = len(self.app.reports.records())
        mark = self.emulator.mark()
        self.emulator.crash_renderer()
        self.emulator.wait_for(lambda line: line.get("call") == "ICoreWebView2::Reload", "the program's reload", LIMIT,
                               mark)
        loaded = self.wait_for_app_page(start)
        self.assertEqual(loaded["href"], self.origin + "/home")
        self.assertEqual(self.app.run_in_page("typeof CorvanHost.send"), "function", "the bridge works again")

    def test_5_a_sign_in_that_leaves_through_a_refused_redirect_still_gets_its_callback(self):
        document = self.answering_page()
        self.app.run_in_page("window.authEvents = []; addEventListener('corvanhost:auth-callback',"
                             " (e) => authEvents.push(e.detail)); true", doc=document)
        self.assertEqual(self.invoke("'host_message', {kind: 'ready', payload: null}", document), "resolved null")
        before = len(self.foreign.requests.records())
        mark = self.emulator.mark()
        hop = "https://%s/authorize?client=corvan" % FOREIGN_HOST
        self.app.run_in_page("location.href = '/redirect/302?to=' + encodeURIComponent(%r); true" % hop, doc=document)
        completed = self.emulator.wait_for(lambda line: line.get("event") == "NavigationCompleted", "the hop's end",
                                           LIMIT, mark)
        hops = [line["uri"] for line in self.emulator.events("NavigationStarting", mark)]
        self.assertEqual(hops[-1], hop, "the redirect hop raised NavigationStarting")
        self.assertFalse(completed["success"])
        self.assertEqual(self.foreign.requests.records()[before:], [], "the refused hop never left")
        self.assertEqual(self.app.run_in_page("location.pathname", doc=document), "/home", "the page stays")
        code, state = "live-code-0123456789", "live-state-0123456789"
        self.assertEqual(self.second_start("corvan://auth/callback?code=%s&state=%s" % (code, state)), 0)
        # The page shown still is the one that said "ready": the callback is delivered to it.
        delivered = wait_until(lambda: self.app.run_in_page("authEvents", doc=document), "the auth callback",
                               SHORT_LIMIT)
        self.assertEqual(delivered, [{"code": code, "state": state}])

    def test_6_a_204_answer_leaves_the_app_page_in_place(self):
        document = self.answering_page()
        mark = self.emulator.mark()
        self.app.run_in_page("location.href = '/nothing'; true", doc=document)
        completed = self.emulator.wait_for(lambda line: line.get("event") == "NavigationCompleted", "its end", LIMIT,
                                           mark)
        self.assertEqual((completed["success"], completed["status"]), (False, CONNECTION_ABORTED))
        self.emulator.barrier()  # the program has handled the completion; what it called in reply is here
        navigations = [line["args"][0] for line in self.emulator.calls("ICoreWebView2::Navigate", mark)]
        self.assertEqual(navigations, [], "the program navigated away from the app page")
        self.assertEqual(self.app.run_in_page("location.pathname", doc=document), "/home", "the app page stays")

    def test_7_a_message_posted_right_after_push_state_is_acted_on(self):
        document = self.answering_page()
        # The runtime does not order web messages with events caused by DOM APIs: here the message comes
        # before the pushState's SourceChanged.
        self.emulator.message_order = "messages-first"
        try:
            outcome = self.app.run_in_page(
                "history.pushState({}, '', '/page/routed');"
                " window.__CORVAN_INVOKE__('host_message', {kind: 'badge', payload: {count: 0}})"
                ".then((v) => 'resolved ' + JSON.stringify(v), (e) => 'rejected ' + e.message)", timeout=SHORT_LIMIT,
                doc=document)
        finally:
            self.emulator.message_order = "as-sent"
        self.assertEqual(outcome, "resolved null")


    def test_8_a_hung_renderer_is_waited_for_not_reloaded(self):
        document = self.answering_page()
        mark = self.emulator.mark()
        # The page's own script stops answering for a while; the runtime reports it every few seconds.
        self.app.queue_in_page("const end = Date.now() + 8000; while (Date.now() < end) {} 'done'", doc=document)
        self.emulator.wait_for(lambda line: line.get("event") == "ProcessFailed"
                               and line["kind"] == RENDER_PROCESS_UNRESPONSIVE, "the unresponsive report", LIMIT, mark)
        self.emulator.barrier()  # the program has handled the report
        self.assertEqual(self.emulator.calls("ICoreWebView2::Reload", mark), [],
                         "the program reloaded at the first report")
        self.assertEqual(self.emulator.calls("ICoreWebView2::Navigate", mark), [], "the program left the page")

    def test_9_an_ended_browser_process_gives_a_new_webview_with_the_app(self):
        self.wait_for_app_page()
        shown = self.app.run_in_page("location.href")
        mark = self.emulator.mark()
        start = len(self.app.reports.records())
        self.emulator.end_browser()
        self.emulator.wait_for(lambda line: line.get("event") == "ProcessFailed"
                               and line["kind"] == BROWSER_PROCESS_EXITED, "the browser's end", LIMIT, mark)
        # "The app has to recreate a new WebView to recover from this failure."
        self.emulator.wait_for(lambda line: line.get("call") == "CreateCoreWebView2EnvironmentWithOptions",
                               "a new environment", SHORT_LIMIT, mark)
        # The new webview shows the app where the user was (an address the app's own routing made).
        self.assertEqual(self.wait_for_app_page(start)["href"], shown)


    def test_9a_a_form_posted_through_a_307_to_another_site_never_leaves(self):
        """A form's POST that the app's server redirects with 307 to another site: the hop is a redirect of
        the same navigation, refused before the body is sent again, and the app page stays."""
        self.wait_for_app_page()
        document = self.answering_page()
        shown = self.app.run_in_page("location.href", doc=document)
        before = len(self.foreign.requests.records())
        mark = self.emulator.mark()
        hop = "https://%s/collect" % FOREIGN_HOST
        self.app.run_in_page("const f = document.createElement('form'); f.method = 'post';"
                             " f.action = '/redirect/307?to=' + encodeURIComponent(%r);"
                             " const i = document.createElement('input'); i.name = 'secret'; i.value = 's3cr3t';"
                             " f.append(i); document.body.append(f); f.submit(); true" % hop, doc=document)
        completed = self.emulator.wait_for(lambda line: line.get("event") == "NavigationCompleted", "the post's end",
                                           LIMIT, mark)
        starting = self.emulator.events("NavigationStarting", mark)
        self.assertEqual([(line["uri"], line["redirected"]) for line in starting][-1], (hop, True),
                         "the 307 hop is a redirect of the form's navigation")
        self.assertEqual(len({line["navigation"] for line in starting}), 1, "one navigation with its hop")
        self.assertFalse(completed["success"])
        self.assertEqual(self.foreign.requests.records()[before:], [], "the other site never got the form")
        self.assertEqual(self.app.run_in_page("location.href", doc=document), shown, "the page stays")


    def test_9b_a_meta_refresh_to_another_site_is_refused_and_handed_to_the_system(self):
        """A refresh the document asks for (a meta element, no user's gesture) to another site: refused
        before its request leaves and handed to the system, as a script's navigation is; the page stays."""
        self.wait_for_app_page()
        document = self.answering_page()
        shown = self.app.run_in_page("location.href", doc=document)
        before = len(self.foreign.requests.records())
        mark = self.emulator.mark()
        target = "https://%s/refreshed?from=meta" % FOREIGN_HOST
        self.app.run_in_page("const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                             " m.content = '0;url=%s'; document.head.append(m); true" % target, doc=document)
        starting = self.emulator.wait_for(lambda line: line.get("event") == "NavigationStarting"
                                          and line["uri"] == target, "the refresh's navigation", LIMIT, mark)
        self.assertFalse(starting["user"], "a refresh is no user's navigation")
        completed = self.emulator.wait_for(lambda line: line.get("event") == "NavigationCompleted", "its end", LIMIT, mark)
        self.assertFalse(completed["success"])
        wait_until(lambda: target in self.opened_urls(), "the refresh's address handed to the system")
        self.assertEqual(self.foreign.requests.records()[before:], [], "the other site saw nothing")
        self.assertEqual(self.app.run_in_page("location.href", doc=document), shown, "the page stays")


    def test_9ba_a_new_window_opens_only_in_the_users_gesture_and_only_in_the_system(self):
        """window.open from the page's script alone opens nothing, and a link to a new window is held back
        by the shell's link-click script: pages open external links with openExternal, whose URL, asked for
        after both, is the only one to reach the system. window.open in the user's gesture reaches it too,
        and no window opens in the program."""
        self.wait_for_app_page()
        document = self.answering_page()
        scripted = "https://%s/popup?by=script" % FOREIGN_HOST
        clicked = "https://%s/popup?by=link" % FOREIGN_HOST
        external = "https://%s/popup?by=openExternal" % FOREIGN_HOST
        mark = self.emulator.mark()
        self.app.run_in_page("window.open(%r); true" % scripted, doc=document)
        self.app.run_in_page("const a = document.createElement('a'); a.id = 'popup'; a.href = %r; a.target = '_blank';"
                             " a.textContent = 'popup'; a.style = 'display:block;font-size:40px';"
                             " document.body.prepend(a); true" % clicked, doc=document)
        self.emulator.click("#popup")
        self.emulator.barrier()
        self.assertEqual(self.invoke("'host_message', {kind: 'openExternal', payload: {url: %s}}" % json.dumps(external),
                                     document), "resolved null")
        wait_until(lambda: external in self.opened_urls(), "the openExternal URL handed to the system")
        requests = [(line["uri"], line["user"]) for line in self.emulator.events("NewWindowRequested", mark)]
        self.assertNotIn((scripted, True), requests, "the script's window.open came with a gesture")
        self.assertEqual([url for url in self.opened_urls() if "/popup?" in url], [external],
                         "only openExternal's URL reached the system: %r" % requests)
        # In the user's gesture, window.open goes to the system, and the program marks the request handled:
        # no window of the runtime's own opens (Chromium's popup is closed again).
        gestured = "https://%s/popup?by=gesture" % FOREIGN_HOST
        self.emulator.evaluate("window.open(%s); true" % json.dumps(gestured), user_gesture=True)
        wait_until(lambda: gestured in self.opened_urls(), "the gesture's window handed to the system")
        wait_until(lambda: self.pages() == [self.emulator.target], "the popup closed again")

    def test_9c_an_unreachable_app_shows_the_launcher_which_brings_it_back(self):
        """The web application's server goes away: the page's reload cannot connect, the program shows the
        launcher from the local origin, and the launcher's own retries load the app once the server is back
        on its port, at the address that failed."""
        self.wait_for_app_page()
        document = self.answering_page()
        shown = self.app.run_in_page("location.href", doc=document)
        port = self.app.port
        mark = self.emulator.mark()
        # The reload comes once the server is gone (it answers this call first).
        self.app.run_in_page("setTimeout(() => location.reload(), 5000); true", doc=document)
        self.app.stop()
        launcher = self.emulator.wait_for(lambda line: line.get("event") == "NavigationStarting"
                                          and line["uri"].startswith(LOCAL + "/"), "the launcher", LIMIT, mark)
        failed = [line for line in self.emulator.events("NavigationCompleted", mark)
                  if line["navigation"] != launcher["navigation"]]
        self.assertTrue(failed and not failed[0]["success"], "the reload failed first: %r" % failed)
        type(self).app = FixtureWebApp(port=port, tls=self.tls).start()
        loaded = self.wait_for_app_page()
        self.assertEqual(loaded["href"], shown, "the launcher brought the app back where it was")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--corvan", required=True)
    parser.add_argument("--double", required=True)
    parser.add_argument("--origin", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
