/*
 * Reads the spans of run-length glyph records into coverage counts and four-zone ink profiles, and
 * sets glyphs side by side by those profiles. A font's ink threshold comes from levels read out of
 * the counts, so the histogram is filled before any profile is measured. The pen works in pairs of
 * calls, Place and then Advance for the same glyph, with Space for a blank.
 */
#include "Engine/Gr/Fnt/FntGlyph.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Fnt/FntRle.h"

#include <algorithm>

void FntHist::AddRecord(const uint8_t* data, uint32_t bytes, uint32_t offset) {
    FntRle rle;
    bool ok = rle.Begin(data, bytes, offset);
    uint8_t value;
    uint32_t n;
    while (ok && rle.NextSpan(&value, &n))
        count[value] += n;
    ASSERT_TEXT(ok && !rle.Failed(), "records are checked when their range loads");
}

uint32_t FntHist::Percentile(uint32_t first, uint32_t last, uint32_t percent) const {
    ASSERT_TEXT(first <= last && last < 256, "first <= last");
    uint64_t total = 0;
    for (uint32_t v = first; v <= last; ++v)
        total += count[v];
    if (!total)
        return first;
    uint64_t target = total * percent / 100;
    // With 10 pixels at level 1 and 30 at level 5, 50 percent makes the target 20; level 1 takes
    // 10 off it, the 10 left is below 30, and the result is 5.
    for (uint32_t v = first; v <= last; ++v) {
        if (target < count[v])
            return v;
        target -= count[v];
    }
    // Reached at 100 percent, where the target equals the total and no level stops the search.
    return last;
}

uint32_t FntHist::Mode(uint32_t first, uint32_t last) const {
    ASSERT_TEXT(first <= last && last < 256, "first <= last");
    uint32_t best = first;
    for (uint32_t v = first + 1; v <= last; ++v)
        if (count[v] > count[best])
            best = v;
    return best;
}

FntProfile FntProfileMeasure(const uint8_t* data, uint32_t bytes, uint32_t offset,
                             uint32_t threshold, uint32_t cellHeight) {
    ASSERT_TEXT(cellHeight, "fonts have a pixel height");
    FntRle rle;
    bool ok = rle.Begin(data, bytes, offset);
    ASSERT_TEXT(ok, "records are checked when their range loads");
    uint32_t lo[FNT_ZONES], hi[FNT_ZONES];
    std::fill(lo, lo + FNT_ZONES, 0xFFFFFFFF);
    std::fill(hi, hi + FNT_ZONES, 0);
    uint32_t w = rle.Width(), pixel = 0;
    uint8_t value;
    uint32_t n;
    while (rle.NextSpan(&value, &n)) {
        if (value >= threshold) {
            for (uint32_t p = pixel; p < pixel + n; ++p) {
                uint32_t row = rle.Top() + p / w, col = p % w;
                // In a 21-row cell, row 5 falls in zone 0 (20 / 21) and row 6 in zone 1 (24 / 21);
                // the min keeps rows below the cell in the last zone.
                uint32_t zone = std::min<uint32_t>(FNT_ZONES - 1, FNT_ZONES * row / cellHeight);
                lo[zone] = std::min(lo[zone], col);
                hi[zone] = std::max(hi[zone], col);
            }
        }
        pixel += n;
    }
    FntProfile profile{};
    profile.measured = 1;
    for (uint32_t z = 0; z < FNT_ZONES; ++z) {
        if (lo[z] == 0xFFFFFFFF)
            continue;
        profile.left[z] = uint16_t(lo[z]);
        profile.width[z] = uint16_t(hi[z] - lo[z] + 1);
    }
    return profile;
}

FntProfile FntProfileBox(uint32_t width) {
    FntProfile profile{};
    for (uint16_t& w : profile.width)
        w = uint16_t(width);
    return profile;
}

void FntPen::Start(uint32_t x) {
    m_pen = x;
    std::fill(m_zoneRight, m_zoneRight + FNT_ZONES, x);
}

uint32_t FntPen::Place(const FntProfile& profile, uint32_t spacing, bool force) {
    if (!profile.measured && !force) {
        // Zone 0 stands for all four here: the font's walk passes force as false for a box only
        // after another box, and Advance leaves every zone at one edge after a box.
        m_pen = std::max(m_pen, m_zoneRight[0]) + spacing;
        return m_pen;
    }
    uint32_t extent = 0;
    for (uint32_t z = 0; z < FNT_ZONES; ++z) {
        if (!profile.width[z])
            continue;
        uint32_t right = m_zoneRight[z], left = profile.left[z];
        // The zone's ink begins left columns after the origin, so the origin may move back that
        // far from the zone's edge; the test keeps the unsigned difference from wrapping.
        m_pen = std::max(m_pen, left <= right ? right - left : right);
        extent = std::max(extent, left + profile.width[z]);
    }
    m_pen += spacing;
    // Zones may overlap the glyph by a third of its extent.
    extent /= 3;
    for (uint32_t right : m_zoneRight)
        if (right >= extent)
            m_pen = std::max(m_pen, right - extent);
    return m_pen;
}

uint32_t FntPen::Advance(const FntProfile& profile, uint32_t spacing) {
    m_pen += spacing;
    if (!profile.measured) {
        uint32_t right = std::max(m_pen + profile.width[0], m_zoneRight[0] + spacing);
        std::fill(m_zoneRight, m_zoneRight + FNT_ZONES, right);
        return right;
    }
    uint32_t result = m_pen;
    for (uint32_t z = 0; z < FNT_ZONES; ++z) {
        uint32_t ink = profile.width[z] ? m_pen + profile.left[z] + profile.width[z] : m_pen;
        // An earlier glyph that reaches further in this zone still counts, or a later one could be
        // set into its ink.
        m_zoneRight[z] = std::max(ink, m_zoneRight[z] + spacing);
        result = std::max(result, m_zoneRight[z]);
    }
    return result;
}

uint32_t FntPen::Space(uint32_t width) {
    uint32_t right = m_pen;
    for (uint32_t r : m_zoneRight)
        right = std::max(right, r);
    m_pen = right + width;
    std::fill(m_zoneRight, m_zoneRight + FNT_ZONES, m_pen);
    return right;
}
