// Checks of terrain chunk triangulations for the tests: a chunk's triangles
// (as its index buffer emits them) in terrain samples, and a scan of every
// built chunk for T-junctions and for triangles that do not cover their
// chunk exactly.
#pragma once

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnModel.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// A chunk's triangles as sample positions of the terrain.
struct TrnMeshTri {
    int32_t x[3], y[3];
};

inline std::vector<TrnMeshTri> TrnMeshTriangles(const TrnChunk* chunk) {
    std::vector<uint16_t> indices(TRN_MAX_CHUNK_INDICES);
    uint16_t* out = indices.data();
    const TrnChain& leaves = chunk->m_boxes.m_leaves;
    for (uint32_t i = 0; i < leaves.m_stored; ++i)
        out = ChunkEmitBoxTriangles(chunk, leaves.Get(i), out);
    std::vector<TrnMeshTri> tris;
    for (uint16_t* p = indices.data(); p < out; p += 3) {
        TrnMeshTri t{};
        for (int k = 0; k < 3; ++k) {
            const TrnVertexPos v = g_trnTable.vertexPos[p[k]];
            t.x[k] = int32_t(chunk->m_coord.x * CHUNK_SIZE + v.x);
            t.y[k] = int32_t(chunk->m_coord.y * CHUNK_SIZE + v.y);
        }
        tris.push_back(t);
    }
    return tris;
}

// Every triangle of the built chunks: each chunk covered exactly (doubled
// areas add up to 2 x 32 x 32), and no vertex of any chunk lies inside an
// edge of any triangle. Returns the faults found, one a line.
inline std::string TrnMeshCracks(TrnTerrain* terrain) {
    const uint32_t w = terrain->dims.x + 1, h = terrain->dims.y + 1;
    std::vector<uint8_t> used(size_t(w) * h);
    std::vector<std::vector<TrnMeshTri>> all;
    std::string faults;
    for (TrnChunk* chunk : terrain->chunks.m_slots) {
        if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
            continue;
        if (chunk->m_activeBoxes != &chunk->m_boxes ||
            chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
            faults += "chunk " + std::to_string(chunk->m_coord.x) + "," +
                      std::to_string(chunk->m_coord.y) + " not triangulated\n";
        all.push_back(TrnMeshTriangles(chunk));
        int64_t area = 0;
        for (const TrnMeshTri& t : all.back()) {
            area += std::llabs(int64_t(t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) -
                               int64_t(t.x[2] - t.x[0]) * (t.y[1] - t.y[0]));
            for (int k = 0; k < 3; ++k)
                used[size_t(t.y[k]) * w + uint32_t(t.x[k])] = 1;
        }
        if (area != 2 * int64_t(CHUNK_SIZE * CHUNK_SIZE))
            faults += "chunk " + std::to_string(chunk->m_coord.x) + "," +
                      std::to_string(chunk->m_coord.y) + " covers " + std::to_string(area) + "\n";
    }
    for (const auto& tris : all) {
        for (const TrnMeshTri& t : tris) {
            for (int k = 0; k < 3; ++k) {
                const int32_t ax = t.x[k], ay = t.y[k];
                const int32_t bx = t.x[(k + 1) % 3], by = t.y[(k + 1) % 3];
                const int32_t steps = std::max(std::abs(bx - ax), std::abs(by - ay));
                for (int32_t s = 1; s < steps; ++s) {
                    const int32_t px = ax + (bx - ax) / steps * s;
                    const int32_t py = ay + (by - ay) / steps * s;
                    if (used[size_t(py) * w + uint32_t(px)] && faults.size() < 2000)
                        faults += "vertex " + std::to_string(px) + "," + std::to_string(py) +
                                  " inside edge " + std::to_string(ax) + "," + std::to_string(ay) +
                                  "-" + std::to_string(bx) + "," + std::to_string(by) + "\n";
                }
            }
        }
    }
    return faults;
}
