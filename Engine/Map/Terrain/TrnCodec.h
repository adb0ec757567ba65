// Terrain codecs: the MSB-first bit store, the canonical Huffman decoder,
// the height codec that expands a height record into 32 x 32-sample chunks
// of floats, the run-length code of 1-bit shadow masks, and the copies
// between tile order and row order of a sample grid.
//
// Tile order: a dims.x x dims.y grid cut into 32 x 32 tiles, the tiles row
// by row, each tile's 1024 samples row by row; chunk (cx, cy) is tile
// (cx, cy).
//
// Invariants:
// - Decoders never read outside the byte range they are given; malformed or
//   exhausted input makes them return false. Bits past the end of a range
//   read as 0.
// - A Huffman table that TrnHuffmanTableRead accepts has at most alphabet
//   size symbols and a code space of at most 2^L (Kraft sum <= 1), so the
//   fast table is filled within its 256 entries. Incomplete tables are
//   legal: a bit string that is no code decodes as symbol 0.
// - Bit counts of reads and writes are 1..31 (contract, asserted).
// - Nothing keeps state between calls; all memory is the caller's.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t TRN_CHUNK_SIZE = 32;
constexpr uint32_t TRN_CHUNK_SIZE_LOG2 = 5;
constexpr uint32_t TRN_TILE_SAMPLES = TRN_CHUNK_SIZE * TRN_CHUNK_SIZE;
constexpr float TRN_XY_DIST = 96.0f;                            // world units between samples
constexpr float TRN_CHUNK_DIMS = TRN_XY_DIST * TRN_CHUNK_SIZE;  // 3072

constexpr uint32_t TRN_HEIGHT_SYMBOLS = 1024;
constexpr uint32_t TRN_HEIGHT_MAX_CODE_LENGTH = 18;
constexpr uint32_t TRN_HEIGHT_SYMBOL_ZERO = 512;
constexpr uint32_t TRN_HEIGHT_SYMBOL_ESCAPE = 1023;
constexpr uint32_t TRN_HEIGHT_TABLE_WIDTH_BITS = 8;

constexpr uint32_t TRN_SHADOW_MASK_SIZE = 272;
constexpr uint32_t TRN_SHADOW_ROW_BYTES = 34;
constexpr uint32_t TRN_SHADOW_MASK_BYTES = TRN_SHADOW_MASK_SIZE * TRN_SHADOW_ROW_BYTES;

// --- Bit store ----------------------------------------------------------------------------
// The stream is the range's bytes in order, each most significant bit first.
// The reader holds the next stream bits in a 64-bit accumulator, top bit
// first: the window is its top 32 bits, the rest are spare bits fetched
// behind it; words are fetched 4 bytes at a time, big-endian.
struct TrnBitReader {
    const uint8_t* cursor;  // next byte to fetch
    const uint8_t* start;
    const uint8_t* end;
    uint64_t bits;   // stream bits, first in bit 63; zero below `count`
    uint32_t count;  // stream bits held
};

void TrnBitReaderInit(TrnBitReader* reader, const uint8_t* bytes, uint32_t length);

// Bits of the window that come from the stream: 32 until fewer remain.
inline uint32_t TrnBitReaderWindowBits(const TrnBitReader* reader) {
    return reader->count < 32 ? reader->count : 32;
}
inline uint32_t TrnBitReaderPeek(const TrnBitReader* reader, uint32_t n) {
    ASSERT_TEXT(n && n < 32, "bitCount < 8 * sizeof(dword)");
    return uint32_t(reader->bits >> (64 - n));
}
// Fetches stream bits until the window is full or the stream ends.
inline void TrnBitReaderRefill(TrnBitReader* reader) {
    while (reader->count < 32 && reader->cursor < reader->end) {
        const uint8_t* p = reader->cursor;
        const size_t left = size_t(reader->end - p);
        uint32_t word;
        uint32_t bits;
        if (left >= 4) {
            word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            bits = 32;
        } else {
            word = 0;
            for (size_t i = 0; i < left; ++i)
                word |= uint32_t(p[i]) << (24 - 8 * i);
            bits = uint32_t(8 * left);
        }
        reader->bits |= uint64_t(word) << (32 - reader->count);
        reader->count += bits;
        reader->cursor = p + bits / 8;
    }
}
inline void TrnBitReaderSkip(TrnBitReader* reader, uint32_t n) {
    ASSERT_TEXT(n < 32, "bitCount < 8 * sizeof(dword)");
    reader->bits <<= n;
    reader->count = reader->count > n ? reader->count - n : 0;
    if (reader->count < 32)
        TrnBitReaderRefill(reader);
}
inline uint32_t TrnBitReaderRead(TrnBitReader* reader, uint32_t n) {
    uint32_t value = TrnBitReaderPeek(reader, n);
    TrnBitReaderSkip(reader, n);
    return value;
}
// Moves to the next byte boundary of the stream.
inline void TrnBitReaderAlign(TrnBitReader* reader) {
    TrnBitReaderSkip(reader, reader->count % 8);
}
// Stream bytes consumed so far, a partly consumed byte counted whole.
uint32_t TrnBitReaderBytesConsumed(const TrnBitReader* reader);

struct TrnBitWriter {
    uint8_t* cursor;
    uint8_t* end;
    uint32_t accumulator;  // filled from its top bit
    uint32_t freeBits;     // 32 when empty
};

void TrnBitWriterInit(TrnBitWriter* writer, uint8_t* bytes, uint32_t length);
// Appends the low n bits of value (n 1..31, value < 2^n); bytes that would
// land at or past the end are dropped.
void TrnBitWriterWrite(TrnBitWriter* writer, uint32_t n, uint32_t value);
// Stores the pending whole and partial bytes while the range has room.
void TrnBitWriterFlush(TrnBitWriter* writer);

// --- Huffman codes ------------------------------------------------------------------------
constexpr uint32_t TRN_HUFFMAN_MAX_LENGTH = 31;

struct TrnHuffmanTable {
    uint32_t alphabetSize;
    uint32_t maxLength;                          // L
    uint32_t count[TRN_HUFFMAN_MAX_LENGTH + 1];  // count[0] = 0
    uint32_t total;
    TArray<uint16_t> symbols;  // in code order
};

void TrnHuffmanTableInit(TrnHuffmanTable* table, uint32_t alphabetSize, uint32_t maxCodeLength);
// Reads a table written as: W in widthBits bits, L counts of W + 1 bits,
// then the symbols of S = bit width of (alphabet size - 1) bits each. False
// when W + 1 exceeds 31, the counts overfill the code space or the
// alphabet, or the stream ends after the counts.
bool TrnHuffmanTableRead(TrnHuffmanTable* table, TrnBitReader* reader, uint32_t widthBits);
void TrnHuffmanTableFree(TrnHuffmanTable* table);

struct TrnHuffmanDecoder {
    uint16_t fastSymbol[256];
    uint8_t fastLength[256];  // 0: no code of at most 8 bits starts here
    uint32_t firstIndex[TRN_HUFFMAN_MAX_LENGTH + 1];
    uint32_t firstCode[TRN_HUFFMAN_MAX_LENGTH + 1];
    int32_t lastCode[TRN_HUFFMAN_MAX_LENGTH + 1];  // -1: no code of this length
    uint32_t count[TRN_HUFFMAN_MAX_LENGTH + 1];
    uint32_t maxLength;
    const uint16_t* symbols;  // the table's, which must outlive the decoder
};

// The table must be one that TrnHuffmanTableRead accepted (or as sound).
void TrnHuffmanDecoderBuild(TrnHuffmanDecoder* decoder, const TrnHuffmanTable* table);
uint32_t TrnHuffmanDecode(const TrnHuffmanDecoder* decoder, TrnBitReader* reader);
void TrnHuffmanDecoderFree(TrnHuffmanDecoder* decoder);

// --- Height and byte fields ---------------------------------------------------------------
// Decodes the height record at *cursor (bounded by end) into dims.x x
// dims.y floats in tile order, appended to out, and moves the cursor past
// the bytes consumed. False on a malformed or short record (what was
// decoded stays appended). dims are multiples of 32.
bool TrnCodecHeightDecode(Coord2u dims, const uint8_t** cursor, const uint8_t* end,
                          TArray<uint8_t>* out);

// 4-byte samples between tile order and row order (rows of dims.x).
void TrnCodecCopyToLinear(Coord2u dims, const void* tiled, void* linear);
void TrnCodecCopyToTiles(Coord2u dims, const void* linear, void* tiled);

// Appends the next dims.x x dims.y bytes to out and moves the cursor; false
// (nothing done) when fewer bytes are left before end.
bool TrnCodecCopyBytes(Coord2u dims, const uint8_t** cursor, const uint8_t* end,
                       TArray<uint8_t>* out);

// --- Shadow masks -------------------------------------------------------------------------
// Codes rows of widthBits bits, rowStrideBytes apart, as runs of equal bits
// (the first run of 0 bits). Output bytes at or past capacity are dropped;
// *outLength is what was stored.
bool TrnCodecShadowEncode(const uint8_t* bits, uint32_t widthBits, uint32_t rowStrideBytes,
                          uint32_t rows, uint32_t capacity, uint8_t* output, uint32_t* outLength);
// Decodes the rows; false when a row's runs overshoot its width or the
// input ends before a row is complete. Bytes after the last row are not
// examined.
bool TrnCodecShadowDecode(uint32_t inputLength, const uint8_t* input, uint8_t* output,
                          uint32_t widthBits, uint32_t rowStrideBytes, uint32_t rows);
