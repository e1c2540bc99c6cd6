#!/usr/bin/env python3
"""Draws the program's icon and writes it as app_icon.ico: seven PNG images (16 to 256 pixels).

A navy rounded square with an orange clock face, both hands and a centre dot. Shapes are drawn with
4x4 supersampling for smooth edges. Standard library only, so it runs anywhere Python does:

    python3 make_icon.py app_icon.ico
"""
import math
import struct
import sys
import zlib

NAVY = (0x0F, 0x27, 0x42)
ORANGE = (0xFF, 0x79, 0x00)
SIZES = (16, 24, 32, 48, 64, 128, 256)
SAMPLES = 4


def inside_rounded_square(x, y, radius):
    # Unit square [0, 1]; corners rounded with the given radius.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def near_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2


def colour_at(x, y, size):
    """Colour (r, g, b, a) of one sample point in unit coordinates, or None outside the icon."""
    if not inside_rounded_square(x, y, 0.22):
        return None
    # Small icons get bolder strokes so the clock still reads at 16 pixels.
    bold = 1.6 if size <= 24 else 1.25 if size <= 48 else 1.0
    r = math.hypot(x - 0.5, y - 0.5)
    ring = 0.055 * bold
    if 0.34 - ring <= r <= 0.34:
        return ORANGE
    hand = 0.035 * bold
    # Ten past ten, the classic clock pose: short hand towards ten, long hand towards two.
    for degrees, length in ((-60, 0.15), (60, 0.22)):
        a = math.radians(degrees)
        if near_segment(x, y, 0.5, 0.5, 0.5 + length * math.sin(a), 0.5 - length * math.cos(a), hand):
            return ORANGE
    if r <= 0.05 * bold:
        return ORANGE
    return NAVY


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter type: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size, size)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row += bytes((0, 0, 0, 0))
            else:
                row += bytes((acc[0] // n, acc[1] // n, acc[2] // n, round(255 * n / SAMPLES ** 2)))
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        dim = 0 if size == 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + entries + data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "app_icon.ico"
    with open(out, "wb") as f:
        f.write(ico([(s, render(s)) for s in SIZES]))


if __name__ == "__main__":
    main()
