#!/usr/bin/env python3
"""Draws resources/logo.png: a 360 x 360 emblem with transparency (a ring around a voice wave).

    make_logo.py [PATH [PIXELS]]

PIXELS draws the same emblem at another size (resources/icon-256.png, the desktop icon, is drawn at
256, a size the icon themes list). Plain Python, no imaging library: each pixel is supersampled 4 x 4
for smooth edges.
"""
import math
import struct
import sys
import zlib

SIZE = 360
CYAN = (0x35, 0xD6, 0xE8)
CREAM = (0xF2, 0xE8, 0xD5)


def coverage(px, py):
    """Returns (ring, wave) coverage of one sub-sample point, each 0 or 1."""
    cx = cy = SIZE / 2
    dx, dy = px - cx, py - cy
    r = math.hypot(dx, dy)
    ring = 1 if 150 <= r <= 172 else 0
    wave = 0
    if r < 138:
        x = (px - cx) / 120.0
        envelope = math.exp(-x * x * 2.2)
        y = cy - 70 * envelope * math.sin(x * 9.0) * math.cos(x * 2.3)
        if abs(py - y) < 9:
            wave = 1
    return ring, wave


def render(pixels):
    rows = []
    n = 4
    scale = SIZE / pixels
    for y in range(pixels):
        row = bytearray([0])
        for x in range(pixels):
            ring = wave = 0
            for sy in range(n):
                for sx in range(n):
                    a, b = coverage((x + (sx + 0.5) / n) * scale, (y + (sy + 0.5) / n) * scale)
                    ring += a
                    wave += b
            ring /= n * n
            wave /= n * n
            alpha = min(1.0, ring + wave)
            if alpha <= 0:
                row += bytes(4)
                continue
            w = wave / alpha if alpha else 0
            colour = [round(CYAN[i] * (1 - w) + CREAM[i] * w) for i in range(3)]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path, pixels):
    header = struct.pack(">IIBBBBB", pixels, pixels, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(render(pixels), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/logo.png", int(sys.argv[2]) if len(sys.argv) > 2 else SIZE)
