#!/usr/bin/env python3
"""Writes odd-case image files for the image readers' tests.

For each case NAME it writes NAME.<ext> (the file) and NAME.expect: one
line "format width height levels" (format by its enumeration value, or
"refused"), then the decoded pixel bytes of every level the file holds, level 0
first, as the reader should produce them (palette images: index bytes, then
the 256 ARGB palette words as little-endian bytes).

Usage: mkimg.py DIR
"""
import os
import struct
import sys

ARGB8888, RGB888, ARGB1555, RGB555, L8, A8, P8 = 0, 4, 3, 6, 11, 12, 13
DXT1 = 15
DXTN = 22


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v)


def grey_palette(n=256):
    return [0xFF000000 | (i * 0x010101) for i in range(n)]


def palette_bytes(pal):
    return b"".join(le32(p) for p in pal)


# --- BMP --------------------------------------------------------------------


def bmp(width, height, bpp, compression, pixel_data, table=b"", masks=b"", header=40,
        height_field=None):
    info = struct.pack("<IiiHHIIiiII", header, width,
                       height if height_field is None else height_field, 1, bpp,
                       compression, len(pixel_data), 0, 0, len(table) // 4, 0)
    info += b"\0" * (header - len(info)) if header > len(info) else b""
    offset = 14 + header + len(masks) + len(table)
    size = offset + len(pixel_data)
    return b"BM" + le32(size) + le32(0) + le32(offset) + info[:header] + masks + table + pixel_data


def bmp_cases():
    cases = {}
    # RLE8, 4 x 3: row 0 (bottom) a run of 4, row 1 ended early, then a delta
    # of 1 pixel and no end of bitmap.
    w, h = 4, 3
    table = b"".join(bytes([i, i, i, 0]) for i in range(16))
    stream = bytes([4, 7, 0, 0, 1, 9, 0, 0, 0, 2, 1, 0, 2, 5])
    f = bmp(w, h, 8, 1, stream, table)
    rows = [[7, 7, 7, 7], [9, 255, 255, 255], [0, 5, 5, 255]]
    pix = bytes(v for row in reversed(rows) for v in row)
    pal = [0xFF000000 | i * 0x010101 for i in range(16)] + [0xFF000000] * 240
    cases["bmp_rle8"] = ("bmp", f, (P8, w, h, 1), pix + palette_bytes(pal))
    # A literal run of 3 (odd: padded), a delta that leaves the image, rows
    # past it stay as the delta left them (zeros).
    stream = bytes([0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 0, 2, 200, 200])
    f = bmp(w, h, 8, 1, stream, table)
    rows = [[1, 2, 3, 4], [0, 0, 0, 0], [0, 0, 0, 0]]
    pix = bytes(v for row in reversed(rows) for v in row)
    cases["bmp_rle8_delta_out"] = ("bmp", f, (P8, w, h, 1), pix + palette_bytes(pal))
    # Bit fields 565, 16 bits, 2 x 2.
    masks = le32(0xF800) + le32(0x07E0) + le32(0x001F)
    data = le16(0x1234) + le16(0x5678) + le16(0x9ABC) + le16(0xDEF0)
    f = bmp(2, 2, 16, 3, data, masks=masks)
    pix = le16(0x9ABC) + le16(0xDEF0) + le16(0x1234) + le16(0x5678)
    cases["bmp_565"] = ("bmp", f, (5, 2, 2, 1), pix)
    # 32-bit plain: the fourth byte is dropped.
    data = bytes([1, 2, 3, 4, 5, 6, 7, 8])
    f = bmp(2, 1, 32, 0, data)
    cases["bmp_32"] = ("bmp", f, (RGB888, 2, 1, 1), bytes([1, 2, 3, 5, 6, 7]))
    # Top-down rows (negative height) are refused.
    f = bmp(2, 1, 32, 0, data, height_field=-1)
    cases["bmp_topdown"] = ("bmp", f, None, b"")
    return cases


# --- TGA --------------------------------------------------------------------


def tga(kind, bpp, desc, width, height, data, cmap=None, footer=False, image_id=b""):
    first, entries, entry_bits = 0, 0, 0
    cmap_bytes = b""
    if cmap is not None:
        first, entry_bits, cmap_bytes = cmap
        entries = len(cmap_bytes) * 8 // entry_bits
    head = struct.pack("<BBBHHBHHHHBB", len(image_id), 1 if cmap is not None else 0, kind,
                       first, entries, entry_bits, 0, 0, width, height, bpp, desc)
    out = head + image_id + cmap_bytes + data
    if footer:
        out += le32(0) + le32(0) + b"TRUEVISION-XFILE.\0"
    return out


def tga_rle(pixels, size):
    """Run-length packets over a flat list of pixel byte strings."""
    out = b""
    i = 0
    while i < len(pixels):
        run = 1
        while run < 128 and i + run < len(pixels) and pixels[i + run] == pixels[i]:
            run += 1
        if run > 1:
            out += bytes([0x80 | (run - 1)]) + pixels[i]
            i += run
        else:
            out += bytes([0]) + pixels[i]
            i += 1
    return out


def tga_cases():
    cases = {}
    w, h = 3, 2
    kinds = [  # (kind, bpp, alpha bits, format, bytes per pixel)
        (2, 32, 8, ARGB8888, 4), (2, 24, 0, RGB888, 3), (2, 16, 1, ARGB1555, 2),
        (2, 15, 0, RGB555, 2), (2, 8, 0, L8, 1), (3, 8, 8, A8, 1), (1, 8, 0, P8, 1)]
    for kind, bpp, alpha, fmt, size in kinds:
        # Stored rows: bottom first; pixel values are distinct and include
        # repeats so that run-length packets cross rows.
        stored = [bytes([(17 * i + 3 * b + 1) & 0xFF for b in range(size)]) for i in range(w * h)]
        stored[2] = stored[3] = stored[4]  # a run across the row end
        memory = b"".join(stored[(h - 1 - y) * w + x] for y in range(h) for x in range(w))
        cmap = None
        tail = b""
        if kind == 1:
            cmap_bytes = b"".join(bytes([i, 2 * i, 3 * i]) for i in range(16))
            cmap = (240, 24, cmap_bytes)
            pal = [0xFF000000] * 240 + [0xFF000000 | (3 * i) << 16 | (2 * i) << 8 | i
                                        for i in range(16)]
            tail = palette_bytes(pal)
        for rle in (False, True):
            for footer in (False, True):
                data = tga_rle(stored, size) if rle else b"".join(stored)
                f = tga(kind | (8 if rle else 0), bpp, alpha, w, h, data, cmap, footer, b"id")
                name = "tga_%d_%d%s%s" % (kind, bpp, "_rle" if rle else "", "_footer" if footer else "")
                cases[name] = ("tga", f, (fmt, w, h, 1), memory + tail)
    # Top-down, right to left.
    stored = [bytes([i, i, i, 255]) for i in range(w * h)]
    memory = b"".join(stored[y * w + (w - 1 - x)] for y in range(h) for x in range(w))
    cases["tga_topright"] = ("tga", tga(2, 32, 0x38, w, h, b"".join(stored)), (ARGB8888, w, h, 1),
                             memory)
    # Run-length packets that end early: the rest is zero.
    data = bytes([0x81, 9, 9, 9, 9])
    cases["tga_rle_short"] = ("tga", tga(10, 32, 8, w, h, data), (ARGB8888, w, h, 1),
                              b"\0" * 12 + bytes([9, 9, 9, 9]) * 2 + b"\0" * 4)
    return cases


# --- PCX and DCX ------------------------------------------------------------


def pcx(width, height, planes, palette_type, body, palette=None):
    head = bytearray(128)
    head[0:4] = bytes([10, 5, 1, 8])
    head[8:12] = le16(width - 1) + le16(height - 1)
    head[65] = planes
    head[66:70] = le16(width) + le16(palette_type)
    out = bytes(head) + body
    if palette is not None:
        out += b"\x0c" + palette
    return out


def pcx_cases():
    cases = {}
    pal = bytes((i * 7 + c) & 0xFF for i in range(256) for c in range(3))
    argb = [0xFF000000 | pal[3 * i] << 16 | pal[3 * i + 1] << 8 | pal[3 * i + 2] for i in range(256)]
    # 4 x 2, P 8: a run, a zero-length run (skipped), literals, a run cut at
    # the scan line end.
    body = bytes([0xC2, 5, 0xC0, 0x63, 1, 2]) + bytes([0xC9, 0xD0])
    cases["pcx_p8"] = ("pcx", pcx(4, 2, 1, 1, body, pal), (P8, 4, 2, 1),
                       bytes([5, 5, 1, 2, 0xD0, 0xD0, 0xD0, 0xD0]) + palette_bytes(argb))
    # RGB 2 x 1, truncated: the missing values are 0.
    body = bytes([10, 11, 20])
    cases["pcx_rgb_short"] = ("pcx", pcx(2, 1, 3, 1, body + b"\0" * 0), (RGB888, 2, 1, 1),
                              bytes([0, 20, 10, 0, 0, 11]))
    # DCX: 4 x 4 and 2 x 2 grey pages.
    p0 = pcx(4, 4, 1, 2, bytes([0xC4, 1]) * 4, bytes(range(256)) * 3)
    p1 = pcx(2, 2, 1, 2, bytes([0xC2, 2]) * 2, bytes(range(256)) * 3)
    head = le32(0x3ADE68B1) + le32(16) + le32(16 + len(p0)) + le32(0)
    cases["dcx_two"] = ("dcx", head + p0 + p1, (L8, 4, 4, 2), bytes([1] * 16 + [2] * 4))
    # A page that is not half the one before is refused.
    head = le32(0x3ADE68B1) + le32(16) + le32(16 + len(p0)) + le32(0)
    cases["dcx_bad_half"] = ("dcx", head + p0 + p0, None, b"")
    # More pages than the first page's chain has levels.
    p2 = pcx(1, 1, 1, 2, bytes([3]), bytes(range(256)) * 3)
    pages = [p0, p1, p2, p2]
    offsets, at = [], 4 + 4 * len(pages) + 4
    for p in pages:
        offsets.append(at)
        at += len(p)
    head = le32(0x3ADE68B1) + b"".join(le32(o) for o in offsets) + le32(0)
    cases["dcx_too_many"] = ("dcx", head + b"".join(pages), None, b"")
    return cases


# --- PSD --------------------------------------------------------------------


def psd_rle_row(values):
    out = b""
    i = 0
    while i < len(values):
        run = 1
        while run < 128 and i + run < len(values) and values[i + run] == values[i]:
            run += 1
        if run > 1:
            out += bytes([257 - run, values[i]])
            i += run
        else:
            out += bytes([0, values[i]])
            i += 1
    return out


def psd(width, height, mode, planes, rle, mode_data=b"", extra_row=None):
    head = b"8BPS" + struct.pack(">H6xHIIHH", 1, len(planes), height, width, 8, mode)
    head += struct.pack(">I", len(mode_data)) + mode_data + struct.pack(">I", 0) + struct.pack(">I", 0)
    if not rle:
        return head + struct.pack(">H", 0) + b"".join(planes)
    rows = []
    for c, plane in enumerate(planes):
        for y in range(height):
            row = psd_rle_row(list(plane[y * width:(y + 1) * width]))
            if extra_row is not None and (c, y) == extra_row:
                row += bytes([1, 0xEE, 0xEE])  # two values past the width
            rows.append(row)
    return head + struct.pack(">H", 1) + b"".join(struct.pack(">H", len(r)) for r in rows) + b"".join(rows)


def psd_cases():
    cases = {}
    w, h = 3, 2
    planes = [bytes((16 * c + i) & 0xFF for i in range(w * h)) for c in range(5)]
    planes[0] = bytes([7, 7, 7, 1, 2, 3])
    memory = b"".join(bytes([planes[2][i], planes[1][i], planes[0][i], planes[3][i]])
                      for i in range(w * h))
    cases["psd_rgb5_rle"] = ("psd", psd(w, h, 3, planes, True, extra_row=(0, 0)),
                             (ARGB8888, w, h, 1), memory)
    cases["psd_rgb5_raw"] = ("psd", psd(w, h, 3, planes, False), (ARGB8888, w, h, 1), memory)
    cases["psd_grey_alpha"] = ("psd", psd(w, h, 1, planes[:2], True), (L8, w, h, 1), planes[0])
    f = psd(w, h, 3, planes[:3], True)
    cases["psd_truncated"] = ("psd", f[:-2], None, b"")
    return cases


# --- DDS --------------------------------------------------------------------


def dds(width, height, fourcc=b"", bpp=0, masks=(0, 0, 0, 0), pf_flags=0, mips=0, header=124,
        caps2=0, data=b"", fourcc_flag=True):
    flags = 0x1007 | (0x20000 if mips else 0)
    h = struct.pack("<IIIIIII", header, flags, height, width, 0, 0, mips) + b"\0" * 44
    h += struct.pack("<II4sIIIII", 32, pf_flags | (4 if fourcc and fourcc_flag else 0), fourcc or b"\0\0\0\0",
                     bpp, masks[0], masks[1], masks[2], masks[3])
    h += struct.pack("<IIIII", 0x1000, caps2, 0, 0, 0)
    h = h[:header]
    return b"DDS " + h + data


def dds_cases():
    cases = {}
    argb = (0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    level0 = bytes(range(64))  # 4 x 4 ARGB
    level1 = bytes(range(100, 116))
    level2 = bytes(range(200, 204))
    # A mip count larger than the data: the levels that fit.
    cases["dds_short_mips"] = ("dds", dds(4, 4, bpp=32, masks=argb, pf_flags=0x41, mips=3,
                                          data=level0 + level1), (ARGB8888, 4, 4, 2), level0 + level1)
    # A mip count larger than the chain is cut to it.
    cases["dds_many_mips"] = ("dds", dds(4, 4, bpp=32, masks=argb, pf_flags=0x41, mips=9,
                                         data=level0 + level1 + level2 + b"\0" * 64),
                              (ARGB8888, 4, 4, 3), level0 + level1 + level2)
    # Header size 120: the data starts at 124.
    cases["dds_header120"] = ("dds", dds(4, 4, bpp=32, masks=argb, pf_flags=0x41, header=120,
                                         data=level0), (ARGB8888, 4, 4, 1), level0)
    # The program's own code.
    block = bytes(range(16))  # DXTN: 16 bytes a block
    cases["dds_dxtn"] = ("dds", dds(4, 4, fourcc=b"DXTN", data=block), (DXTN, 4, 4, 1), block)
    cases["dds_fourcc_flagless"] = ("dds", dds(4, 4, fourcc=b"DXT1", fourcc_flag=False, data=block[:8]),
                                    None, b"")
    # A cube map read through the plain path gives face 0.
    faces = b"".join(bytes([f] * 8) for f in range(6))
    cases["dds_cube"] = ("dds", dds(4, 4, fourcc=b"DXT1", caps2=0xFE00, data=faces),
                         (DXT1, 4, 4, 1), bytes([0] * 8))
    # A cube whose sixth face is cut short is refused, even through the plain path.
    cases["dds_cube_short"] = ("dds", dds(4, 4, fourcc=b"DXT1", caps2=0xFE00, data=faces[:-1]),
                               None, b"")
    return cases


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        sys.stdout.write(__doc__)
        return 0
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.stderr.write("mkimg.py: expected one output folder (see --help)\n")
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for group in (bmp_cases, tga_cases, pcx_cases, psd_cases, dds_cases):
        for name, (ext, data, expect, pixels) in group().items():
            with open(os.path.join(out, name + "." + ext), "wb") as f:
                f.write(data)
            with open(os.path.join(out, name + ".expect"), "wb") as f:
                head = "refused" if expect is None else "%d %d %d %d" % expect
                f.write(head.encode() + b"\n" + pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
