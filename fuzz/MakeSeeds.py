#!/usr/bin/env python3
"""Writes the seed corpora of the parser fuzz targets into fuzz/corpus/.

Usage: fuzz/MakeSeeds.py VHTOOL
VHTOOL is a built vhtool; it makes the archive images. Everything else is
built here byte by byte. Seeds are small on purpose: the fuzzer grows them.
The seeds of ModelSkeletonFuzz are model files of the model tests' writer
(tests/TestUtil/Model/MdlFileWriter.h): VH_UPDATE_GOLDEN=1
build/asan/bin/VhModelTests --gtest_filter='MdlSkeletonSeeds.*' writes them.
MapLoadFuzz's seeds are not made here: the map tests' file builder writes
them (VH_UPDATE_GOLDEN=1 build/asan/bin/VhMapTests --gtest_filter='MapLoadFuzzSeeds.*')
and that test holds the committed seeds to it. GcSrvRecordFuzz's seeds are
event record files of the record writer (VH_UPDATE_GOLDEN=1
build/asan/bin/VhNetTests --gtest_filter='GcSrvRecordSeeds.*' writes them),
held to it the same way.
"""
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def u16(v):
    return struct.pack("<H", v)


def u32(*values):
    return struct.pack("<%dI" % len(values), *values)


def packet(seq, kind, payload=b""):
    return bytes([seq, kind]) + u16(4 + len(payload)) + payload


def file_server():
    # [dataPayload u16][cuts u8][client stream]
    opening = bytes([1]) + u32(0) + packet(241, 0, u32(77, 0, 0))
    request = packet(242, 3, u32(8192, 0, 8193, 0, 8194, 0))
    ack = packet(243, 7, u32(16384))
    window = packet(244, 16, u32(4, 65536))
    put("FcPacketFuzz", "request-ack", u16(32768) + b"\x00" + opening + request + ack + window + ack)
    put("FcPacketFuzz", "cut-reads", u16(1000) + b"\x5a" + opening + request + packet(245, 8) + ack)
    put("FcPacketFuzz", "delta-purge", u16(512) + b"\x00" + opening + packet(242, 3, u32(8193, 8192, 4096, 0))
        + packet(243, 15) + ack)
    put("FcPacketFuzz", "bad-size", u16(100) + b"\x00" + opening + bytes([242, 3, 2, 0]))


def file_streams():
    # [cuts u8][wanted u8][server stream]; the connection's sequence starts at 241
    hello = packet(242, 2, u32(0, 12, 77, 0, 0, 0, 0))  # stops the read: the fuzz server has no socket
    small = b"abcdefgh"
    header = packet(242, 5, u32(8192, 16, len(small), 1234))
    data = packet(242, 6, small)
    put("FcStreamFuzz", "file-hello", b"\x00\xff" + header + data + hello)
    put("FcStreamFuzz", "cut-file", b"\x15\xff" + header + packet(242, 6, small[:3]) + packet(242, 6, small[3:])
        + packet(242, 15, u32(8192)) + packet(242, 9))
    big = bytes((i * 7) & 0xff for i in range(3000))
    put("FcStreamFuzz", "assembled", b"\x6a\xff" + packet(242, 5, u32(8193, 4000, 3000, 5)) + packet(242, 6, big)
        + packet(243, 5, u32(8194, 0, 0, 0)))
    put("FcStreamFuzz", "unwanted", b"\x00\x00" + header + data + packet(243, 1, u32(0)))
    put("FcStreamFuzz", "bad-sequence", b"\x03\x01" + header + packet(250, 6, small))


def portal_replies():
    # [handler u8][status u8][body]; status 0 is 200, 6 is 403
    guid = b"01234567-89ab-CDEF-0123-456789abcdef"
    put("GcPortalReplyFuzz", "session", b"\x00\x00<Reply><Session>abc-123</Session></Reply>")
    put("GcPortalReplyFuzz", "session-control", b"\x00\x00<Reply><Session>a&#10;b</Session></Reply>")
    put("GcPortalReplyFuzz", "login-user", b"\x01\x00<Reply><UserId>" + guid + b"</UserId></Reply>")
    put("GcPortalReplyFuzz", "login-factor", b"\x01\x01<Reply><AuthType>Totp</AuthType></Reply>")
    put("GcPortalReplyFuzz", "login-error", b"\x01\x06<Error code=\"12\" server=\"3\" module=\"4\" line=\"-1\"/>")
    put("GcPortalReplyFuzz", "otp", b"\x02\x00<Reply><UserId>" + guid + b"</UserId></Reply>")
    put("GcPortalReplyFuzz", "accounts", b"\x03\x00<Reply><Row><Alias>main</Alias></Row><Row><Alias>&lt;alt&gt;"
        b"</Alias><Other/></Row><Row><Alias>" + b"x" * 70 + b"</Alias></Row></Reply>")
    put("GcPortalReplyFuzz", "token", b"\x04\x00<Reply><Token>" + guid + b"</Token></Reply>")
    put("GcPortalReplyFuzz", "token-missing", b"\x04\x08<Reply/>")


def depend():
    # [flags u8][table file]
    table = u32(0) + u32(10001, 10000, 0) + u32(11002, 11000, 10000, 0) + u32(12000, 12000, 11000, 10000, 0)
    put("FcDependFuzz", "chain", b"\x00" + table)
    put("FcDependFuzz", "chain-no-deps", b"\x01" + table)
    put("FcDependFuzz", "cycle", b"\x00" + u32(0) + u32(1, 5, 6, 0) + u32(2, 6, 5, 0))
    put("FcDependFuzz", "missing-and-short", b"\x00" + u32(0) + u32(1, 5, 9, 0) + u32(2, 6))


def riff():
    # [open flags u8][block]
    head = u32(0x63766666)
    chunks = u32(1, 3) + b"abc" + u32(2, 0) + u32(7, 5) + b"one\0two" [:5] + u32(1, 2) + b"xy"
    put("RiffFuzz", "map", b"\x00" + head + b"\x03" + chunks)
    put("RiffFuzz", "in-place", b"\x01" + head + b"\x02" + u32(9, 8) + b"str\0s2\0\0")
    put("RiffFuzz", "overrun", b"\x00" + head + b"\x08" + u32(4, 100) + b"short")
    put("RiffFuzz", "bad-type", b"\x00" + head + b"\x09")


def profile():
    text = ("[Main]\r\nname=Verdant Hold\r\nsize=800,600 ; width, height\r\n"
            "quoted=\"a, b;\"\"c\"\"\r\n  line\"\r\n\r\n[second]\r\nhex=0x1f\r\nf=2.5\r\nempty=\r\n")
    put("ProfileFuzz", "utf16", b"\xff\xfe" + text.encode("utf-16-le"))
    put("ProfileFuzz", "utf8", text.encode("utf-8"))
    put("ProfileFuzz", "utf16-be", b"\xfe\xff" + "[a]\nk=v,,w\n".encode("utf-16-be"))
    put("ProfileFuzz", "not-text", b"[a]\x00k=v")


def motd_files():
    # [language u8][territory u8][seconds since 2001 u32][minutes u32] file
    def head(language, territory, seconds, minutes):
        return bytes([language, territory]) + struct.pack("<II", seconds, minutes)
    text = ("[Festival]\r\nheader=Winter Festival\r\ntext=\"Double <b>rewards</b>, all week\"\r\n"
            "[Europe]\r\nheader=EU\r\nexact=LangEnglish LocEurope\r\n"
            "[Either]\r\nheader=KoFr\r\npartial=LocKorea\tlangfrench\r\n"
            "[Bad]\r\nheader=x\r\nexact=LangEnglsh\r\n"
            "[ChatFilter]\r\nheader=skipped\r\n")
    bom = b"\xff\xfe"
    # 1 January 2027 10:00 UTC, and 16 April 2026 12:00 UTC (two seasonal rows).
    put("MotdFuzz", "new-year", head(0, 3, 820490400, 13674840) + bom + text.encode("utf-16-le"))
    put("MotdFuzz", "april", head(2, 2, 798033600, 13300560) + bom + text.encode("utf-16-le"))
    put("MotdFuzz", "not-text", head(0, 0, 0, 0) + b"[a]\x00k=v")
    many = "".join("[S%d]\r\nheader=%s\r\n" % (i, "y" * 40) for i in range(70))
    put("MotdFuzz", "many", head(0, 1, 0xFFFFFFFF, 0) + bom + many.encode("utf-16-le"))


def account_templates():
    put("AccountTemplateFuzz", "skill-empty", b"\x00OQAAAAAAAAAAAAAA")
    put("AccountTemplateFuzz", "equip", b"\x00PEkkAQAAQCBIMAgA")
    put("AccountTemplateFuzz", "cut", b"\x00OQAAAAAAAAAAAA=AA")
    put("AccountTemplateFuzz", "wide", "\u0001OQAAA\u00e9AAAAAAAAAAA".encode("utf-16-le"))
    put("AccountTemplateFuzz", "stream", b"\x00\x0e\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00")


def trade_messages():
    # Steps of [pick][fields]: picks 0-9 server messages (a field byte 0xff
    # takes a u32), 10-16 the requests, 17 and up a reset.
    def step(pick, *fields):
        return bytes([pick]) + b"".join(
            bytes([f]) if isinstance(f, int) else f for f in fields)
    put("TradeCliFuzz", "session",
        step(0, 9) + step(12, 3, 2) + step(1, 0) + step(16, 50) + step(1, 0) + step(11) +
        step(1, 1) + step(4, 5, 1) + step(3, b"\xff" + u32(0xffffffff)) + step(7) +
        step(14, 3) + step(1, 0) + step(9))
    put("TradeCliFuzz", "hostile",
        step(4, 5, 0) + step(1, 0) + step(5, 7) + step(5, 8) + step(4, 0, 1) + step(1, 200) +
        step(2, 1, 4) + step(12, 1, b"\xff" + u32(256)) + step(1, 2) + step(10) + step(17) + step(9))


def account_messages():
    # Steps of [id - 15][clock step][fields]; a field byte 0xff takes a u32.
    def step(msg_id, clock, *fields):
        return bytes([msg_id - 15, clock]) + b"".join(
            bytes([f]) if isinstance(f, int) else f for f in fields)
    big = b"\xff" + u32(0xfffffff0)
    put("AccountCliFuzz", "unlocks",
        step(25, 0, 7, 1, 3, 1, 2, 3) + step(25, 0, 7, 0, 5, 1, 2, 3, 4, 5) +
        step(17, 0, 7) + step(25, 1, b"\xff" + u32(390), 1, 0))
    put("AccountCliFuzz", "full-list",
        step(26, 0, 9, 1, 4) + step(26, 0, 2, 2, 5, 6) + step(26, 0, 2, 0) +
        step(27, 3) + step(25, 0, 4, 1, 1, 8))
    put("AccountCliFuzz", "timers",
        step(20, 0, 1, b"\xff" + u32(3000), b"\xff" + u32(1000)) + step(20, 0, 2, big, big) +
        step(21, 250, 1, 20) + step(19, 1, 1) + step(21, 0, 5, 1))
    put("AccountCliFuzz", "sets",
        step(15, 0, 5, 10, 1) + step(15, 0, 2, 3, 4) + step(23, 0, 5, 1, 2, 3, 0) +
        step(24, 0, 2, 1, 2) + step(28, 0, 31, 0) + step(29, 0, 3, 1, 2, 3) +
        step(18, 0, 31) + step(16, 0, 5) + step(22, 0, 4, 1, 2, 3, 4))


def auth_messages():
    # Steps of [index in the client's protocol-3 receive table][fields]; a
    # field byte 0xff takes a u32, a count byte precedes strings and arrays.
    def step(index, *fields):
        return bytes([index]) + b"".join(bytes([f]) if isinstance(f, int) else f for f in fields)
    first, account_message, rights, chat_filter = 1, 11, 18, 17
    put("AuthMsgFuzz", "greeting", step(first, 5, 0) + step(14, 0))
    put("AuthMsgFuzz", "chat-filter",
        step(chat_filter, 8, 4, 0, 0, 0, 1, 2, 3, 4) + step(chat_filter, 4, 9, 9, 9, 9) +
        step(chat_filter, 0))
    put("AuthMsgFuzz", "rights",
        step(rights, 0, b"\x01" * 8, b"\x02" * 8, 8, 9, 0, 3, 0, 2, 0, 1, 0) +
        step(account_message, 1, 2, b"k" * 16, 2, 1, 2, 0, 3, 1, 2, 3))


def url():
    # [selector u8][text]
    put("UrlFuzz", "https", b"\x01https://wiki.verdanthold.com/wiki/Main_Page")
    put("UrlFuzz", "search", b"\x05guild hall & trade, 100%")
    put("UrlFuzz", "scheme", b"\x0cjavascript:alert(1)")
    put("UrlFuzz", "base64", b"\x02dmVyZGFudGhvbGQ=")
    put("UrlFuzz", "control", b"\x03http://a\x01b")


def ime():
    # Operations: 0 editing [n][utf8][caret], 1 text [n][utf8], 2 extended
    # editing [n u16][utf8][caret u16], 3 edit text [n][units], 4 selection
    # [cursor][start][end], 5 key, 6 focus lost, 7 read the records.
    def edit(text, caret):
        b = text.encode("utf-8")
        return bytes([0, len(b)]) + b + bytes([caret & 255])

    def commit(text):
        b = text.encode("utf-8")
        return bytes([1, len(b)]) + b

    def edit_ext(text, caret):
        b = text.encode("utf-8")
        return b"\x02" + u16(len(b)) + b + u16(caret & 0xFFFF)

    def set_text(text):
        b = text.encode("utf-16-le")
        return bytes([3, len(b) // 2]) + b

    put("ImeCompositionFuzz", "compose-commit",
        edit("にほん", 3) + edit("日本", 1) + b"\x07" + commit("日本") + edit("", 0) + b"\x07")
    put("ImeCompositionFuzz", "inside-text",
        set_text("abc") + b"\x04\x01\x01\x01" + edit("\U0002000Bx", 1) + b"\x07" + commit("\U0002000B"))
    put("ImeCompositionFuzz", "cancel-and-keys",
        edit("中", 9) + edit("", 0) + b"\x05" + commit("x") + b"\x06\x07")
    put("ImeCompositionFuzz", "long-ext", edit_ext("漢" * 300, 299) + b"\x04\xff\x00\xff" + commit("漢"))
    put("ImeCompositionFuzz", "broken-utf8", edit("a", 1)[:2] + b"\xe6\x97" + b"\x05" + commit("\u00e9")[:3])


def tga(width, height, pixels, image_type=2, bits=32, descriptor=0x28):
    header = bytes([0, 0, image_type]) + bytes(5) + u16(0) + u16(0) + u16(width) + u16(height)
    return header + bytes([bits, descriptor]) + pixels


def image_files():
    put("ImgLoadFuzz", "argb-4x4", tga(4, 4, bytes(range(64))))
    put("ImgLoadFuzz", "argb-8x8", tga(8, 8, bytes((i * 7) & 0xFF for i in range(256))))
    put("ImgLoadFuzz", "rgb-4x2", tga(4, 2, bytes(range(24)), bits=24, descriptor=0x20))
    put("ImgLoadFuzz", "cube-4x24", tga(4, 24, bytes((i * 3) & 0xFF for i in range(384))))
    # Run-length: one repeated packet of 16 pixels, then a raw packet.
    put("ImgLoadFuzz", "rle-4x4", tga(4, 4, bytes([0x8F, 1, 2, 3, 4]), image_type=10))
    put("ImgLoadFuzz", "truncated", tga(16, 16, bytes(10)))
    put("ImgLoadFuzz", "huge-dims", tga(65535, 65535, bytes(16)))
    put("ImgLoadFuzz", "not-an-image", b"CTEX then nothing that parses")


def texture_files():
    # Files as the texture writer lays them out (the pass-coded words are
    # the writer's, checked by the codec's tests).
    def ctex(fourcc, width, height, records, tag=b"CTEX"):
        return tag + fourcc + u16(width) + u16(height) + b"".join(
            u32(8 + len(payload), flags) + payload for flags, payload in records)

    def raw_dxt1(blocks, seed):
        ends = b"".join(u32((seed * 2654435761 + i * 40503) & 0xFFFFFFFF) for i in range(blocks))
        return ends + b"".join(u32((seed + i) * 0x9E3779B1 & 0xFFFFFFFF) for i in range(blocks))

    put("ImgCtexFuzz", "dxt1-8x8-raw", ctex(b"DXT1", 8, 8, [(0, raw_dxt1(4, 1)), (0, raw_dxt1(1, 2))]))
    # One 32 x 32 level, every block fully transparent: runs of 18, 18, 18, 10.
    put("ImgCtexFuzz", "dxt1-32x32-transparent", ctex(b"DXT1", 32, 32, [(1, u32(0x6D8F0000))]))
    # DXT5 16 x 16 with every alpha part 255: the alpha pass, colour words raw.
    put("ImgCtexFuzz", "dxt5-16x16-alpha", ctex(b"DXT5", 16, 16, [(4, u32(0xFF070000) + raw_dxt1(16, 3))]))
    # Every flag and a payload that stops early.
    put("ImgCtexFuzz", "dxt3-8x4-short", ctex(b"DXT3", 8, 4, [(0x1F, u32(0xFFFFFFFF))]))
    put("ImgCtexFuzz", "dxta-4x4-raw", ctex(b"DXTA", 4, 4, [(0, u32(0x00FF, 0x12345678))]))
    put("ImgCtexFuzz", "dxtn-4x4-two-levels", ctex(b"DXTN", 4, 4, [(0, bytes(16)), (8, u32(0xFFFFFF80))]))
    put("ImgCtexFuzz", "cttx-dxt3-256", ctex(b"DXT3", 256, 256, [(0x10, bytes(56 * 56 * 16))], tag=b"CTTX"))
    put("ImgCtexFuzz", "tail", ctex(b"DXT1", 8, 8, [(0, raw_dxt1(4, 1))]) + b"\x01\x02\x03")
    put("ImgCtexFuzz", "huge-dims", ctex(b"DXT1", 65535, 65535, [(0, b"\x00")]))


def ui_textures():
    def model(kind, *chunks):
        return u32(0x63766666) + bytes([kind]) + b"".join(u32(cid, len(body)) + body for cid, body in chunks)
    image = tga(4, 4, bytes(range(64)))
    put("GrUiTextureFuzz", "model", model(5, (4000, b"geo"), (4003, u32(1, 0, 1, 16) + image)))
    put("GrUiTextureFuzz", "gap", model(2, (4003, u32(1, 0, 1, 24) + bytes(8) + image)))
    put("GrUiTextureFuzz", "offset-past-end", model(5, (4003, u32(1, 0, 1, 99) + image)))
    put("GrUiTextureFuzz", "no-texture-size", model(5, (4003, u32(1, 0, 1, 16) + tga(3, 5, bytes(60)))))
    put("GrUiTextureFuzz", "short-chunk", model(5, (4003, u32(1, 0))))
    put("GrUiTextureFuzz", "other-type", model(3, (4003, u32(1, 0, 1, 16) + image)))


def geoset(fvf, vertex_count, index_count, groups, transform_count, vertex_bytes, options, blends=(),
           transforms=(), vertices=b"", indices=()):
    blend_words = list(blends) + [0] * (256 - len(blends))
    return (u32(fvf, vertex_count, index_count, groups, transform_count, vertex_bytes) + bytes([options])
            + u32(*blend_words) + u32(*transforms) + vertices + struct.pack("<%dH" % len(indices), *indices))


def geosets():
    def floats(*values):
        return struct.pack("<%df" % len(values), *values)
    quad = floats(-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0)
    put("GrGeosetFuzz", "quad", geoset(0x1, 4, 6, 1, 0, 48, 0, vertices=quad, indices=(0, 1, 2, 2, 1, 3)))
    uv = b"".join(floats(x, y, 0, x * 0.5 + 0.5, y * 0.5 + 0.5) for x, y in ((-1, -1), (1, -1), (0, 1)))
    put("GrGeosetFuzz", "textured", geoset(0x101, 3, 3, 1, 0, 60, 0, vertices=uv, indices=(0, 1, 2)))
    grouped = b"".join(floats(x, y, 1) + u32(g) for x, y, g in ((-1, -1, 0), (1, -1, 0), (0, 1, 1), (2, 2, 1)))
    put("GrGeosetFuzz", "grouped", geoset(0x3, 4, 6, 2, 3, 64, 3, blends=(1, 2), transforms=(0, 4, 1),
                                          vertices=grouped, indices=(0, 1, 2, 1, 3, 2)))
    put("GrGeosetFuzz", "bad-indices", geoset(0x1, 4, 8, 1, 0, 48, 0, vertices=quad,
                                              indices=(0, 1, 2, 2, 1, 9, 3, 3)))
    nan = floats(-1, -1, 0, float("nan"), -1, 0, -1, 1, 0)
    put("GrGeosetFuzz", "nan-position", geoset(0x1, 3, 3, 1, 0, 36, 0, vertices=nan, indices=(0, 1, 2)))
    put("GrGeosetFuzz", "short-vertices", geoset(0x1, 4, 3, 1, 0, 48, 0, vertices=quad[:20]))
    put("GrGeosetFuzz", "groups-out-of-order", geoset(0x3, 4, 3, 2, 0, 64, 0, vertices=grouped[16:32] + grouped[:16]
                                                      + grouped[32:], indices=(0, 1, 2)))
    put("GrGeosetFuzz", "no-vertices-many-groups", geoset(0x3, 0, 0, 21, 0, 0, 0))


def mesh_reduce(options, vertices, indices, locked=(), target=0, tolerance=0.1, max_error=1.0,
                border=100.0, seam=100.0, stride=3, groups=None):
    data = (bytes([options]) + struct.pack("<4H", len(vertices) // stride, len(indices), len(locked), target)
            + struct.pack("<4f", tolerance, max_error, border, seam) + struct.pack("<%df" % len(vertices), *vertices)
            + struct.pack("<%dH" % len(indices), *indices) + struct.pack("<%dH" % len(locked), *locked))
    if groups is not None:
        data += struct.pack("<H", len(groups)) + struct.pack("<%dH" % len(groups), *groups)
    return data


def mesh_reductions():
    def grid(n, uv, seam_at=None):
        vertices, indices, columns = [], [], []
        for y in range(n + 1):
            row = []
            for x in range(n + 1):
                twins = 2 if x == seam_at else 1
                for t in range(twins):
                    row.append(len(vertices) // (5 if uv else 3))
                    vertices += [x, y, 0.1 * ((x * y) % 3)]
                    if uv:
                        vertices += [x / n + 0.5 * t, y / n]
            columns.append(row)
        for y in range(n):
            for x in range(n):
                def at(cx, cy, left):
                    row = columns[cy]
                    # the seam column's second copy serves the quads on its right
                    index = sum(2 if c == seam_at else 1 for c in range(cx))
                    return row[index + (1 if cx == seam_at and not left else 0)]
                a, b = at(x, y, False), at(x + 1, y, True)
                c, d = at(x, y + 1, False), at(x + 1, y + 1, True)
                indices += [a, b, d, a, d, c]
        return vertices, indices
    v, i = grid(4, False)
    put("MeshReduceFuzz", "grid-to-error", mesh_reduce(0, v, i, max_error=10.0))
    put("MeshReduceFuzz", "grid-to-count", mesh_reduce(2, v, i, target=8, locked=(0, 4)))
    v, i = grid(4, True, seam_at=2)
    put("MeshReduceFuzz", "textured-seam", mesh_reduce(3, v, i, target=4, stride=5))
    put("MeshReduceFuzz", "own-groups", mesh_reduce(7, v, i, target=4, stride=5,
                                                    groups=(2, 2, 3, 3, 0, 1, 5, 2, 9, 10)))
    put("MeshReduceFuzz", "bad-groups", mesh_reduce(7, v, i, target=4, stride=5, groups=(2, 2, 2, 0xFFFF)))
    flat = [0, 0, 0, 1, 0, 0, 0, 1, 0, float("nan"), 0, 0]
    put("MeshReduceFuzz", "degenerate", mesh_reduce(0, flat, (0, 1, 2, 0, 0, 1, 1, 3, 2), max_error=1e30))
    put("MeshReduceFuzz", "bad-lock", mesh_reduce(2, flat, (0, 1, 2), locked=(7,)))


def archive(vhtool):
    with tempfile.TemporaryDirectory() as work:
        dat = os.path.join(work, "Vh.dat")
        text = os.path.join(work, "text")
        with open(text, "wb") as f:
            f.write(b"the archive holds every asset of the world\n" * 6)
        noise = os.path.join(work, "noise")
        with open(noise, "wb") as f:
            f.write(bytes((i * 7919 >> 3) & 255 for i in range(300)))
        subprocess.run([vhtool, "archive", "create", dat], check=True)
        empty = open(dat, "rb").read()
        subprocess.run([vhtool, "archive", "put", dat, "8192", text], check=True)
        subprocess.run([vhtool, "archive", "put", dat, "8193", noise], check=True)
        full = open(dat, "rb").read()
    put("ArchiveImageFuzz", "empty-read", b"\x00" + empty)
    put("ArchiveImageFuzz", "two-files-read", b"\x00" + full)
    put("ArchiveImageFuzz", "two-files-write", b"\x01" + full)
    damaged = bytearray(full)
    damaged[20] ^= 0x40  # the table pointer
    put("ArchiveImageFuzz", "damaged-header-write", b"\x01" + bytes(damaged))
    put("ArchiveImageFuzz", "truncated-write", b"\x01" + full[: len(full) // 2])
    put("ArchiveImageFuzz", "garbage-write", b"\x01" + b"not an archive at all")


def text(t):
    return u16(len(t)) + t.encode("utf-16-le")


def game_messages():
    # [chunk u8][plain server stream of protocol 0]
    def msg(msg_id, body=b""):
        return u16(msg_id) + body

    gadget = msg(267, text("ab")) + msg(267, text("cd")) + msg(268, u32(5)) + msg(268, u32(6))
    put("GameMsgFuzz", "gadget-text", b"\x00" + gadget)
    character = (msg(58, u32(1) + u16(3) + u32(4, 5, 6)) + msg(71, u32(1, 0x3F000000) + u32(0, 0) + u16(7))
                 + msg(120, bytes([3, 1]) + u16(9) + bytes([2]) + u32(3, 4) + bytes([1]))
                 + msg(145, u16(1) + u32(2) + u16(1) + u32(0xFFFF0001)) + msg(224, bytes([2]) + u16(1) + u32(8)))
    put("GameMsgFuzz", "character-reshaped", b"\x00" + character)
    put("GameMsgFuzz", "character-bytewise", b"\x01" + character)
    records = (msg(0, u32(5)) + msg(25, u16(1) + bytes([2, 2]) + u32(7, 8)) + msg(317, u32(1) + u16(2) + b"\x03")
               + msg(412, text("hi")) + msg(260, u16(2) + b"\x01\x02"))
    put("GameMsgFuzz", "records", b"\x05" + records)
    put("GameMsgFuzz", "group-beyond", b"\x00" + msg(25, u16(1) + bytes([2, 65])))
    put("GameMsgFuzz", "unknown-id", b"\x00" + msg(0, u32(5)) + msg(330))


def cmat_chunk(tag, data):
    return tag + u32(len(data)) + data


def grmt(tex_arrays, sort, transforms, collage, flags, textures, masks=(0, 0, 0, 0)):
    return cmat_chunk(b"GRMT", bytes([tex_arrays, sort, transforms, collage]) + u16(flags) + u16(textures)
                      + u32(*masks))


def grsn(ops, flags, arrays, transforms, textures):
    n = len(ops)
    offsets = [24 + 4 * n * i - (4 + 4 * i) for i in range(5)]
    body = u32(n) + struct.pack("<5i", *offsets)
    body += u32(*ops) + struct.pack("<%di" % n, *arrays) + u32(*transforms) + u32(*flags) + u32(*textures)
    return cmat_chunk(b"GRSN", body)


def glsl(programs):
    body = u32(len(programs))
    for pass_, kind, text in programs:
        raw = text.encode()
        body += u32(pass_, kind, len(raw)) + raw + b"\0" * (-len(raw) % 4)
    return cmat_chunk(b"GLSL", body)


def materials():
    # [selector: texture count | transform count << 2][CMAT bytes]
    head = b"CMAT" + u32(4)
    two = grmt(1, 2, 1, 12, 0x2, 2, (3, 3, 1, 1)) + grsn([0, 12], [0, 0x12], [0, -7], [0xffffffff, 0x100], [1, 0])
    put("GrMatFileFuzz", "two-layers", bytes([2 | 1 << 2]) + head + two)
    put("GrMatFileFuzz", "programs", bytes([0]) + head + grmt(0, 11, 0, 12, 0x80, 0)
        + glsl([(0, 1, "void main() {}"), (0, 0, "out vec4 c; void main() { c = vec4(1); }")]))
    many = grsn([0, 3, 3, 13, 15, 7, 12, 4], [0, 0x5, 0x100000 | 0x2 | 0x4, 0x400, 0x1 | 0x20, 0, 0x8 | 0x2, 0],
                [0, 1, -1, -2, -3, 2, 0, 1], [0xffffffff] * 8, [0] * 8)
    put("GrMatFileFuzz", "eight-layers", bytes([1]) + head + grmt(3, 0, 0, 0, 0x1ff, 1) + many)
    put("GrMatFileFuzz", "bad-version", bytes([0]) + b"CMAT" + u32(3) + grmt(0, 2, 0, 0, 0, 0))
    put("GrMatFileFuzz", "chunk-past-end", bytes([0]) + head + b"GRMT" + u32(1000) + bytes(24))
    put("GrMatFileFuzz", "layers-outside", bytes([0]) + head + grmt(0, 2, 0, 0, 0, 0)
        + cmat_chunk(b"GRSN", u32(4) + struct.pack("<5i", 1000, -1000, 0x7fffffff, -0x80000000, 0)))


def item_messages():
    # Steps of [message index][fields]: integer fields are one byte (mod 32,
    # 0xff then a full u32), strings, arrays and groups a length byte first.
    ids = [310, 311, 312, 313, 314, 316, 318, 319, 320, 321, 322, 323, 324, 325, 326, 327, 328, 329,
           331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 346, 347, 348, 349, 350, 351,
           352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 363, 364, 365, 315, 343, 344]

    def step(msg_id, *fields):
        return bytes([ids.index(msg_id)]) + bytes(fields)

    inventory = step(324, 1, 0) + step(319, 1, 1, 0, 10, 4, 0) + step(319, 1, 2, 0, 20, 9, 0)
    items = step(350, 5, 3, 2, 0, 0, 0, 0, 0, 0) + step(350, 6, 3, 24, 0, 0, 0, 0, 0, 0)
    moves = (step(318, 1, 5, 20, 0) + step(318, 1, 6, 10, 1) + step(338, 1, 5, 6)
             + step(329, 1, 10, 1) + step(349, 0, 5) + step(325, 1))
    put("ItemCliFuzz", "bags-and-moves", inventory + items + moves)
    put("ItemCliFuzz", "id-beyond-limit", step(350, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0))
    put("ItemCliFuzz", "details", step(353, 7, 3, 8, 0, 0, 0, 0, 0, 0, 4, 2, 2, 1, 2, 3, 9, 9, 9))
    market = (step(343, 5, 1, 2, 3) + step(343, 6, 0xFF, 1, 2, 3, 4, 0, 0) + step(344, 2, 7)
              + step(344, 0xFF, 6, 0, 0, 0, 1) + items + step(351, 5, 0) + step(315, 5, 9) + step(315, 5, 9))
    put("ItemCliFuzz", "market-and-files", market)


def guild_messages():
    # Steps of [id - 278][clock step][fields] as GameRecordFuzz.h reads them:
    # integers one byte (0xff then a u32), strings a length byte then one
    # byte per character, keys their 16 bytes.
    def step(msg_id, clock, *fields):
        return bytes([msg_id - 278, clock]) + b"".join(
            bytes([f]) if isinstance(f, int) else f for f in fields)

    def text(word):
        return bytes([len(word)]) + bytes(ord(c) - ord("a") for c in word)

    def key(seed):
        return bytes((seed * 16 + k) & 0xff for k in range(16))

    emblem = (1, 2, 3, 4, 5, 6, 7)
    own = (step(288, 0, 3, key(1), text("keepers"), text("kee"), 25, *emblem, 1, 10, 3)
           + step(280, 0, 3, key(1), 5))
    roster = (step(295, 1, text("ann"), text(""), text("o"), text("t"), 0, 1, 2, 3, 4)
              + step(295, 1, text("bob"), text("bo"), text(""), text(""), 0, 1, 2, 3, 5)
              + step(297, 0, text("annie")) + step(300, 0, 7, 8) + step(301, 0, 2) + step(298, 5, text("ann"))
              + step(296, 0, text("bob")) + step(295, 1, text("cid"), text(""), text(""), text(""), 0, 0, 0, 0, 1)
              + step(298, 0, text("cid")) + step(301, 0, 9) + step(285, 0, 9))
    put("GuildCliFuzz", "own-guild-and-roster", own + roster + step(303, 0, text("hello"), text("ann"))
        + step(307, 0, 5) + step(302, 0, 0xff, b"\x10\x00\x00\x00") + step(281, 0))
    alliance = (own + step(288, 0, 5, key(2), text("allies"), text("al"), 40, *emblem, 1, 20, 0)
                + step(291, 0, key(3), text("other"), text("ot"), text("zed"), 1, 2, 0)
                + step(291, 0, key(4), text("other"), text("ot"), text("zed"), 1, 2, 2)
                + step(278, 0, 5, key(2), 2, 0) + step(278, 0, 5, key(2), 3, 7) + step(278, 0, 9, key(5), 2, 0)
                + step(279, 0, key(2)) + step(278, 0, 3, key(1), 2, 0) + step(279, 0, key(1))
                + step(292, 0, key(3), 0) + step(280, 0, 3, key(1), 4) + step(305, 0))
    put("GuildCliFuzz", "alliance-and-invitations", alliance)
    ranking = (step(282, 0, 9, 1, 0, 2, text("b"), text("b"), *emblem) + step(282, 0, 3, 1, 1, 2, text("a"), text(""), *emblem)
               + step(282, 0, 5, 1, 2, 2, text("c"), text(""), *emblem) + step(283, 0, 1, 2)
               + step(282, 0, 1, 1, 0, 2, text("d"), text(""), *emblem) + step(287, 0, 1, text("event")))
    put("GuildCliFuzz", "ranking-and-events", ranking)
    put("GuildCliFuzz", "unknown-guilds", step(286, 0, 0xff, b"\xff\xff\x00\x00", 1) + step(294, 0, 7, 1)
        + step(290, 0, 1, 1, 1) + step(304, 0, 0, 1) + step(293, 0, 2, 1) + step(298, 0, text("x"))
        + step(288, 0, 0xff, b"\xff\xff\x00\x00", key(7), text("far"), text(""), 1, *emblem, 1, 1, 2))


def party_messages():
    # Steps of [pick][fields]: picks index the party receive ids (434-486
    # without 468 and 474), the next ten are requests and calls (two field
    # bytes), later picks a game reset. Integers are one byte (0xff then a
    # u32), strings and arrays a length byte first.
    ids = [i for i in range(434, 487) if i not in (468, 474)]

    def step(msg_id, *fields):
        return bytes([ids.index(msg_id)]) + b"".join(
            bytes([f]) if isinstance(f, int) else f for f in fields)

    def call(which, a=0, b=0):
        return bytes([len(ids) + which, a, b])

    def text(word):
        return bytes([len(word)]) + bytes(ord(c) - ord("a") for c in word)

    build = (step(466, 5) + step(459, 5, 1, 1) + step(459, 5, 2, 0) + step(450, 5, 1, 20, 3, 1)
             + step(447, 5, 21, text("bram"), 1, 2) + step(467, 5) + step(434, 5, 1)
             + call(8, 1, 9) + call(8, 2, 8) + call(6, 5, 22) + step(464, 5, 1)
             + step(466, 5) + step(459, 5, 2, 0) + step(459, 5, 3, 0) + step(467, 5))
    put("PartyCliFuzz", "build-and-commit", build)
    battles = (step(466, 2) + step(467, 2) + step(434, 2, 1) + call(0) + step(440, 9) + step(441)
               + step(435, 0, 1, text("hill"), 1, 2, 0) + step(437, 3, 6, text("cup"), 1, 2, 4)
               + call(2, 0) + step(483, 44) + step(439, 3) + step(473, 2, 1, text("go"))
               + step(442) + step(473, 0, 0, text("")) + step(485, 3) + step(486, 9) + call(10)
               + step(471, 2, 5, 6, 1, 1, 2, 3))
    put("PartyCliFuzz", "battles-and-match", battles)
    invites = (step(466, 7) + step(447, 7, 30, text("h"), 0, 0) + step(467, 7) + step(466, 8) + step(467, 8)
               + step(453, 7) + step(452, 8) + step(455, 8) + step(454, 8) + step(456, 7) + step(452, 7)
               + step(457, 7) + step(452, 0xff, b"\xff\xff\x00\x00") + step(466, 9) + step(466, 10)
               + step(467, 10) + step(442) + step(434, 3, 0))
    put("PartyCliFuzz", "invitations-and-faults", invites)
    search = (step(478, 3, 1, 2, 3, 4, 5, 6, text("alpha"), text("t"), 1, 2, 3, 4)
              + step(478, 8, 1, 2, 3, 4, 5, 6, text("beta"), text(""), 1, 2, 3, 4) + step(479, 3)
              + step(476, 3, 8) + step(476, 8, 3) + step(482, 8, 5, 6) + step(481, 8, 1, 1) + call(9, 8)
              + step(477, 3, 8) + step(480, 8) + step(480, 8)
              + step(478, 0xff, b"\xff\xff\x00\x00", 0, 0, 0, 0, 0, 0, text(""), text(""), 0, 0, 0, 0))
    put("PartyCliFuzz", "search-list", search)


def friend_notices():
    # Steps of [op][...] as FriendNoticeFuzz.cpp reads them; a name is one
    # byte (length in the low two bits, letters above).
    def name(letters):
        b = len(letters)
        for k, c in enumerate(letters):
            b |= (ord(c) - ord("a")) << (2 + 2 * k)
        return b

    def update(length, error, code, key, character, friend):
        if error:
            return bytes([0, length, 0, error, code, key, name(character), name(friend)])
        return bytes([0, length, 1, code, key, name(character), name(friend)])

    full = {38: 104, 39: 60, 40: 56, 44: 100}
    adds = (update(full[38], 0, 1, 1, "ab", "a") + update(full[38], 0, 2, 2, "", "b")
            + bytes([3, full[44], 1, name("a"), name("c"), 2]) + bytes([2, full[40], name("b"), 9])
            + bytes([1, full[39], 1, 1, name("d")]) + update(full[38], 0, 0, 0, "", "b"))
    put("FriendNoticeFuzz", "updates-and-status", adds)
    local = (bytes([4, name("ab"), 0, 4, name("c"), 1, 5, 1, 1, 5, 2, 5]) + update(full[38], 0, 1, 0, "ab", "ab")
             + bytes([4, name("a"), 0, 5, 3, 2]))
    put("FriendNoticeFuzz", "local-records", local)
    put("FriendNoticeFuzz", "short-and-errors", update(10, 0, 1, 1, "a", "a") + update(full[38], 3, 1, 1, "a", "a")
        + bytes([3, 8, 0, 0, 0, 0]) + update(full[38], 0, 1, 1, "a", ""))


def chat_notices():
    # Steps of [op][...] as ChatNoticeFuzz.cpp reads them.
    def notice(kind, payload, claimed_more=False):
        return bytes([0, kind - 45]) + u16(len(payload)) + bytes([0 if claimed_more else 1]) + payload

    def wide(text, chars=None):
        data = text.encode("utf-16-le") + b"\0\0"
        return data.ljust(2 * chars, b"\0") if chars else data

    whisper = notice(45, u32(9) + wide("ann", 20) + wide("hello"))
    held = whisper + bytes([5, 0x05, 0x09, 1]) + whisper + bytes([3]) + u32(180001) + whisper + bytes([2]) + whisper
    put("ChatNoticeFuzz", "whispers-held-and-ready", held)
    service = (notice(46, u32(118, 2) + wide("ann", 256) + wide("why", 256)) + notice(46, u32(231, 0) + wide("", 512))
               + notice(47, u32(1)) + notice(48, bytes(16)) + notice(48, b"\1" + bytes(15))
               + notice(49, u32(0) + wide("ok")) + notice(50, u32(30)))
    put("ChatNoticeFuzz", "service-notices", service)
    lines = b"".join(bytes([4, n, n % 15]) for n in range(40))
    broken = (notice(45, u32(9) + b"a\0" * 20 + wide("x")) + notice(45, u32(9) + wide("b", 20) + b"x\0")
              + notice(49, u32(3) + b"o\0k\0") + notice(50, u32(30), True) + notice(45, b"\1"))
    put("ChatNoticeFuzz", "lines-and-broken-notices", lines + broken)


def coded_texts():
    # [template u8][coded words, u16 little-endian]
    def number(value):
        digits = [0x100 + value % 0x7F00]
        value //= 0x7F00
        while value:
            digits.insert(0, 0x8100 + value % 0x7F00)
            value //= 0x7F00
        return digits

    def literal(text):
        return [ord(c) for c in text] + [1]

    def put_words(name, template, words):
        put("TextCodedFuzz", name, bytes([template]) + b"".join(u16(w) for w in words))

    put_words("id", 0, number(100297) + [0])
    put_words("numbers", 1, number(5) + [0x101] + number(3) + [0x106] + number(4294967295) + [0x10D] + number(3) + [0])
    put_words("literal", 1, number(5) + [0x107] + literal("a\\[b\\]") + [0])
    put_words("nested", 2, number(1) + [0x10A] + number(2) + [0x10B] + number(3) + [1, 1, 0x10C, 3] + literal("x")
              + [1, 0])
    put_words("key-and-parts", 3, number(40000) + number(2 ** 40) + [2] + number(7) + [3] + literal("t") + number(8)
              + [0x10E] + number(1) + [0])
    put_words("word-5", 0, number(5) + [5, 0])
    put_words("unterminated", 1, number(5) + [0x107] + literal("ab")[:-1])
    put_words("overflow", 0, [0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0])
    deep = number(1)
    for _ in range(40):
        deep = number(2) + [0x10A] + deep + [1]
    put_words("too-deep", 0, deep + [0])


def item_codes():
    # [type][item flags u32][composition flags u16][scale][quantity u16], then
    # words of [selector][u32]: selector < 138 is modifier 513 + selector,
    # < 0xf0 a condition id, 0xf0 and above the word as it stands.
    def head(item_type, item_flags, compose_flags, scale=0, quantity=1):
        return bytes([item_type]) + struct.pack("<IHBH", item_flags, compose_flags, scale, quantity)

    def word(modifier, arg=0, low=0, end=False):
        selector = modifier - 513 if modifier >= 513 else 138 + modifier
        return bytes([selector]) + struct.pack("<I", arg << 8 | low | (0x80000 if end else 0))

    def raw(value):
        return bytes([0xF0]) + struct.pack("<I", value)

    every = b"".join(word(m, 3, 2, end=(m % 3 == 0)) for m in range(513, 651))
    put("ItemNameFuzz", "every-modifier", head(2, 0, 0xFF) + every[:64 * 5])
    put("ItemNameFuzz", "every-modifier-2", head(7, 0x400000, 0x7FF, 10, 3) + every[64 * 5:128 * 5])
    put("ItemNameFuzz", "every-modifier-3", head(8, 0x10000010, 0x3FF, 20, 2) + every[128 * 5:])
    conditions = b"".join(word(c, 2, 1) for c in range(1, 21)) + word(607, end=True)
    put("ItemNameFuzz", "conditions", head(0, 0x10, 0x1) + conditions)
    names = raw(7 << 20 | 4 << 1) + raw(7 << 20 | 3 << 1 | 1) + word(542, 6, 2) + raw(7 << 20 | 8 << 1 | 0x20000)
    put("ItemNameFuzz", "name-parts", head(8, 0x4000000, 0xFF, 0, 5) + names)
    put("ItemNameFuzz", "out-of-range", head(2, 0, 0xFF) + word(603, 1023) + word(589, 14) + word(632, 0x3FF, 0xFF)
        + word(1, 900) + word(634, 1, 1) + raw(7 << 20 | 0xFFFF << 1))


def full(v):
    """A game record field's byte 0xff and its full u32 (GameRecordFuzz.h)."""
    return b"\xff" + struct.pack("<I", v)


def fl(x):
    """A float field as its full 32 bits."""
    return b"\xff" + struct.pack("<f", x)


def stepper(ids):
    """Steps of [index of the message in ids][fields], a field an int byte or bytes."""
    def step(msg_id, *fields):
        return bytes([ids.index(msg_id)]) + b"".join(f if isinstance(f, bytes) else bytes([f]) for f in fields)
    return step


def char_messages():
    # Steps of [message index][fields] as in item_messages; the first indices
    # are the character messages below, the next four the agent messages
    # create, destroy, notify and team token, later ones advance both clocks
    # by 10 ms steps.
    ids = [60, 62, 86, 87, 88, 89, 90, 91, 113, 154, 155, 157, 159, 160, 162, 163, 170, 174, 176, 177,
           240, 241, 242, 244, 53, 72, 92, 98, 99, 102, 109, 110, 111, 114, 115, 116, 117, 118, 119, 121,
           130, 131, 135, 136, 137, 147, 156, 161, 164, 166, 167, 168, 169, 172, 173, 178, 179, 180, 190,
           191, 193, 194, 233, 238, 239, 248]
    agent_create, agent_remove, agent_notify = len(ids), len(ids) + 1, len(ids) + 2
    clock = len(ids) + 4
    step = stepper(ids)

    def create(agent, class_id, team):
        return (bytes([agent_create, agent]) + full(class_id) + bytes([1, 1]) + fl(100.0) + fl(100.0) + bytes([0])
                + fl(1.0) + fl(0.0) + bytes([1]) + fl(200.0) + fl(1.0) + fl(20.0) + full(team) + fl(10.0)
                + bytes([0] * 13))

    team = 0x1234
    controlled = (step(242, full(team)) + step(89, 7, 5, 1, 0, 0, 0, 2, 12, 4)
                  + create(5, 0x30000007, team) + bytes([agent_notify, 5, 3]) + bytes([clock, 25])
                  + step(240, 5, 16) + step(241, 5, 0) + bytes([agent_remove, 5]))
    put("CharCliFuzz", "controlled", controlled)
    classes = (step(86, 1, 1, 2, 3, 4, 8, 3, 20, 3, 1, 2, 3) + step(87, 1, 3, 10, 11, 12)
               + create(20, 0x20000001, team) + step(170, 20, full(team), full(0x20000001))
               + step(155, 20, 3, 1, 2, 3) + step(174, 20, 1) + step(160, 13, 20, 0, 2)
               + step(113, 20) + step(62, 20) + bytes([agent_remove, 20]))
    put("CharCliFuzz", "classes-and-looks", classes)
    pools = (step(159, 41, 3, full(200)) + step(162, 33, 3, fl(0.5)) + step(163, 34, 3, 0, fl(2.0))
             + step(157, 3, fl(0.5), fl(-0.1)) + bytes([clock + 10, 100]) + step(240, 3, 16)
             + step(159, 42, 3, 0))
    put("CharCliFuzz", "pools", pools)
    players = (step(88, 2, 2, 0, 1) + step(177, 2, 5) + step(177, 3, 5) + step(176, 5, 9) + step(177, 2, 6)
               + step(60, 5, 0xff, 0xff) + step(244, 4, 7) + step(90, 2) + step(88, full(0x10000), 0))
    put("CharCliFuzz", "players", players)
    # Hero 7 (short layout: level, four values, two skills, value, flag),
    # activated on agent 9, commanded, forgotten; a pet named, renamed, gone.
    heroes = (step(115, 7, 3, 1, 2, 3, 4, 2, 10, 11, 5, 0) + step(114, 7, 9, 1, 1) + step(98, 9, 2)
              + step(99, 9, 4) + step(102, 9, fl(10.0), fl(20.0), 0) + step(121, 7, 6) + step(118, 7)
              + step(178, 12, 5, 3, 1, 2, 3, 1, 2, 1) + step(180, 12, 0) + step(248, 9) + step(179, 12)
              + step(114, 8, 9, 0, 0) + step(117, 9))
    put("CharCliFuzz", "heroes-and-pets", heroes)
    # Events with pending arguments, equipment, statistics, a sound and the
    # view messages on a character agent.
    events = (create(20, 0x30000003, team) + step(160, 23, 20, 0, 9) + step(160, 26, 20, 0, 7)
              + step(160, 22, 20, 0, 3) + step(159, 10, 20, 7) + step(163, 16, 20, 0, fl(1.5))
              + step(160, 14, 20, full(9), 1) + step(160, 4, 20, 21, 0) + step(111, 20, full(9), 1)
              + step(110, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9) + step(233, *([1] * 15)) + step(238, 2, 3)
              + step(238, full(15), 1) + step(168, fl(1.0), fl(2.0), 0, full(0)) + step(147, 20, 1)
              + step(53, 20, fl(0.0), fl(1.0)) + step(164, 20, fl(1.0), fl(2.0), 0, fl(0.5), 1, 2, 0)
              + step(131, 20, 0, 3) + step(239, 1, 3) + step(190, 20) + bytes([agent_remove, 20]))
    put("CharCliFuzz", "events", events)
    # Morale, the observer on an agent and a marker, score slices that fit
    # and that do not.
    scores = (create(21, 0x30000004, team) + step(89, 4, 21, 0, 0, 0, 0, 1) + step(156, 21, 5)
              + step(172, 21, 1) + bytes([clock, 250, clock, 250]) + step(173, 3, 0)
              + step(191, 6, 1, 2, 3, 4, 5, 6) + step(193, 2, 1) + step(191, 3, 7, 8, 9) + step(194, 2, 1)
              + step(194, 9, 1) + step(193, full(5000), 3))
    put("CharCliFuzz", "morale-observer-scores", scores)


def char_state_messages():
    # Steps of [pick][fields] as in char_messages; picks 0-37 are the skill,
    # attribute and effect messages below, 38-43 player requests (raise,
    # lower, set a hot key, swap, set the bar, use), later ones clock steps.
    ids = [54, 55, 56, 57, 58, 59, 63, 64, 65, 66, 67, 68, 100, 101, 104, 105, 182, 183, 207,
           208, 209, 210, 211, 214, 217, 218, 219, 220, 221, 222, 226, 227, 228, 229, 230, 231, 232, 248]
    step = stepper(ids)

    def request(n, *fields):
        return bytes([len(ids) + n]) + bytes(fields)

    bar = (step(218, 3, 3, 1, 2, 1, 3, 0, 1, 2, 1) + step(100, 3, 2, 1) + step(101, 3, 0x81)
           + step(104, 3, 1, 1) + step(105, 3) + step(207, 3, 30) + step(209, 3, 1, 0, 60) + step(210, 3, 1, 1)
           + step(228, 3, 2, 0) + step(226, 3, 2, 0) + step(229, 3, 1, 0, 5) + bytes([60, 30])
           + step(232, 3, 2, 0, 4, fl(1.5)) + step(231, 3, 1, 1) + step(230, 3, 1, 1) + step(217, 3, 9, 4, 0)
           + request(2, 3, 2, 7, 1) + request(3, 3, 0, 2) + request(4, 3, 5, 6, 9) + request(5, 3, 1, 9)
           + step(218, 3, 2, 1, 2, 1, 1, 0) + step(248, 3))
    put("CharStateFuzz", "skill-bar", bar)
    inventory = (step(219, 2, full(0x0f), 1) + step(220, 5, 3) + step(221, 6, 2) + step(214, 7, 5, 1)
                 + step(214, 5, 5, 0) + step(222, 5) + step(211, 1, 9) + step(220, full(0xffff), 1)
                 + step(221, 0, 0))
    put("CharStateFuzz", "inventory", inventory)
    attribs = (step(55, 4, 20, 30) + step(183, 4, 1, 2, 0) + step(59, 4, 19, 7, 7) + request(0, 4, 19)
               + request(0, 4, 19) + step(56, 4, 3) + step(54, 4, 1) + step(54, 4, 0) + request(1, 4, 19, 0)
               + step(59, 4, 19, 0, 0) + step(58, 4, 6, 17, 26, 2, 3, 4, 5) + step(182, 4, 6) + step(57, 4, 9)
               + step(59, 4, full(51), 1, 1) + step(55, 4, 1, 1) + step(248, 4))
    put("CharStateFuzz", "attributes", attribs)
    effects = (step(63, 2, 3, 12, 0, 30) + step(63, 2, 3, 12, 0, 10) + step(65, 2, 3, 12, 0, 30)
               + step(66, 2, 12, 0, 20, fl(10.0)) + bytes([60, 40]) + step(67, 2, 0, 20, fl(2.0))
               + step(67, 2, 0, 30, fl(1.0)) + step(66, 2, 12, 0, 21, fl(float("nan"))) + step(64, 3, 10)
               + step(68, 2, 20) + step(68, 9, 1) + step(248, 2))
    put("CharStateFuzz", "effects", effects)


def char_notice_messages():
    # Steps of [message index][fields]; the index past the list is a game
    # reset.
    ids = [52, 69, 70, 71, 78, 106, 107, 108, 112, 124, 125, 145, 146, 150, 151, 152, 181, 223, 234, 235,
           236, 237, 243, 245, 246, 252]
    reset = bytes([len(ids)])
    step = stepper(ids)
    no_name = 0  # a string field's length byte
    titles = (step(246, 3, 1, 40, 0, 0, 0, 0, 0, 0, 0, no_name, no_name) + step(245, 3, 9)
              + step(243, 2, 1, 25, no_name) + step(243, full(300), 0, 1, no_name)
              + step(246, full(300), *([1] * 9), no_name, no_name) + step(246, 4, *([2] * 9), 3, 1, 2, 3, no_name)
              + step(245, 9, 1) + reset + step(245, 3, 1))
    put("CharNoticeFuzz", "titles", titles)
    notices = (step(78, 0, 0, 0) + step(78, 1, 2, 3) + step(108, 0, 0, 5) + step(150, 7, 6, 0, 9, 0)
               + step(145, 1, 2, 2, 3, 4) + step(146, full(0xfffe0003), 6) + step(69, fl(1.5), fl(-2.0))
               + step(71, fl(0.5), fl(1.0), fl(3.0), fl(4.0), 2) + step(107, 12, 7) + step(112, 9))
    put("CharNoticeFuzz", "notices", notices)
    values = (step(106, 5) + step(106, 5) + step(106, 0) + step(152, 1, 2, 3, 4) + step(152, 5, 6, 7, 8)
              + step(151, 1, 0) + step(151, 2, 3, 1, 2, 3) + step(181, 3, 1, 2, 3) + step(223, 5, 9)
              + step(223, 0, 9) + step(234, 1) + step(237, full(0xffffffff)) + step(252, 1, 2)
              + step(124, 3) + step(125, 4) + step(52, 3, 20) + step(52, 3, full(0x7fffffff)) + reset
              + step(106, 5))
    put("CharNoticeFuzz", "values", values)


def nibbles(values):
    """Glyph record bytes: nibbles packed low first, the last byte padded."""
    out = bytearray()
    for i, n in enumerate(values):
        if i % 2 == 0:
            out.append(n)
        else:
            out[-1] |= n << 4
    return bytes(out)


def font_files():
    """[u8 cell height - 1][u8 threshold][u8 most records][records]."""
    bang = bytes.fromhex("121EF1C9BDBBBBBBBB0BF303")  # a grey glyph, 2 x 15
    box = nibbles([2, 3, 3, 0, 15, 0])  # 4 x 4, two-level, one run of 16
    bright = nibbles([0, 1, 1, 15, 1, 0, 1])  # 2 x 2, starts bright
    # 256 x 256 in one run: 16 + 4368 x 15 + 0 = 65536.
    big = nibbles([0, 15, 15, 15, 1, 15, 15, 15, 1, 0, 15] + [15] * 4368 + [0])
    put("FntGlyphFuzz", "bang", bytes([20, 128, 4]) + bang)
    put("FntGlyphFuzz", "three", bytes([7, 100, 8]) + box + bang + bright)
    put("FntGlyphFuzz", "too-many", bytes([7, 100, 2]) + box + box + box)
    put("FntGlyphFuzz", "cut-short", bytes([7, 100, 8]) + box + bang[:5])
    put("FntGlyphFuzz", "wide", bytes([255, 1, 1]) + big)
    put("FntGlyphFuzz", "bad-type", bytes([7, 100, 8]) + nibbles([0, 0, 0, 7, 0, 0]))


def pref_blobs():
    # The first byte picks the location (bit 0: character), the rest is the blob.
    def section(tag, body):
        return tag.encode() + u16(len(body)) + body

    flags = section("f", bytes([4]) + bytes([0x78, 0, 0, 0]) + bytes([0x08, 0, 0, 0]))
    keys = section("K", u16(2) + u16(4) + u16(200) + u16(116) + u16(7))
    strings = section("s", bytes([4]) + "3,1".encode("utf-16-le") + u16(0))
    values = section("v", bytes([8, 0, 0, 0, 0x20, 0, 0, 0, 0]) + bytes([0x14, 0x0]))
    window = bytes([0x61, 0xFE, 20, 5, 30])
    windows = section("w", bytes([4, 0, 0, 0, 0x01]) + window)
    put("PrefBlobFuzz", "account", b"\0" + u16(8) + flags + keys + strings + values + windows)
    put("PrefBlobFuzz", "account-unknown-section", b"\0" + u16(8) + section("x", b"12345") + flags)
    put("PrefBlobFuzz", "account-v1", b"\0" + u16(1) + b"f" + u16(0x48) + b"k" + bytes([1, 4, 9]))
    put("PrefBlobFuzz", "account-v3", b"\0" + u16(3) + b"f" + bytes([1, 0x78, 0]) +
        b"w" + bytes([1, 0x01]) + window + b"s" + bytes([1, 0x41, 0]))
    put("PrefBlobFuzz", "character", b"\1" + u16(5) + section("f", bytes([8] + [0xFF] * 16)) +
        section("w", bytes([12] + [0] * 11 + [0x40]) + window))
    put("PrefBlobFuzz", "character-v2", b"\1" + u16(2) + bytes([7, 3, 9, 4, 8]))
    put("PrefBlobFuzz", "character-v4", b"\1" + u16(4) + b"f" + u16(0x18) + u16(0x08) +
        b"k" + bytes([1, 3, 9]) + b"w" + bytes([1, 94]) + window)


def mission_state():
    # Steps of [message index][clock step][fields] as in account_messages;
    # a message byte of 0xf0 or more asks the getters with two bytes.
    ids = [367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 377, 382, 383, 384, 385, 386, 387,
           388, 389, 391, 400, 402, 403, 413, 414, 416, 417, 418, 419, 422, 423, 424, 425, 428, 429,
           430]

    def step(msg_id, clock, *fields):
        return bytes([ids.index(msg_id), clock]) + b"".join(
            bytes([f]) if isinstance(f, int) else f for f in fields)

    def text(s):
        return bytes([len(s)]) + s.encode()
    half = b"\xff" + u32(0x3f000000)
    ask = bytes([0xf0, 3, 1, 2])
    put("MissionStateFuzz", "clock-bars",
        step(384, 0, text(""), 1, 5, 0) + step(383, 10, 3) + step(385, 1, 9) + step(386, 1, text(""), 1) +
        step(416, 0, 3, text(""), text(""), 1, half, half, 1, 2) + step(418, 2, 3, 0, half, 0, 0, 0) +
        step(419, 0, 3, text("x"), text("")) + ask + step(417, 0, 3) + step(382, 0))
    put("MissionStateFuzz", "tournaments",
        step(367, 0) + step(369, 0, 1, 1, 5, 0, 9, 0, 0, 20, 1, 2, 3, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2) +
        step(369, 0, 2, 0, 6, 0, 9, 0, 0, 5, 1, 2, 3, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1) +
        step(368, 0) + step(373, 0, 1, 4, 4, text("team")) + step(375, 0, 1, 5, 1, text("t")) +
        step(376, 0, 7, text("n"), text("t"), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) +
        step(377, 0, 1, 2, 3) + ask + step(374, 0, 1, 0) + step(371, 0, 1) + step(370, 0, 2) +
        step(372, 0, 1, 1, 5, 0, 9, 0, 0, 20, 1, 2, 3, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3))
    put("MissionStateFuzz", "teams-scores",
        step(429, 1, 4, 7, 1, 9, 0, text("red")) + step(429, 1, 5, 8, 6, 2, 1, text("blue")) +
        step(428, 1, 4, 1, 2, text("acct")) + step(430, 1, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, text("g"), text("tg")) +
        step(391, 0, 5) + step(400, 1, 2, 7) + step(400, 3, 17, 8) + step(422, 0, 1, 2, b"\xff" + u32(90000), text(""), 0,
                                                         text(""), 0, 0, 0) +
        step(425, 50, 1, 30) + step(424, 50, 1, 0) + ask + step(423, 0, 1))
    put("MissionStateFuzz", "feats-settings-observe",
        step(402, 0, 3, 0, 1, 2, 5, text(""), 2, text("a"), text("b")) + step(403, 0, 3, 1) + ask +
        step(389, 0, text("MsgQueueFlushMs"), 40) + step(388, 0, text("k"), text("v")) +
        step(413, 0, 9, 1, 2, 3, 4, 5, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, text("a"), 0, 1, 2, 3, 4, 5, 6, 7, text("b")) +
        step(414, 0) + bytes([0xf1, 0, 0, 9]))


def chat_rules():
    """[dst chars u8][mode u8][territory u8][level u8][root count u16][node count u8][nodes][UTF-16 text]."""
    def node(ch, first, count, actions):
        return u16(ord(ch)) + u16(first) + u16(count) + bytes(actions) + b"\0"

    def head(dst, mode, territory, level, roots=0, nodes=b""):
        return bytes([dst, mode, territory, level]) + u16(roots) + bytes([len(nodes) // 10]) + nodes

    bad = node("b", 1, 1, [0, 0, 0]) + node("a", 2, 1, [0, 0, 0]) + node("d", 0, 0, [1, 2, 3])
    put("ChatRulesFuzz", "english-name", head(20, 2, 5, 3) + "Abc Def".encode("utf-16-le"))
    put("ChatRulesFuzz", "filter-table", head(40, 2, 0, 1, 1, bad) + "so bad, b a d".encode("utf-16-le"))
    put("ChatRulesFuzz", "broken-table", head(40, 2, 0, 2, 1, node("b", 7, 3, [1, 1, 1])) +
        "bbb".encode("utf-16-le"))
    put("ChatRulesFuzz", "email", head(12, 2, 4, 0) + "name@example.com".encode("utf-16-le"))
    put("ChatRulesFuzz", "kana-ideographs", head(33, 3, 0x84, 2) +
        "\u30e4\u30de\u30c0\u30fb\u4e2d\u56fd \uff8a\uff9e\uff76".encode("utf-16-le"))


def compass_strokes():
    def stroke(sender, stroke_id, points):
        data = bytes([0, sender, stroke_id]) + u16(len(points))
        for x, y in points:
            data += struct.pack("<ii", x, y)
        return data

    def update(ms, x=0, y=0, turn=0):
        return bytes([1]) + u16(ms) + struct.pack("<hh", x, y) + bytes([turn])

    def own(kind, x, y):
        return bytes([3, kind, x, y])

    line = [(k, -k) for k in range(40)]
    put("CompassStrokeFuzz", "stroke-replayed", stroke(7, 3, line) +
        b"".join(update(25 * k, 0, 0, 40) for k in range(1, 50)) + update(6000))
    put("CompassStrokeFuzz", "one-point-ping", stroke(2, 9, [(5, 5)]) + update(100))
    put("CompassStrokeFuzz", "too-many-points", stroke(1, 1, [(2**31 - 1, -2**31)] * 300) + update(10))
    put("CompassStrokeFuzz", "pings", b"".join(bytes([2]) + struct.pack("<iiI", k, -k, 0xff00ff00)
                                                for k in range(10)) + update(3100))
    put("CompassStrokeFuzz", "own-click-and-stroke",
        own(0, 128, 128) + own(2, 128, 128) + update(300) + own(0, 100, 100) + own(1, 120, 110) +
        update(30) + own(1, 140, 130) + own(2, 150, 140) + update(300))


def chat_lines():
    def line(tab, territory, allow_all, name, text):
        return (bytes([tab, territory, allow_all, len(name)]) + name.encode("utf-16-le") +
                text.encode("utf-16-le"))
    put("GmChatLineFuzz", "guild-word", line(2, 0, 1, "", "hello"))
    put("GmChatLineFuzz", "designator-kept", line(2, 0, 1, "", "#hello"))
    put("GmChatLineFuzz", "whisper", line(5, 0, 1, "Ann Bo", "hi there"))
    put("GmChatLineFuzz", "help-caps", line(0, 0, 1, "", "/HELP"))
    put("GmChatLineFuzz", "wiki-argument", line(0, 0, 1, "", "/wiki  fire storm"))
    put("GmChatLineFuzz", "local-command", line(0, 0, 1, "", "/.examine me"))
    put("GmChatLineFuzz", "blanks", line(1, 0, 1, "", "   \t "))
    put("GmChatLineFuzz", "control", line(3, 2, 0, "", "bad\x01line"))
    put("GmChatLineFuzz", "script", line(4, 1, 0, "", "\u4e2d\u6587 \u0416"))
    put("GmChatLineFuzz", "too-long", line(0, 0, 1, "", "x" * 130))


def char_quest_messages():
    # Steps of [pick][fields] as in char_messages; picks 0-57 are the quest,
    # map and text messages below, 58 an explored-map image for the decoder.
    ids = [73, 74, 75, 76, 77, 80, 81, 82, 83, 84, 103, 138, 139, 140, 141, 142, 143, 144, 148, 149, 153,
           187, 188, 189, 250, 251, 48, 49, 50, 51, 61, 93, 94, 95, 96, 97, 122, 128, 129, 132, 133, 134, 171,
           175, 185, 186, 195, 196, 197, 199, 202, 203, 205, 212, 215, 216, 224, 225]
    step = stepper(ids)

    def text(t):
        # Record strings are lower-case letters, one byte each.
        return bytes([len(t)]) + bytes(ord(c) - ord("a") for c in t)

    def image(width_words, height, data):
        return bytes([len(ids), width_words - 1, height]) + u16(len(data)) + data

    quests = (step(73, 5, fl(1.0), fl(2.0), 0, 7, 0, text("a"), text("b"), text("c"), 9)
              + step(80, 3, 2, text("n"), text(""), text("t"), 1) + step(76, 3, text("d"), text("e"))
              + step(84, 3, text("f")) + step(77, 3, fl(4.0), fl(5.0), 1, 2) + step(81, 5, fl(0.0), fl(0.0), 0, 0)
              + step(83, 3, fl(1.0), fl(1.0), 0, 0) + step(74, 3) + step(82, 5) + step(75, 2, 1, 2)
              + step(187, 4, 1, text("task")) + step(188, 4) + step(189, 4, text("x")) + step(171))
    put("CharQuestFuzz", "quests", quests)
    markers = (step(141, 3, fl(1.0), fl(2.0), 0, 4, 5, 6, text("m")) + step(143, 3, 9) + step(144, 3, 8)
               + step(142, 3) + step(141, full(5000), 0, 0, 0, 0, 0, 0, text("")) + step(148, 1, 3, 0, 0, 0, 1, 7)
               + step(149, 4, 5) + step(153, 6, 1) + step(250, 1, 9) + step(251, 12, 1, 2) + step(103, fl(3.0), fl(4.0), 1))
    put("CharQuestFuzz", "markers-and-bits", markers)
    explored = (step(139, full(64), full(32), full(12)) + step(138, 2, full(0x07ff0001), full(0xffff0000))
                + step(138, 1, full(0xffffffff)) + step(140, 0, 0) + step(140, full(63), 15)
                + step(140, full(64), 0) + step(139, full(48), 16, 0)
                + image(1, 16, bytes([4, 0, 3, 255, 1, 0])) + image(2, 32, bytes([1, 0, 255, 2, 0, 0, 31]))
                + image(8, 255, bytes([200, 0, 255, 255, 255])))
    put("CharQuestFuzz", "explored-map", explored)
    speech = (step(93, text("ab")) + step(94, 0, 1) + step(93, text("cd")) + step(97, 3, 1)
              + step(93, text("x")) + step(94, 0, 1) + step(96, 1, text("s"), text("s"))
              + step(93, text("e")) + step(95, 4, 1, text("y")) + step(128, text("f")) + step(129, 4)
              + step(175, text("g")) + step(48, text("acct"), 1, 2, 3, 4, 5, 6) + step(49, text("b"))
              + step(50, 1, 2, 3, 4, 5, 6) + step(122, 1, text("a"), text("b"), text("c"), 1, 2, 3, 4, 5)
              + step(185, text("e"), 1) + step(186))
    put("CharQuestFuzz", "speech", speech)
    dialog = (step(196, 4) + step(195, 1, 2) + step(132, 2, 3, 4) + step(215, 1, 5) + step(197, 1, text("c"))
              + step(197, 1, text("c")) + step(224, 2, 1, 7) + step(224, 1, 1, 8) + step(134, 0)
              + step(132, 1, full(0x80000001)) + step(203, 10) + step(199, 1, 2, 2, 3, 4)
              + step(202, 2, fl(0.5)) + step(205, 12, 1, 2, 3) + step(216, 1, 1) + step(225, 0) + step(212)
              + step(133, 1) + step(51, text("t")) + step(61, text(""), text("b"), 1, 2))
    put("CharQuestFuzz", "dialog", dialog)


def cine_statement(number, track, ms, fields, group=None):
    """A cinematic statement: number, [group], track, time, then fields (bytes)."""
    head = bytes([number]) + (bytes([group]) if group is not None else b"")
    return head + bytes([track]) + u32(ms) + b"".join(fields)


def sound_scripts():
    """Sound script containers: [ffvc][type 8][chunk 1 strings][chunk 2 code]."""
    def container(strings, code):
        table = b"".join(t.encode("utf-16-le") + b"\0\0" for t in strings)
        out = u32(0x63766666) + b"\x08"
        if table:
            out += u32(1, len(table)) + table
        return out + u32(2, len(code)) + code
    push = lambda v: b"\x02" + struct.pack("<i", v)
    # Pan, volume, play string 0, wait 5 ms, loop back.
    play = push(50) + b"\x0e" + push(80) + b"\x0f" + push(0) + b"\x0d" + push(5) + b"\x0b" + b"\x09\x00\x00"
    put("SndScriptFuzz", "play-loop", container(["a.wav", "b.wav"], play))
    # Envelopes, positioning, timed length, category, then two children.
    shaped = push(0) + push(-10000) + b"\x14" + push(500) + push(0) + b"\x14" + push(2) + b"\x11" \
        + push(900) + b"\x13" + push(0x300a2b5b) + b"\x18" + push(1) + b"\x0d" + push(1) + push(3) + b"\x0c\x0d"
    put("SndScriptFuzz", "shaped", container(["x", "y", "z"], shaped))
    # Variables, callbacks, random without repeat, music calls.
    misc = push(4) + push(16) + b"\x2c" + push(16) + b"\x2d" + push(32) + b"\x2e" + push(32) + b"\x2f" \
        + push(2) + push(1) + push(3) + b"\x27" + b"\x01\x28" + push(7) + b"\x25\x19\x1a\x1e\x1f"
    put("SndScriptFuzz", "variables", container(["m.mp3"], misc))
    put("SndScriptFuzz", "cut-operand", container(["unended"], b"\x02\x01"))


def cine_scripts():
    """Cinematic script blobs: [group flag][statements]."""
    text = "\u0100".encode("utf-16-le") + b"\0\0"
    b = lambda v: bytes([v & 0xff])
    flat = bytes([0]) + bytes([8, 2]) + struct.pack("<iii", 100, 200, 10) \
        + cine_statement(23, 1, 0, [u16(500), u16(170), b(-30), b(0)]) \
        + cine_statement(23, 1, 1000, [u16(300), u16(0x10000 - 170), b(-30), b(9)]) \
        + cine_statement(25, 1, 0, [b(20), b(0)]) \
        + cine_statement(30, 1, 0, [b(2), b(0)]) \
        + cine_statement(29, 1, 500, [b(1), b(1)]) \
        + cine_statement(14, 0, 100, [u32(152357), b(80)]) \
        + cine_statement(34, 0, 200, [text, b(3)]) \
        + cine_statement(41, 2, 0, [u32(1), text, text]) \
        + cine_statement(13, 0, 0, [b(2), b(40), u16(500)])
    put("CinematicScriptFuzz", "flat", flat)
    grouped = bytes([1]) + cine_statement(90, 0, 800, [b(3)], group=5) \
        + cine_statement(10, 9, 0, [u16(250)], group=5) \
        + cine_statement(76, 9, 100, [text, text, u16(7)], group=5) \
        + cine_statement(86, 1, 0, [b(50), b(80), b(3)], group=0)
    put("CinematicScriptFuzz", "grouped", grouped)
    put("CinematicScriptFuzz", "truncated", flat[:-3])
    # A group holding two triggers of itself, 1 ms apart: every run schedules
    # two more, each ahead of most of the queued actions, until the cap.
    put("CinematicScriptFuzz", "group-retrigger-mixed-times",
        bytes([1]) + cine_statement(90, 0, 0, [b(255)], group=5)
        + cine_statement(90, 0, 1, [b(255)], group=5))


def reconnect_records():
    import zlib
    def record(build=4242, server=61, mission=5, map_kind=1, key=63, extra=0, minutes=1000,
               district=(5, 1, 2, 6)):
        body = bytes([1]) + u32(build, server, mission, map_kind) + bytes(range(24)) + \
            u32(key, extra, *district, minutes)
        return body + u32(zlib.crc32(body))
    put("MissionReconnectFuzz", "valid", record())
    put("MissionReconnectFuzz", "valid-9-minutes", record() + bytes([9]))
    put("MissionReconnectFuzz", "outpost", record(map_kind=0))
    put("MissionReconnectFuzz", "unknown-mission", record(mission=883))
    damaged = bytearray(record())
    damaged[30] ^= 0x40
    put("MissionReconnectFuzz", "damaged", bytes(damaged))
    put("MissionReconnectFuzz", "short", record()[:40])


def mission_messages():
    # Steps of [pick u8][fields]: the pick is the id less 366 (the receive
    # ids run 366..433 in table order); integers one byte (0xff: a u32
    # follows), texts a length byte and letters, blobs a count byte and
    # their bytes, fixed blocks their bytes.
    def step(msg_id, *fields):
        return bytes([msg_id - 366]) + b"".join(
            bytes([f]) if isinstance(f, int) else f for f in fields)

    def text(s):
        return bytes([len(s)]) + s.encode()

    def big(v):
        return b"\xff" + u32(v)
    put("MissionCliMsgFuzz", "event-text",
        step(431, text("abc")) + step(431, text("de")) + step(379) + step(431, text("x")) +
        step(378, 1) + step(378, 0) + step(379))
    put("MissionCliMsgFuzz", "character-creation",
        step(394) + step(392, bytes(range(16)), text("iris"), 7, bytes([3, 1, 2, 3])) +
        step(392, bytes(16), text(""), big(0xffff), bytes([0])) + step(395, big(0xdead)) +
        step(396, 5) + step(433, big(0xffff), 255, big(0xffffffff)) + step(381, text("iris")))
    put("MissionCliMsgFuzz", "world-and-interface",
        step(399, 3, 7, big(1500)) + step(426, 0) + step(426, 1) + step(426, 2) + step(426, 5) +
        step(411, 22) + step(411, big(23)) + step(410, 5, big(0x80000000)) + step(410, big(250), 3) +
        step(427, 9) + step(432, big(0x80000000)) + step(432, 4) + step(404, 2) + step(404, 1) +
        step(412, text("abc")) + step(380, 1, 2, 3, 4) + step(397, big(0xffff)))
    put("MissionCliMsgFuzz", "instance-life",
        step(366, 7) + step(409, 9, 3, 1, 4, 2, 0) + step(393) + step(398) +
        step(420, 9, 3, 1, 4, 2, 1, 5, 0, 0, 0, 0, 0, text("iris"), bytes(8)) +
        step(405, 0, 0, 0, 0, 0, 0, bytes(8)) +
        step(421, bytes(24), 1, 0xfe, 3, 1, 8) + step(390) + step(432, 7) + step(401, 3))


def summary_records():
    # Character summary records of each layout: version, W, X, Y, (version 3:
    # a dropped word), A-D, (flag word), count, (4 reserved bytes), items.
    def record(version, items, flags=0, count=None):
        b = struct.pack("<HHII", version, 0x1234, 0xa1a2a3a4, 0x00812345)
        if version == 3:
            b += u32(0xdeadbeef)
        b += u32(11, 22, 33, 44)
        if version != 3:
            b += u32(flags)
        b += bytes([len(items) if count is None else count])
        if version != 3:
            b += u32(0x5a5a5a5a)
        for composite, colour, extra in items:
            b += u16(composite) + u16(colour) + (bytes([extra]) if version >= 6 else b"")
        return b
    items = [(0x0101, 0x0202, 3), (0xfffe, 0x8001, 0xff)]
    put("MissionSummaryFuzz", "v3-empty", record(3, []))
    put("MissionSummaryFuzz", "v3-items", record(3, items))
    put("MissionSummaryFuzz", "v5-items", record(5, items, 0x3ffff))
    put("MissionSummaryFuzz", "v7-five", record(7, items * 2 + items[:1], 0xffffffff))
    put("MissionSummaryFuzz", "v8-full", record(8, items, 0xffffffff))
    put("MissionSummaryFuzz", "v8-short", record(8, [])[:36])
    put("MissionSummaryFuzz", "count-6", record(6, items, 0, 6))


def gadget_messages():
    # Steps of [message index][fields] (GameRecordFuzz.h); the indices after
    # the gadget messages create and remove agents, later ones run the team
    # colouring with the next byte as the team token.
    ids = [263, 264, 265, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277]
    agent_create, agent_remove, colouring = len(ids), len(ids) + 1, len(ids) + 2
    step = stepper(ids)

    def create(agent, kind, definition):
        return (bytes([agent_create, agent, kind, definition, 1]) + fl(100.0 + agent) + fl(100.0) + bytes([0])
                + fl(1.0) + fl(0.0) + bytes([1]) + fl(200.0) + fl(1.0) + fl(20.0) + bytes([0]) + fl(10.0)
                + bytes([0] * 13))

    def text(n):
        return bytes([n]) + bytes(range(n))

    life = (step(263, 3, 10, 0, 7, text(4)) + step(263, 3, 10, 0, 7, text(0)) + create(5, 3, 2)
            + step(277, 5, 0x21) + step(277, 5, 1) + step(269, 5) + step(274, 5, 9) + step(275, 5, text(3))
            + step(276, 5, 7) + bytes([agent_remove, 5]) + step(277, 5, 0x20))
    put("GadgetCliFuzz", "gadget-life", life)
    kinds = (step(264, 1) + create(6, 1, 2) + create(7, 2, 2) + create(8, 0, 3) + step(263, full(4096), 1, 1, 1,
             text(1)) + step(264, full(0xffffffff)) + step(277, 6, 0x21) + step(277, 7, 0x21) + step(277, 8, 1))
    put("GadgetCliFuzz", "kinds-and-definitions", kinds)
    props = (step(270, 4, 1, 3) + step(270, 4, 25, 0) + step(270, 4, 26, 1) + step(271, 4, 2) + step(271, 4, 0)
             + step(271, 4, 200) + step(272, 4, 1) + step(272, 4, 0) + step(273, 4, 1, 5)
             + step(273, 4, full(0xffffffff), full(0xffffffff)) + bytes([colouring, 7, colouring + 1, 0]))
    put("GadgetCliFuzz", "props", props)
    texts = (step(265, 5, text(0)) + step(265, 5, text(30)) + step(267, text(20)) + step(267, text(0))
             + step(268, 6) + step(268, 7))
    put("GadgetCliFuzz", "texts", texts)


def mission_manifests():
    # A manifest phase's bytes, or a manifest cache file.
    put("MissionManifestFuzz", "every-delta",
        u16(4) + u32(100) + b"\x00\xfd\xfe\x01\x00\xff" + u32(16))
    put("MissionManifestFuzz", "first-id-only", u16(9) + u32(7))
    put("MissionManifestFuzz", "cut-delta", u16(2) + u32(100) + b"\xff\x10\x00")
    put("MissionManifestFuzz", "step-back", u16(2) + u32(5000) + b"\xff" + u32(0xfffffff0))
    missions = 883
    values = [0] * missions
    values[3] = 44
    mask = bytearray(112)
    mask[0] = 0x08
    cache = (u32(0x63766666) + b"\x04" + u32(0, 12) + u32(0x89abcdef, 0x01d00000, missions)
             + u32(1, 112) + bytes(mask) + u32(2, 4 * missions) + u32(*values))
    put("MissionManifestFuzz", "cache", cache)
    put("MissionManifestFuzz", "cache-cut", cache[:-4])


def command_lines():
    # [flags u8][files u8] then per file [bytes u16][bytes], then the line
    def files(*contents):
        return bytes([len(contents)]) + b"".join(u16(len(c)) + c for c in contents)
    put("CmdLineFuzz", "switches", b"\x00" + files() + b"-f -n=5 -int:-7 -ratio 0.5 -name \"a b\" first 3")
    put("CmdLineFuzz", "packed-and-inverted", b"\x01" + files() + b"-ab -quiet- /Q -q extra more")
    put("CmdLineFuzz", "response-files", b"\x00" + files(b"-f\r\n@b", b"\xef\xbb\xbf-n 9 @c", b"pos")
        + b"@a -name=x")
    put("CmdLineFuzz", "utf16-file", b"\x00" + files("\ufeff-ratio=2 word".encode("utf-16-le")) + b"@a")
    put("CmdLineFuzz", "loop-and-missing", b"\x00" + files(b"@d", b"@b") + b"@a @z")
    put("CmdLineFuzz", "bad-values", b"\x00" + files() + b"-n=-1 -int=x -ratio= -zz one 2 three")


def archive_trailers():
    # [extraBytes u16][stored bytes]; the trailer is the last extraBytes bytes
    def size_record(n):
        return u16(8) + u16(0x8001) + u32(n)
    put("ArchiveTrailerFuzz", "plain", u16(0) + b"stored as it is")
    put("ArchiveTrailerFuzz", "same-size", u16(8) + b"abcdefgh" + size_record(8))
    put("ArchiveTrailerFuzz", "skipped-records", u16(14) + b"xy" + u16(6) + u16(0x1234) + b"zz"
        + size_record(0))
    put("ArchiveTrailerFuzz", "required-tag", u16(4) + b"abc" + u16(4) + u16(0x8002))
    put("ArchiveTrailerFuzz", "short-record", u16(3) + b"abc" + b"\x08\x00\x01")
    put("ArchiveTrailerFuzz", "overrun", u16(8) + b"abc" + u16(12) + u16(0x8001) + u32(3))
    put("ArchiveTrailerFuzz", "size-below-packed", u16(8) + b"abcdefgh" + size_record(4))


def patch_images():
    # [mode u8][at u16][bytes]: mode 1 signs the bytes here, 3 also flips byte `at`
    image = b"\x7fELF" + bytes(range(60))
    put("PatchImageFuzz", "signed", b"\x01" + u16(0) + image)
    put("PatchImageFuzz", "signed-empty", b"\x01" + u16(0))
    put("PatchImageFuzz", "signed-flip-trailer", b"\x03" + u16(len(image) + 66) + image)
    put("PatchImageFuzz", "signed-flip-image", b"\x07" + u16(5) + image)
    put("PatchImageFuzz", "downloaded", b"\x00" + u16(40) + image + bytes(64) + b"VhSign01")
    put("PatchImageFuzz", "trailer-only", b"\x00" + u16(3) + b"VhSign01")


def received_files():
    # [fileId u32][answers u8][file]; answers: 1 ok, 2 pending, 4 leaves bytes, 8 grown
    def riff(kind, chunks=b""):
        return b"ffvc" + bytes([kind]) + chunks
    chunk = u32(0x10, 4) + b"data"
    put("DnBloatFuzz", "texture", u32(7) + b"\x05" + b"CTEX" + bytes(12))
    put("DnBloatFuzz", "texture-pending", u32(7) + b"\x03" + b"CTEXabcd")
    put("DnBloatFuzz", "terrain", u32(8) + b"\x0c" + b"CTTX" + bytes(8))
    put("DnBloatFuzz", "client-map", u32(9) + b"\x01" + riff(3, chunk))
    put("DnBloatFuzz", "server-map", u32(10) + b"\x01" + riff(1, chunk))
    put("DnBloatFuzz", "model-failed", u32(11) + b"\x00" + riff(2, chunk))
    put("DnBloatFuzz", "model-alt", u32(11) + b"\x03" + riff(5))
    put("DnBloatFuzz", "sound", u32(12) + b"\x01" + riff(8, chunk))
    put("DnBloatFuzz", "never-downloaded", u32(13) + b"\x01" + riff(7))
    put("DnBloatFuzz", "bad-type-texture", u32(14) + b"\x01" + b"ffvc\x09CTEX")
    put("DnBloatFuzz", "short", u32(15) + b"\x01" + b"CTE")


def portal_guids():
    put("GcPortalGuidFuzz", "usual", b"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")
    put("GcPortalGuidFuzz", "braces", b"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}")
    put("GcPortalGuidFuzz", "bare", b"0F1E2D3C4B5A69788796A5B4C3D2E1F0")
    put("GcPortalGuidFuzz", "hyphens", b"--0f1e2d3c4b5a69788796a5b4c3d2e1f0--")
    put("GcPortalGuidFuzz", "prefixed", b"0x0f1e2d3c4b5a69788796a5b4c3d2e1f0")
    put("GcPortalGuidFuzz", "short", b"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f")
    put("GcPortalGuidFuzz", "trailing-blank", b"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 ")


def frame_text_layouts():
    """FrameTextLayoutFuzz: [flags][width / 2][height / 2][cursor x][UTF-16 text]."""
    def layout(name, flags, width, height, cursor, text):
        put("FrameTextLayoutFuzz", name, bytes([flags, width, height, cursor]) + text.encode("utf-16-le"))
    layout("words", 0, 40, 50, 0, "one two three four five six")
    layout("right-single", 0x12, 30, 10, 0, "aaaa bbbbbb")
    layout("linefeeds", 0x08, 60, 100, 0, "Hello\nworld\n\n end")
    layout("cjk", 0x01, 20, 100, 0, "\u4e00\u4e8c\u4e09\u300c\u56db\u4e94\u3002\u516d")
    layout("cursor", 0x04, 40, 60, 0x80 | 40, "abcdefgh ij")
    layout("narrow", 0, 1, 100, 0, " x  y\tz")


def path_build():
    # [planes u8] then [kind u8][x0 y0 x1 y1 i16 in eighths][pairId u8] records
    def rec(kind, x0, y0, x1=0, y1=0, pair=0):
        return bytes([kind]) + struct.pack("<4h", *(int(v * 8) for v in (x0, y0, x1, y1))) + bytes([pair])

    def rect(plane, x0, y0, x1, y1, portal_right=None):
        out = rec(plane, x0, y0, x1, y0) + rec(plane, x0, y1, x1, y1) + rec(plane, x0, y0, x0, y1)
        if portal_right is None:
            return out + rec(plane, x1, y0, x1, y1)
        return out + rec(plane | 4, x1, y0, x1, y1, portal_right)

    put("PathBuildFuzz", "square", b"\x00" + rect(0, 0, 0, 100, 100) + rec(8, 50, 50))
    put("PathBuildFuzz", "square-hole", b"\x00" + rect(0, -200, -200, 200, 200) + rect(0, -20, -30, 40, 10)
        + rec(8, 100, 100) + rec(8, 0, 0))
    put("PathBuildFuzz", "crossing", b"\x00" + rect(0, 0, 0, 100, 100) + rec(0, 0, 100, 100, 0)
        + rec(0, 100, 100, 0, 0) + rec(8, 50, 90) + rec(8, 50.5, 10.25))
    put("PathBuildFuzz", "portal-planes", b"\x01" + rect(0, 0, 0, 100, 100, 7) + rec(8, 50, 50)
        + rect(1, 100, -50, 200, 150) + rec(1 | 4, 100, -50, 100, 150, 7) + rec(9, 150, 0))
    put("PathBuildFuzz", "open-slanted", b"\x00" + rec(0, 0, 0, 37.5, 80.125) + rec(0, 37.5, 80.125, 90, 3)
        + rec(0, 90, 3, 0, 0.125) + rec(8, 40, 30))


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if len(sys.argv) == 2 else 1)
    file_server()
    file_streams()
    portal_replies()
    depend()
    riff()
    profile()
    url()
    account_templates()
    account_messages()
    mission_state()
    mission_messages()
    mission_manifests()
    trade_messages()
    auth_messages()
    ime()
    image_files()
    texture_files()
    ui_textures()
    game_messages()
    geosets()
    mesh_reductions()
    materials()
    item_messages()
    guild_messages()
    party_messages()
    friend_notices()
    chat_notices()
    coded_texts()
    item_codes()
    char_messages()
    char_state_messages()
    char_quest_messages()
    char_notice_messages()
    font_files()
    pref_blobs()
    chat_rules()
    chat_lines()
    compass_strokes()
    reconnect_records()
    summary_records()
    motd_files()
    gadget_messages()
    cine_scripts()
    sound_scripts()
    archive(sys.argv[1])
    command_lines()
    archive_trailers()
    patch_images()
    received_files()
    portal_guids()
    frame_text_layouts()
    path_build()
