// The agent worlds' cell maps. See Engine/Agent/AgentCellMap.h.
#include "Engine/Agent/AgentCellMap.h"

#include "Base/Rtl/Assert.h"

#include <algorithm>

namespace {

// Cell coordinates are signed bytes on purpose: cells left of and below the
// origin are as real as the others.
int CellInt(int8_t v) {
    return v;  // NOLINT(bugprone-signed-char-misuse)
}

}  // namespace

void CAgMap::SetDims(const AgCellRect& rect) {
    ASSERT_TEXT(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "the world's cell rectangle is ordered");
    m_dims = rect;
    unsigned cells = unsigned((rect.x1 - rect.x0) * (rect.y1 - rect.y0));
    for (TArray<CBitArray>& link : m_links) {
        link.SetCount(cells);
        if (m_reserveWords <= AG_MAP_PRESIZE_WORDS)
            for (CBitArray& cell : link)
                Reserve(cell);
    }
}

void CAgMap::ReserveId(uint32_t agent) {
    unsigned words = agent / 32 + 1;
    if (words <= m_reserveWords)
        return;
    m_reserveWords = words;
    if (words > AG_MAP_PRESIZE_WORDS)
        return;
    for (TArray<CBitArray>& link : m_links)
        for (CBitArray& cell : link)
            Reserve(cell);
}

bool CAgMap::IsInside(float x, float y) const {
    return m_dims.x0 * AG_CELL_SIZE <= x && x <= m_dims.x1 * AG_CELL_SIZE &&
           m_dims.y0 * AG_CELL_SIZE <= y && y <= m_dims.y1 * AG_CELL_SIZE;
}

void CAgMap::AssertInside(float x, float y) const {
    ASSERT_TEXT(IsInside(x, y), "agent positions lie inside the world's cells");
}

AgCellRect CAgMap::ClampRect(const AgCellRect& rect) const {
    ASSERT_TEXT(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "cell rectangles are ordered");
    auto clampX = [this](int8_t v) { return std::clamp(v, m_dims.x0, m_dims.x1); };
    auto clampY = [this](int8_t v) { return std::clamp(v, m_dims.y0, m_dims.y1); };
    return AgCellRect{clampX(rect.x0), clampY(rect.y0), clampX(rect.x1), clampY(rect.y1)};
}

void CAgMap::AssertRectInside(unsigned link, const AgCellRect& rect) const {
    ASSERT_TEXT(link < AG_LINKS, "a cell link");
    ASSERT_TEXT(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "cell rectangles are ordered");
    ASSERT_TEXT(rect.IsEmpty() || (rect.x0 >= m_dims.x0 && rect.x1 <= m_dims.x1 &&
                                   rect.y0 >= m_dims.y0 && rect.y1 <= m_dims.y1),
                "stored cell rectangles lie inside the map");
}

void CAgMap::ClearBits(unsigned link, uint32_t agent, const AgCellRect& rect) {
    AssertRectInside(link, rect);
    for (int y = CellInt(rect.y0); y < CellInt(rect.y1); ++y)
        for (int x = CellInt(rect.x0); x < CellInt(rect.x1); ++x)
            m_links[link][CellIndex(x, y)].SetBit(agent, false);
}

void CAgMap::SetBits(unsigned link, uint32_t agent, const AgCellRect& rect) {
    AssertRectInside(link, rect);
    for (int y = CellInt(rect.y0); y < CellInt(rect.y1); ++y) {
        for (int x = CellInt(rect.x0); x < CellInt(rect.x1); ++x) {
            CBitArray& cell = m_links[link][CellIndex(x, y)];
            Reserve(cell);
            cell.SetBit(agent, true);
        }
    }
}

bool CAgMap::SetAgentRect(unsigned link, uint32_t agent, AgCellRect* stored,
                          const AgCellRect& rect) {
    AgCellRect clamped = ClampRect(rect);
    if (clamped == *stored)
        return false;
    ClearBits(link, agent, *stored);
    SetBits(link, agent, clamped);
    *stored = clamped;
    return true;
}

void CAgMap::Query(CBitArray* out, unsigned link, const AgCellRect& rect) const {
    ASSERT_TEXT(link < AG_LINKS, "a cell link");
    AgCellRect clamped = ClampRect(rect);
    out->SetCount(0);
    for (int y = CellInt(clamped.y0); y < CellInt(clamped.y1); ++y)
        for (int x = CellInt(clamped.x0); x < CellInt(clamped.x1); ++x)
            out->Or(m_links[link][CellIndex(x, y)]);
}

const CBitArray& CAgMap::Cell(unsigned link, int x, int y) const {
    ASSERT_TEXT(
        link < AG_LINKS && x >= m_dims.x0 && x < m_dims.x1 && y >= m_dims.y0 && y < m_dims.y1,
        "a cell of the map");
    return m_links[link][CellIndex(x, y)];
}
