/*
 * Lays a text out as pixel bands, renders coverage into one band at a time and produces the
 * textured quads that show them. Setup has to run first, since the rectangle and band sides it
 * leaves drive the later calls. For each band the order is Begin, then the drawing calls, then
 * BuildLevels: drawing changes level 0 alone, and one buffer serves all bands in turn.
 * FntBuildQuads works from the layout and the packed page positions and never reads the pixels.
 */
#include "Engine/Gr/Fnt/FntBand.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Fnt/FntRle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Exact for powers of two, which the band and page sides are: 256 gives 8.
uint32_t Log2(uint32_t pow2) {
    uint32_t n = 0;
    while ((1u << n) < pow2)
        ++n;
    return n;
}

uint32_t RoundPow2(uint32_t n) {
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

}  // namespace

uint32_t FntPow2Side(uint32_t n) {
    return std::clamp<uint32_t>(RoundPow2(n), 4, FONT_MAX_CY);
}

void FntBand::Setup(float outHeight, const Coord3f& origin, const FntClip& clip,
                    const Coord2u& measured) {
    m_rect = {};
    m_bands = m_pages = 0;
    m_bandDims = {4, 4};
    double y = outHeight, w = measured.x, h = measured.y;
    // The text keeps its measured proportions: 300 x 32 pixels shown 16 units high are 150 units
    // wide, 2 pixels to the unit.
    double outWidth = h ? y * w / h : 0;
    // The negated comparisons also turn away NaN; the resets above then leave zero bands.
    if (!measured.x || !measured.y || !(y > 0) || !(outWidth > 0))
        return;
    double left = 0, top = 0, right = w, bottom = h;
    double x = origin.x, y0 = origin.y;
    // Cuts are rounded outward so that a partly visible column or row stays: at 2 pixels to the
    // unit and a clip 10.3 units in, 20 columns go and column 20 is kept.
    if (x < clip.left)
        left = std::floor((clip.left - x) * w / outWidth);
    // A clip wholly to the left of the text gives right = 0, which the emptiness test below
    // rejects.
    if (clip.right < x + outWidth)
        right = std::ceil(w * std::max(0.0, double(clip.right) - x) / outWidth);
    // Rows run down while units run up, so the clip's bottom edge takes rows off the end: 3 units
    // of a 16-unit, 32-row text remove 6 rows and leave bottom at 26.
    if (y0 < clip.bottom)
        bottom = h - std::floor(h * (clip.bottom - y0) / y);
    if (y0 + y > clip.top)
        top = std::floor((y0 + y - clip.top) * h / y);
    if (!(left < right) || !(top < bottom))
        return;
    m_rect = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    // The 2 extra columns are those BandClip adds left and right of the rectangle, so up to 254
    // visible columns fit in one band.
    m_bandDims = {FntPow2Side(uint32_t(m_rect.right - m_rect.left + 2)),
                  FntPow2Side(uint32_t(m_rect.bottom - m_rect.top + 1))};
    ASSERT_TEXT(BandsPerPage() * m_bandDims.y == FONT_MAX_CY,
                "bandsPerPage * m_bandDims.y == FONT_MAX_CY");
    uint32_t width = uint32_t(m_rect.right - m_rect.left);
    // Bands advance by 255 columns, one less than the full side, because neighbours share a
    // column: 254 columns make 1 band, 255 make 2. A side below 256 occurs only with a single
    // band.
    m_bands = (width + 255) / 255;
    m_pages = (m_bands + BandsPerPage() - 1) / BandsPerPage();
}

bool FntBand::BandClip(uint32_t band, FntRect* clip) const {
    if (band >= m_bands)
        return false;
    int32_t start = m_rect.left + int32_t(band * (m_bandDims.x - 1));
    if (start >= m_rect.right + 1)
        return false;
    // A 300-column rectangle starting at 0 gives the clips [-1, 255) and [254, 301): column 254 is
    // in both.
    int32_t end = band + 1 == m_bands ? m_rect.right + 1 : start + int32_t(m_bandDims.x) - 1;
    *clip = {start - 1, m_rect.top, end, m_rect.bottom};
    return true;
}

Coord2u FntBand::BandDimsOf(uint32_t band) const {
    if (band + 1 < m_bands)
        return m_bandDims;
    // In that 300-column case the last band starts at 255 and needs 47 columns, so its side
    // shrinks to 64.
    int32_t start = m_rect.left + int32_t(band * (m_bandDims.x - 1));
    return {FntPow2Side(uint32_t(m_rect.right - start + 2)), m_bandDims.y};
}

Coord2u FntBand::PageDims(uint32_t page) const {
    ASSERT_TEXT(page < m_pages, "page < pages");
    if (page + 1 < m_pages)
        return {FONT_MAX_CY, FONT_MAX_CY};
    // Bands on the last page, from 1 to BandsPerPage(): 9 bands at 8 a page leave 1.
    uint32_t onLast = (m_bands - 1) % BandsPerPage() + 1;
    Coord2u dims;
    if (onLast > 1)
        dims = {FONT_MAX_CY, FntPow2Side(onLast * m_bandDims.y)};
    else
        dims = {std::max(BandDimsOf(m_bands - 1).x, m_bandDims.y), m_bandDims.y};
    // Keeps the page at most 8 times as wide as it is high: 256 x 16 grows to 256 x 32.
    while (Log2(dims.x) > Log2(dims.y) + 3)
        dims.y *= 2;
    if (m_pages > 1)
        dims = {FONT_MAX_CY, FONT_MAX_CY};
    return dims;
}

uint8_t* FntBand::Begin(uint32_t band) {
    bool exists = BandClip(band, &m_current);
    ASSERT_TEXT(exists, "band < bands");
    // The band's own dims: the last band may be narrower than the others,
    // and the page converter reads its rows that far apart.
    m_currentDims = BandDimsOf(band);
    // A 64 x 32 band gets 7 levels, 2731 bytes together. LevelDims reads m_currentDims, so that
    // has to be set before the sizes are summed.
    m_levels = std::max(Log2(m_currentDims.x), Log2(m_currentDims.y)) + 1;
    m_levelBits.SetCount(m_levels);
    size_t bytes = 0;
    for (uint32_t level = 0; level < m_levels; ++level) {
        Coord2u dims = LevelDims(level);
        bytes += size_t(dims.x) * dims.y;
    }
    m_buffer.SetCount(uint32_t(bytes));
    // Drawing keeps the larger coverage, so leftovers of the previous band would show through.
    std::memset(m_buffer.Ptr(), 0, m_buffer.Count());
    uint8_t* at = m_buffer.Ptr();
    for (uint32_t level = 0; level < m_levels; ++level) {
        m_levelBits[level] = at;
        Coord2u dims = LevelDims(level);
        at += size_t(dims.x) * dims.y;
    }
    return m_buffer.Ptr();
}

Coord2u FntBand::LevelDims(uint32_t level) const {
    return {std::max(1u, m_currentDims.x >> level), std::max(1u, m_currentDims.y >> level)};
}

void FntBand::BuildLevels() {
    for (uint32_t level = 1; level < m_levels; ++level) {
        const uint8_t* src = m_levelBits[level - 1];
        uint8_t* dst = m_levelBits[level];
        Coord2u from = LevelDims(level - 1), to = LevelDims(level);
        // A side already at 1 pixel is not halved again.
        uint32_t stepX = from.x > to.x ? 2 : 1, stepY = from.y > to.y ? 2 : 1;
        for (uint32_t y = 0; y < to.y; ++y) {
            const uint8_t* row0 = src + size_t(y * stepY) * from.x;
            // With a step of 1 the two rows (or columns) coincide and each pixel counts twice, so
            // dividing by 4 stays right. One full pixel among four gives (255 + 2) / 4 = 64.
            const uint8_t* row1 = src + size_t(y * stepY + stepY - 1) * from.x;
            for (uint32_t x = 0; x < to.x; ++x) {
                uint32_t x0 = x * stepX, x1 = x0 + stepX - 1;
                uint32_t sum = row0[x0] + row0[x1] + row1[x0] + row1[x1];
                dst[size_t(y) * to.x + x] = uint8_t((sum + 2) / 4);
            }
        }
    }
}

// The record is decoded whole into m_glyph and clipped afterwards; a glyph lying across a band
// edge has to be drawn into both bands.
void FntBand::DrawGlyph(const uint8_t* data, uint32_t bytes, uint32_t offset, uint32_t x) {
    FntRle rle;
    bool ok = rle.Begin(data, bytes, offset);
    ASSERT_TEXT(ok, "records are checked when their range loads");
    m_glyph.SetCount(rle.Width() * rle.Height());
    ok = rle.Decode(m_glyph.Ptr());
    ASSERT_TEXT(ok, "records are checked when their range loads");
    DrawPixels(m_glyph.Ptr(), rle.Width(), rle.Height(), rle.Top(), x);
}

void FntBand::DrawPixels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t top,
                         uint32_t x) {
    // Signed 64-bit because the band's left can be -1, which would turn huge against the unsigned
    // x. In such a band text column 0 goes to buffer column 1.
    int64_t gx0 = int64_t(x), gx1 = gx0 + width;
    int64_t gy0 = top, gy1 = gy0 + height;
    int64_t cx0 = std::max<int64_t>(gx0, m_current.left),
            cx1 = std::min<int64_t>(gx1, m_current.right);
    int64_t cy0 = std::max<int64_t>(gy0, m_current.top),
            cy1 = std::min<int64_t>(gy1, m_current.bottom);
    for (int64_t row = cy0; row < cy1; ++row) {
        const uint8_t* src = pixels + (row - gy0) * width + (cx0 - gx0);
        uint8_t* dst =
            m_buffer.Ptr() + (row - m_current.top) * m_currentDims.x + (cx0 - m_current.left);
        // The maximum cannot overflow where glyphs overlap, and it makes the drawing order
        // irrelevant.
        for (int64_t i = 0; i < cx1 - cx0; ++i)
            dst[i] = std::max(dst[i], src[i]);
    }
}

void FntBand::FillRow(uint32_t row, int64_t x0, int64_t x1) {
    if (int64_t(row) < m_current.top || int64_t(row) - m_current.top >= int64_t(m_currentDims.y))
        return;
    x0 = std::max<int64_t>(x0, m_current.left);
    x1 = std::min<int64_t>(x1, m_current.left + int64_t(m_currentDims.x));
    if (x0 >= x1)
        return;
    std::memset(m_buffer.Ptr() + (row - m_current.top) * m_currentDims.x + (x0 - m_current.left),
                255, size_t(x1 - x0));
}

void FntBuildQuads(const FntBand& band, float outHeight, uint32_t pixelHeight,
                   const Coord3f& origin, const FntClip& clip, const FntPageRect* pageRects,
                   TArray<FntVertex>* vertices, TArray<uint16_t>* indices,
                   TArray<uint32_t>* pageEnds) {
    vertices->SetCount(0);
    indices->SetCount(0);
    pageEnds->SetCount(0);
    pageEnds->Add(0);
    float scale = outHeight / float(pixelHeight);
    // Setup cut what lies left of or below the clip, so the first remaining pixel goes to the clip
    // edge when the origin is outside it.
    float x = std::max(origin.x, clip.left), y = std::max(origin.y, clip.bottom);
    constexpr float SHEET = FONT_MAX_CY, HALF_TEXEL = 0.5f / FONT_MAX_CY;
    uint32_t lastPage = 0, pageStart = 0;
    FntRect c;
    for (uint32_t i = 0; band.BandClip(i, &c); ++i) {
        uint32_t page = band.PageOf(i);
        ASSERT_TEXT(page >= lastPage, "page >= lastPage");
        // Closes the pages before this one: 3 bands at 2 a page end up as pageEnds 0, 8, 12.
        for (; lastPage < page; ++lastPage) {
            pageEnds->Add(vertices->Count());
            pageStart = vertices->Count();
        }
        float bw = float(c.right - c.left), bh = float(c.bottom - c.top);
        Coord2u pos = band.PagePos(i);
        float u0 = (float(pos.x) + float(pageRects[page].rect[0])) / SHEET + HALF_TEXEL;
        float u1 = (float(pos.x) + bw + float(pageRects[page].rect[0])) / SHEET - HALF_TEXEL;
        float v0 = (float(pos.y) + float(pageRects[page].rect[1])) / SHEET + HALF_TEXEL;
        float v1 = (float(pos.y) + bh + float(pageRects[page].rect[1])) / SHEET - HALF_TEXEL;
        // The texture coordinates run from the centre of the first column to that of the last, bw
        // - 1 pixels apart. The next quad starts at x1 with the repeated column, so both meet on
        // the same texel.
        float x1 = x + scale * (bw - 1), top = y + scale * bh;
        // A page has at most 64 bands, hence 256 vertices, so 16-bit indices are enough.
        auto v = uint16_t(vertices->Count() - pageStart);
        FntVertex quad[4] = {{x, top, origin.z, u0, v0},
                             {x1, top, origin.z, u1, v0},
                             {x, y, origin.z, u0, v1},
                             {x1, y, origin.z, u1, v1}};
        vertices->Append(quad, 4);
        const uint16_t tri[6] = {
            v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)};
        indices->Append(tri, 6);
        x = x1;
    }
    if (vertices->Count())
        pageEnds->Add(vertices->Count());
}
