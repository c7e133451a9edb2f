"""Asking the window manager to maximise a window, and reading what it says about a window: its
state, its frame, its place on the screen and the active window (EWMH, through Xlib, xprop and
xwininfo)."""

from __future__ import annotations

import re
import shutil

from corvan_e2e.xserver import send_client_message

_NET_WM_STATE_REMOVE = 0
_NET_WM_STATE_ADD = 1


def set_maximized(display_name: str, window: int, maximized: bool) -> None:
    """Sends the window manager the _NET_WM_STATE request that a title-bar double click would; the last
    item says that the request comes from a pager or the user."""
    substructure = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
    send_client_message(display_name, window, b"_NET_WM_STATE",
                        [_NET_WM_STATE_ADD if maximized else _NET_WM_STATE_REMOVE,
                         b"_NET_WM_STATE_MAXIMIZED_VERT", b"_NET_WM_STATE_MAXIMIZED_HORZ", 2],
                        event_mask=substructure, to_root=True)


def _xprop(display, argv: list[str]) -> str:
    return display.run([shutil.which("xprop") or "xprop", *argv]).stdout.decode(errors="replace")


def window_states(display, window: int) -> set[str]:
    """The window's _NET_WM_STATE atoms, e.g. {"_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_HIDDEN"}."""
    text = _xprop(display, ["-id", str(window), "_NET_WM_STATE"])
    return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", text))


def is_maximized(display, window: int) -> bool:
    return {"_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"} <= window_states(display, window)


def frame_extents(display, window: int) -> tuple[int, int, int, int] | None:
    """left, right, top, bottom of the frame the window manager draws around the window."""
    text = _xprop(display, ["-id", str(window), "_NET_FRAME_EXTENTS"])
    numbers = re.findall(r"-?\d+", text.split("=", 1)[1]) if "=" in text else []
    return tuple(int(n) for n in numbers[:4]) if len(numbers) >= 4 else None


def client_origin(display, window: int) -> tuple[int, int]:
    """Where the window's client area starts on the screen, as the X server says (xwininfo). xdotool's
    getwindowgeometry adds the client's offset inside the window manager's frame once more."""
    text = display.run([shutil.which("xwininfo") or "xwininfo", "-id", str(window)]).stdout.decode(errors="replace")
    x = re.search(r"Absolute upper-left X:\s+(-?\d+)", text)
    y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", text)
    if x is None or y is None:
        raise RuntimeError(f"xwininfo gave no position for window {window}: {text!r}")
    return int(x.group(1)), int(y.group(1))


def active_window(display) -> int | None:
    text = _xprop(display, ["-root", "_NET_ACTIVE_WINDOW"])
    match = re.search(r"window id # (0x[0-9a-f]+)", text)
    return int(match.group(1), 16) if match else None
