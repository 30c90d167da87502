#!/usr/bin/env python3
"""Writes launcher.ico: the launcher's icon, two 16-colour images (32x32 and
16x16) of a package box with a downward arrow, drawn from the shapes below
and stored as 4-bit DIBs with their transparency masks.

    python3 make_icon.py [output]      (default: launcher.ico beside this file)
"""
import os
import struct
import sys

# The standard 16-colour palette as (red, green, blue); DIBs store it
# as blue, green, red, 0.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_BLUE, GREY, YELLOW, WHITE, DARK_YELLOW = 0, 4, 8, 11, 15, 3
TRANSPARENT = None


def draw(size):
    """The picture as rows of palette indices, top row first."""
    s = size / 32.0
    pixels = [[TRANSPARENT] * size for _ in range(size)]

    def box(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                pixels[y][x] = colour

    # The package: a blue box with a black outline and a lighter lid.
    box(3, 12, 29, 30, BLACK)
    box(4, 13, 28, 29, DARK_BLUE)
    box(3, 12, 29, 16, BLACK)
    box(4, 13, 28, 15, GREY)
    # The arrow into the box: a shaft and a head narrowing downwards.
    box(13, 1, 19, 14, BLACK)
    box(14, 2, 18, 14, YELLOW)
    for row in range(8):
        y = 13 + row
        half = 8 - row
        box(16 - half - 1, y, 16 + half + 1, y + 1, BLACK)
        if half > 1:
            box(16 - half, y, 16 + half, y + 1, YELLOW if row < 7 else DARK_YELLOW)
    box(15, 21, 17, 22, BLACK)
    return pixels


def dib(size):
    pixels = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor_rows, and_rows = [], []
    for row in reversed(pixels):  # DIBs store the bottom row first
        nibbles = [0 if p is TRANSPARENT else p for p in row]
        data = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows.append(data.ljust(xor_stride, b"\0"))
        mask = bytearray(and_stride)
        for x, p in enumerate(row):
            if p is TRANSPARENT:
                mask[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(mask))
    return header + palette + b"".join(xor_rows) + b"".join(and_rows)


def icon(sizes):
    images = [dib(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "launcher.ico")
    with open(target, "wb") as f:
        f.write(icon([32, 16]))


if __name__ == "__main__":
    main()
