#!/usr/bin/env python3
"""Draws the icon of each dialog program: its plot box in the program's own
colours, with a small waveform over the zero line.

    scripts/make-icons.py [--preview DIR]

Writes programs/<name>/icon.ico for orvane, quillet and tessaly, each a group
of a 32 x 32 and a 16 x 16 image in 16 colours (4 bits per pixel, with the
transparency mask). With --preview it also writes enlarged PNG pictures of
every image into DIR, to look at. Standard library only; the output depends
on nothing but this file, so running it again gives the same bytes.
"""
import argparse
import math
import os
import struct
import sys
import zlib

# The 16-colour palette every icon uses, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GRAY, RED, GREEN, YELLOW, BLUE, WHITE = 0, 8, 9, 10, 11, 12, 15
CLEAR = None  # a transparent pixel


def sine(periods, phase=0.0, amplitude=0.75):
    return lambda t: amplitude * math.sin(2 * math.pi * (periods * t + phase))


def square(periods, amplitude=0.6):
    return lambda t: amplitude if (periods * t) % 1.0 < 0.5 else -amplitude


# What each program's plot box shows: background colour, then the traces in
# drawing order (colour, signal over t = 0..1 in units of half the box height).
PROGRAMS = {
    "orvane": (GREEN, [(RED, sine(1.5))]),
    "quillet": (GREEN, [(RED, square(2.0))]),
    "tessaly": (YELLOW, [(RED, sine(1.0, 0.0, 0.7)),
                         (GREEN, sine(1.0, 1 / 3, 0.7)),
                         (BLUE, sine(1.0, 2 / 3, 0.7))]),
}


def line(pixels, x0, y0, x1, y1, colour):
    """Sets every pixel of the line from (x0, y0) to (x1, y1), both ends included."""
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err = dx + dy
    while True:
        pixels[y0][x0] = colour
        if x0 == x1 and y0 == y1:
            return
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def draw(size, background, traces):
    """One image, rows top to bottom, each pixel a palette index or CLEAR."""
    pixels = [[CLEAR] * size for _ in range(size)]
    # The box fills the width and leaves a transparent band above and below,
    # so it reads as a plot box rather than a plain square.
    margin = size // 8
    left, right = 0, size - 1
    top, bottom = margin, size - 1 - margin
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            edge = x in (left, right) or y in (top, bottom)
            pixels[y][x] = BLACK if edge else background
    # A grey shadow on the lower right gives the box some depth at 32 x 32.
    if size >= 32:
        for x in range(left + 1, right + 1):
            pixels[bottom + 1][x] = GRAY
    mid = (top + bottom) // 2
    half = (bottom - top) / 2 - 1
    for x in range(left + 1, right):
        pixels[mid][x] = BLACK
    inner = range(left + 1, right)
    for colour, signal in traces:
        previous = None
        for x in inner:
            t = (x - inner.start) / (len(inner) - 1)
            y = mid - int(round(signal(t) * half))
            y = min(max(y, top + 1), bottom - 1)
            if previous is not None:
                line(pixels, previous[0], previous[1], x, y, colour)
            previous = (x, y)
    return pixels


def dib(pixels):
    """The image as an icon stores it: header, palette, colour bits, mask bits."""
    size = len(pixels)
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colour_bits = bytearray()
    mask_bits = bytearray()
    for row in reversed(pixels):  # bottom-up, as bitmaps are stored
        packed = bytearray(colour_row)
        mask = bytearray(mask_row)
        for x, p in enumerate(row):
            if p is CLEAR:
                mask[x // 8] |= 0x80 >> (x % 8)
            else:
                packed[x // 2] |= p << (4 if x % 2 == 0 else 0)
        colour_bits += packed
        mask_bits += mask
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colour_bits) + len(mask_bits), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour_bits) + bytes(mask_bits)


def icon_file(images):
    """A .ico file holding the given images (each a square list of rows)."""
    blobs = [dib(p) for p in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for pixels, blob in zip(images, blobs):
        size = len(pixels)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4,
                           len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def png(pixels, zoom):
    """An enlarged picture of one image; transparent pixels show light grey."""
    raw = bytearray()
    for row in pixels:
        line_bytes = bytearray([0])
        for p in row:
            line_bytes += bytes((220, 220, 220) if p is CLEAR else PALETTE[p]) * zoom
        raw += bytes(line_bytes) * zoom
    side = len(pixels) * zoom

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main(argv):
    parser = argparse.ArgumentParser(prog="make-icons.py", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--preview", metavar="DIR", help="also write enlarged PNG pictures of every image here")
    preview = parser.parse_args(argv).preview
    if preview:
        os.makedirs(preview, exist_ok=True)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name, (background, traces) in PROGRAMS.items():
        images = [draw(32, background, traces), draw(16, background, traces)]
        path = os.path.join(root, "programs", name, "icon.ico")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(icon_file(images))
        print(path)
        if preview:
            for pixels in images:
                picture = os.path.join(preview, "%s-%d.png" % (name, len(pixels)))
                with open(picture, "wb") as f:
                    f.write(png(pixels, 256 // len(pixels)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
