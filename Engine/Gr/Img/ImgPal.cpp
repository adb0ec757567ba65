// Palette inverse tables.
#include "Engine/Gr/Img/ImgPal.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

namespace {

constexpr uint32_t AXIS_CELLS = 15;
constexpr uint32_t CELLS = AXIS_CELLS * AXIS_CELLS * AXIS_CELLS;
// Each candidate lands in at most 8 cells, and each empty cell gets one.
constexpr uint32_t MAX_NODES = IMG_PAL_ENTRIES * 8 + CELLS;
constexpr uint16_t NO_NODE = 0xffff;
constexpr uint32_t OPAQUE_ALPHA = 128;

struct Node {
    uint16_t next;
    uint8_t entry;
};

// The cell lists, alive only during a build.
struct CellLists {
    uint16_t heads[CELLS];
    Node nodes[MAX_NODES];
    uint32_t used;

    void Push(uint32_t cell, uint32_t entry) {
        ASSERT_TEXT(used < MAX_NODES, "used < MAX_NODES");
        nodes[used] = {heads[cell], uint8_t(entry)};
        heads[cell] = uint16_t(used++);
    }
};

struct Rgb {
    int r, g, b;
};

int Distance(const Rgb& a, const Rgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// The cell a colour channel is looked up in (0 .. 14).
uint32_t LookupCell(uint32_t v) {
    return ((v + 8) >> 4) - (v > 7 ? 1 : 0) - (v > 247 ? 1 : 0);
}

// The cells whose range holds v.
void HoldingCells(uint32_t v, uint32_t* first, uint32_t* last) {
    if (v < 16) {
        *first = *last = 0;
    } else if (v >= 240) {
        *first = *last = AXIS_CELLS - 1;
    } else {
        *first = v / 16 - 1;
        *last = v / 16;
    }
}

uint32_t CellIndex(uint32_t r, uint32_t g, uint32_t b) {
    return (r * AXIS_CELLS + g) * AXIS_CELLS + b;
}

}  // namespace

uint8_t* ImgPalBuildInverse(const uint32_t* palette) {
    ASSERT_TEXT(palette, "palette");
    auto* inverse = static_cast<uint8_t*>(MEM_ALLOC(IMG_PAL_INVERSE_BYTES, 0));
    uint32_t transparent = 0;
    for (uint32_t i = 1; i < IMG_PAL_ENTRIES; ++i) {
        if (palette[i] >> 24 < palette[transparent] >> 24)
            transparent = i;
    }
    inverse[IMG_PAL_INVERSE_TRANSPARENT] = uint8_t(transparent);

    Rgb colors[IMG_PAL_ENTRIES];
    uint32_t candidates[IMG_PAL_ENTRIES];
    uint32_t count = 0;
    for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i) {
        uint32_t c = palette[i];
        colors[i] = {int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)};
        if (c >> 24 >= OPAQUE_ALPHA)
            candidates[count++] = i;
    }
    if (!count) {
        std::memset(inverse, int(transparent), IMG_PAL_INVERSE_TRANSPARENT);
        return inverse;
    }

    auto* lists = static_cast<CellLists*>(MEM_ALLOC(sizeof(CellLists), 0));
    std::memset(lists->heads, 0xff, sizeof(lists->heads));
    lists->used = 0;
    // Each candidate into every cell that holds it, in palette order, so a
    // list runs from the highest index to the lowest.
    for (uint32_t n = 0; n < count; ++n) {
        const Rgb& c = colors[candidates[n]];
        uint32_t r0, r1, g0, g1, b0, b1;
        HoldingCells(uint32_t(c.r), &r0, &r1);
        HoldingCells(uint32_t(c.g), &g0, &g1);
        HoldingCells(uint32_t(c.b), &b0, &b1);
        for (uint32_t r = r0; r <= r1; ++r)
            for (uint32_t g = g0; g <= g1; ++g)
                for (uint32_t b = b0; b <= b1; ++b)
                    lists->Push(CellIndex(r, g, b), candidates[n]);
    }
    // An empty cell gets the candidate nearest its centre, the later entry
    // winning ties.
    for (uint32_t cell = CELLS; cell-- > 0;) {
        if (lists->heads[cell] != NO_NODE)
            continue;
        Rgb centre = {int(cell / (AXIS_CELLS * AXIS_CELLS)) * 16 + 16,
                      int(cell / AXIS_CELLS % AXIS_CELLS) * 16 + 16,
                      int(cell % AXIS_CELLS) * 16 + 16};
        uint32_t best = candidates[0];
        int bestDistance = Distance(colors[best], centre);
        for (uint32_t n = 1; n < count; ++n) {
            int d = Distance(colors[candidates[n]], centre);
            if (d <= bestDistance) {
                bestDistance = d;
                best = candidates[n];
            }
        }
        lists->Push(cell, best);
    }
    // Every colour: the nearest in its cell's list, the one met last (the
    // lowest index) on ties.
    for (uint32_t k = 0; k < IMG_PAL_INVERSE_TRANSPARENT; ++k) {
        uint32_t r5 = k >> 11, g6 = k >> 5 & 0x3f, b5 = k & 0x1f;
        Rgb c = {int(r5 << 3 | r5 >> 2), int(g6 << 2 | g6 >> 4), int(b5 << 3 | b5 >> 2)};
        uint32_t cell = CellIndex(LookupCell(uint32_t(c.r)), LookupCell(uint32_t(c.g)),
                                  LookupCell(uint32_t(c.b)));
        uint32_t best = 0;
        int bestDistance = 1 << 30;
        for (uint16_t node = lists->heads[cell]; node != NO_NODE; node = lists->nodes[node].next) {
            uint32_t entry = lists->nodes[node].entry;
            int d = Distance(colors[entry], c);
            if (d <= bestDistance) {
                bestDistance = d;
                best = entry;
            }
        }
        inverse[k] = uint8_t(best);
    }
    MemFree(lists);
    return inverse;
}

void ImgPalFreeInverse(uint8_t* inverse) {
    ASSERT_TEXT(inverse, "inverse");
    MemFree(inverse);
}

bool ImgPalHasAlpha(const uint32_t* palette) {
    for (uint32_t i = 0; i < IMG_PAL_ENTRIES; ++i)
        if (palette[i] >> 24 != 0xff)
            return true;
    return false;
}
