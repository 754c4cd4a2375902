#!/usr/bin/env python3
"""Writes a 32 x 32 icon file for the Windows window tests: the top left quarter opaque red, the
top right quarter opaque green, the bottom half transparent, so that a test can tell rows,
columns and colour channels apart."""
import struct
import sys

SIZE = 32


def pixel(x, y):  # (blue, green, red, alpha); y counts from the top
    if y >= SIZE // 2:
        return (0, 0, 0, 0)
    return (0, 0, 255, 255) if x < SIZE // 2 else (0, 255, 0, 255)


# The colour rows are stored bottom up, then the AND mask (unused with an alpha channel).
colour = b"".join(
    bytes(pixel(x, y)) for y in reversed(range(SIZE)) for x in range(SIZE))
mask = bytes(SIZE * SIZE // 8)
header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
image = header + colour + mask
directory = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
with open(sys.argv[1], "wb") as out:
    out.write(directory + entry + image)
