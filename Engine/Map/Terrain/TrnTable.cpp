// The chunk tables, computed by the compiler from the rules of TrnTable.h.
#include "Engine/Map/Terrain/TrnTable.h"

namespace {

struct Pos {
    int x, y;
};

constexpr int Min(int a, int b) {
    return a < b ? a : b;
}
constexpr int Max(int a, int b) {
    return a > b ? a : b;
}
constexpr int Abs(int a) {
    return a < 0 ? -a : a;
}

constexpr uint8_t Orientation(Pos a, Pos b, Pos c) {
    if (b.x != c.x && b.y != c.y) {
        bool left = a.x == Min(b.x, c.x);
        bool up = a.y == Min(b.y, c.y);
        if (left)
            return up ? TRN_ORIENT_UPPER_LEFT : TRN_ORIENT_LOWER_LEFT;
        return up ? TRN_ORIENT_UPPER_RIGHT : TRN_ORIENT_LOWER_RIGHT;
    }
    if (b.x == c.x)
        return a.x > b.x ? TRN_ORIENT_LEFT_SIDE : TRN_ORIENT_RIGHT_SIDE;
    return a.y > b.y ? TRN_ORIENT_TOP_SIDE : TRN_ORIENT_BOTTOM_SIDE;
}

constexpr bool OnBorder(Pos p, Pos q) {
    constexpr int s = int(CHUNK_SIZE);
    return (p.x == 0 && q.x == 0) || (p.x == s && q.x == s) || (p.y == 0 && q.y == 0) ||
           (p.y == s && q.y == s);
}

constexpr void BuildTriangles(TrnTables& t) {
    constexpr int s = int(CHUNK_SIZE);
    Pos pos[TRN_NODES][3]{};
    pos[0][0] = {0, 0};
    pos[0][1] = {s, 0};
    pos[0][2] = {0, s};
    pos[1][0] = {s, s};
    pos[1][1] = {0, s};
    pos[1][2] = {s, 0};
    t.nodeLevel[0] = t.nodeLevel[1] = 0;
    for (uint32_t n = 0; n < TRN_INTERNAL_NODES; ++n) {
        Pos a = pos[n][0], b = pos[n][1], c = pos[n][2];
        Pos m{(b.x + c.x) / 2, (b.y + c.y) / 2};
        uint32_t first = 2 * n + 2, second = 2 * n + 3;
        if (t.nodeLevel[n] % 2 == 0) {
            pos[first][0] = m, pos[first][1] = c, pos[first][2] = a;
            pos[second][0] = m, pos[second][1] = a, pos[second][2] = b;
        } else {
            pos[first][0] = m, pos[first][1] = a, pos[first][2] = b;
            pos[second][0] = m, pos[second][1] = c, pos[second][2] = a;
        }
        t.nodeLevel[first] = t.nodeLevel[second] = uint8_t(t.nodeLevel[n] + 1);
    }

    // Vertex numbers: the corners, then hypotenuse midpoints as internal
    // nodes first meet them.
    for (uint16_t& v : t.vertexIndex)
        v = 0xFFFF;
    const Pos corners[4] = {{0, s}, {0, 0}, {s, 0}, {s, s}};
    uint32_t count = 0;
    auto number = [&](Pos p) {
        uint16_t& slot = t.vertexIndex[uint32_t(p.y) * TRN_SAMPLES + uint32_t(p.x)];
        if (slot == 0xFFFF) {
            slot = uint16_t(count);
            t.vertexPos[count] = {uint32_t(p.x), uint32_t(p.y)};
            ++count;
        }
    };
    for (Pos p : corners)
        number(p);
    for (uint32_t n = 0; n < TRN_INTERNAL_NODES; ++n)
        number({(pos[n][1].x + pos[n][2].x) / 2, (pos[n][1].y + pos[n][2].y) / 2});
    t.vertexCount = count;

    for (uint32_t n = 0; n < TRN_NODES; ++n) {
        Pos a = pos[n][0], b = pos[n][1], c = pos[n][2];
        for (int k = 0; k < 3; ++k)
            t.nodeVertex[n][k] =
                t.vertexIndex[uint32_t(pos[n][k].y) * TRN_SAMPLES + uint32_t(pos[n][k].x)];
        uint8_t orient = Orientation(a, b, c);
        t.nodeOrient[n] = orient;
        int side = 0;
        Pos corner{};
        if (orient <= TRN_ORIENT_UPPER_RIGHT) {
            side = Abs(b.x - c.x);
            corner = {Min(b.x, c.x), Min(b.y, c.y)};
        } else {
            side = Max(Abs(b.x - c.x), Abs(b.y - c.y));
            corner = {a.x - side / 2, a.y - side / 2};
        }
        t.nodeSquareSide[n] = uint8_t(side);
        t.nodeSquareCorner[n] = {uint32_t(corner.x), uint32_t(corner.y)};
        t.nodeSquareBox[n] =
            uint16_t(TrnBoxAt(uint32_t(side), uint32_t(corner.x), uint32_t(corner.y)));
        t.nodeBorder[n] = OnBorder(a, b) || OnBorder(b, c) || OnBorder(c, a) ? 1 : 0;
    }

    // Base neighbours: the other node of the level whose hypotenuse has the
    // same midpoint (in half samples); a midpoint on the border meets the
    // neighbouring chunk's node at the mirrored place.
    constexpr int half = 2 * s;
    constexpr uint32_t grid = uint32_t(half) + 1;
    uint16_t seen[grid * grid]{};
    uint16_t other[grid * grid]{};  // the second node met at a midpoint
    for (uint32_t level = 0, first = 0; level < TRN_LEVELS; ++level) {
        uint32_t end = first + (2u << level);
        for (uint32_t i = 0; i < grid * grid; ++i)
            seen[i] = other[i] = 0xFFFF;
        for (uint32_t n = first; n < end; ++n) {
            uint32_t mx = uint32_t(pos[n][1].x + pos[n][2].x);
            uint32_t my = uint32_t(pos[n][1].y + pos[n][2].y);
            uint16_t& slot = seen[my * grid + mx];
            (slot == 0xFFFF ? slot : other[my * grid + mx]) = uint16_t(n);
        }
        for (uint32_t n = first; n < end; ++n) {
            int mx = pos[n][1].x + pos[n][2].x, my = pos[n][1].y + pos[n][2].y;
            uint32_t at = uint32_t(my) * grid + uint32_t(mx);
            if (mx == 0 || mx == half)
                at = uint32_t(my) * grid + uint32_t(half - mx);
            else if (my == 0 || my == half)
                at = uint32_t(half - my) * grid + uint32_t(mx);
            else {
                t.nodeBaseNeighbour[n] = seen[at] == n ? other[at] : seen[at];
                continue;
            }
            t.nodeBaseNeighbour[n] = seen[at];
        }
        first = end;
    }
}

// The Hilbert rule: a box entered at corner e and left at corner x (adjacent
// corners, bit 0 = right, bit 1 = lower) lists the quadrant at e, its
// neighbour away from x's side, that one's neighbour toward x, then x's.
struct Path {
    uint8_t entry, exit;
};

constexpr void OrderChildren(TrnTables& t, uint32_t box, Path path) {
    if (box >= TRN_SPLIT_BOXES)
        return;
    uint8_t across = uint8_t(path.entry ^ path.exit);  // the axis bit e -> x moves along
    uint8_t perp = uint8_t(across ^ 3);                // the other axis bit
    uint8_t quadrant[4] = {path.entry, uint8_t(path.entry ^ perp), uint8_t(path.exit ^ perp),
                           path.exit};
    Path sub[4] = {{path.entry, uint8_t(path.entry ^ perp)},
                   path,
                   path,
                   {uint8_t(path.exit ^ perp), path.exit}};
    t.boxChildFirst[box] = quadrant[0];
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t child = 4 * box + 1 + quadrant[k];
        t.boxChildNext[child] = k < 3 ? uint16_t(4 * box + 1 + quadrant[k + 1]) : 0;
        OrderChildren(t, child, sub[k]);
    }
}

constexpr void BuildBoxes(TrnTables& t) {
    constexpr uint32_t s = CHUNK_SIZE;
    t.boxSize[0] = uint8_t(s);
    t.boxCorner[0] = {0, 0};
    t.boxBitOffset[0] = 0;
    for (uint32_t b = 0; 4 * b + 4 < TRN_BOXES; ++b) {
        uint32_t half = t.boxSize[b] / 2u;
        for (uint32_t q = 0; q < 4; ++q) {
            uint32_t child = 4 * b + 1 + q;
            t.boxSize[child] = uint8_t(half);
            t.boxCorner[child] = {t.boxCorner[b].x + ((q & 1) ? half : 0),
                                  t.boxCorner[b].y + ((q & 2) ? half : 0)};
            t.boxBitOffset[child] = uint16_t(t.boxBitOffset[b] + q * 4 * half * half);
        }
    }
    for (uint32_t b = 0; b < TRN_BOXES; ++b) {
        uint32_t size = t.boxSize[b], x = t.boxCorner[b].x, y = t.boxCorner[b].y;
        const bool border[4] = {x == 0, x + size == s, y == 0, y + size == s};
        const uint32_t nx[4] = {(x + s - size) % s, (x + size) % s, x, x};
        const uint32_t ny[4] = {y, y, (y + s - size) % s, (y + size) % s};
        t.boxBorderMask[b] = 0;
        for (uint32_t d = 0; d < 4; ++d) {
            t.boxNeighbour[b][d] = uint16_t(TrnBoxAt(size, nx[d], ny[d]));
            t.boxBorder[b][d] = border[d] ? 1 : 0;
            t.boxBorderMask[b] = uint8_t(t.boxBorderMask[b] | (border[d] ? 1u << d : 0u));
        }
        t.boxCover[b][0] = t.boxCover[b][1] = 0xFFFF;
    }
    // Covering pairs: the two diagonal-hypotenuse nodes whose square is the
    // box; the node with the box's left side (apex on the left) first.
    for (uint32_t n = 0; n < TRN_NODES; ++n) {
        if (t.nodeOrient[n] > TRN_ORIENT_UPPER_RIGHT)
            continue;
        uint32_t box = t.nodeSquareBox[n];
        bool left =
            t.nodeOrient[n] == TRN_ORIENT_UPPER_LEFT || t.nodeOrient[n] == TRN_ORIENT_LOWER_LEFT;
        t.boxCover[box][left ? 0 : 1] = uint16_t(n);
    }
    // The Moore curve: the root's quadrants upper left, upper right, lower
    // right, lower left, each a Hilbert curve from its corner next to the
    // previous quadrant to its corner next to the following one.
    t.boxChildFirst[0] = 0;
    t.boxChildNext[0] = 0;
    const uint32_t rootOrder[4] = {0, 1, 3, 2};
    const Path rootPaths[4] = {{2, 3}, {2, 3}, {1, 0}, {1, 0}};
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t child = 1 + rootOrder[k];
        t.boxChildNext[child] = k < 3 ? uint16_t(1 + rootOrder[k + 1]) : 0;
        OrderChildren(t, child, rootPaths[k]);
    }
}

constexpr TrnTables TableBuild() {
    TrnTables t{};
    BuildTriangles(t);
    BuildBoxes(t);
    return t;
}

}  // namespace

constexpr TrnTables g_trnTable = TableBuild();

// The facts the rest of the terrain relies on; the tests check the ones too
// costly for the compiler (the inverse map over every vertex, symmetry over
// every node, the alternating diagonals, the curve).
static_assert(g_trnTable.vertexCount == TRN_VERTICES);
static_assert(g_trnTable.nodeOrient[0] == 0 && g_trnTable.nodeOrient[1] == 1 &&
              g_trnTable.nodeOrient[2] == 4 && g_trnTable.nodeOrient[3] == 5 &&
              g_trnTable.nodeOrient[4] == 6 && g_trnTable.nodeOrient[5] == 7);
static_assert(g_trnTable.vertexPos[4].x == 16 && g_trnTable.vertexPos[4].y == 16);
static_assert(g_trnTable.nodeBaseNeighbour[0] == 1 && g_trnTable.nodeBaseNeighbour[1] == 0);
static_assert(g_trnTable.nodeBaseNeighbour[2] == 4);
static_assert(g_trnTable.boxCover[0][0] == 0 && g_trnTable.boxCover[0][1] == 1);
static_assert(g_trnTable.boxCover[1][0] == 7 && g_trnTable.boxCover[1][1] == 8);
static_assert(g_trnTable.boxCover[2][0] == 9 && g_trnTable.boxCover[2][1] == 10);
static_assert(g_trnTable.boxCover[3][0] == 6 && g_trnTable.boxCover[3][1] == 13);
static_assert(g_trnTable.boxCover[4][0] == 12 && g_trnTable.boxCover[4][1] == 11);
static_assert(g_trnTable.boxNeighbour[5][TRN_DIR_LEFT] == 10 &&
              g_trnTable.boxNeighbour[5][TRN_DIR_RIGHT] == 6 &&
              g_trnTable.boxNeighbour[5][TRN_DIR_UP] == 15 &&
              g_trnTable.boxNeighbour[5][TRN_DIR_DOWN] == 7 &&
              g_trnTable.boxBorder[5][TRN_DIR_LEFT] == 1);
static_assert(g_trnTable.boxBorderMask[0] == 15 && g_trnTable.boxBorderMask[1] == 5 &&
              g_trnTable.boxBorderMask[2] == 6 && g_trnTable.boxBorderMask[3] == 9 &&
              g_trnTable.boxBorderMask[4] == 10);
static_assert(g_trnTable.boxBitOffset[1] == 0 && g_trnTable.boxBitOffset[2] == 1024 &&
              g_trnTable.boxBitOffset[3] == 2048 && g_trnTable.boxBitOffset[4] == 3072 &&
              g_trnTable.boxBitOffset[6] == 256 && g_trnTable.boxBitOffset[8] == 768);
static_assert(g_trnTable.nodeSquareSide[4093] == 1);
