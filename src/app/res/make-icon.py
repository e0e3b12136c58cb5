#!/usr/bin/env python3
"""Writes Brantel.ico: one image, 32 x 32 pixels, 16 colours (4 bits per
pixel, the standard 16-colour palette), with a transparency mask. The
picture: a page whose lines each end in a return mark."""
import struct
import sys

PALETTE = [  # (r, g, b)
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_GREEN, SILVER, GREY, RED, LIME, WHITE = 0, 2, 7, 8, 9, 10, 15
SIZE = 32


def picture():
    """Rows top to bottom of palette indexes; None is transparent."""
    px = [[None] * SIZE for _ in range(SIZE)]

    def put(x, y, c):
        px[y][x] = c

    left, top, right, bottom, fold = 5, 1, 26, 30, 6
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - left + (y - top) < 0:
                continue
            if x > right - fold + (y - top):  # cut corner
                continue
            edge = x in (left, right) or y in (top, bottom) or x == right - fold + (y - top)
            put(x, y, BLACK if edge else WHITE)
    for i in range(fold + 1):  # the folded-over corner, below the cut
        for j in range(i + 1):
            edge = j in (0, i) or i == fold
            put(right - fold + j, top + i, BLACK if edge else SILVER)
    for k, y in enumerate(range(9, 28, 4)):  # lines of text, each with a return mark
        end = 18 if k % 2 == 0 else 15
        for x in range(8, end):
            put(x, y, DARK_GREEN)
        mx, a = 22, end + 2  # the mark: down to the line, then an arrow to the left
        for yy in range(y - 2, y + 1):
            put(mx, yy, RED)
        for x in range(a, mx):
            put(x, y, RED)
        for d in (1, 2):
            put(a + d, y - d, RED)
            put(a + d, y + d, RED)
    for x in range(6, 26):  # a green band at the foot, the strip's colour
        if px[28][x] == WHITE:
            put(x, 28, LIME)
    return px


def ico(px):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):  # bottom-up
        for x in range(0, SIZE, 2):
            a = row[x] if row[x] is not None else 0
            b = row[x + 1] if row[x + 1] is not None else 0
            xor.append((a << 4) | b)
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "Brantel.ico"
    with open(out, "wb") as f:
        f.write(ico(picture()))
