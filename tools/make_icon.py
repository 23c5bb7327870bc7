#!/usr/bin/env python3
"""Draws the plug-in's icon, a platform on six legs, as a 32x32 .ico file."""
import struct
import sys

SIZE = 32


def pixel(x, y):
    """BGRA of one pixel; y counts from the top."""
    if 6 <= y <= 9 and 4 <= x <= 27:  # the moving platform
        return (200, 90, 20, 255)
    if 26 <= y <= 28 and 2 <= x <= 29:  # the base
        return (70, 70, 70, 255)
    for top, bottom in ((6, 4), (10, 8), (15, 13), (17, 19), (22, 24), (26, 28)):
        # six legs from the platform down to the base, each a slanted line
        t = (y - 10) / 16.0
        if 0 <= t <= 1 and abs(x - (top + (bottom - top) * t)) < 1.0:
            return (230, 230, 230, 255)
    return (0, 0, 0, 0)


def main(path):
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        rows.append(b"".join(struct.pack("4B", *pixel(x, y)) for x in range(SIZE)))
    xor = b"".join(rows)
    and_mask = b"\x00" * (SIZE * SIZE // 8)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    with open(path, "wb") as f:
        f.write(icon + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/tavo.ico")
