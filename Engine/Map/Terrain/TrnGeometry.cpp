// Terrain chunk geometry (see TrnGeometry.h).
#include "Engine/Map/Terrain/TrnGeometry.h"

#include "Engine/Map/Terrain/Terrain.h"

#include <limits>

namespace {

// At i = 16 the sum is 1/2048 + 1023/2048 = 0.5 and at i = 32 it is 2047/2048, so the range is
// symmetric and both ends sit on the centre of a border texel.
constexpr float ChunkTexCoord(uint32_t i) {
    return 1.0f / 2048.0f + (1.0f - 1.0f / 1024.0f) * float(i) / 32.0f;
}

// The larger boxes come first, 1 + 4 + 16 + 64 = 85 of them, in a tree where box b has the
// children 4b + 1 to 4b + 4; box 84 therefore ends the tree with child 340.
constexpr uint32_t TRN_SMALLEST_BOX_FIRST = 85;  // boxes of 2 x 2 cells: 85..340

float GeometryHeight(const TrnTerrain* terrain, uint32_t x, uint32_t y) {
    return terrain->mapMgr->heights.At(x, y);
}

// gridDims counts chunks, whereas dims counts cells, so a sample coordinate must not be passed
// here.
void AssertChunk(const TrnTerrain* terrain, Coord2u coord) {
    ASSERT_TEXT(terrain && terrain->mapMgr, "terrain");
    ASSERT_TEXT(coord.x < terrain->gridDims.x && coord.y < terrain->gridDims.y,
                "a chunk of the terrain");
}

}  // namespace

const float s_chunkTexCoord[TRN_SAMPLES] = {
    ChunkTexCoord(0),  ChunkTexCoord(1),  ChunkTexCoord(2),  ChunkTexCoord(3),  ChunkTexCoord(4),
    ChunkTexCoord(5),  ChunkTexCoord(6),  ChunkTexCoord(7),  ChunkTexCoord(8),  ChunkTexCoord(9),
    ChunkTexCoord(10), ChunkTexCoord(11), ChunkTexCoord(12), ChunkTexCoord(13), ChunkTexCoord(14),
    ChunkTexCoord(15), ChunkTexCoord(16), ChunkTexCoord(17), ChunkTexCoord(18), ChunkTexCoord(19),
    ChunkTexCoord(20), ChunkTexCoord(21), ChunkTexCoord(22), ChunkTexCoord(23), ChunkTexCoord(24),
    ChunkTexCoord(25), ChunkTexCoord(26), ChunkTexCoord(27), ChunkTexCoord(28), ChunkTexCoord(29),
    ChunkTexCoord(30), ChunkTexCoord(31), ChunkTexCoord(32),
};

// The slopes are divided by one spacing although the neighbours are two apart; z is -2 instead of
// -1 to match. A difference of 96 between east and west gives x = 1 against z = -2, a slope of one
// half.
Coord3f TrnSampleNormal(const TrnTerrain* terrain, Coord2u sample) {
    const Coord2u dims = terrain->dims;
    const uint32_t x = sample.x, y = sample.y;
    ASSERT_TEXT(x <= dims.x && y <= dims.y, "a sample of the terrain");
    const float h = GeometryHeight(terrain, x, y);
    const float east = x < dims.x ? GeometryHeight(terrain, x + 1, y) : h;
    const float west = x > 0 ? GeometryHeight(terrain, x - 1, y) : h;
    const float north = y > 0 ? GeometryHeight(terrain, x, y - 1) : h;
    const float south = y < dims.y ? GeometryHeight(terrain, x, y + 1) : h;
    return Coord3f{(east - west) / TRN_XY_DIST, (north - south) / TRN_XY_DIST, -2.0f};
}

bool TrnUpdateFillVertices(const TrnTerrain* terrain, TrnSharedVertices* shared, Coord2u coord) {
    AssertChunk(terrain, coord);
    // The coordinates are the whole key: a change of heights under the same chunk goes unnoticed
    // until chunkX or chunkY is reset, for example to -1.
    if (shared->chunkX == int32_t(coord.x) && shared->chunkY == int32_t(coord.y))
        return false;
    const float x0 = terrain->rect.x0 + float(coord.x) * TRN_CHUNK_DIMS;
    const float y0 = terrain->rect.y1 - float(coord.y) * TRN_CHUNK_DIMS;
    const uint32_t sx = coord.x * CHUNK_SIZE, sy = coord.y * CHUNK_SIZE;
    // The chunk's samples with a ring of neighbours, each read once; a
    // neighbour beyond the terrain's border repeats the border sample, which
    // gives the one-sided differences of TrnSampleNormal.
    constexpr uint32_t RING = TRN_SAMPLES + 2;
    // Indices are shifted by one against the chunk's samples: h[j + 1][i + 1] is sample (i, j),
    // and row 0 and column 0 lie just outside the chunk.
    float h[RING][RING];
    for (uint32_t j = 0; j < RING; ++j) {
        // Signed 64-bit arithmetic lets the ring of chunk row 0 reach -1 and clamp to 0; in
        // uint32_t it would wrap and clamp to the far border instead.
        const int64_t y = int64_t(sy) + j - 1;
        const uint32_t cy =
            uint32_t(y < 0 ? 0 : (y > int64_t(terrain->dims.y) ? terrain->dims.y : y));
        for (uint32_t i = 0; i < RING; ++i) {
            const int64_t x = int64_t(sx) + i - 1;
            const uint32_t cx =
                uint32_t(x < 0 ? 0 : (x > int64_t(terrain->dims.x) ? terrain->dims.x : x));
            h[j][i] = GeometryHeight(terrain, cx, cy);
        }
    }
    for (uint32_t j = 0; j < TRN_SAMPLES; ++j) {
        for (uint32_t i = 0; i < TRN_SAMPLES; ++i) {
            // The table turns the row-major sample number into the triangle tree's vertex number,
            // so the loops read in rows but write scattered entries.
            TrnVertex& vertex = shared->vertices[g_trnTable.vertexIndex[j * TRN_SAMPLES + i]];
            vertex.x = x0 + float(i) * TRN_XY_DIST;
            vertex.y = y0 - float(j) * TRN_XY_DIST;
            vertex.z = h[j + 1][i + 1];
            // Column i + 2 is the east neighbour and i the west one; below, row j is north and j +
            // 2 south. This has to stay in step with TrnSampleNormal, or the two would disagree
            // about the same sample.
            vertex.nx = (h[j + 1][i + 2] - h[j + 1][i]) / TRN_XY_DIST;
            vertex.ny = (h[j][i + 1] - h[j + 2][i + 1]) / TRN_XY_DIST;
            vertex.nz = -2.0f;
            vertex.u = s_chunkTexCoord[i];
            vertex.v = s_chunkTexCoord[j];
        }
    }
    shared->chunkX = int32_t(coord.x);
    shared->chunkY = int32_t(coord.y);
    return true;
}

// Works bottom up: the 2 x 2 cell boxes scan their samples, then each larger box takes the best of
// its four children without touching the samples again.
void TrnUpdateComputePeaks(const TrnTerrain* terrain, TrnChunk* chunk) {
    ASSERT_TEXT(chunk && chunk->m_peakField, "a chunk with its peak block");
    const Coord2u coord = chunk->m_coord;
    AssertChunk(terrain, coord);
    const uint32_t sx = coord.x * CHUNK_SIZE, sy = coord.y * CHUNK_SIZE;
    float samples[TRN_SAMPLES][TRN_SAMPLES];
    for (uint32_t j = 0; j < TRN_SAMPLES; ++j)
        for (uint32_t i = 0; i < TRN_SAMPLES; ++i)
            samples[j][i] = GeometryHeight(terrain, sx + i, sy + j);
    float boxZ[TRN_SPLIT_BOXES];
    float zMax = -std::numeric_limits<float>::infinity();
    float zMin = std::numeric_limits<float>::infinity();
    for (uint32_t box = TRN_SMALLEST_BOX_FIRST; box < TRN_SPLIT_BOXES; ++box) {
        const TrnVertexPos corner = g_trnTable.boxCorner[box];
        uint16_t peak = 0;
        float best = std::numeric_limits<float>::infinity();
        // A box of 2 x 2 cells has 3 x 3 samples, and adjacent boxes share their edge samples, so
        // one vertex may be the peak of several boxes.
        for (uint32_t j = 0; j < 3; ++j) {
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t x = corner.x + i, y = corner.y + j;
                const float z = samples[y][x];
                // The strict comparison keeps the first of equal heights in row order, which makes
                // the chosen vertex repeatable on flat ground.
                if (z < best) {
                    best = z;
                    peak = g_trnTable.vertexIndex[y * TRN_SAMPLES + x];
                }
                zMax = z > zMax ? z : zMax;
                zMin = z < zMin ? z : zMin;
            }
        }
        chunk->m_peakField[box] = peak;
        boxZ[box] = best;
    }
    // Parents after their children: boxes 84 down to 0.
    for (uint32_t box = TRN_SMALLEST_BOX_FIRST; box-- > 0;) {
        uint16_t peak = 0;
        float best = std::numeric_limits<float>::infinity();
        for (uint32_t child = 4 * box + 1; child <= 4 * box + 4; ++child) {
            if (boxZ[child] < best) {
                best = boxZ[child];
                // The child's vertex number is handed up unchanged, so boxZ only serves the
                // comparison and need not outlive the call.
                peak = chunk->m_peakField[child];
            }
        }
        chunk->m_peakField[box] = peak;
        boxZ[box] = best;
    }
    chunk->m_zMax = zMax;
    chunk->m_zMin = zMin;
}
