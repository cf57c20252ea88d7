#!/usr/bin/python3
"""Writes the sample application's splash picture: a 240 x 320 PNG (8-bit RGB) with a blue
gradient, a lighter band where the texts go and a small square mark, using only Python's zlib
and struct so that the build needs nothing else.

usage: make_splash.py OUTPUT.png
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 240, 320


def pixel(x, y):
    if 96 <= x < 144 and 60 <= y < 108:  # the mark
        return (250, 190, 40) if (x - 96) // 8 % 2 == (y - 60) // 8 % 2 else (255, 255, 255)
    if 150 <= y < 210:  # the band behind the main text
        return (235, 240, 250)
    shade = 40 + y * 120 // HEIGHT
    return (20, 40 + y * 60 // HEIGHT, shade + 80)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # filter: none
        for x in range(WIDTH):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
