#!/usr/bin/env python3
"""Draws the flame mark and every image made from it (logo, window icons, toast image).

Standard library only, and deterministic: running it again writes the same bytes.
Run from anywhere: python3 tools/draw_artwork.py
"""

import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

LOGO_GOLD = (244, 186, 20)
ICON_GOLD = (0xF0, 0xB9, 0x0B)
ICON_DARK = (0x0A, 0x0A, 0x0A)

# The mark on a 512 x 512 design square (y grows downwards). Each contour is a start point
# followed by cubic segments (control 1, control 2, end). Filled even-odd, so the inner
# flame is cut out of the outer one.
OUTER_FLAME = (
    (280, 42),
    [
        ((338, 108), (410, 196), (410, 314)),
        ((410, 404), (342, 470), (256, 470)),
        ((170, 470), (102, 404), (102, 316)),
        ((102, 242), (128, 186), (164, 134)),
        ((166, 178), (184, 208), (212, 222)),
        ((204, 150), (230, 92), (280, 42)),
    ],
)
INNER_FLAME = (
    (262, 226),
    [
        ((296, 270), (326, 312), (326, 352)),
        ((326, 394), (296, 424), (256, 424)),
        ((216, 424), (186, 394), (186, 354)),
        ((186, 306), (222, 272), (262, 226)),
    ],
)
MARK = (OUTER_FLAME, INNER_FLAME)
DESIGN = 512.0


def flatten(contour, scale, dx, dy, steps=48):
    (x0, y0), segments = contour
    points = [(x0 * scale + dx, y0 * scale + dy)]
    px, py = x0, y0
    for (c1x, c1y), (c2x, c2y), (ex, ey) in segments:
        for i in range(1, steps + 1):
            t = i / steps
            u = 1.0 - t
            x = u * u * u * px + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * ex
            y = u * u * u * py + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * ey
            points.append((x * scale + dx, y * scale + dy))
        px, py = ex, ey
    return points


def rounded_square(size, radius, arc_steps=24):
    points = []
    corners = (
        (size - radius, radius, -90.0),
        (size - radius, size - radius, 0.0),
        (radius, size - radius, 90.0),
        (radius, radius, 180.0),
    )
    for cx, cy, start in corners:
        for i in range(arc_steps + 1):
            a = math.radians(start + 90.0 * i / arc_steps)
            points.append((cx + radius * math.cos(a), cy + radius * math.sin(a)))
    return points


def coverage(width, height, polygons, sub=16):
    """Anti-aliased even-odd coverage (0..1 per pixel) of closed polygons.

    Exact horizontally, `sub` samples per pixel vertically."""
    edges = []
    for poly in polygons:
        n = len(poly)
        for i in range(n):
            x0, y0 = poly[i]
            x1, y1 = poly[(i + 1) % n]
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    result = []
    weight = 1.0 / sub
    for row in range(height):
        partial = [0.0] * (width + 1)
        runs = [0.0] * (width + 1)
        for k in range(sub):
            ys = row + (k + 0.5) / sub
            xs = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= ys < y1) or (y1 <= ys < y0):
                    xs.append(x0 + (ys - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for j in range(0, len(xs) - 1, 2):
                a = min(max(xs[j], 0.0), float(width))
                b = min(max(xs[j + 1], 0.0), float(width))
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    partial[ia] += (b - a) * weight
                    continue
                partial[ia] += (ia + 1 - a) * weight
                runs[ia + 1] += weight
                runs[ib] -= weight
                partial[ib] += (b - ib) * weight
        line = []
        run = 0.0
        for x in range(width):
            run += runs[x]
            line.append(min(1.0, max(0.0, run + partial[x])))
        result.append(line)
    return result


def mark_polygons(size, mark_fraction):
    scale = size * mark_fraction / DESIGN
    offset = (size - DESIGN * scale) / 2.0
    return [flatten(c, scale, offset, offset) for c in MARK]


def to_byte(v):
    return int(round(v * 255.0))


def write_png(path, width, height, rows):
    """rows: lists of (r, g, b, a) tuples; written as 8-bit RGBA, adaptive filters, level 9."""
    raw = bytearray()
    previous = bytes(width * 4)
    for row in rows:
        line = bytes(c for px in row for c in px)
        raw += best_filtered(line, previous)
        previous = line
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(png)
    return png


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def best_filtered(line, prev):
    bpp = 4
    n = len(line)
    candidates = []
    candidates.append(bytes([0]) + line)
    candidates.append(bytes([1]) + bytes((line[i] - (line[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(n)))
    candidates.append(bytes([2]) + bytes((line[i] - prev[i]) & 0xFF for i in range(n)))
    candidates.append(bytes([3]) + bytes(
        (line[i] - (((line[i - bpp] if i >= bpp else 0) + prev[i]) >> 1)) & 0xFF for i in range(n)))
    candidates.append(bytes([4]) + bytes(
        (line[i] - paeth(line[i - bpp] if i >= bpp else 0, prev[i], prev[i - bpp] if i >= bpp else 0)) & 0xFF
        for i in range(n)))
    def cost(data):
        return sum(b if b < 128 else 256 - b for b in data[1:])
    return min(candidates, key=cost)


def draw_logo_mark(size=512):
    # Transparent pixels keep the gold too, so scaled edges never darken.
    cov = coverage(size, size, mark_polygons(size, 1.0))
    return [[LOGO_GOLD + (to_byte(v),) for v in line] for line in cov]


def draw_app_icon(size):
    radius = size * 0.22
    back = coverage(size, size, [rounded_square(size, radius)])
    mark = coverage(size, size, mark_polygons(size, 0.80))
    rows = []
    for brow, mrow in zip(back, mark):
        line = []
        for b, m in zip(brow, mrow):
            alpha = m + b * (1.0 - m)
            if alpha <= 0.0:
                line.append(ICON_DARK + (0,))
                continue
            px = tuple(
                to_byte((g / 255.0 * m + d / 255.0 * b * (1.0 - m)) / alpha)
                for g, d in zip(ICON_GOLD, ICON_DARK))
            line.append(px + (to_byte(alpha),))
        rows.append(line)
    return rows


def draw_toast_icon(size=128):
    # The toast crops the image to a circle, so the mark stays inside it.
    mark = coverage(size, size, mark_polygons(size, 0.68))
    return [[tuple(to_byte((g * m + d * (1.0 - m)) / 255.0) for g, d in zip(ICON_GOLD, ICON_DARK)) + (255,)
             for m in line] for line in mark]


def write_ico(path, images):
    """images: (size, png bytes); the ICO stores each as PNG."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    data = b""
    for size, png in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    path.write_bytes(header + entries + data)


def main():
    write_png(ROOT / "dist" / "logo-mark.png", 512, 512, draw_logo_mark())
    icons = ROOT / "icons"
    pngs = {}
    for size in (16, 24, 32, 48, 64, 256):
        pngs[size] = write_png(icons / f"icon-{size}.png", size, size, draw_app_icon(size))
    (icons / "32x32.png").write_bytes(pngs[32])
    (icons / "128x128@2x.png").write_bytes(pngs[256])
    write_png(icons / "128x128.png", 128, 128, draw_app_icon(128))
    write_ico(icons / "icon.ico", [(s, pngs[s]) for s in (16, 24, 32, 48, 64, 256)])
    write_png(icons / "toast-icon.png", 128, 128, draw_toast_icon())


if __name__ == "__main__":
    main()
