"""The shared fixture web application with the pages of these tests added under /pageint/."""

from __future__ import annotations

import http.server
import sys
import threading
from pathlib import Path

from corvan_e2e.webapp import FixtureWebApp, _make_handler

PAGES = Path(__file__).resolve().parent / "pages"


class PageintWebApp(FixtureWebApp):
    """FixtureWebApp that also serves the files of pages/ as /pageint/<name>."""

    def start(self) -> "PageintWebApp":
        base = _make_handler(self)

        class Handler(base):
            def do_GET(self) -> None:
                path = self.path.split("?", 1)[0]
                page = PAGES / path.removeprefix("/pageint/")
                if path.startswith("/pageint/") and page.parent == PAGES and page.is_file():
                    self._record()
                    self._send(200, "text/html; charset=utf-8", page.read_bytes())
                    return
                super().do_GET()

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def handle_error(self, request, client_address) -> None:
                # A page that reloads drops its pending long poll; that is no error of the test.
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        self._server = Server((self.host, self.port), Handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, name="pageint-web-app", daemon=True)
        self._thread.start()
        return self
