#!/usr/bin/env python3
"""Writes the demo's two bitmaps: a 24-bit picture and an 8-bit palette overlay.

base.bmp     320 x 200, 24 bits per pixel, bottom-up: a colour gradient with rings.
overlay.bmp  128 x 96, 8 bits per pixel with a 4-colour palette, top-down: a white
             card (white keeps the base under an AND) with a black frame and
             coloured bars.
"""
import math
import struct


def bmp_headers(width, height, bits, pixel_bytes, palette_entries=0):
    offset = 14 + 40 + 4 * palette_entries
    file_header = struct.pack("<2sIHHI", b"BM", offset + pixel_bytes, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, pixel_bytes, 2835, 2835,
                       palette_entries, 0)
    return file_header + info


def base():
    width, height = 320, 200
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            ring = 0.5 + 0.5 * math.cos(math.hypot(x - 160, y - 100) / 6.0)
            red = int(255 * x / (width - 1))
            green = int(255 * y / (height - 1))
            blue = int(255 * ring)
            row += bytes((blue, green, red))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    return bmp_headers(width, height, 24, len(pixels)) + pixels


def overlay():
    width, height = 128, 96
    palette = [(255, 255, 255), (0, 0, 0), (0, 200, 255), (255, 80, 80)]  # as (r, g, b)
    rows = []
    for y in range(height):  # top-down, so the height is stored negative
        row = bytearray()
        for x in range(width):
            if x < 4 or y < 4 or x >= width - 4 or y >= height - 4:
                index = 1
            elif 20 <= y < 36 and 16 <= x < 112:
                index = 2
            elif 52 <= y < 68 and 16 <= x < 80:
                index = 3
            else:
                index = 0
            row.append(index)
        rows.append(bytes(row))  # 128 bytes: already a multiple of 4
    pixels = b"".join(rows)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return bmp_headers(width, -height, 8, len(pixels), len(palette)) + table + pixels


with open("base.bmp", "wb") as out:
    out.write(base())
with open("overlay.bmp", "wb") as out:
    out.write(overlay())
