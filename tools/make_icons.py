#!/usr/bin/env python3
"""Draws the application's icon, a "q" on a dark rounded square, into native/config/icons/ at the
sizes the desktop asks for: icon-16.png, icon-32.png, icon-128.png and icon-256.png (128 at double
density). Only the standard library: the shapes are sampled 4 x 4 times per pixel.

    python3 tools/make_icons.py        (rewrites the files; they are kept in the repository)
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "native", "config", "icons")
SIZES = [16, 32, 128, 256]
TOP = (0x2A, 0x30, 0x3C)
BOTTOM = (0x0B, 0x0C, 0x0F)
INK = (0x21, 0x96, 0xF3)


def inside_rounded_square(x, y, radius):
    # x, y in [0, 1]
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def inside_q(x, y):
    # A bowl and a stem that descends on its right, like a lower-case q.
    d = math.hypot(x - 0.45, y - 0.45)
    if 0.155 <= d <= 0.255:
        return True
    return 0.605 <= x <= 0.705 and 0.30 <= y <= 0.82


def pixel(px, py, size):
    samples = 4
    cover = ink = 0
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) / size
            y = (py + (sy + 0.5) / samples) / size
            if inside_rounded_square(x, y, 0.22):
                cover += 1
                if inside_q(x, y):
                    ink += 1
    n = samples * samples
    if cover == 0:
        return (0, 0, 0, 0)
    t = py / max(size - 1, 1)
    ground = [TOP[i] * (1 - t) + BOTTOM[i] * t for i in range(3)]
    share = ink / cover
    rgb = [round(ground[i] * (1 - share) + INK[i] * share) for i in range(3)]
    return (*rgb, round(255 * cover / n))


def png(size):
    rows = b""
    for py in range(size):
        rows += b"\0" + bytes(v for px in range(size) for v in pixel(px, py, size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(rows, 9))
        + chunk(b"IEND", b"")
    )


def main():
    os.makedirs(OUT, exist_ok=True)
    for size in SIZES:
        with open(os.path.join(OUT, f"icon-{size}.png"), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
