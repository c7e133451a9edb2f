"""A private X server (Xvfb) with an optional window manager, and what tests do with its windows:
find them, read their geometry, take screenshots and ask them to close."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from .images import Image, read_ppm
from .processes import Process
from .waiting import wait_until


def _require(tool: str) -> str:
    path = shutil.which(tool)
    if path is None:
        raise RuntimeError(f"{tool} is not installed (tools/setup.sh installs it)")
    return path


class VirtualDisplay:
    """Xvfb on a display number it picks itself (-displayfd), optionally with openbox managing windows.

    Use as a context manager; everything it started is stopped by process id on exit.
    """

    def __init__(self, width: int = 1920, height: int = 1080, window_manager: bool = False,
                 log_dir: Path | None = None) -> None:
        self.width, self.height = width, height
        self.window_manager = window_manager
        self.log_dir = log_dir
        self.display: str | None = None
        self._xvfb: Process | None = None
        self._wm: Process | None = None

    def __enter__(self) -> "VirtualDisplay":
        read_end, write_end = os.pipe()
        try:
            self._xvfb = Process([_require("Xvfb"), "-displayfd", str(write_end), "-screen", "0",
                                  f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-noreset"],
                                 log_dir=self.log_dir, name="Xvfb", pass_fds=[write_end])
            os.close(write_end)
            write_end = -1
            number = b""
            # Xvfb writes the display number and a line feed once it accepts connections.
            while not number.endswith(b"\n"):
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError(f"Xvfb ended before it was ready: {self._xvfb.stderr_text()}")
                number += chunk
        except BaseException:
            self.__exit__(None, None, None)
            raise
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.display = f":{number.decode().strip()}"
        if self.window_manager:
            try:
                self._start_window_manager()
            except BaseException:
                self.__exit__(None, None, None)
                raise
        return self

    def _start_window_manager(self) -> None:
        config_home = Path(tempfile.mkdtemp(prefix="corvan-openbox-"))
        self._wm_config = config_home
        env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=str(config_home))
        self._wm = Process([_require("openbox"), "--sm-disable"], env=env, log_dir=self.log_dir, name="openbox")
        # A managing window manager announces itself on the root window.
        wait_until(lambda: "window id" in self.xprop_root("_NET_SUPPORTING_WM_CHECK") or not self._wm.running(),
                   timeout=30, what="openbox to manage the display")
        if not self._wm.running():
            raise RuntimeError(f"openbox ended: {self._wm.stderr_text()}")

    def __exit__(self, *exc) -> None:
        if self._wm is not None:
            self._wm.stop()
            shutil.rmtree(self._wm_config, ignore_errors=True)
        if self._xvfb is not None:
            self._xvfb.stop()

    # ---- Tools on this display ----

    def env(self) -> dict[str, str]:
        return {"DISPLAY": self.display or ""}

    def run(self, argv: list[str], timeout: float = 30) -> subprocess.CompletedProcess:
        return subprocess.run(argv, env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                              timeout=timeout, check=False)

    def xprop_root(self, prop: str) -> str:
        return self.run([_require("xprop"), "-root", prop]).stdout.decode(errors="replace")

    def visible_windows(self, pid: int | None = None, name: str | None = None) -> list[int]:
        """Ids of mapped top-level windows of the process (by _NET_WM_PID) or with the exact title."""
        argv = [_require("xdotool"), "search", "--onlyvisible"]
        if pid is not None:
            argv += ["--pid", str(pid)]
        if name is not None:
            argv += ["--name", f"^{name}$"]
        if pid is None and name is None:
            argv += ["--name", ".*"]
        result = self.run(argv)
        return [int(line) for line in result.stdout.decode().split()]

    def wait_for_window(self, pid: int | None = None, name: str | None = None, timeout: float = 60) -> int:
        windows = wait_until(lambda: self.visible_windows(pid=pid, name=name), timeout=timeout,
                             what=f"a visible window (pid {pid}, name {name!r})")
        return windows[0]

    def geometry(self, window: int) -> tuple[int, int, int, int]:
        """x, y, width, height of the window's client area on the screen.

        From xwininfo's absolute position: xdotool's adds the offset inside the window manager's frame
        a second time.
        """
        out = self.run([_require("xwininfo"), "-id", str(window)]).stdout.decode(errors="replace")
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                values[key] = int(value)
        if len(values) != 4:
            raise RuntimeError(f"xwininfo gave no geometry for window {window}: {out!r}")
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                values["Height"])

    def screenshot(self, save_to: Path | None = None) -> Image:
        """The whole screen now, as RGB pixels; also written to save_to (PPM) when given."""
        result = self.run([_require("import"), "-window", "root", "-depth", "8", "ppm:-"], timeout=60)
        if result.returncode != 0:
            raise RuntimeError(f"import failed: {result.stderr.decode(errors='replace')}")
        if save_to is not None:
            save_to.write_bytes(result.stdout)
        return read_ppm(result.stdout)

    def close_window(self, window: int) -> None:
        """Asks the window to close as the window manager's close button does (WM_DELETE_WINDOW)."""
        send_delete_window(self.display, window)


# ---- Client messages through Xlib ----

class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33  # the X event type ClientMessage


def load_xlib() -> ctypes.CDLL:
    """libX11 with the signatures of the calls that open a display and send it a client message."""
    path = ctypes.util.find_library("X11")
    if path is None:
        raise RuntimeError("libX11 not found")
    xlib = ctypes.CDLL(path)
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def send_client_message(display_name: str, window: int, message_type: bytes, data: list[bytes | int],
                        event_mask: int = 0, to_root: bool = False) -> None:
    """Sends a 32-bit client message about `window`, to the window itself or to the root window (where the
    window manager listens with `event_mask`). Items of `data` are atom names (bytes) or numbers."""
    xlib = load_xlib()
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(display, message_type, 0)
        event.xclient.format = 32
        for index, item in enumerate(data):
            event.xclient.data[index] = xlib.XInternAtom(display, item, 0) if isinstance(item, bytes) else item
        target = xlib.XDefaultRootWindow(display) if to_root else window
        if not xlib.XSendEvent(display, target, 0, event_mask, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def send_delete_window(display_name: str, window: int) -> None:
    """What a click on the title bar's close button sends (the time stamp 0 is CurrentTime)."""
    send_client_message(display_name, window, b"WM_PROTOCOLS", [b"WM_DELETE_WINDOW", 0])
