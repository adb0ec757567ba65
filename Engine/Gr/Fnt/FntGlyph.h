// What the fonts take from glyph records besides their pixels: coverage
// histograms (and the levels read from them), the four-zone kerning
// profiles of glyphs and the pen that places glyphs by those profiles.
//
// Every function here reads records the font has already walked and
// accepted (Engine/Gr/Fnt/FntRle.h), so a failure to decode one is a broken
// contract, not bad input.
#pragma once

#include <cstdint>

constexpr uint32_t FNT_ZONES = 4;

// Coverage counts of every pixel of a set of records.
struct FntHist {
    uint32_t count[256] = {};

    // Adds every span of the record at data[offset].
    void AddRecord(const uint8_t* data, uint32_t bytes, uint32_t offset);
    // The coverage below which percent of the pixels of [first, last] lie
    // (first when there are none).
    uint32_t Percentile(uint32_t first, uint32_t last, uint32_t percent) const;
    // The most frequent coverage of [first, last], the lowest on ties.
    uint32_t Mode(uint32_t first, uint32_t last) const;
};

// For each of four bands of rows of the font's cell, top to bottom: the
// leftmost inked column and the inked width (0: no ink). A box (not
// measured) has left 0 and the glyph's width in every zone.
struct FntProfile {
    uint16_t left[FNT_ZONES];
    uint16_t width[FNT_ZONES];
    uint8_t measured;
};

// The profile of the record at data[offset]: ink is coverage >= threshold;
// cellHeight is the font's pixel height.
FntProfile FntProfileMeasure(const uint8_t* data, uint32_t bytes, uint32_t offset,
                             uint32_t threshold, uint32_t cellHeight);
FntProfile FntProfileBox(uint32_t width);

// The kerning state of a text: the pen and the right edge of each zone so
// far, all in pixels from the text's left.
class FntPen {
public:
    void Clear() {
        Start(0);
    }
    void Start(uint32_t x);
    // The x where the glyph's origin goes (also the new pen).
    uint32_t Place(const FntProfile& profile, uint32_t spacing, bool force);
    // Moves past the placed glyph; the text's right edge so far.
    uint32_t Advance(const FntProfile& profile, uint32_t spacing);
    // A blank of width pixels; the right edge before it.
    uint32_t Space(uint32_t width);
    uint32_t Pen() const {
        return m_pen;
    }

private:
    uint32_t m_pen = 0;
    uint32_t m_zoneRight[FNT_ZONES] = {};
};
