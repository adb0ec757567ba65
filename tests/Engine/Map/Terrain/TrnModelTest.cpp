// Terrain chunk index buffers and model install: the index counts and
// vertex prefixes of coarse, full-detail and tiled chunks, the install of
// pending geosets, materials and index arrays (same mode, a disagreeing
// mode waiting, a new model), the overlay texture transform, and the
// chunk-border marker models, and the gathering of the window's models by
// the visibility grid's chunk bits.
#include "Engine/Map/Terrain/TrnModel.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnStitch.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A 6 x 6-chunk terrain over (0, 0)..(18432, 18432).
class TrnModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_terrain = TrnCreate(MapParams{0.0f, 0.0f, 18432.0f, 18432.0f, 0, {}}, 0);
        ASSERT_NE(m_terrain, nullptr);
    }
    void TearDown() override {
        TrnDestroy(m_terrain);
    }

    TrnChunk* Built(Coord2u coord) {
        TrnChunk* chunk = TrnChunkGridCreate(&m_terrain->chunks, coord);
        TrnChunkSetCoord(chunk, coord, m_terrain->rect);
        chunk->m_flags |= CHUNK_FLAG_BUILT;
        return chunk;
    }
    // Triangulates the chunk's split set alone and builds its index buffer.
    void Model(TrnChunk* chunk) {
        chunk->m_flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        ChunkTriangulate(chunk, m_terrain->gridDims, &m_queue, &m_send);
        chunk->m_flags |= CHUNK_FLAG_AWAITING_MODELING;
        ChunkBuildIndexBuffer(chunk);
    }
    // Hands the chunk a pending geoset and material in its current mode.
    static void Pending(TrnChunk* chunk, bool geoset, bool material) {
        if (geoset) {
            static const TrnVertex vertices[TRN_VERTICES] = {};
            HGrGeoset g = GrGeosetCreate(TRN_VERTICES, TRN_FVF_SHARED, vertices, 0, nullptr, 0);
            TrnChunkSetGeoset(chunk, HandleFrom(g));
            HandleClose(HandleFrom(g));
        }
        if (material) {
            HGrMaterial m = GrMaterialCreateSolid(0xFF808080, 0, 0);
            TrnChunkSetMaterial(chunk, HandleFrom(m));
            HandleClose(HandleFrom(m));
        }
    }
    static void Install(TrnTerrain* terrain, TrnChunk* chunk) {
        chunk->m_flags |= CHUNK_FLAG_AWAITING_INSTALL;
        ChunkInstall(terrain, chunk);
    }
    static CIGrModel* ModelOf(HHandle model) {
        return IGrModelFromHandle(HandleAs<HGrModel>(model));
    }

    TrnTerrain* m_terrain = nullptr;
    TArray<Coord2u> m_queue;
    TArray<TrnStitchEntry> m_send;
};

TEST_F(TrnModelTest, IndexBuffersByDetail) {
    struct Case {
        const char* name;
        uint32_t leafSize;  // 0: full detail; 64: tiled
        uint32_t indices;
        uint32_t vertices;
    };
    const Case cases[] = {
        {"root", 32, 6, 4},
        {"quarters", 16, 24, 9},
        {"cells", 1, 6144, 1089},
        {"full detail", 0, 6144, 1089},
        {"tiled", 64, TRN_TILED_INDEX_COUNT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrnChunk* chunk = Built({2, 2});
        chunk->m_flags &= ~(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_TILED);
        chunk->m_boxes.Reset();
        if (c.leafSize == 0 || c.leafSize == 64) {
            chunk->m_boxes.SplitAll();
            chunk->m_flags |=
                CHUNK_FLAG_FULL_DETAIL | (c.leafSize ? uint32_t(CHUNK_FLAG_TILED) : 0u);
        } else {
            for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
                if (g_trnTable.boxSize[b] > c.leafSize)
                    chunk->m_boxes.SplitBox(b);
        }
        Model(chunk);
        const TrnChunkIndexBuffer& buffer = chunk->m_indexBuffer;
        EXPECT_EQ(buffer.indexCount, c.indices);
        EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING));
        if (c.leafSize == 64) {
            EXPECT_EQ(buffer.indices, nullptr);
            continue;
        }
        ASSERT_NE(buffer.indices, nullptr);
        EXPECT_EQ(buffer.vertexCount, c.vertices);
        EXPECT_EQ(uint32_t(*std::max_element(buffer.indices, buffer.indices + c.indices)) + 1,
                  c.vertices);
        // Every cell's two triangles at full detail: each vertex is used.
        if (c.vertices == TRN_VERTICES) {
            std::vector<bool> used(TRN_VERTICES);
            for (uint32_t i = 0; i < c.indices; ++i)
                used[buffer.indices[i]] = true;
            EXPECT_EQ(std::count(used.begin(), used.end(), true), int(TRN_VERTICES));
        }
    }
}

TEST_F(TrnModelTest, InstallByMode) {
    TrnChunk* chunk = Built({2, 2});
    chunk->m_boxes.Reset();
    chunk->m_boxes.SplitBox(0);
    Model(chunk);

    // A geoset alone waits for its material: there is no model yet, and
    // the index array waits with it.
    Pending(chunk, true, false);
    Install(m_terrain, chunk);
    EXPECT_FALSE(chunk->m_model);
    EXPECT_TRUE(chunk->m_pendingGeoset);
    EXPECT_TRUE(chunk->m_indexBuffer.indices);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));

    // Both pending in one mode: a new model takes them and the indices.
    Pending(chunk, false, true);
    Install(m_terrain, chunk);
    ASSERT_TRUE(chunk->m_model);
    EXPECT_FALSE(chunk->m_pendingGeoset || chunk->m_pendingMaterial);
    EXPECT_EQ(ModelOf(chunk->m_model)->m_sortGroup, TRN_MODEL_SORT_GROUP);
    EXPECT_EQ(ModelOf(chunk->m_model)->m_submodel.Count(), 1u);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_MODEL_TILED));
    EXPECT_EQ(chunk->m_indexBuffer.indices, nullptr);
    EXPECT_EQ(chunk->m_triangleCount, 8u);
    const CIGrGeosetData* data = IGrGeosetFromHandle(HandleAs<HGrGeoset>(chunk->m_geoset))->m_data;
    EXPECT_EQ(data->m_index.Count(), 24u);
    EXPECT_EQ(data->m_activeVertexCount, 9u);

    // Same mode: the geoset is replaced in the same model.
    const HHandle model = chunk->m_model;
    Pending(chunk, true, false);
    const HHandle geoset = chunk->m_pendingGeoset;
    Install(m_terrain, chunk);
    EXPECT_EQ(chunk->m_model, model);
    EXPECT_EQ(chunk->m_geoset, geoset);

    // A tiled geoset without a material: the old model and the pending
    // geoset both stay.
    chunk->m_flags |= CHUNK_FLAG_TILED;
    Pending(chunk, true, false);
    const HHandle tiledGeoset = chunk->m_pendingGeoset;
    Install(m_terrain, chunk);
    EXPECT_EQ(chunk->m_model, model);
    EXPECT_EQ(chunk->m_geoset, geoset);
    EXPECT_EQ(chunk->m_pendingGeoset, tiledGeoset);

    // With a tiled material too: a new tiled model; a tiled chunk's index
    // array is dropped.
    chunk->m_indexBuffer.indices = static_cast<uint16_t*>(MEM_ALLOC(12, 0));
    Pending(chunk, false, true);
    Install(m_terrain, chunk);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_MODEL_TILED));
    EXPECT_EQ(chunk->m_geoset, tiledGeoset);
    EXPECT_FALSE(chunk->m_pendingGeoset || chunk->m_pendingMaterial);
    EXPECT_EQ(chunk->m_indexBuffer.indices, nullptr);
}

TEST_F(TrnModelTest, AnInstalledIndexArrayKeepsItsStorageForTheNextOne) {
    TrnChunk* chunk = Built({2, 2});
    chunk->m_boxes.Reset();
    chunk->m_boxes.SplitBox(0);
    Model(chunk);
    Pending(chunk, true, true);
    Install(m_terrain, chunk);
    ASSERT_TRUE(chunk->m_model);
    const uint16_t* kept = chunk->m_indexBuffer.spare;
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(chunk->m_indexBuffer.indices, nullptr);
    const CIGrGeosetData* data = IGrGeosetFromHandle(HandleAs<HGrGeoset>(chunk->m_geoset))->m_data;
    const uint16_t* installed = data->m_index.Ptr();

    // The same detail again: the array reuses the chunk's storage and the
    // geoset its own.
    Model(chunk);
    EXPECT_EQ(chunk->m_indexBuffer.indices, kept);
    Install(m_terrain, chunk);
    EXPECT_EQ(chunk->m_indexBuffer.spare, kept);
    EXPECT_EQ(IGrGeosetFromHandle(HandleAs<HGrGeoset>(chunk->m_geoset))->m_data->m_index.Ptr(),
              installed);
    EXPECT_EQ(chunk->m_triangleCount, 8u);
}

TEST_F(TrnModelTest, OverlayTextureTransformInDisplayMode1) {
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        m_terrain->tex.displayMode = mode;
        TrnChunk* chunk = Built({3, 1});
        chunk->m_boxes.Reset();
        Model(chunk);
        Pending(chunk, true, true);
        Install(m_terrain, chunk);
        const CIGrModel* model = ModelOf(chunk->m_model);
        if (!mode) {
            EXPECT_EQ(model->m_texture.Count(), 0u);
            continue;
        }
        ASSERT_EQ(model->m_texture.Count(), 1u);
        const GrMatrix& m = model->m_texture[0];
        EXPECT_FLOAT_EQ(m.m[0][0], 1.0f / 6);
        EXPECT_FLOAT_EQ(m.m[1][1], 1.0f / 6);
        EXPECT_FLOAT_EQ(m.m[0][3], 3.0f / 6 - 1.0f / 384);
        EXPECT_FLOAT_EQ(m.m[1][3], 1.0f / 6 - 1.0f / 384);
    }
}

TEST_F(TrnModelTest, BorderMarkers) {
    struct Case {
        Coord2u coord;
        uint32_t submodels;  // the edge fence, then centre-line markers
    };
    const Case cases[] = {
        {{1, 1}, 3}, {{4, 4}, 3}, {{2, 1}, 2}, {{1, 3}, 2},
        {{2, 2}, 1}, {{0, 1}, 1}, {{1, 0}, 1}, {{5, 5}, 1},
    };
    TrnChunk* first = Built({1, 1});
    ChunkBuildBorderModel(first, m_terrain);
    EXPECT_FALSE(first->m_borderModel);  // switched off
    TrnToggleChunkBorders(m_terrain);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.coord.x << "," << c.coord.y);
        TrnChunk* chunk = Built(c.coord);
        ChunkBuildBorderModel(chunk, m_terrain);
        ASSERT_TRUE(chunk->m_borderModel);
        EXPECT_EQ(ModelOf(chunk->m_borderModel)->m_submodel.Count(), c.submodels);
    }
    // Built once; a geoset install drops it; switching off drops it too.
    const HHandle marker = first->m_borderModel;
    ChunkBuildBorderModel(first, m_terrain);
    EXPECT_EQ(first->m_borderModel, marker);
    Pending(first, true, false);
    Install(m_terrain, first);
    EXPECT_FALSE(first->m_borderModel);
    ChunkBuildBorderModel(first, m_terrain);
    TrnToggleChunkBorders(m_terrain);
    ChunkBuildBorderModel(first, m_terrain);
    EXPECT_FALSE(first->m_borderModel);
}

TEST_F(TrnModelTest, GatherModelsFollowsTheVisibilityBitsAroundTheEye) {
    MapVisInit();
    MapVisSetAllVisible();
    std::vector<HHandle> installed;
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 6; ++x) {
            if (x == 0 && y == 0)
                continue;  // never built
            TrnChunk* chunk = Built({x, y});
            Pending(chunk, true, true);
            Install(m_terrain, chunk);
            installed.push_back(chunk->m_model);
        }
    }
    TrnUpdate* update = m_terrain->update;
    const uint32_t savedWindow[4] = {update->window[0], update->window[1], update->window[2],
                                     update->window[3]};
    update->window[0] = update->window[1] = 0;
    update->window[2] = update->window[3] = 6;
    update->eyeChunk[0] = 2;
    update->eyeChunk[1] = 3;
    // The test clears chunk (4, 1)'s bit of the main pass: word 1 - 3 + 12,
    // bit 4 - 2 + 12.
    uint32_t* level4 = const_cast<uint32_t*>(MapVisGetLevel(0, 4, nullptr));
    level4[10] &= ~(1u << 14);
    TArray<HGrModel> models;
    TrnUpdateGatherModels(m_terrain, 0, &models);
    std::vector<HHandle> want = installed;
    want.erase(want.begin() + (1 * 6 + 4 - 1));
    ASSERT_EQ(models.Count(), want.size());
    for (uint32_t i = 0; i < models.Count(); ++i)
        EXPECT_EQ(HandleFrom(models[i]), want[i]) << i;

    models.SetCount(0);
    TrnUpdateGatherModels(m_terrain, 1, &models);
    EXPECT_EQ(models.Count(), installed.size()) << "the reflection pass reads its own bits";

    models.SetCount(0);
    TrnToggleChunkBorders(m_terrain);
    TrnUpdateGatherModels(m_terrain, 1, &models);
    EXPECT_EQ(models.Count(), 2 * installed.size()) << "each chunk's border markers follow it";
    TrnToggleChunkBorders(m_terrain);

    models.SetCount(0);
    update->eyeChunk[0] = 20;  // every chunk more than 12 from the eye's
    TrnUpdateGatherModels(m_terrain, 1, &models);
    EXPECT_EQ(models.Count(), 0u);
    for (uint32_t i = 0; i < 4; ++i)
        update->window[i] = savedWindow[i];
    MapVisSetAllVisible();
}

}  // namespace
