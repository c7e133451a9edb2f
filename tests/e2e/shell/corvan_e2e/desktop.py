"""A private desktop session for one test: HOME and the XDG folders in a temporary folder, and a
default handler for web, mail and telephone URLs that records every URL handed to it."""

from __future__ import annotations

import os
import shutil
import stat
import sys
import tempfile
from pathlib import Path

from .waiting import wait_until

_OPENER_SCHEMES = ("http", "https", "mailto", "tel")

_RECORDER = """\
import sys
with open(sys.argv[1], "a", encoding="utf-8") as record:
    for url in sys.argv[2:]:
        record.write(url + "\\n")
"""


class PrivateDesktop:
    """HOME, XDG_{CONFIG,DATA,CACHE,STATE}_HOME and XDG_RUNTIME_DIR under one temporary folder.

    The desktop's default handler for http, https, mailto and tel URLs is a small script that appends
    each URL it is given to opened_urls.txt, so a test sees what the shell handed to the system.
    """

    def __init__(self, keep: bool = False) -> None:
        self.keep = keep
        self.root: Path | None = None

    def __enter__(self) -> "PrivateDesktop":
        self.root = Path(tempfile.mkdtemp(prefix="corvan-e2e-"))
        for folder in (self.home, self.config_home, self.data_home, self.cache_home, self.state_home, self.logs):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
        self._install_url_recorder()
        return self

    def __exit__(self, *exc) -> None:
        if self.root is not None and not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    @property
    def home(self) -> Path:
        return self.root / "home"

    @property
    def config_home(self) -> Path:
        return self.root / "home" / ".config"

    @property
    def data_home(self) -> Path:
        return self.root / "home" / ".local" / "share"

    @property
    def cache_home(self) -> Path:
        return self.root / "home" / ".cache"

    @property
    def state_home(self) -> Path:
        return self.root / "home" / ".local" / "state"

    @property
    def runtime_dir(self) -> Path:
        return self.root / "runtime"

    @property
    def logs(self) -> Path:
        return self.root / "logs"

    @property
    def opened_urls_file(self) -> Path:
        return self.root / "opened_urls.txt"

    def env(self) -> dict[str, str]:
        """The environment of a program of this session (without DISPLAY)."""
        base = {key: value for key, value in os.environ.items()
                if not key.startswith(("XDG_", "DBUS_", "WAYLAND_")) and key not in ("DISPLAY", "HOME")}
        base.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_STATE_HOME": str(self.state_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            # No session bus and no accessibility bus: nothing may reach the developer's own session.
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.runtime_dir / 'no-session-bus'}",
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
        })
        return base

    def opened_urls(self) -> list[str]:
        if not self.opened_urls_file.exists():
            return []
        return [line for line in self.opened_urls_file.read_text(encoding="utf-8").splitlines() if line]

    def wait_for_opened_url(self, timeout: float) -> list[str]:
        return wait_until(self.opened_urls, timeout=timeout, what="a URL handed to the desktop's default handler")

    def _install_url_recorder(self) -> None:
        recorder = self.root / "record_url.py"
        recorder.write_text(_RECORDER, encoding="utf-8")
        recorder.chmod(recorder.stat().st_mode | stat.S_IXUSR)
        applications = self.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        mime_types = ";".join(f"x-scheme-handler/{scheme}" for scheme in _OPENER_SCHEMES)
        (applications / "corvan-test-opener.desktop").write_text(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Corvan test URL recorder\n"
            f"Exec={sys.executable} {recorder} {self.opened_urls_file} %u\n"
            f"MimeType={mime_types};\n"
            "NoDisplay=true\n", encoding="utf-8")
        defaults = "".join(f"x-scheme-handler/{scheme}=corvan-test-opener.desktop\n" for scheme in _OPENER_SCHEMES)
        (self.config_home / "mimeapps.list").write_text("[Default Applications]\n" + defaults, encoding="utf-8")
