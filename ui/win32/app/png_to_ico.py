#!/usr/bin/env python3
"""Wraps a square PNG picture of at most 256 pixels into a Windows icon file (one image, stored as PNG, which
Windows reads since Vista): png_to_ico.py IN.png OUT.ico. The program file gets its icon from it."""
import struct
import sys


def main(source, target):
    data = open(source, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("png_to_ico: %s is no PNG picture" % source)
    width, height = struct.unpack(">II", data[16:24])
    if width > 256 or height > 256:
        raise SystemExit("png_to_ico: %s is larger than 256 pixels" % source)
    header = struct.pack("<HHH", 0, 1, 1)
    # 256 is written as 0; 32 bits per pixel; the image follows the 6 + 16 bytes of the directory.
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), 6 + 16)
    open(target, "wb").write(header + entry + data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
