// The band a text is rendered into: the text's pixel rectangle clipped to
// what is visible, split into bands of at most FONT_MAX_CY columns (each
// band repeats the previous band's last column) and the bands stacked into
// pages of FONT_MAX_CY rows; and the quads that show the bands.
//
// Coordinates: pixel columns grow rightward from the text's left, pixel
// rows downward from the cell's top; output units grow upward (origin y is
// the bottom of the text box). Band and page sides are powers of two from
// 4 to 256.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t FONT_MAX_CY = 256;

struct FntRect {
    int32_t left, top, right, bottom;
};

// Clip rectangle in output units.
struct FntClip {
    float left, bottom, right, top;
};

// Where a page was packed: left, top, right, bottom in its sheet.
struct FntPageRect {
    uint32_t rect[4];
};

// A quad vertex: position and one texture-coordinate pair (20 bytes).
struct FntVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(FntVertex) == 20, "position and one coordinate pair");

class FntBand {
public:
    // From the output height of the font's pixel height, the text's origin
    // (bottom-left, output units), the clip and the measured pixel size.
    void Setup(float outHeight, const Coord3f& origin, const FntClip& clip,
               const Coord2u& measured);

    const FntRect& Rect() const {
        return m_rect;
    }
    const Coord2u& BandDims() const {
        return m_bandDims;
    }
    uint32_t BandCount() const {
        return m_bands;
    }
    uint32_t PageCount() const {
        return m_pages;
    }
    uint32_t BandsPerPage() const {
        return FONT_MAX_CY / m_bandDims.y;
    }

    // Band i's pixel clip {start - 1, top, end, bottom} and its dims; false
    // when there is no band i.
    bool BandClip(uint32_t band, FntRect* clip) const;
    Coord2u BandDimsOf(uint32_t band) const;
    uint32_t PageOf(uint32_t band) const {
        return band / BandsPerPage();
    }
    Coord2u PagePos(uint32_t band) const {
        return {0, band % BandsPerPage() * m_bandDims.y};
    }
    Coord2u PageDims(uint32_t page) const;

    // The coverage buffer of the current band, cleared for band `band`: a
    // full chain of 8-bit levels, level 0 of BandDimsOf(band) (rows that
    // many columns apart), each further level half the one before on each
    // side (at least 1), down to 1 x 1.
    uint8_t* Begin(uint32_t band);
    uint8_t* Bits() {
        return m_buffer.Ptr();
    }
    uint32_t LevelCount() const {
        return m_levels;
    }
    uint8_t* const* LevelBits() const {
        return m_levelBits.Ptr();
    }
    Coord2u LevelDims(uint32_t level) const;
    // Fills levels 1 and up from level 0, each pixel the rounded mean of
    // the 2 x 2 (or 2 x 1) pixels it covers.
    void BuildLevels();
    // Draws a glyph record with its origin at pixel column x, clipped to
    // the current band; each pixel keeps the larger coverage.
    void DrawGlyph(const uint8_t* data, uint32_t bytes, uint32_t offset, uint32_t x);
    // The same for a decoded glyph of width x height pixels whose first row
    // is row `top` of the cell.
    void DrawPixels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t top,
                    uint32_t x);
    // Sets pixel row `row` (of the text) from column x0 to x1 (exclusive,
    // text columns) to full coverage, clipped to the current band.
    void FillRow(uint32_t row, int64_t x0, int64_t x1);

private:
    FntRect m_rect{};
    Coord2u m_bandDims{4, 4};
    uint32_t m_bands = 0;
    uint32_t m_pages = 0;
    FntRect m_current{};
    Coord2u m_currentDims{4, 4};
    uint32_t m_levels = 0;
    TArray<uint8_t> m_buffer;
    TArray<uint8_t*> m_levelBits;
    TArray<uint8_t> m_glyph;
};

uint32_t FntPow2Side(uint32_t n);  // rounded up to a power of two, 4 to 256

// The quads of every band, grouped by page: page p's vertices are
// vertices[pageEnds[p] .. pageEnds[p + 1]) (pageEnds has pages + 1 entries)
// with indices counting from 0 within the page. pageRects are the packed
// rectangles (left, top) of the pages in their 256 x 256 sheets.
void FntBuildQuads(const FntBand& band, float outHeight, uint32_t pixelHeight,
                   const Coord3f& origin, const FntClip& clip, const FntPageRect* pageRects,
                   TArray<FntVertex>* vertices, TArray<uint16_t>* indices,
                   TArray<uint32_t>* pageEnds);
