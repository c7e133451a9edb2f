#!/usr/bin/env python3
"""The committed logo and icon set: well-formed files, and exactly what the renderer draws now."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RENDERER = os.path.join(TOP, "icons", "render_icons.py")
OUTPUTS = [
    "app/logo.png",
    "icons/32x32.png",
    "icons/128x128.png",
    "icons/128x128@2x.png",
    "icons/icon.icns",
    "icons/icon.ico",
]


def read(path):
    with open(os.path.join(TOP, path), "rb") as f:
        return f.read()


def decode_png(data):
    """(width, height, RGBA rows) of an 8-bit RGBA, non-interlaced PNG; fails on anything else."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature"
    pos, chunks = 8, []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind, body = data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length : pos + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, f"CRC of {kind}"
        chunks.append((kind, body))
        pos += 12 + length
    assert pos == len(data), "trailing bytes"
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND", "chunk order"
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, compression, filtering, interlace) == (8, 6, 0, 0, 0), "8-bit RGBA"
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * 4
    assert len(raw) == height * (stride + 1), "image data length"
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            else:
                assert kind == 0, f"filter type {kind}"
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def alpha(rows, x, y):
    return rows[y][x * 4 + 3]


class RendererTest(unittest.TestCase):
    def test_committed_files_match_a_fresh_render(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, RENDERER, "--root", out], check=True, stdout=subprocess.DEVNULL)
            for path in OUTPUTS:
                with self.subTest(path=path), open(os.path.join(out, path), "rb") as fresh:
                    self.assertTrue(fresh.read() == read(path), f"{path} differs: run icons/render_icons.py")


class PngTest(unittest.TestCase):
    def test_each_png_has_its_size(self):
        for path, size in [("app/logo.png", 256), ("icons/32x32.png", 32), ("icons/128x128.png", 128),
                           ("icons/128x128@2x.png", 256)]:
            with self.subTest(path=path):
                width, height, _ = decode_png(read(path))
                self.assertEqual((width, height), (size, size))

    def test_logo_is_transparent_outside_the_tile_and_antialiased_at_its_edge(self):
        _, _, rows = decode_png(read("app/logo.png"))
        for x, y in [(0, 0), (255, 0), (0, 255), (255, 255), (128, 2)]:
            self.assertEqual(alpha(rows, x, y), 0, (x, y))
        for x, y in [(128, 128), (60, 200), (200, 60)]:
            self.assertEqual(alpha(rows, x, y), 255, (x, y))
        # The rounded corners are drawn with partial coverage, not as stair steps.
        partial = sum(1 for y in range(70) for x in range(70) if 0 < alpha(rows, x, y) < 255)
        self.assertGreater(partial, 40)

    def test_double_density_icon_is_the_logo(self):
        self.assertEqual(read("icons/128x128@2x.png"), read("app/logo.png"))


class IcoTest(unittest.TestCase):
    def test_six_png_images_of_32_bits(self):
        data = read("icons/icon.ico")
        reserved, kind, count = struct.unpack("<HHH", data[:6])
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes, end = [], 6 + 16 * count
        for i in range(count):
            width, height, colours, zero, planes, bits, length, offset = struct.unpack(
                "<BBBBHHII", data[6 + 16 * i : 22 + 16 * i])
            side = width or 256
            self.assertEqual((height or 256, colours, zero, planes, bits), (side, 0, 0, 1, 32))
            self.assertEqual(offset, end, "images follow each other")
            png_width, png_height, _ = decode_png(data[offset : offset + length])
            self.assertEqual((png_width, png_height), (side, side))
            sizes.append(side)
            end = offset + length
        self.assertEqual(end, len(data))
        self.assertEqual(sizes, [16, 24, 32, 48, 64, 256])

    def test_largest_image_is_the_logo(self):
        data = read("icons/icon.ico")
        length, offset = struct.unpack("<II", data[6 + 16 * 5 + 8 : 6 + 16 * 6])
        self.assertEqual(data[offset : offset + length], read("app/logo.png"))


class IcnsTest(unittest.TestCase):
    EXPECTED = {b"icp4": 16, b"icp5": 32, b"icp6": 64, b"ic07": 128, b"ic08": 256, b"ic11": 32,
                b"ic12": 64, b"ic13": 256}

    def test_entries_are_pngs_of_their_type_size(self):
        data = read("icons/icon.icns")
        self.assertEqual(data[:4], b"icns")
        self.assertEqual(struct.unpack(">I", data[4:8])[0], len(data))
        pos, seen = 8, {}
        while pos < len(data):
            kind, (length,) = data[pos : pos + 4], struct.unpack(">I", data[pos + 4 : pos + 8])
            width, height, _ = decode_png(data[pos + 8 : pos + length])
            seen[kind] = width
            self.assertEqual(width, height)
            pos += length
        self.assertEqual(pos, len(data))
        self.assertEqual(seen, self.EXPECTED)


if __name__ == "__main__":
    unittest.main()
