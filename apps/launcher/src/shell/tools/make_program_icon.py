#!/usr/bin/env python3
"""Makes Larkspur.exe's icon file from the emblem: rsvg-convert draws the emblem at each size
Windows asks for (lists, title bar, taskbar, desktop, Explorer's large views) and this script
packs the drawings into one .ico. Below 256 pixels each image is a 32-bit top-level DIB, which
every Windows icon reader takes; the 256-pixel image stays PNG, as Explorer expects.

Usage: make_program_icon.py <rsvg-convert> <emblem.svg> <out.ico>"""
import os
import struct
import subprocess
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def draw(rsvg_convert, svg, size):
    return subprocess.run(
        [rsvg_convert, "--width", str(size), "--height", str(size), "--format", "png", svg],
        check=True, stdout=subprocess.PIPE).stdout


def png_rows(png):
    """The rows of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes), top down."""
    if not png.startswith(PNG_SIGNATURE):
        raise SystemExit("rsvg-convert did not write a PNG")
    pos, data = len(PNG_SIGNATURE), b""
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        body = png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise SystemExit(f"unexpected PNG form: depth {depth}, colour type {colour}")
        elif kind == b"IDAT":
            data += body
        pos += 12 + length
    raw, stride, rows, previous = zlib.decompress(data), width * 4, [], bytes(width * 4)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - up_left
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - up_left)
                near = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + near) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def dib(png):
    width, height, rows = png_rows(png)
    # BGRA rows bottom up, then the AND mask, unused beside an alpha channel (rows padded to 32 bits).
    colour = b"".join(
        bytes(row[i + c] for i in range(0, len(row), 4) for c in (2, 1, 0, 3))
        for row in reversed(rows))
    mask = bytes(((width + 31) // 32) * 4 * height)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + colour + mask


def main():
    rsvg_convert, svg, out = sys.argv[1:4]
    images = []
    for size in SIZES:
        png = draw(rsvg_convert, svg, size)
        images.append((size, png if size >= 256 else dib(png)))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, image in images:
        # A size of 256 is written as 0 in the one-byte fields.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                                 offset)
        offset += len(image)
    part = out + ".part"
    with open(part, "wb") as file:
        file.write(directory + b"".join(image for _, image in images))
    os.replace(part, out)


if __name__ == "__main__":
    main()
