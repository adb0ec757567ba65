// Run-length coded glyph images: the decoder and the encoder of the glyph
// records that font files are made of.
//
// A record is a stream of 4-bit nibbles, the low nibble of each byte first.
// It holds three numbers (top, width - 1, height - 1), a run type nibble and
// spans that cover width x height pixels row by row from the top-left; a
// span may continue into the next row. Types 0 and 15 are two-level glyphs
// whose spans alternate between FNT_LEVELS[type] and its complement, each a
// run length; type 1 spans are an index nibble i, followed by a run length
// when i is 0 or 15, else one pixel of FNT_LEVELS[i]. A record ends with the
// byte that holds its last nibble.
//
// Records come from files, so the decoder never trusts them: every nibble
// read is checked against the end of the data, a glyph side must be 1 to
// FNT_MAX_GLYPH_SIDE, a span may not run past the glyph's last pixel and the
// run type must be 0, 1 or 15. A broken record makes the decoder fail (and
// stay failed); it never reads outside the bytes it was given.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t FNT_MAX_GLYPH_SIDE = 256;
constexpr uint32_t FNT_RLE_TWO_LEVEL_DARK = 0;
constexpr uint32_t FNT_RLE_GREY = 1;
constexpr uint32_t FNT_RLE_TWO_LEVEL_BRIGHT = 15;

// Coverage levels by nibble.
extern const uint8_t FNT_LEVELS[16];

class FntRle {
public:
    // Reads the header and the first span of the record at data[offset];
    // false when the record is broken.
    bool Begin(const uint8_t* data, uint32_t bytes, uint32_t offset);

    // Every remaining pixel, row by row, into width x height bytes (the
    // whole glyph when nothing was read yet). False when the record breaks.
    bool Decode(uint8_t* pixels);
    // The rest of the current span: its value and pixel count; false at the
    // glyph's end or when the record breaks.
    bool NextSpan(uint8_t* value, uint32_t* count);
    // Skips pixels (at most the remaining count); false when the record
    // breaks or more pixels are asked than remain.
    bool Skip(uint32_t pixels);
    // Skips to the end; the record's byte length, or 0 when it is broken.
    uint32_t MeasureRecord();

    uint32_t Top() const {
        return m_top;
    }
    uint32_t Width() const {
        return m_width;
    }
    uint32_t Height() const {
        return m_height;
    }
    uint32_t Remaining() const {
        return m_remaining;
    }
    bool Failed() const {
        return m_failed;
    }
    // The byte after the record's last nibble read so far.
    uint32_t EndOffset() const {
        return (m_in.pos + 1) / 2;
    }

private:
    bool Fail();
    bool ReadNibble(uint32_t* nibble);
    bool ReadNumber(uint32_t* value);
    bool ReadRun(uint32_t* length);
    bool LoadSpan();

    // The bounded nibble reader: false at the data's end (or a run longer
    // than any glyph).
    struct Cursor {
        const uint8_t* data;
        uint32_t pos;  // nibble index
        uint32_t end;  // nibble count of the data
        bool Nibble(uint32_t* nibble);
        bool Run(uint32_t* length);
    };

    Cursor m_in{};
    uint32_t m_start = 0;  // the record's first byte
    uint32_t m_rleType = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_top = 0;
    uint32_t m_remaining = 0;  // pixels not handed out yet
    uint32_t m_spanCount = 0;  // pixels left in the current span
    uint8_t m_value = 0;
    bool m_failed = true;
};

// Walks the records laid one after another in data (a font file): at most
// maxRecords, each record's offset added to offsets; stopOffset is where
// the walk ended. Bad records end the walk; those before stay.
enum FntWalkEnd : uint32_t {
    FNT_WALK_DONE = 0,        // every byte belongs to an accepted record
    FNT_WALK_BAD_RECORD = 1,  // a broken record at stopOffset
    FNT_WALK_TOO_MANY = 2,    // bytes left after maxRecords records
};
FntWalkEnd FntRleWalk(const uint8_t* data, uint32_t bytes, uint32_t maxRecords,
                      TArray<uint32_t>* offsets, uint32_t* stopOffset);

// The nibble index of the level nearest to a coverage value.
uint32_t FntRleNearestLevel(uint8_t coverage);

// Appends the record of a coverage image (width x height bytes, each side
// 1 to FNT_MAX_GLYPH_SIDE, top below 2048) to out; coverage is rounded to
// the nearest level. Images of only the two outer levels become two-level
// records.
void FntRleEncode(const uint8_t* coverage, uint32_t width, uint32_t height, uint32_t top,
                  TArray<uint8_t>* out);

// Writes nibbles, the low one of each byte first (the encoder's and the
// tests' writer of records).
class FntNibbleWriter {
public:
    explicit FntNibbleWriter(TArray<uint8_t>* out) : m_out(out) {}
    void Nibble(uint32_t nibble);
    void Number(uint32_t value);  // below 2048
    void Run(uint32_t length);    // at least 1

private:
    TArray<uint8_t>* m_out;
    bool m_high = false;
};
