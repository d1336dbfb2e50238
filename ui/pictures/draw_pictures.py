#!/usr/bin/env python3
"""Draws the program's icons and decoration bitmaps as PNG files.

The pictures are plain geometry (ellipses, rounded rectangles, polygons), drawn
with 4x4 supersampling for smooth edges. Run from this folder; the PNG files are
kept in the repository so that building needs nothing beyond Qt.
"""
import struct
import zlib

SAMPLES = 4


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height * SAMPLES * SAMPLES)]

    def fill(self, inside, colour):
        """Paints colour (r, g, b, a in 0..255) over every sample point where inside(x, y) holds."""
        r, g, b, a = (c / 255.0 for c in colour)
        sw = self.width * SAMPLES
        for sy in range(self.height * SAMPLES):
            y = (sy + 0.5) / SAMPLES
            for sx in range(sw):
                x = (sx + 0.5) / SAMPLES
                if inside(x, y):
                    p = self.pixels[sy * sw + sx]
                    keep = 1.0 - a
                    p[0], p[1], p[2] = r * a + p[0] * keep, g * a + p[1] * keep, b * a + p[2] * keep
                    p[3] = a + p[3] * keep

    def png(self):
        rows = []
        sw = self.width * SAMPLES
        for y in range(self.height):
            row = bytearray([0])
            for x in range(self.width):
                acc = [0.0, 0.0, 0.0, 0.0]
                for dy in range(SAMPLES):
                    for dx in range(SAMPLES):
                        p = self.pixels[(y * SAMPLES + dy) * sw + x * SAMPLES + dx]
                        for i in range(4):
                            acc[i] += p[i]
                n = SAMPLES * SAMPLES
                alpha = acc[3] / n
                if alpha > 0:
                    row += bytes(round(255 * min(1.0, acc[i] / n / alpha)) for i in range(3))
                else:
                    row += bytes(3)
                row.append(round(255 * alpha))
            rows.append(bytes(row))
        raw = zlib.compress(b"".join(rows), 9)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", raw) + chunk(b"IEND", b"")


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def tilted_ellipse(cx, cy, rx, ry, slope):
    # A note head leans: shear the test point before the ellipse test.
    return lambda x, y: ((x - cx + slope * (y - cy)) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        dx = max(x0 + r - x, 0.0, x - (x1 - r))
        dy = max(y0 + r - y, 0.0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


NAVY = (40, 40, 150, 255)
BLUE = (128, 128, 255, 255)
YELLOW = (255, 230, 0, 255)
GREEN = (20, 110, 60, 255)
RED = (210, 40, 40, 255)
SILVER = (205, 210, 220, 255)
SHADE = (120, 125, 140, 255)
SCREEN = (30, 60, 40, 255)


def beamed_notes(c, s, colour):
    """Two beamed eighth notes in a box of s x s pixels."""
    c.fill(tilted_ellipse(0.33 * s, 0.74 * s, 0.12 * s, 0.085 * s, 0.5), colour)
    c.fill(tilted_ellipse(0.72 * s, 0.66 * s, 0.12 * s, 0.085 * s, 0.5), colour)
    c.fill(rect(0.41 * s, 0.22 * s, 0.47 * s, 0.74 * s), colour)
    c.fill(rect(0.80 * s, 0.14 * s, 0.86 * s, 0.66 * s), colour)
    c.fill(polygon([(0.41 * s, 0.20 * s), (0.86 * s, 0.12 * s), (0.86 * s, 0.24 * s), (0.41 * s, 0.32 * s)]), colour)


def eighth_note(c, x0, y0, s, colour):
    """One eighth note with a flag in a box of s x s pixels at (x0, y0)."""
    c.fill(tilted_ellipse(x0 + 0.38 * s, y0 + 0.76 * s, 0.2 * s, 0.14 * s, 0.5), colour)
    c.fill(rect(x0 + 0.50 * s, y0 + 0.08 * s, x0 + 0.60 * s, y0 + 0.76 * s), colour)
    c.fill(polygon([(x0 + 0.60 * s, y0 + 0.08 * s), (x0 + 0.90 * s, y0 + 0.36 * s),
                    (x0 + 0.84 * s, y0 + 0.48 * s), (x0 + 0.60 * s, y0 + 0.28 * s)]), colour)


def program_icon(s):
    c = Canvas(s, s)
    c.fill(rounded(0, 0, s, s, 0.2 * s), NAVY)
    c.fill(rounded(0.06 * s, 0.06 * s, 0.94 * s, 0.94 * s, 0.16 * s), BLUE)
    beamed_notes(c, s, YELLOW)
    return c


def row_icon(s):
    c = Canvas(s, s)
    eighth_note(c, 0, 0, s, GREEN)
    return c


def drop_mark(s):
    c = Canvas(s, s)
    c.fill(rect(0.1 * s, 0.38 * s, 0.55 * s, 0.62 * s), RED)
    c.fill(polygon([(0.5 * s, 0.15 * s), (0.92 * s, 0.5 * s), (0.5 * s, 0.85 * s)]), RED)
    return c


def player_bitmap():
    """Decoration beside the buttons: the player with a note on its display."""
    c = Canvas(64, 32)
    c.fill(rounded(2, 2, 62, 30, 7), SHADE)
    c.fill(rounded(3, 3, 61, 29, 6), SILVER)
    c.fill(rounded(7, 7, 41, 25, 2), SCREEN)
    eighth_note(c, 16, 8, 16, YELLOW)
    c.fill(ellipse(51, 11, 5, 5), NAVY)
    c.fill(ellipse(51, 23, 3.5, 3.5), SHADE)
    return c


def side_bitmap():
    """Decoration of the left edge: a bar with three notes."""
    c = Canvas(16, 88)
    c.fill(rounded(1, 1, 15, 87, 5), NAVY)
    for y in (10, 36, 62):
        eighth_note(c, 2, y, 12, YELLOW)
    return c


def main():
    pictures = {
        "program32.png": program_icon(32), "program16.png": program_icon(16),
        "row32.png": row_icon(32), "row16.png": row_icon(16),
        "dropmark32.png": drop_mark(32), "dropmark16.png": drop_mark(16),
        "player.png": player_bitmap(), "side.png": side_bitmap(),
    }
    for name, canvas in pictures.items():
        with open(name, "wb") as f:
            f.write(canvas.png())


if __name__ == "__main__":
    main()
