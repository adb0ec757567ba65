// The frame decoder's shared tables: Huffman decoders built from a compact
// form of the standard's code tables, the power table, scale factor band
// edges. Built by Mp3TablesBuild (Mp3Start), read-only until Mp3TablesFree.
#pragma once

#include <cstdint>

// One Huffman decoder. `first` is indexed by the next 8 bits of the stream:
// a code of at most 8 bits gives (length << 8) | value (value: x in the low
// 4 bits, y in the high 4 bits; count-1 tables give v w x y as bits 3..0);
// MP3_HUFF_WALK | node says the code is longer and the walk goes on from
// that tree node after those 8 bits.
struct Mp3Huffman {
    const int16_t (*nodes)[4];  // child for bit 0, child for bit 1, x, y (x = -1: inner node)
    uint16_t first[256];
    uint8_t linbits;
    bool hasCodes;
};
constexpr uint16_t MP3_HUFF_WALK = 0x8000;

constexpr uint32_t MP3_HUFF_TABLES = 34;  // 32 big-value tables, count-1 tables A and B
constexpr uint32_t MP3_HUFF_QUAD_A = 32;
constexpr uint32_t MP3_HUFF_QUAD_B = 33;
// Largest |value| a big-value pair decodes to (15 plus 13 linbits).
constexpr uint32_t MP3_POW43_ENTRIES = 8208;

struct Mp3Bands {
    uint16_t longEdge[23];
    uint16_t shortEdge[14];
};

void Mp3TablesBuild();
void Mp3TablesFree();

const Mp3Huffman* Mp3HuffmanTable(uint32_t index);
// i^(4/3) for i < MP3_POW43_ENTRIES.
const float* Mp3Pow43();
// Band edges for a sampling index 0..8: MPEG-1 44.1, 48, 32 kHz; MPEG-2
// 22.05, 24, 16 kHz; MPEG-2.5 11.025, 12, 8 kHz.
const Mp3Bands& Mp3BandsFor(uint32_t rateIndex);
