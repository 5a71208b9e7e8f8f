#!/usr/bin/env python3
"""usage: bmp_to_png.py IN.bmp OUT.png — converts a 24-bit bottom-up BMP file,
as the libraries write them, to PNG for the documentation."""
import struct
import sys
import zlib


def main(source, target):
    data = open(source, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24 or height <= 0:
        sys.exit(f"{source}: not a 24-bit bottom-up BMP file")
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:][:width * 3]
        rows.append(0)  # no filter
        for x in range(0, width * 3, 3):
            rows += bytes((row[x + 2], row[x + 1], row[x]))  # blue-green-red to red-green-blue

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    open(target, "wb").write(png + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
