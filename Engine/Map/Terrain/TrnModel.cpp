// Terrain chunk index buffers and model install (see TrnModel.h).
#include "Engine/Map/Terrain/TrnModel.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Turns a chunk's split set into a triangle list and moves pending geosets, materials and index
// lists into the chunk's graphics model, with an optional marker model beside it.
// ChunkBuildIndexBuffer gathers the output of ChunkEmitBoxTriangles in one shared scratch array
// and leaves a copy on the chunk, which ChunkInstall later passes to the installed geoset. The
// build needs CHUNK_FLAG_AWAITING_MODELING and the install CHUNK_FLAG_AWAITING_INSTALL; each
// clears its own flag. Installing a new geoset also drops the marker model, which
// ChunkBuildBorderModel makes again when next called with the switch on.
constexpr uint32_t BORDER_FVF = 1;  // position only
constexpr uint32_t BORDER_TEXOP = 7;
constexpr uint32_t BORDER_MATFLAGS = 0xC0;
// A box of 32 cells has 2 * 5 = 10 levels below its roots. A descent pops one entry and pushes
// two, so at most 2 + 10 = 12 entries are held, within the 24 reserved.
constexpr uint32_t TRI_STACK = 2 * (2 * CHUNK_SIZE_LOG2 + 1) + 2;

uint16_t s_indexScratch[TRN_MAX_CHUNK_INDICES];

// Nulls the slot as well as closing it, so a second call does nothing and a null test tells
// whether the chunk still holds something.
void ModelClose(HHandle* handle) {
    if (*handle) {
        HandleClose(*handle);
        *handle = nullptr;
    }
}

// True when both flags are set or both are clear, so the pending part fits the existing model's
// mode. Callers test m_model first, as the mode flag describes a model.
bool Agrees(const TrnChunk* chunk, uint32_t pendingFlag) {
    return chunk->FlagTest(pendingFlag) == chunk->FlagTest(CHUNK_FLAG_MODEL_TILED);
}

HGrMaterial BorderMaterial(uint32_t argb) {
    HGrTexture texture = GrTextureCreateSolid(argb);
    const uint32_t op = BORDER_TEXOP;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, BORDER_MATFLAGS, 0);
    // The material has to keep the texture by itself from here on, since the local handle ends.
    HandleClose(HandleFrom(texture));
    return material;
}

// A fence of 32 segments along a line of 33 samples, from sample (sx, sy)
// stepping (dx, dy) samples; "across" is the world direction across it.
void BorderStrip(const TrnTerrain* terrain, Coord2u sample, int32_t dx, int32_t dy, Coord2f origin,
                 float* vertices, uint16_t* indices, uint16_t base) {
    const CTiledImage<float>& heights = terrain->mapMgr->heights;
    // World y falls as sample rows grow; across is the line turned by 90
    // degrees.
    const Coord2f step{float(dx) * TRN_XY_DIST, -float(dy) * TRN_XY_DIST};
    // A strip along the columns (1, 0) gets across (0, 12); one down the rows (0, 1) steps towards
    // -y and gets (12, 0).
    const Coord2f across{float(dy) * TRN_BORDER_WIDTH, float(dx) * TRN_BORDER_WIDTH};
    for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
        const float z0 = heights.At(sample.x + uint32_t(dx) * i, sample.y + uint32_t(dy) * i);
        // The last segment reads sample 32, which is the next chunk's first, so strips of adjacent
        // chunks meet.
        const float z1 =
            heights.At(sample.x + uint32_t(dx) * (i + 1), sample.y + uint32_t(dy) * (i + 1));
        const Coord2f p0{origin.x + step.x * float(i), origin.y + step.y * float(i)};
        const Coord2f p1{p0.x + step.x, p0.y + step.y};
        // Vertices 4 and 5 lie on the terrain line; 0 to 3 lie 12 units to either side of it,
        // shifted 50 in z. Segments share no vertices, hence 6 for each.
        const float v[6][3] = {{p0.x + across.x, p0.y + across.y, z0 - TRN_BORDER_HEIGHT},
                               {p0.x - across.x, p0.y - across.y, z0 - TRN_BORDER_HEIGHT},
                               {p1.x - across.x, p1.y - across.y, z1 - TRN_BORDER_HEIGHT},
                               {p1.x + across.x, p1.y + across.y, z1 - TRN_BORDER_HEIGHT},
                               {p0.x, p0.y, z0},
                               {p1.x, p1.y, z1}};
        std::memcpy(vertices + i * 18, v, sizeof(v));
        const uint16_t b = uint16_t(base + i * 6);
        // Two triangles for each sloping face, both faces meeting in edge 4-5. With base 192 and
        // segment 2, b is 204 and the first triangle is 208, 206, 205.
        const uint16_t tri[12] = {4, 2, 1, 4, 5, 2, 4, 3, 5, 4, 0, 3};
        for (uint32_t k = 0; k < 12; ++k)
            indices[i * 12 + k] = uint16_t(b + tri[k]);
    }
}

// Packs the strips into one geoset. Strip 1 starts at vertex 192, float 576 and index 384, and its
// indices are based on 192 to match.
HGrGeoset BorderGeoset(const TrnTerrain* terrain, uint32_t strips, const Coord2u* samples,
                       const int32_t (*steps)[2], const Coord2f* origins) {
    auto* vertices =
        static_cast<float*>(MEM_ALLOC(strips * TRN_BORDER_STRIP_VERTICES * 3 * sizeof(float), 0));
    auto* indices =
        static_cast<uint16_t*>(MEM_ALLOC(strips * TRN_BORDER_STRIP_INDICES * sizeof(uint16_t), 0));
    for (uint32_t s = 0; s < strips; ++s)
        BorderStrip(terrain, samples[s], steps[s][0], steps[s][1], origins[s],
                    vertices + s * TRN_BORDER_STRIP_VERTICES * 3,
                    indices + s * TRN_BORDER_STRIP_INDICES,
                    uint16_t(s * TRN_BORDER_STRIP_VERTICES));
    // The adopt flags pass both arrays to the geoset, so they must not be freed here.
    return GrGeosetCreate(strips * TRN_BORDER_STRIP_VERTICES, BORDER_FVF, vertices,
                          strips * TRN_BORDER_STRIP_INDICES, indices,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

}  // namespace

// Walks the box's binary triangle tree from roots 0 and 1, node t having children 2t + 2 and 2t +
// 3, and writes the nodes that are not split further. The node tables serve every box size; only
// the scale, corner and bit offset differ.
uint16_t* ChunkEmitBoxTriangles(const TrnChunk* chunk, uint32_t box, uint16_t* out) {
    const uint32_t size = g_trnTable.boxSize[box];
    // The table positions span a whole chunk. For a box of size 8 the shift is 5 - 3 = 2, so
    // position 32 becomes 8 before the corner is added.
    const uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(size));
    const uint32_t u = g_trnTable.boxCorner[box].x, v = g_trnTable.boxCorner[box].y;
    // Nodes below this number can have children in the box: size 8 gives 126, and its finest
    // triangles are nodes 126 to 253. Size 1 gives 0.
    const uint32_t internal = 2 * size * size - 2;
    const uint8_t* map = chunk->m_boxes.m_triMap;
    const uint32_t offset = g_trnTable.boxBitOffset[box];
    auto exists = [&](uint32_t t) {
        const uint32_t bit = offset + t;
        return (map[bit / 8] >> (bit % 8)) & 1;
    };
    auto emit = [&](uint32_t t) {
        for (uint32_t k = 0; k < 3; ++k) {
            const TrnVertexPos p = g_trnTable.vertexPos[g_trnTable.nodeVertex[t][k]];
            const uint32_t x = (p.x >> shift) + u, y = (p.y >> shift) + v;
            *out++ = g_trnTable.vertexIndex[y * TRN_SAMPLES + x];
        }
    };
    if (!internal) {
        // A cell: its two roots.
        emit(0);
        emit(1);
        return out;
    }
    uint16_t stack[TRI_STACK];
    uint32_t depth = 0;
    // Root 1 goes in first so that root 0 comes out first; the children below are pushed in the
    // same reversed order.
    stack[depth++] = 1;
    stack[depth++] = 0;
    while (depth) {
        const uint32_t t = stack[--depth];
        // The first child's bit stands for both, as a split always pushes the pair. The range test
        // comes first, so no bit past the box's finest level is read.
        if (t < internal && exists(2 * t + 2)) {
            ASSERT_TEXT(depth + 2 <= TRI_STACK, "the triangle stack holds a path of the tree");
            stack[depth++] = uint16_t(2 * t + 3);
            stack[depth++] = uint16_t(2 * t + 2);
            continue;
        }
        emit(t);
    }
    return out;
}

void ChunkBuildIndexBuffer(TrnChunk* chunk) {
    ASSERT_TEXT(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING),
                "an index buffer is built for a chunk awaiting modeling");
    chunk->m_flags &= ~CHUNK_FLAG_AWAITING_MODELING;
    TrnChunkIndexBuffer& buffer = chunk->m_indexBuffer;
    // A newer triangulation replaces one that no install took yet.
    ChunkDropIndexBuffer(chunk);
    if (chunk->FlagTest(CHUNK_FLAG_TILED)) {
        // No array is made for a tiled chunk: indices stays null, and the install skips its index
        // step.
        buffer.indexCount = TRN_TILED_INDEX_COUNT;
        return;
    }
    uint16_t* out = s_indexScratch;
    chunk->m_boxes.m_leaves.ForEach(
        [&](uint16_t box) { out = ChunkEmitBoxTriangles(chunk, box, out); });
    const uint32_t count = uint32_t(out - s_indexScratch);
    ASSERT_TEXT(count <= TRN_MAX_CHUNK_INDICES, "a chunk has at most two triangles a cell");
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = s_indexScratch[i] > largest ? s_indexScratch[i] : largest;
    buffer.indexCount = count;
    // If the largest index is 40, the geoset needs vertices 0 to 40, so the count is 41.
    buffer.vertexCount = largest + 1;
    // The storage of the last array is reused; it grows at least twofold,
    // so a chunk whose detail moves back and forth soon stops allocating.
    uint16_t* block = buffer.spare;
    buffer.spare = nullptr;
    const size_t held = block ? MemSize(block) / sizeof(uint16_t) : 0;
    if (!block || held < count) {
        // With room for 600 and 700 needed this takes 1200; with 4000 and 5000 needed, 8000 is
        // capped at 6144. The minimum of 1 keeps the pointer non-null for an empty list, so the
        // install still sees it as pending.
        const size_t grown =
            std::min<size_t>(std::max<size_t>({count, 2 * held, 1}), TRN_MAX_CHUNK_INDICES);
        block = static_cast<uint16_t*>(MEM_REALLOC(block, grown * sizeof(uint16_t), 0));
    }
    if (count)
        std::memcpy(block, s_indexScratch, count * sizeof(uint16_t));
    buffer.indices = block;
}

// Keeps at most one array as spare: if that place is taken, the pending one is freed.
void ChunkDropIndexBuffer(TrnChunk* chunk) {
    TrnChunkIndexBuffer& buffer = chunk->m_indexBuffer;
    if (!buffer.indices)
        return;
    if (!buffer.spare)
        buffer.spare = buffer.indices;
    else
        MemFree(buffer.indices);
    buffer.indices = nullptr;
}

void ChunkInstall(TrnTerrain* terrain, TrnChunk* chunk) {
    ASSERT_TEXT(chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL), "a chunk awaiting install");
    bool newModel = false;
    // A pending geoset or material is swapped into the existing model when the modes agree.
    // Otherwise it stays pending and asks for a new model.
    if (chunk->m_pendingGeoset) {
        // ChunkBuildBorderModel keeps a marker model that exists, so it must go for the markers to
        // follow the new geoset's terrain.
        ModelClose(&chunk->m_borderModel);
        if (chunk->m_model && Agrees(chunk, CHUNK_FLAG_PENDING_GEOSET_TILED)) {
            GrModelSetGeometry(HandleAs<HGrModel>(chunk->m_model), 0, chunk->m_pendingGeoset);
            ModelClose(&chunk->m_geoset);
            chunk->m_geoset = chunk->m_pendingGeoset;
            chunk->m_pendingGeoset = nullptr;
        } else {
            newModel = true;
        }
    }
    if (chunk->m_pendingMaterial) {
        if (chunk->m_model && Agrees(chunk, CHUNK_FLAG_PENDING_MATERIAL_TILED)) {
            GrModelSetSubmodelMaterial(HandleAs<HGrModel>(chunk->m_model), 0,
                                       HandleAs<HGrMaterial>(chunk->m_pendingMaterial));
            ModelClose(&chunk->m_material);
            chunk->m_material = chunk->m_pendingMaterial;
            chunk->m_pendingMaterial = nullptr;
        } else {
            newModel = true;
        }
    }
    const bool tiledGeoset = chunk->FlagTest(CHUNK_FLAG_PENDING_GEOSET_TILED);
    // A part swapped in above is no longer pending, so this holds only when both are left over and
    // share a mode. A lone leftover waits while the old model, if any, stays in use.
    if (newModel && chunk->m_pendingGeoset && chunk->m_pendingMaterial &&
        tiledGeoset == chunk->FlagTest(CHUNK_FLAG_PENDING_MATERIAL_TILED)) {
        ModelClose(&chunk->m_geoset);
        ModelClose(&chunk->m_material);
        ModelClose(&chunk->m_model);
        chunk->m_geoset = chunk->m_pendingGeoset;
        chunk->m_material = chunk->m_pendingMaterial;
        chunk->m_pendingGeoset = chunk->m_pendingMaterial = nullptr;
        HGrMaterial material = HandleAs<HGrMaterial>(chunk->m_material);
        HGrModel model = GrModelCreate(1, &chunk->m_geoset, &material, nullptr, nullptr);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrModelSetSortGroup(model, TRN_MODEL_SORT_GROUP);
        chunk->m_model = HandleFrom(model);
        if (tiledGeoset)
            chunk->m_flags |= CHUNK_FLAG_MODEL_TILED;
        else
            chunk->m_flags &= ~CHUNK_FLAG_MODEL_TILED;
    }
    TrnChunkIndexBuffer& buffer = chunk->m_indexBuffer;
    if (buffer.indices) {
        // Neither a tiled chunk nor a tiled model takes the list; its storage goes back for reuse.
        if (chunk->FlagTest(CHUNK_FLAG_TILED) || chunk->FlagTest(CHUNK_FLAG_MODEL_TILED)) {
            ChunkDropIndexBuffer(chunk);
        } else if (chunk->m_geoset) {
            // Copied: the geoset keeps its own storage when the list fits,
            // and the chunk keeps this array's for its next triangulation.
            GrGeosetSetIndices(HandleAs<HGrGeoset>(chunk->m_geoset), buffer.indexCount,
                               buffer.indices, buffer.vertexCount, 0);
            chunk->m_triangleCount = buffer.indexCount / 3;
            ChunkDropIndexBuffer(chunk);
        }
        // With no geoset installed yet the array waits for the one that
        // is still pending.
    }
    // Cleared even if a part is still waiting, so the flag must be raised again before the next
    // install.
    chunk->m_flags &= ~(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_TILED_ENTERED);
    if (chunk->m_model && terrain->tex.displayMode == TRN_DISPLAY_OVERLAY) {
        const float gx = float(terrain->gridDims.x), gy = float(terrain->gridDims.y);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        // Places the chunk in the whole-terrain texture, half a cell back. With gx = 4 and chunk
        // column 2, x is 0.5 - 1/256 = 0.49609375 and the scale is 0.25.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                             Coord3f{float(chunk->m_coord.x) / gx - 1.0f / (64.0f * gx),
                                     float(chunk->m_coord.y) / gy - 1.0f / (64.0f * gy), 0.0f});
        GrTransformScale(GR_TRANSFORM_TEXTURE, Coord3f{1.0f / gx, 1.0f / gy, 0.0f});
        GrModelSetTextureTransform(HandleAs<HGrModel>(chunk->m_model), 0);
    }
}

void ChunkBuildBorderModel(TrnChunk* chunk, const TrnTerrain* terrain) {
    if (!terrain->chunkBorders) {
        ModelClose(&chunk->m_borderModel);
        return;
    }
    if (chunk->m_borderModel)
        return;
    const uint32_t x = chunk->m_coord.x, y = chunk->m_coord.y;
    const uint32_t gx = terrain->gridDims.x, gy = terrain->gridDims.y;
    const Coord2u sample{x * CHUNK_SIZE, y * CHUNK_SIZE};
    const Coord2f origin = chunk->m_origin;
    HGrGeoset geosets[3];
    HGrMaterial materials[3];
    uint32_t count = 0;
    {
        const Coord2u samples[2] = {sample, sample};
        const int32_t steps[2][2] = {{1, 0}, {0, 1}};
        const Coord2f origins[2] = {origin, origin};
        geosets[count] = BorderGeoset(terrain, 2, samples, steps, origins);
        materials[count++] = BorderMaterial(TRN_BORDER_GREEN);
    }
    const float middle = float(CHUNK_SIZE) / 2.0f * TRN_XY_DIST;
    // Adding to x instead of subtracting from gx avoids unsigned wrap. On an 8 x 8 grid this picks
    // columns 1 and 6 in rows 1 to 6; chunk (1, 1) also passes the row test below, which fills all
    // three slots.
    if ((x == 1 || x + 2 == gx) && y != 0 && y + 1 != gy) {
        const Coord2u samples[1] = {{sample.x + CHUNK_SIZE / 2, sample.y}};
        const int32_t steps[1][2] = {{0, 1}};
        const Coord2f origins[1] = {{origin.x + middle, origin.y}};
        geosets[count] = BorderGeoset(terrain, 1, samples, steps, origins);
        materials[count++] = BorderMaterial(TRN_BORDER_BLUE);
    }
    if ((y == 1 || y + 2 == gy) && x != 0 && x + 1 != gx) {
        const Coord2u samples[1] = {{sample.x, sample.y + CHUNK_SIZE / 2}};
        const int32_t steps[1][2] = {{1, 0}};
        const Coord2f origins[1] = {{origin.x, origin.y - middle}};
        geosets[count] = BorderGeoset(terrain, 1, samples, steps, origins);
        materials[count++] = BorderMaterial(TRN_BORDER_BLUE);
    }
    HHandle geometry[3];
    for (uint32_t i = 0; i < count; ++i)
        geometry[i] = HandleFrom(geosets[i]);
    HGrModel model = GrModelCreate(count, geometry, materials, nullptr, nullptr);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    chunk->m_borderModel = HandleFrom(model);
    // The chunk keeps only the model handle, so the model must hold its geosets and materials
    // itself.
    for (uint32_t i = 0; i < count; ++i) {
        HandleClose(geometry[i]);
        HandleClose(HandleFrom(materials[i]));
    }
}

// Flips the switch only; a chunk's markers change when ChunkBuildBorderModel next runs for it.
void TrnToggleChunkBorders(TrnTerrain* terrain) {
    terrain->chunkBorders = terrain->chunkBorders ? 0 : 1;
}
