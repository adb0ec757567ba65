#!/usr/bin/env python3
"""Writes the golden wire messages of the sample protocol.

The bytes are built here from the wire description alone (little-endian,
u16 id word, u16 string length in units, u16 array count, one-byte group
count), not by the client's packer or the test peer, so both are checked
against a third opinion. The files are the plain bytes before the cipher.

Usage: MakeGolden.py --out DIR
  --out DIR   the folder to write the .bin files into (it must exist)
"""

import os
import struct
import sys


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def text(s):
    return u16(len(s)) + s.encode("utf-16-le")


MESSAGES = {
    "down0_empty": u16(0),
    "down1_ints": u16(1) + u32(0x11223344) + u16(0xbeef) + u8(0x7f),
    "down2_words": u16(2) + u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(6) + u32(7),
    "down3_blobs": u16(3) + bytes(range(16)) + bytes(range(16, 32)),
    "down4_text": u16(4) + text("Hello, world \u00e9\u4e16"),
    "down5_array": u16(5) + u16(3) + u32(10) + u32(20) + u32(30),
    "down6_group": u16(6) + u32(7) + u8(3) + u32(1) + u16(2) + u32(3) + u16(4) + u32(5) + u16(6),
    "down7_kb": u16(7) + u16(1000) + bytes((i * 7) & 0xff for i in range(1000)),
    "down8_mixed": u16(8) + struct.pack("<Q", 0x0102030405060708) + u8(0xab) + u16(0x1234)
                   + bytes([9, 8, 7, 6]) + u16(2) + bytes([0xfe, 0xed]),
    "down9_roster": u16(9) + u32(5) + text("ab") + u8(2) + text("x") + u16(1) + text("yz") + u16(2),
    "up0_hello": u16(0) + u32(42) + text("hi"),
    "up2_pairs": u16(2) + u8(2) + u8(1) + u32(0x100) + u8(2) + u32(0x200),
}


def main(argv):
    if any(a in ("-h", "--help") for a in argv):
        print(__doc__.strip())
        return 0
    if len(argv) != 2 or argv[0] != "--out" or argv[1].startswith("-"):
        print("MakeGolden.py: usage: MakeGolden.py --out DIR (see --help)", file=sys.stderr)
        return 2
    out = argv[1]
    if not os.path.isdir(out):
        print(f"MakeGolden.py: no such folder: {out}", file=sys.stderr)
        return 1
    for name, data in MESSAGES.items():
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
