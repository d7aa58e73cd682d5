#!/usr/bin/env python3
"""Draws the program's icon, a hammer crossed with a spanner, and writes it
as liaison.ico: 16, 24, 32, 48 and 256 pixels square, in full colour with an
alpha channel (32 bits a pixel). The 16- and 24-pixel images are stored as
bitmaps, the larger ones as PNG (see PNG_FROM). Only the standard
library is used; the output depends on nothing but this file (and zlib for
the PNG's compression).

The icon is committed beside this script; run it again after a change:

    python3 make_icon.py [liaison.ico] [--preview preview.png]
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)

# The images from this size up are stored as PNG, which Windows reads from
# Vista on, the smaller ones as bitmaps. An uncompressed 32-bit bitmap of 48
# pixels would take 9 KB of the program's file, as PNG it takes a quarter.
PNG_FROM = 32

# Width of the dark outline round each part, in pixels of each size: thin
# enough at 16 pixels that the hammer's handle keeps some wood.
OUTLINE = {16: 0.7, 24: 0.9, 32: 1.0, 48: 1.3, 256: 4.5}

# Samples per pixel along each axis.
SAMPLES = {16: 8, 24: 8, 32: 6, 48: 5, 256: 3}

OUTLINE_COLOUR = (38, 40, 46)

SQRT_HALF = math.sqrt(0.5)


def along(px, py, ox, oy, dx, dy):
    """Coordinates of (px, py) in the frame at (ox, oy) whose first axis is (dx, dy)."""
    rx, ry = px - ox, py - oy
    return rx * dx + ry * dy, -rx * dy + ry * dx


def capsule(px, py, ax, ay, bx, by, r):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    cx, cy = ax + t * vx, ay + t * vy
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


# Each part is a test on a point of the unit square (x to the right, y
# downwards) with a margin m: whether the point lies inside the part shrunk
# by m. A point inside the part but not inside it shrunk by the outline's
# width is on its outline.

# The spanner runs from the bottom left to the top right, its open jaw at the top.
SPANNER_HEAD = (0.745, 0.255)
SPANNER_AXIS = (SQRT_HALF, -SQRT_HALF)  # towards the jaw


def spanner(px, py, m):
    hx, hy = SPANNER_HEAD
    u, v = along(px, py, hx, hy, *SPANNER_AXIS)
    if (px - hx) ** 2 + (py - hy) ** 2 <= (0.185 - m) ** 2:
        return not (u > -0.03 - m and abs(v) < 0.075 + m)  # the jaw's opening
    if capsule(px, py, 0.2, 0.8, hx, hy, 0.075 - m):
        return True
    tx, ty = 0.165, 0.835  # the ring at the other end
    d2 = (px - tx) ** 2 + (py - ty) ** 2
    return (0.045 + m) ** 2 < d2 <= (0.115 - m) ** 2


def spanner_shade(px, py):
    # Across the shaft: lit from the upper left.
    _, v = along(px, py, *SPANNER_HEAD, *SPANNER_AXIS)
    return v / 0.2


# The hammer runs from the bottom right to the top left, its head across.
HAMMER_HEAD = (0.285, 0.285)
HAMMER_AXIS = (-SQRT_HALF, -SQRT_HALF)  # from the handle's end to the head


def hammer_handle(px, py, m):
    return capsule(px, py, 0.86, 0.86, HAMMER_HEAD[0], HAMMER_HEAD[1], 0.055 - m)


def handle_shade(px, py):
    _, v = along(px, py, *HAMMER_HEAD, *HAMMER_AXIS)
    return -v / 0.11


def hammer_head(px, py, m):
    u, v = along(px, py, HAMMER_HEAD[0], HAMMER_HEAD[1], *HAMMER_AXIS)
    # v runs along the head: the striking face on one side, the tapering
    # peen on the other.
    if v < -0.24 + m or v > 0.27 - m:
        return False
    half = (0.1 if v < 0.1 else 0.1 - (v - 0.1) * 0.45) - m
    return -half <= u <= half


def head_shade(px, py):
    u, _ = along(px, py, *HAMMER_HEAD, *HAMMER_AXIS)
    return u / 0.2


# From the top down: (test, shade, light colour, dark colour). The shade
# runs from -1 (light) to 1 (dark) across the part.
PARTS = [
    (hammer_head, head_shade, (168, 176, 190), (72, 78, 92)),
    (hammer_handle, handle_shade, (222, 160, 88), (128, 78, 30)),
    (spanner, spanner_shade, (236, 240, 246), (134, 146, 164)),
]


def sample(px, py, m):
    """The colour at a point, or None where nothing is drawn."""
    for inside, shade, light, dark in PARTS:
        if not inside(px, py, 0.0):
            continue
        if not inside(px, py, m):
            return OUTLINE_COLOUR
        t = max(0.0, min(1.0, 0.5 + 0.5 * shade(px, py)))
        return tuple(a + (b - a) * t for a, b in zip(light, dark))
    return None


def render(size):
    """Rows of (red, green, blue, alpha) pixels, not premultiplied."""
    n = SAMPLES[size]
    m = OUTLINE[size] / size
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            red = green = blue = 0.0
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    colour = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size, m)
                    if colour is not None:
                        hits += 1
                        red += colour[0]
                        green += colour[1]
                        blue += colour[2]
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(red / hits), round(green / hits), round(blue / hits),
                            round(255 * hits / (n * n))))
        rows.append(row)
    return rows


def dib(pixels, size):
    """A 32-bit bitmap with its alpha channel, bottom row first, and the mask
    that older systems use (set where the image is fully transparent)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(line, above, bpp):
    """The row `line` under each of PNG's five filters, the one whose bytes
    (as signed numbers) add up to the least first: the usual choice, which
    keeps the picture small in the program."""
    options = []
    for kind in range(5):
        out = bytearray([kind])
        for i, x in enumerate(line):
            a = line[i - bpp] if i >= bpp else 0
            b = above[i]
            c = above[i - bpp] if i >= bpp else 0
            predicted = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            out.append((x - predicted) & 0xFF)
        options.append(out)
    return min(options, key=lambda o: sum(v if v < 128 else 256 - v for v in o[1:]))


def png(pixels):
    """An RGBA PNG of the rows of pixels: the smaller of the rows unfiltered
    and the rows each under its best filter."""
    height = len(pixels)
    width = len(pixels[0])
    lines = [bytes(c for p in row for c in p) for row in pixels]
    plain = b"".join(b"\0" + line for line in lines)
    best = bytearray()
    for above, line in zip([bytes(4 * width)] + lines, lines):
        best += filtered(line, above, 4)
    data = min(zlib.compress(plain, 9), zlib.compress(bytes(best), 9), key=len)
    return (b"\x89PNG\r\n\x1a\n" +
            png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            png_chunk(b"IDAT", data) + png_chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, pixels in images:
        blob = png(pixels) if size >= PNG_FROM else dib(pixels, size)
        # Width and height 0 stand for 256.
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


def preview(images, path):
    """The images side by side on a light grey ground, the small ones
    magnified four times."""
    zoom = {size: (4 if size < 256 else 1) for size, _ in images}
    width = sum(size * zoom[size] for size, _ in images) + 8 * (len(images) + 1)
    height = max(size * zoom[size] for size, _ in images) + 16
    ground = (0xE0, 0xE0, 0xE0)
    canvas = [[ground + (255,)] * width for _ in range(height)]
    left = 8
    for size, pixels in images:
        z = zoom[size]
        for y in range(size * z):
            for x in range(size * z):
                r, g, b, a = pixels[y // z][x // z]
                mixed = tuple(round((c * a + k * (255 - a)) / 255) for c, k in zip((r, g, b), ground))
                canvas[8 + y][left + x] = mixed + (255,)
        left += size * z + 8
    with open(path, "wb") as f:
        f.write(png(canvas))


def main(argv):
    target = "liaison.ico"
    preview_path = None
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--preview":
            preview_path = args.pop(0)
        else:
            target = arg
    images = [(size, render(size)) for size in SIZES]
    with open(target, "wb") as f:
        f.write(ico(images))
    if preview_path:
        preview(images, preview_path)


if __name__ == "__main__":
    main(sys.argv[1:])
