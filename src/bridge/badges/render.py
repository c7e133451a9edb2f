#!/usr/bin/env python3
"""Renders the ten taskbar badge images: 32 x 32 RGBA PNGs "1" to "9" and "9+".

Each badge is a red disc filling the image, edged by a white ring about two pixels wide, with the glyph
in thin white strokes in the middle; the corners stay fully transparent. The glyphs are drawn here as
vector strokes (lines and elliptical arcs), so no font is needed and the output depends only on this
script: the same input always gives the same bytes.

    render.py [--out DIR] [--preview FILE]

--out writes badge_1.png ... badge_9.png and badge_9plus.png (default: this script's folder);
--preview also writes an enlarged sheet of all ten on a checkerboard, for looking at them.
"""

import argparse
import math
import os
import struct
import zlib

SIZE = 32
CENTRE = SIZE / 2
OUTER_RADIUS = 16.0  # the disc touches the image's edges
RING_WIDTH = 2.0
RED = (229, 72, 77)
WHITE = (255, 255, 255)
STROKE_WIDTH = 1.7
SUBSAMPLES = 4  # per axis and pixel
GLYPH_HEIGHT = 14.0  # digit height in pixels
PLUS_GLYPH_HEIGHT = 12.0  # the "9" of "9+" is smaller so that the pair fits the disc

# ---- Glyph outlines ---------------------------------------------------------------------------------
# Strokes are polylines in a design box 8 units wide and 14 high, y pointing down. Arcs are given as an
# ellipse (centre, radii) and a range of angles in degrees: 0 is right, 90 down, 180 left, 270 up.


def arc(cx, cy, rx, ry, start, end, steps_per_90=24):
    steps = max(2, int(math.ceil(abs(end - start) / 90.0 * steps_per_90)))
    points = []
    for i in range(steps + 1):
        t = math.radians(start + (end - start) * i / steps)
        points.append((cx + rx * math.cos(t), cy + ry * math.sin(t)))
    return points


def line(*points):
    return list(points)


def digit_strokes(digit):
    if digit == 1:
        return [line((4.6, 0.0), (4.6, 14.0)), line((4.6, 0.0), (1.6, 2.6))]
    if digit == 2:
        bowl = arc(4.0, 3.9, 3.7, 3.7, 198, 385)
        return [bowl + [(0.3, 13.9)], line((0.3, 14.0), (8.0, 14.0))]
    if digit == 3:
        return [arc(3.9, 3.55, 3.45, 3.45, 205, 450), arc(4.0, 10.35, 3.85, 3.65, 270, 515),
                line((2.4, 7.0), (3.9, 7.0))]
    if digit == 4:
        return [line((6.0, 14.0), (6.0, 0.0), (0.0, 9.9), (8.2, 9.9))]
    if digit == 5:
        return [line((7.4, 0.0), (1.3, 0.0), (0.9, 6.4)),
                [(0.9, 6.4)] + arc(4.0, 9.7, 4.0, 4.3, 228, 508)]
    if digit == 6:
        return [arc(4.0, 9.85, 3.95, 4.15, 0, 360), arc(8.4, 9.85, 8.3, 9.85, 180, 248)]
    if digit == 7:
        return [line((0.0, 0.0), (8.0, 0.0), (2.7, 14.0))]
    if digit == 8:
        return [arc(4.0, 3.45, 3.25, 3.45, 0, 360), arc(4.0, 10.3, 3.85, 3.7, 0, 360)]
    if digit == 9:
        return [[(8.0 - x, 14.0 - y) for x, y in stroke] for stroke in digit_strokes(6)]
    raise ValueError(digit)


def plus_strokes():
    # A plus sign 6.4 units wide, its bar at the height of the digit's middle.
    return [line((0.0, 7.0), (6.4, 7.0)), line((3.2, 3.8), (3.2, 10.2))]


def bounds(strokes):
    xs = [x for stroke in strokes for x, _ in stroke]
    ys = [y for stroke in strokes for _, y in stroke]
    return min(xs), min(ys), max(xs), max(ys)


def place(strokes, scale, dx, dy):
    return [[(x * scale + dx, y * scale + dy) for x, y in stroke] for stroke in strokes]


def glyph(label):
    """The strokes of a badge glyph in pixel coordinates, centred on the image."""
    if label == "9+":
        scale = PLUS_GLYPH_HEIGHT / 14.0
        nine = place(digit_strokes(9), scale, 0.0, 0.0)
        nine_right = bounds(nine)[2]
        plus = place(plus_strokes(), scale, nine_right + 1.6, 0.0)
        strokes = nine + plus
    else:
        scale = GLYPH_HEIGHT / 14.0
        strokes = place(digit_strokes(int(label)), scale, 0.0, 0.0)
    left, top, right, bottom = bounds(strokes)
    dx = CENTRE - (left + right) / 2
    dy = CENTRE - (top + bottom) / 2
    # Points are rounded to 1/256 pixel, so that the last bit of a platform's sine or cosine cannot move
    # a pixel value.
    return [[(round((x + dx) * 256) / 256, round((y + dy) * 256) / 256) for x, y in stroke]
            for stroke in strokes]


# ---- Rasterising ------------------------------------------------------------------------------------


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    length2 = vx * vx + vy * vy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, (wx * vx + wy * vy) / length2))
    dx, dy = wx - t * vx, wy - t * vy
    return math.sqrt(dx * dx + dy * dy)


def stroke_segments(strokes):
    return [(a[0], a[1], b[0], b[1]) for stroke in strokes for a, b in zip(stroke, stroke[1:])]


def coverage_from_distance(signed, step):
    """Share of a subsample of width `step` inside an edge at signed distance `signed` (positive inside)."""
    return max(0.0, min(1.0, signed / step + 0.5))


def render(label):
    """The badge as rows of straight-alpha RGBA bytes."""
    segments = stroke_segments(glyph(label))
    left = min(min(s[0], s[2]) for s in segments) - STROKE_WIDTH
    right = max(max(s[0], s[2]) for s in segments) + STROKE_WIDTH
    top = min(min(s[1], s[3]) for s in segments) - STROKE_WIDTH
    bottom = max(max(s[1], s[3]) for s in segments) + STROKE_WIDTH
    step = 1.0 / SUBSAMPLES
    half_stroke = STROKE_WIDTH / 2
    inner_radius = OUTER_RADIUS - RING_WIDTH
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            alpha_sum = 0.0
            colour_sum = [0.0, 0.0, 0.0]  # premultiplied by coverage
            for sy in range(SUBSAMPLES):
                py = y + (sy + 0.5) * step
                for sx in range(SUBSAMPLES):
                    px = x + (sx + 0.5) * step
                    r = math.hypot(px - CENTRE, py - CENTRE)
                    disc = coverage_from_distance(OUTER_RADIUS - r, step)
                    if disc == 0.0:
                        continue
                    # White share: the ring outside the inner radius, or the glyph's stroke inside it.
                    white = 1.0 - coverage_from_distance(inner_radius - r, step)
                    if left <= px <= right and top <= py <= bottom:
                        d = min(segment_distance(px, py, *s) for s in segments)
                        white = max(white, coverage_from_distance(half_stroke - d, step))
                    alpha_sum += disc
                    for c in range(3):
                        colour_sum[c] += disc * (white * WHITE[c] + (1.0 - white) * RED[c])
            samples = SUBSAMPLES * SUBSAMPLES
            alpha = alpha_sum / samples
            if alpha_sum == 0.0:
                row += bytes(4)
                continue
            row += bytes(int(round(colour_sum[c] / alpha_sum)) for c in range(3))
            row.append(int(round(alpha * 255)))
        rows.append(bytes(row))
    return rows


# ---- PNG writing ------------------------------------------------------------------------------------


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(width, height, rows, colour_type=6):
    """An 8-bit PNG (RGBA by default) with no ancillary chunks, so the bytes depend on the pixels only."""
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 (None) on every row
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(raw, 9)) +
            png_chunk(b"IEND", b""))


BADGES = [(str(n), f"badge_{n}.png") for n in range(1, 10)] + [("9+", "badge_9plus.png")]


def write_preview(path, images, zoom=8):
    """All badges side by side, enlarged, over a light and dark checkerboard (RGB, for viewing only)."""
    gap = 4
    width = len(images) * (SIZE * zoom + gap) + gap
    height = SIZE * zoom + 2 * gap + SIZE * 2 + gap
    pixels = [[(200, 200, 200) if ((x // 8) + (y // 8)) % 2 else (90, 90, 90) for x in range(width)]
              for y in range(height)]
    for index, rows in enumerate(images):
        ox = gap + index * (SIZE * zoom + gap)
        for y in range(SIZE * zoom):
            src = rows[y // zoom]
            for x in range(SIZE * zoom):
                r, g, b, a = src[(x // zoom) * 4:(x // zoom) * 4 + 4]
                br, bg, bb = pixels[gap + y][ox + x]
                pixels[gap + y][ox + x] = tuple(int((c * a + d * (255 - a)) / 255) for c, d in ((r, br), (g, bg), (b, bb)))
        # The actual size below, twice.
        for copy in range(2):
            for y in range(SIZE):
                for x in range(SIZE):
                    r, g, b, a = rows[y][x * 4:x * 4 + 4]
                    tx, ty = ox + copy * (SIZE + gap) + x, 2 * gap + SIZE * zoom + y
                    br, bg, bb = pixels[ty][tx]
                    pixels[ty][tx] = tuple(int((c * a + d * (255 - a)) / 255) for c, d in ((r, br), (g, bg), (b, bb)))
    rows = [bytes(v for p in line_ for v in p) for line_ in pixels]
    with open(path, "wb") as f:
        f.write(encode_png(width, height, rows, colour_type=2))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--preview")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    images = []
    for label, name in BADGES:
        rows = render(label)
        images.append(rows)
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(encode_png(SIZE, SIZE, rows))
    if args.preview:
        write_preview(args.preview, images)


if __name__ == "__main__":
    main()
