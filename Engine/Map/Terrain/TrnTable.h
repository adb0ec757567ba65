// Terrain chunk tables: the triangle tree and the box quadtree laid over the
// 32 x 32 cells (33 x 33 samples) of every terrain chunk, shared by every
// chunk of every map. Positions are in samples, x to the right and y
// downwards (row 0 is the chunk's top).
//
// Triangle tree: nodes 0 and 1 split the square along its lower-left to
// upper-right diagonal; node n has children 2n + 2 and 2n + 3 and the half
// cells are nodes 2046..4093. Each node's vertices are (apex, B, C) with the
// right angle at the apex and every node wound as the roots are.
//
// Box quadtree: box 0 is the chunk, box b has children 4b + 1..4b + 4 (upper
// left, upper right, lower left, lower right); boxes 341..1364 are single
// cells and are never split.
//
// Invariants (checked at compile time in TrnTable.cpp, or by the tests):
// - the tables are constant data computed by the compiler from the rules
//   above (constant-initialised: there is nothing to set up at start-up);
// - the vertex index map is the inverse of the vertex positions;
// - every node's covering square is a box of the quadtree;
// - base neighbours are symmetric;
// - the child order lists the leaves of any split set as a Moore curve.
#pragma once

#include <cstdint>

constexpr uint32_t CHUNK_SIZE_LOG2 = 5;
constexpr uint32_t CHUNK_SIZE = 1u << CHUNK_SIZE_LOG2;
constexpr uint32_t TRN_SAMPLES = CHUNK_SIZE + 1;  // a side's samples
constexpr uint32_t TRN_NODES = 4094;
constexpr uint32_t TRN_INTERNAL_NODES = 2046;  // nodes below this have children
constexpr uint32_t TRN_VERTICES = 1089;
constexpr uint32_t TRN_LEVELS = 11;
constexpr uint32_t TRN_BOXES = 1365;
constexpr uint32_t TRN_SPLIT_BOXES = ((1u << (2 * CHUNK_SIZE_LOG2)) - 1) / 3;  // 341
constexpr uint32_t TRN_CELLS = CHUNK_SIZE * CHUNK_SIZE;

// Sides of a box, as directions: d ^ 1 is the opposite side.
enum : uint32_t { TRN_DIR_LEFT = 0, TRN_DIR_RIGHT = 1, TRN_DIR_UP = 2, TRN_DIR_DOWN = 3 };

// Orientation types: where the apex lies against the hypotenuse.
enum : uint8_t {
    TRN_ORIENT_UPPER_LEFT = 0,  // diagonal hypotenuse
    TRN_ORIENT_LOWER_RIGHT = 1,
    TRN_ORIENT_LOWER_LEFT = 2,
    TRN_ORIENT_UPPER_RIGHT = 3,
    TRN_ORIENT_LEFT_SIDE = 4,  // hypotenuse on a side of the covering square
    TRN_ORIENT_TOP_SIDE = 5,
    TRN_ORIENT_RIGHT_SIDE = 6,
    TRN_ORIENT_BOTTOM_SIDE = 7,
};

struct TrnVertexPos {
    uint32_t x, y;
};

struct TrnTables {
    // Triangle tree.
    uint16_t nodeVertex[TRN_NODES][3];  // apex, B, C
    uint8_t nodeLevel[TRN_NODES];
    uint8_t nodeOrient[TRN_NODES];
    uint8_t nodeSquareSide[TRN_NODES];  // covering square
    TrnVertexPos nodeSquareCorner[TRN_NODES];
    uint16_t nodeSquareBox[TRN_NODES];
    uint16_t nodeBaseNeighbour[TRN_NODES];
    uint8_t nodeBorder[TRN_NODES];
    TrnVertexPos vertexPos[TRN_VERTICES];
    uint16_t vertexIndex[TRN_SAMPLES * TRN_SAMPLES];  // y x 33 + x
    uint32_t vertexCount;

    // Box quadtree.
    uint8_t boxSize[TRN_BOXES];
    TrnVertexPos boxCorner[TRN_BOXES];
    uint16_t boxNeighbour[TRN_BOXES][4];  // same size, mirrored across the chunk border
    uint8_t boxBorder[TRN_BOXES][4];      // 1 when that side is on the chunk border
    uint8_t boxBorderMask[TRN_BOXES];     // bit d for side d on the border
    uint16_t boxBitOffset[TRN_BOXES];     // first bit of the box's tree in a triangle map
    uint16_t boxCover[TRN_BOXES][2];      // the node with the left side first
    // Leaf order: the position (0..3) of the first child listed, and for
    // every box > 0 the sibling listed after it (0 after the last).
    uint8_t boxChildFirst[TRN_SPLIT_BOXES];
    uint16_t boxChildNext[TRN_BOXES];
};

extern const TrnTables g_trnTable;

// The box of the given size (a power of two, 1..32) whose upper-left corner
// is (x, y); the corner must be aligned to the size.
constexpr uint32_t TrnBoxAt(uint32_t size, uint32_t x, uint32_t y) {
    uint32_t box = 0;
    for (uint32_t s = CHUNK_SIZE; s > size;) {
        s >>= 1;
        uint32_t quadrant = ((x & s) ? 1u : 0u) | ((y & s) ? 2u : 0u);
        box = 4 * box + 1 + quadrant;
    }
    return box;
}
