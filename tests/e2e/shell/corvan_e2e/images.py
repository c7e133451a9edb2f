"""Screenshots as plain RGB pixels, and the questions tests ask of them."""

from __future__ import annotations

from dataclasses import dataclass


@dataclass
class Image:
    width: int
    height: int
    rgb: bytes  # rows top to bottom, 3 bytes per pixel

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        offset = (y * self.width + x) * 3
        return self.rgb[offset], self.rgb[offset + 1], self.rgb[offset + 2]

    def region(self, x: int, y: int, width: int, height: int, step: int = 1):
        """The pixels of a rectangle (clipped to the image), every `step`-th in both directions."""
        for row in range(max(0, y), min(self.height, y + height), step):
            for column in range(max(0, x), min(self.width, x + width), step):
                yield self.pixel(column, row)

    def share(self, x: int, y: int, width: int, height: int, predicate, step: int = 2) -> float:
        """The share (0..1) of sampled pixels of the rectangle for which predicate(rgb) holds."""
        total = hits = 0
        for rgb in self.region(x, y, width, height, step):
            total += 1
            hits += 1 if predicate(rgb) else 0
        return hits / total if total else 0.0


def read_ppm(data: bytes) -> Image:
    """Reads a binary PPM (P6) with 8-bit channels."""
    fields: list[bytes] = []
    position = 0
    # Magic, width, height, maximum value: whitespace-separated, comments from '#' to the line end.
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    position += 1  # the single whitespace byte before the pixels
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    rgb = data[position:position + width * height * 3]
    if len(rgb) != width * height * 3:
        raise ValueError("PPM pixel data is truncated")
    return Image(width, height, rgb)


def close_to(expected: tuple[int, int, int], tolerance: int = 2):
    """A predicate: every channel within `tolerance` of the expected colour."""
    return lambda rgb: all(abs(a - b) <= tolerance for a, b in zip(rgb, expected))


def is_light(rgb: tuple[int, int, int]) -> bool:
    return min(rgb) >= 200
