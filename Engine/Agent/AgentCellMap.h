// The cell map of one agent world: square cells of AG_CELL_SIZE units, each
// holding, per link, the set of agent ids whose cell rectangle of that link
// covers it. Neighbour queries are unions of a few cells' sets.
//
// Invariants:
// - A cell rectangle is 4 signed bytes x0, y0, x1, y1 with x1, y1 exclusive;
//   the empty rectangle (0, 0, 0, 0) covers no cell.
// - Each agent's bit is set in exactly the cells of its stored rectangle of
//   that link, and stored rectangles always lie inside m_dims.
// - A cell's word count ends at its highest non-zero word (an empty cell has
//   no words).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr float AG_CELL_SIZE = 2048.0f;
constexpr unsigned AG_LINKS = 2;
// Cells are given room for every id in advance up to this many words each.
constexpr unsigned AG_MAP_PRESIZE_WORDS = 256;

struct AgCellRect {
    int8_t x0, y0, x1, y1;

    bool operator==(const AgCellRect&) const = default;
    bool IsEmpty() const {
        return x1 <= x0 || y1 <= y0;
    }
    // Packed with x0 in the low byte.
    uint32_t Packed() const {
        return uint32_t(uint8_t(x0)) | uint32_t(uint8_t(y0)) << 8 | uint32_t(uint8_t(x1)) << 16 |
               uint32_t(uint8_t(y1)) << 24;
    }
};

constexpr AgCellRect AG_CELL_RECT_EMPTY{0, 0, 0, 0};

class CAgMap {
public:
    // Resizes both links to the rectangle's cells (kept by index, new ones
    // empty); the map is empty when its size changes.
    void SetDims(const AgCellRect& rect);
    const AgCellRect& Dims() const {
        return m_dims;
    }

    // The point lies within the cells (edges included); asserted.
    void AssertInside(float x, float y) const;
    bool IsInside(float x, float y) const;

    // The ordered rectangle clamped into the map.
    AgCellRect ClampRect(const AgCellRect& rect) const;

    // Clamps rect; when it differs from *stored, moves the agent's bit from
    // the stored cells to the new ones and stores it. True when it changed.
    bool SetAgentRect(unsigned link, uint32_t agent, AgCellRect* stored, const AgCellRect& rect);

    // Makes room in the cells for ids up to agent, so moving agents never
    // grow a cell: every cell at once while that stays within
    // AG_MAP_PRESIZE_WORDS words, else each cell when an agent enters it.
    void ReserveId(uint32_t agent);

    void ClearBits(unsigned link, uint32_t agent, const AgCellRect& rect);
    void SetBits(unsigned link, uint32_t agent, const AgCellRect& rect);

    // out := the union of the sets of the link's cells in the (clamped) rectangle.
    void Query(CBitArray* out, unsigned link, const AgCellRect& rect) const;

    // The set of cell (x, y) of a link (inside m_dims).
    const CBitArray& Cell(unsigned link, int x, int y) const;

private:
    unsigned CellIndex(int x, int y) const {
        return unsigned((y - m_dims.y0) * (m_dims.x1 - m_dims.x0) + (x - m_dims.x0));
    }
    void AssertRectInside(unsigned link, const AgCellRect& rect) const;

    void Reserve(CBitArray& cell) const {
        if (cell.Alloc() < m_reserveWords)
            cell.SetCount(m_reserveWords, cell.Count());
    }

    TArray<CBitArray> m_links[AG_LINKS];
    unsigned m_reserveWords = 0;
    AgCellRect m_dims{0, 0, 0, 0};
};
