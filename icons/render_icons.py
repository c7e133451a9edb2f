#!/usr/bin/env python3
"""Renders the Corvan logo and writes the application icon set.

The artwork is a raven folded into a "C": a warm orange crescent whose upper tip is the bird's
head and beak and whose lower tip fans out as its tail, on a dark rounded tile lit violet from the
top left, in the launcher page's palette.

Shapes are signed distance functions in a 256-unit design square; each pixel's coverage comes
from its distance to the edge, so every size is drawn sharply from the shapes themselves instead
of being scaled down. Only +, -, *, / and sqrt are used, which IEEE arithmetic rounds the same way
everywhere, and the files carry no time stamps: the same bytes come out on every run.

Writes app/logo.png (256 px) and icons/32x32.png, icons/128x128.png, icons/128x128@2x.png,
icons/icon.icns and icons/icon.ico (16, 24, 32, 48, 64 and 256 px, each a 32-bit PNG).
"""

import argparse
import math
import os
import struct
import sys
import zlib

DESIGN = 256.0

# Palette, shared with the launcher page.
BASE = (11, 12, 24)  # #0b0c18
VIOLET = (83, 74, 170)
EMBER = (170, 96, 52)
ORANGE_TOP = (247, 192, 138)  # #f7c08a
ORANGE_BOTTOM = (229, 154, 90)  # #e59a5a
RIM = (140, 156, 255)


def clamp(value, low=0.0, high=1.0):
    return low if value < low else high if value > high else value


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


# --- Signed distance functions (negative inside), in design units --------------------------------


def circle(cx, cy, r):
    def sdf(x, y):
        dx, dy = x - cx, y - cy
        return math.sqrt(dx * dx + dy * dy) - r

    return sdf


def rounded_square(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        ox, oy = max(qx, 0.0), max(qy, 0.0)
        return math.sqrt(ox * ox + oy * oy) + min(max(qx, qy), 0.0) - radius

    return sdf


def polygon(points):
    """Exact distance to a simple polygon; the sign comes from the even-odd crossing rule."""
    edges = list(zip(points, points[1:] + points[:1]))

    def sdf(x, y):
        best = float("inf")
        inside = False
        for (ax, ay), (bx, by) in edges:
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey))
            dx, dy = wx - ex * t, wy - ey * t
            best = min(best, dx * dx + dy * dy)
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        distance = math.sqrt(best)
        return -distance if inside else distance

    return sdf


def leaf(tip_a, tip_b, half_width):
    """A pointed leaf from tip_a to tip_b: the overlap of two discs, half_width at its middle."""
    (ax, ay), (bx, by) = tip_a, tip_b
    length = math.sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay))
    radius = (length * length / 4 + half_width * half_width) / (2 * half_width)
    nx, ny = -(by - ay) / length, (bx - ax) / length
    mx, my = (ax + bx) / 2, (ay + by) / 2
    shift = radius - half_width
    one_side = circle(mx + nx * shift, my + ny * shift, radius)
    other_side = circle(mx - nx * shift, my - ny * shift, radius)
    return intersect(one_side, other_side)


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


def union(*shapes):
    return lambda x, y: min(shape(x, y) for shape in shapes)


def smooth_union(a, b, k):
    """Union with a rounded fillet of about k units where the shapes meet."""

    def sdf(x, y):
        da, db = a(x, y), b(x, y)
        h = clamp(0.5 + 0.5 * (db - da) / k)
        return db + (da - db) * h - k * h * (1.0 - h)

    return sdf


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


# --- The artwork ----------------------------------------------------------------------------------

TILE = rounded_square(10, 10, 246, 246, 58)

CENTRE = (122.0, 132.0)
OUTER, INNER = 84.0, 49.0


# cos and sin of the two angles used, written out so that no libm call can change the bytes.
ANGLES = {-50: (0.6427876096865394, -0.766044443118978), 45: (0.7071067811865476, 0.7071067811865476)}


def at_angle(degrees, radius):
    """The point at `radius` from the ring's centre, `degrees` clockwise from the +x axis."""
    cos, sin = ANGLES[degrees]
    return (CENTRE[0] + radius * cos, CENTRE[1] + radius * sin)

# The "C": a thick ring with its right side cut away between the head (up) and the tail (down).
RING = subtract(circle(CENTRE[0], CENTRE[1], OUTER), circle(CENTRE[0], CENTRE[1], INNER))
OPENING = polygon([CENTRE, at_angle(-50, 220), (420.0, -60.0), (420.0, 320.0), at_angle(45, 220)])
C_MARK = subtract(RING, OPENING)

# Head on the upper end of the C, with a heavy raven beak pointing right, its tip bent down.
HEAD_CENTRE = at_angle(-50, (OUTER + INNER) / 2)
HEAD = circle(HEAD_CENTRE[0] + 4, HEAD_CENTRE[1] - 5, 27)
BEAK = polygon([(178, 56), (214, 70), (240, 96), (216, 95), (186, 94)])

# Tail: two long feathers fanning out of the lower end.
TAIL = union(leaf((148, 192), (226, 204), 10), leaf((144, 204), (208, 236), 9))

RAVEN = smooth_union(smooth_union(C_MARK, HEAD, 8), union(BEAK, TAIL), 5)

EYE = circle(HEAD_CENTRE[0] + 10, HEAD_CENTRE[1] - 10, 5.5)
EYE_GLINT = circle(HEAD_CENTRE[0] + 11.5, HEAD_CENTRE[1] - 11.5, 1.8)

# The violet moon inside the C.
MOON = circle(CENTRE[0], CENTRE[1], 31)


def coverage(distance, scale):
    """Fraction of a pixel covered by a shape whose edge is `distance` design units away."""
    return clamp(0.5 - distance * scale)


def tile_colour(x, y):
    """The tile: base colour lit violet from the top left and warm from the lower right."""

    def glow(cx, cy, radius):
        dx, dy = (x - cx) / radius, (y - cy) / radius
        fall = clamp(1.0 - math.sqrt(dx * dx + dy * dy))
        return fall * fall

    colour = mix(BASE, VIOLET, 0.75 * glow(30, 10, 230))
    return mix(colour, EMBER, 0.35 * glow(250, 215, 170))


def raven_colour(y):
    return mix(ORANGE_TOP, ORANGE_BOTTOM, clamp((y - 50) / 190))


def over(dst, colour, alpha):
    """Source-over compositing in premultiplied form: dst is [r, g, b, a] with r, g, b premultiplied."""
    keep = 1.0 - alpha
    return [c * alpha + d * keep for c, d in zip(colour, dst[:3])] + [alpha + dst[3] * keep]


def shade(x, y, scale):
    """The premultiplied colour at design point (x, y) for a pixel of 1/scale design units."""
    pixel = [0.0, 0.0, 0.0, 0.0]
    tile = TILE(x, y)
    a = coverage(tile, scale)
    if a <= 0.0:
        return pixel
    pixel = over(pixel, tile_colour(x, y), a)
    # A faint rim so the tile keeps its outline on dark backgrounds.
    rim = coverage(abs(tile + 1.5) - 0.75, scale) * 0.35 * a
    if rim > 0.0:
        pixel = over(pixel, RIM, rim)
    moon = MOON(x, y)
    a = coverage(moon, scale)
    if a > 0.0:
        pixel = over(pixel, mix(VIOLET, RIM, clamp((y - 98) / 68)), a * 0.85)
    body = RAVEN(x, y)
    a = coverage(body, scale)
    if a > 0.0:
        pixel = over(pixel, raven_colour(y), a)
    eye = coverage(EYE(x, y), scale)
    if eye > 0.0:
        pixel = over(pixel, BASE, eye)
        glint = coverage(EYE_GLINT(x, y), scale)
        if glint > 0.0 and scale >= 0.25:
            pixel = over(pixel, (255, 244, 230), glint * 0.9)
    return pixel


def render(size):
    """RGBA bytes (straight alpha, rows top to bottom) of the logo at size x size pixels."""
    scale = size / DESIGN
    step = DESIGN / size
    out = bytearray()
    for row in range(size):
        y = (row + 0.5) * step
        for col in range(size):
            x = (col + 0.5) * step
            r, g, b, a = shade(x, y, scale)
            if a <= 0.0:
                out += b"\0\0\0\0"
                continue
            out += bytes((to_byte(r / a), to_byte(g / a), to_byte(b / a), to_byte(a * 255.0)))
    return bytes(out)


def to_byte(value):
    return int(clamp(value, 0.0, 255.0) + 0.5)


# --- File formats ---------------------------------------------------------------------------------


def png_chunk(kind, data):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rgba, width, height):
    """Per row, the PNG filter whose output has the smallest sum of absolute signed bytes."""
    stride = width * 4
    previous = bytes(stride)
    out = bytearray()
    for y in range(height):
        row = rgba[y * stride : (y + 1) * stride]
        left = bytes(4) + row[:-4]
        upper_left = bytes(4) + previous[:-4]
        candidates = (
            row,
            bytes((row[i] - left[i]) & 0xFF for i in range(stride)),
            bytes((row[i] - previous[i]) & 0xFF for i in range(stride)),
            bytes((row[i] - ((left[i] + previous[i]) >> 1)) & 0xFF for i in range(stride)),
            bytes((row[i] - paeth(left[i], previous[i], upper_left[i])) & 0xFF for i in range(stride)),
        )
        costs = [sum(v if v < 128 else 256 - v for v in candidate) for candidate in candidates]
        best = costs.index(min(costs))
        out.append(best)
        out += candidates[best]
        previous = row
    return bytes(out)


def encode_png(rgba, size):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    data = zlib.compress(filter_rows(rgba, size, size), 9)
    chunks = png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")
    return b"\x89PNG\r\n\x1a\n" + chunks


def encode_ico(pngs):
    """A Windows icon file whose images are stored as PNG (32 bits per pixel)."""
    count = len(pngs)
    directory = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    body = b""
    for size, png in pngs:
        side = 0 if size >= 256 else size  # 0 stands for 256 in the directory
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        body += png
    return directory + body


# Apple icon types that hold PNG data, with the pixel size each expects.
ICNS_TYPES = [
    (b"icp4", 16),
    (b"icp5", 32),
    (b"icp6", 64),
    (b"ic07", 128),
    (b"ic08", 256),
    (b"ic11", 32),
    (b"ic12", 64),
    (b"ic13", 256),
]


def encode_icns(png_of):
    entries = b"".join(
        kind + struct.pack(">I", 8 + len(png_of[size])) + png_of[size] for kind, size in ICNS_TYPES
    )
    return b"icns" + struct.pack(">I", 8 + len(entries)) + entries


def build_files():
    """Every output file, as {path relative to the repository: bytes}."""
    sizes = sorted({16, 24, 32, 48, 64, 128, 256})
    png_of = {size: encode_png(render(size), size) for size in sizes}
    return {
        "app/logo.png": png_of[256],
        "icons/32x32.png": png_of[32],
        "icons/128x128.png": png_of[128],
        "icons/128x128@2x.png": png_of[256],
        "icons/icon.icns": encode_icns(png_of),
        "icons/icon.ico": encode_ico([(size, png_of[size]) for size in (16, 24, 32, 48, 64, 256)]),
    }


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument(
        "--root", default=default_root, help="where app/ and icons/ are written (default: the repository)"
    )
    args = parser.parse_args(argv)
    for path, data in build_files().items():
        target = os.path.join(args.root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(data)
        print(f"{path}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
