#!/usr/bin/python3
"""Writes a simple icon family (".icns" with PNG elements of 16 to 512 pixels): a rounded
square of one colour with a lighter inner square, or (style "window") a program window with a
title bar of that colour. Used at build time for the product's built-in icons.

    make-icon.py OUTPUT RRGGBB [window]
"""
import struct
import sys
import zlib

SIZES = ((16, b"ic04"), (32, b"ic05"), (48, b"ic06"), (128, b"ic07"), (256, b"ic08"), (512, b"ic09"))


def window_pixel(size, x, y, rgb):
    """A window seen from the front: a frame of the colour, a title bar, a white body with a few
    grey lines of content; transparent around it."""
    margin = max(1, size // 10)
    top, bottom = margin + size // 16, size - margin - size // 16
    if not (margin <= x < size - margin and top <= y < bottom):
        return b"\0\0\0\0"
    border = max(1, size // 32)
    bar = top + max(2, size // 6)
    if y < bar or x < margin + border or x >= size - margin - border or y >= bottom - border:
        return bytes(rgb) + b"\xff"
    inner = y - bar
    step = max(3, size // 8)
    left, right = margin + 2 * border + size // 12, size - margin - 2 * border - size // 12
    if size >= 32 and inner >= step // 2 and inner % step < max(1, size // 24) and left <= x < right \
            and y < bottom - step // 2:
        return b"\xb4\xb4\xb4\xff"
    return b"\xff\xff\xff\xff"


def png(size, rgb, style=None):
    r, g, b = rgb
    light = tuple(min(255, c + 90) for c in rgb)
    radius = size // 6
    rows = []
    for y in range(size):
        row = bytearray(b"\0")
        for x in range(size):
            if style == "window":
                row += window_pixel(size, x, y, rgb)
                continue
            dx = max(radius - x, x - (size - 1 - radius), 0)
            dy = max(radius - y, y - (size - 1 - radius), 0)
            if dx * dx + dy * dy > radius * radius:
                row += b"\0\0\0\0"
            elif size // 4 <= x < size - size // 4 and size // 4 <= y < size - size // 4:
                row += bytes(light) + b"\xff"
            else:
                row += bytes((r, g, b, 255))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main(out, colour, style=None):
    rgb = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    body = b""
    for size, kind in SIZES:
        data = png(size, rgb, style)
        body += kind + struct.pack(">I", len(data) + 8) + data
    with open(out, "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(body) + 8) + body)


if __name__ == "__main__":
    main(*sys.argv[1:4])
