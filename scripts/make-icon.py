#!/usr/bin/env python3
"""Writes the program's icon (src/winapi/resources/talvex.ico): our own drawing, no outside art.

Usage: make-icon.py [<output>]

Sizes 16, 32 and 48, 32-bit colour: a blue rounded square with a white "T". The file is committed;
run this again only to change the drawing.
"""

import struct
import sys
from pathlib import Path

BLUE = (38, 111, 223)
WHITE = (255, 255, 255)


def pixel(size, x, y):
    """(b, g, r, a) of one pixel, y counted from the top."""
    radius = size / 5
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius ** 2:
        return (0, 0, 0, 0)
    bar_top, bar_bottom = size * 0.22, size * 0.36
    stem_left, stem_right = size * 0.42, size * 0.58
    in_bar = bar_top <= y < bar_bottom and size * 0.2 <= x < size * 0.8
    in_stem = bar_top <= y < size * 0.8 and stem_left <= x < stem_right
    r, g, b = WHITE if in_bar or in_stem else BLUE
    return (b, g, r, 255)


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = bytearray()
    for y in reversed(range(size)):  # bottom-up
        for x in range(size):
            rows += bytes(pixel(size, x, y))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(rows) + bytes(mask_row * size)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "src/winapi/resources/talvex.ico"
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, body in zip(sizes, images):
        data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    data += b"".join(images)
    out.write_bytes(data)


if __name__ == "__main__":
    main()
