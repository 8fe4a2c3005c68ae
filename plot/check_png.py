"""Checks that a file is a valid PNG of the given size whose picture is not blank.

usage: /usr/bin/python3 check_png.py FILE WIDTH HEIGHT [MIN_COLOURS]
Decodes the image with zlib alone (every chunk's CRC, the filters of every scanline) and counts
its distinct colours; exits 1 with one line on standard error when a check fails.
"""
import struct
import sys
import zlib


def fail(msg):
    sys.stderr.write("check_png: %s: %s\n" % (sys.argv[1], msg))
    sys.exit(1)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def main():
    path, want_w, want_h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    min_colours = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    try:
        data = open(path, "rb").read()
    except OSError as e:
        fail(e.strerror)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG (bad signature)")
    pos, idat, ihdr, end = 8, b"", None, False
    while pos < len(data):
        if pos + 8 > len(data):
            fail("truncated chunk header")
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if len(body) != n or pos + 12 + n > len(data):
            fail("truncated chunk %r" % kind)
        (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            end = True
            break
        pos += 12 + n
    if ihdr is None or not end:
        fail("no IHDR or no IEND chunk")
    w, h, depth, ctype, _, _, interlace = ihdr
    if (w, h) != (want_w, want_h):
        fail("%dx%d pixels, expected %dx%d" % (w, h, want_w, want_h))
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(ctype)
    if depth != 8 or channels is None or interlace != 0:
        fail("unsupported layout (depth %d, colour type %d, interlace %d)" % (depth, ctype, interlace))
    raw = zlib.decompress(idat)
    stride = w * channels
    if len(raw) != h * (stride + 1):
        fail("image data of %d bytes, expected %d" % (len(raw), h * (stride + 1)))
    prev = bytearray(stride)
    colours = set()
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 255
        elif f == 2:
            for i in range(stride):
                line[i] = (line[i] + prev[i]) & 255
        elif f == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif f == 4:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                up_left = prev[i - channels] if i >= channels else 0
                line[i] = (line[i] + paeth(left, prev[i], up_left)) & 255
        elif f != 0:
            fail("bad filter type %d in row %d" % (f, y))
        if len(colours) <= 4096:
            colours.update(bytes(line[i:i + channels]) for i in range(0, stride, channels))
        prev = line
    if len(colours) <= min_colours:
        fail("blank: %d colours" % len(colours))
    print("%s: PNG %dx%d, %s colours" % (path, w, h, len(colours) if len(colours) <= 4096 else "> 4096"))


main()
