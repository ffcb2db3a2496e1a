#!/usr/bin/env python3
"""Reads an X window dump (xwd -root) of the Wine test's display, writes it as PNG and checks regions of it.

    xwd_shot.py DUMP.xwd OUT.png [--overlay|--overlay-whole DUMP.xwd DX DY]... [--find-skin]
                [--check NAME X Y W H R G B TOLERANCE MIN_FRACTION]... [--brightness X Y W H]

--find-skin prints the top-left corner of the skin window: the first row and column of the skin's dark border
colour. Each --check is relative to that corner when --find-skin is given and passes when at least MIN_FRACTION
of the pixels in the rectangle are within TOLERANCE of the colour on every channel. Exit status 1 when a check
fails. --brightness prints the mean of R+G+B over the rectangle as a whole number (for comparing two dumps).
--overlay lays another dump over the first at DX,DY, leaving out its pixels of the key colour (0,255,0) and
pure black (what Wine's dump of a colour-keyed window shows where it is see-through): the main dialog over the skin and a message box over both give the picture a user sees, which Wine on Xvfb does not
put together on the screen. --overlay-whole lays a window without a key colour (a message box) whole. Overlays come
before the PNG is written and the checks run.
Only the standard library is used.
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[0:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    offset = header_size + ncolors * 12
    if bits_per_pixel not in (24, 32):
        raise SystemExit("xwd_shot: only 24- and 32-bit dumps are read (got %d)" % bits_per_pixel)
    size = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        start = offset + y * bytes_per_line
        values = [int.from_bytes(data[start + x * size: start + x * size + size], order) for x in range(width)]
        rows.append([((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs) for v in values])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


SEE_THROUGH = ((0, 255, 0), (0, 0, 0))


def overlay(rows, width, height, path, dx, dy, see_through):
    top_width, top_height, top = read_xwd(path)
    for y in range(top_height):
        for x in range(top_width):
            if 0 <= x + dx < width and 0 <= y + dy < height and top[y][x] not in see_through:
                rows[y + dy][x + dx] = top[y][x]


def main(argv):
    width, height, rows = read_xwd(argv[1])
    args = argv[3:]
    while len(args) >= 4 and args[0] in ("--overlay", "--overlay-whole"):
        overlay(rows, width, height, args[1], int(args[2]), int(args[3]), SEE_THROUGH if args[0] == "--overlay" else ())
        args = args[4:]
    write_png(argv[2], width, height, rows)
    origin = (0, 0)
    failed = False
    i = 0
    while i < len(args):
        if args[i] == "--find-skin":
            origin = find_skin(width, height, rows)
            print("skin at %d,%d" % origin)
            i += 1
        elif args[i] == "--check":
            name = args[i + 1]
            x, y, w, h, r, g, b, tolerance = (int(v) for v in args[i + 2: i + 10])
            fraction = float(args[i + 10])
            i += 11
            total = hits = 0
            for yy in range(origin[1] + y, origin[1] + y + h):
                for xx in range(origin[0] + x, origin[0] + x + w):
                    if 0 <= xx < width and 0 <= yy < height:
                        total += 1
                        hits += near(rows[yy][xx], (r, g, b), tolerance)
            share = hits / total if total else 0.0
            ok = share >= fraction
            failed |= not ok
            print("%s %s: %.2f of %d pixels near (%d,%d,%d)" % ("ok  " if ok else "FAIL", name, share, total, r, g, b))
        elif args[i] == "--brightness":
            x, y, w, h = (int(v) for v in args[i + 1: i + 5])
            i += 5
            values = [sum(rows[yy][xx]) for yy in range(y, y + h) for xx in range(x, x + w)]
            print(sum(values) // max(len(values), 1))
        else:
            raise SystemExit("xwd_shot: unknown argument " + args[i])
    return 1 if failed else 0


def find_skin(width, height, rows):
    """The skin's white page rectangle starts at (320, 109) of the skin: find the largest white block's corner."""
    white = (255, 255, 255)
    for y in range(height - 287):
        row = rows[y]
        x = 0
        while x < width - 494:
            if row[x] == white and row[x + 493] == white and rows[y + 286][x] == white and rows[y + 286][x + 493] == white \
                    and (x == 0 or row[x - 1] != white) and rows[y - 1][x] != white:
                return (x - 320, y - 109)
            x += 1
    raise SystemExit("xwd_shot: the skin's page area was not found")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
