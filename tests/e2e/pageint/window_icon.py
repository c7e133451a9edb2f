"""The main window's icon as the X server holds it (_NET_WM_ICON), the badge images read from their PNG
files, and the composition a badged icon must show: the badge scaled into the lower-right quarter of
the icon and drawn over it."""

from __future__ import annotations

import math
import struct
import zlib
from dataclasses import dataclass
from pathlib import Path

from corvan_e2e.xserver import VirtualDisplay


@dataclass(frozen=True)
class Rgba:
    width: int
    height: int
    pixels: tuple[tuple[int, int, int, int], ...]  # rows top to bottom, straight (not premultiplied) alpha

    def pixel(self, x: int, y: int) -> tuple[int, int, int, int]:
        return self.pixels[y * self.width + x]


# ---- _NET_WM_ICON ----

def read_window_icons(display: VirtualDisplay, window: int) -> list[Rgba]:
    """Every image of the window's _NET_WM_ICON (empty when the property is not set).

    The property is a list of 32-bit cardinals: width, height, then width × height pixels as ARGB with
    straight alpha, repeated for each size the window offers.
    """
    result = display.run(["xprop", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\\n",
                          "_NET_WM_ICON"])
    text = result.stdout.decode(errors="replace").strip()
    if "=" not in text:
        return []
    values = [int(value) for value in text.split("=", 1)[1].replace(",", " ").split()]
    icons = []
    position = 0
    while position + 2 <= len(values):
        width, height = values[position], values[position + 1]
        position += 2
        cardinals = values[position:position + width * height]
        if width <= 0 or height <= 0 or len(cardinals) != width * height:
            break
        position += width * height
        icons.append(Rgba(width, height, tuple(
            ((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, (c >> 24) & 0xFF) for c in cardinals)))
    return icons


def read_window_icon(display: VirtualDisplay, window: int) -> Rgba | None:
    """The largest image of the window's icon, or none."""
    icons = read_window_icons(display, window)
    return max(icons, key=lambda icon: icon.width * icon.height) if icons else None


# ---- PNG (8-bit RGBA, not interlaced: the form of the badge images) ----

def read_png_rgba(path: Path) -> Rgba:
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    position = 8
    header = None
    compressed = b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(f"{path} has no header")
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type != 6 or interlace != 0:
        raise ValueError(f"{path} is not an 8-bit RGBA PNG without interlacing")
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows: list[bytearray] = []
    previous = bytearray(stride)
    offset = 0
    for _ in range(height):
        kind = raw[offset]
        row = bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - up_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
                predictor = left if distances[0] <= distances[1] and distances[0] <= distances[2] else (
                    up if distances[1] <= distances[2] else up_left)
                row[i] = (row[i] + predictor) & 0xFF
        rows.append(row)
        previous = row
    pixels = tuple(tuple(row[x * 4:x * 4 + 4]) for row in rows for x in range(width))
    return Rgba(width, height, pixels)


# ---- Composition ----

def _round(value: float) -> int:
    """Rounding half away from zero, as the shell rounds colour values."""
    return int(math.floor(value + 0.5)) if value >= 0 else -int(math.floor(-value + 0.5))


def _to_byte(value: float) -> int:
    return min(255, max(0, _round(value)))


def _premultiplied(pixel: tuple[int, int, int, int]) -> tuple[float, float, float, float]:
    alpha = pixel[3] / 255.0
    return pixel[0] * alpha, pixel[1] * alpha, pixel[2] * alpha, alpha


def _straight(red: float, green: float, blue: float, alpha: float) -> tuple[int, int, int, int]:
    if alpha <= 0.0:
        return 0, 0, 0, 0
    return _to_byte(red / alpha), _to_byte(green / alpha), _to_byte(blue / alpha), _to_byte(alpha * 255.0)


def scale(source: Rgba, width: int, height: int) -> Rgba:
    """Box-filter resampling, averaging colour premultiplied by alpha."""
    step_x, step_y = source.width / width, source.height / height
    pixels = []
    for ty in range(height):
        y0, y1 = ty * step_y, (ty + 1) * step_y
        for tx in range(width):
            x0, x1 = tx * step_x, (tx + 1) * step_x
            total = [0.0, 0.0, 0.0, 0.0]
            area = 0.0
            for sy in range(int(y0), min(source.height, math.ceil(y1))):
                cover_y = max(0.0, min(y1, sy + 1.0) - max(y0, sy))
                for sx in range(int(x0), min(source.width, math.ceil(x1))):
                    weight = cover_y * max(0.0, min(x1, sx + 1.0) - max(x0, sx))
                    if weight <= 0:
                        continue
                    for channel, value in enumerate(_premultiplied(source.pixel(sx, sy))):
                        total[channel] += value * weight
                    area += weight
            pixels.append(_straight(*(value / area for value in total)) if area > 0 else (0, 0, 0, 0))
    return Rgba(width, height, tuple(pixels))


def badge_box(icon: Rgba, badge: Rgba) -> tuple[int, int, int, int]:
    """Where the badge lands on the icon: left, top, width, height (the lower-right corner, fitted into
    a square of half the icon's shorter side)."""
    box = max(1, min(icon.width, icon.height) // 2)
    fit = min(box / badge.width, box / badge.height)
    width, height = max(1, _round(badge.width * fit)), max(1, _round(badge.height * fit))
    return icon.width - width, icon.height - height, width, height


def compose(icon: Rgba, badge: Rgba) -> Rgba:
    """The icon with the badge drawn over its lower-right corner (source-over)."""
    left, top, width, height = badge_box(icon, badge)
    scaled = scale(badge, width, height)
    pixels = list(icon.pixels)
    for y in range(height):
        for x in range(width):
            over = _premultiplied(scaled.pixel(x, y))
            under = _premultiplied(icon.pixel(left + x, top + y))
            keep = 1.0 - over[3]
            pixels[(top + y) * icon.width + left + x] = _straight(*(o + u * keep for o, u in zip(over, under)))
    return Rgba(icon.width, icon.height, tuple(pixels))


def largest_difference(a: Rgba, b: Rgba) -> int:
    """The largest difference of one channel between two images of the same size."""
    if (a.width, a.height) != (b.width, b.height):
        return 256
    return max((abs(p - q) for pa, pb in zip(a.pixels, b.pixels) for p, q in zip(pa, pb)), default=0)
