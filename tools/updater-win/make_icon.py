#!/usr/bin/env python3
"""Draws the application icon (resource 128) and writes it as updater.ico.

A card reader seen from the front: a slate body with a memory card standing
in its slot and a green arrow that points into the reader, for the firmware
going in. Each size is drawn on a 4x finer grid and averaged down, so the
edges are smooth, and stored as a 32-bit image with its mask.

Run it again after changing the drawing: python3 make_icon.py updater.ico
"""
import struct
import sys

SLATE = (52, 70, 96)
SLATE_EDGE = (30, 40, 58)
SLOT = (18, 22, 30)
CARD = (232, 184, 48)
CARD_EDGE = (150, 110, 20)
CARD_LABEL = (250, 244, 220)
ARROW = (40, 170, 80)
LED = (90, 230, 120)


def inside_round_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y):
    # Shaft then head, pointing down into the slot (units of a 32-pixel icon).
    if 13.5 <= x < 18.5 and 1 <= y < 7:
        return True
    return 7 <= y < 12 and abs(x - 16) <= (12 - y) * 1.3


def colour_at(x, y):
    """The colour of a point of the 32x32 design, or None outside it."""
    if inside_arrow(x, y):
        return ARROW
    if inside_round_rect(x, y, 9, 9, 23, 21, 1.5):
        if not inside_round_rect(x, y, 10, 10, 22, 20, 1):
            return CARD_EDGE
        if 12 <= x < 20 and 12 <= y < 15:
            return CARD_LABEL
        return CARD
    if inside_round_rect(x, y, 2, 14, 30, 30, 4):
        if 6 <= x < 26 and 18 <= y < 21:
            return SLOT
        if (x - 25) ** 2 + (y - 25.5) ** 2 <= 2.2:
            return LED
        if not inside_round_rect(x, y, 3, 15, 29, 29, 3):
            return SLATE_EDGE
        return SLATE
    return None


def draw(size, fine=4):
    """Rows of (b, g, r, a), top row first."""
    scale = 32 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(fine):
                for sx in range(fine):
                    x = (px + (sx + 0.5) / fine) * scale
                    y = (py + (sy + 0.5) / fine) * scale
                    c = colour_at(x, y)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += c[i]
            if covered:
                r, g, b = (t // covered for t in total)
                row.append((b, g, r, covered * 255 // (fine * fine)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def image(size):
    """One icon image: header, colour pixels and mask, bottom row first."""
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def main(path):
    sizes = (32, 16)
    images = [image(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "updater.ico")
