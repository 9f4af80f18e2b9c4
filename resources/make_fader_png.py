#!/usr/bin/env python3
"""Draws the fader knob image fader.png: a console-style fader cap on a
transparent background, 80 x 140 pixels (twice the 40 x 70 logical knob, so it
stays sharp on high-density screens). Standard library only.

Usage: resources/make_fader_png.py [OUT.png]   (default: fader.png beside it)
"""
import os
import struct
import sys
import zlib

W, H = 80, 140
SS = 4  # supersampling per axis, for smooth edges


def cap_colour(x, y):
    """Colour (r, g, b, a) of the point (x, y), in image pixels, or None."""
    # Cap body: a rounded rectangle inset a little from the image edges.
    left, right, top, bottom, radius = 6.0, W - 6.0, 8.0, H - 8.0, 9.0
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
        # Soft drop shadow under the right and bottom edges.
        sx, sy = x - 2.0, y - 3.0
        scx = min(max(sx, left + radius), right - radius)
        scy = min(max(sy, top + radius), bottom - radius)
        if (sx - scx) ** 2 + (sy - scy) ** 2 <= radius ** 2:
            return (0, 0, 0, 110)
        return None
    # Edge rim: a lighter line where the body meets its outline.
    edge = min(x - left, right - x, y - top, bottom - y)
    if edge < 1.6:
        return (30, 30, 34, 255)
    # Vertical shading: light top half, darker bottom, like a moulded cap.
    t = (y - top) / (bottom - top)
    shade = 150 - 70 * t if t < 0.5 else 115 - 60 * (t - 0.5)
    # Horizontal highlight across the width.
    u = (x - left) / (right - left)
    shade += 25 * (1.0 - abs(u - 0.35) * 2.2)
    mid = (top + bottom) / 2.0
    # Grip ridges above and below the index line.
    for k in (-4, -3, -2, -1, 1, 2, 3, 4):
        ry = mid + k * 11.0
        if abs(y - ry) < 1.2 and left + 8 < x < right - 8:
            shade -= 55
    # White index line across the middle: the fader's value.
    if abs(y - mid) < 1.8 and left + 3 < x < right - 3:
        return (250, 250, 250, 255)
    v = int(max(0, min(255, shade)))
    return (v, v, min(255, v + 6), 255)


def pixel(px, py):
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SS):
        for sx in range(SS):
            c = cap_colour(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
            if c:
                a = c[3] / 255.0
                acc[0] += c[0] * a
                acc[1] += c[1] * a
                acc[2] += c[2] * a
                acc[3] += a
    n = SS * SS
    alpha = acc[3] / n
    if alpha <= 0:
        return b"\0\0\0\0"
    # Premultiplied sums back to straight colour.
    return bytes([int(acc[0] / acc[3] + 0.5), int(acc[1] / acc[3] + 0.5),
                  int(acc[2] / acc[3] + 0.5), int(alpha * 255 + 0.5)])


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "fader.png")
    rows = [b"".join(pixel(x, y) for x in range(W)) for y in range(H)]
    with open(out, "wb") as f:
        f.write(png(W, H, rows))


if __name__ == "__main__":
    main()
