// Terrain chunk geometry: the chunk texture coordinates, sample normals
// (central and one-sided), the shared vertex array (order, positions,
// refills) and the peak field of flat and shaped chunks.
#include "Engine/Map/Terrain/TrnGeometry.h"

#include "Engine/Map/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A 64 x 64-sample terrain (2 x 2 chunks) over (-3072, -3072)..(3072, 3072).
class TrnGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapParams params{-3072.0f, -3072.0f, 3072.0f, 3072.0f, 0, {}};
        m_terrain = TrnCreate(params, 0);
        ASSERT_NE(m_terrain, nullptr);
        ASSERT_EQ(m_terrain->dims.x, 64u);
    }
    void TearDown() override {
        TrnDestroy(m_terrain);
    }

    // Every sample, edge included.
    template <class F>
    void Shape(F height) {
        for (uint32_t y = 0; y <= m_terrain->dims.y; ++y)
            for (uint32_t x = 0; x <= m_terrain->dims.x; ++x)
                m_terrain->mapMgr->heights.At(x, y) = height(x, y);
    }

    TrnChunk* Chunk(Coord2u coord) {
        TrnChunk* chunk = TrnChunkGridCreate(&m_terrain->chunks, coord);
        TrnChunkSetCoord(chunk, coord, m_terrain->rect);
        return chunk;
    }

    TrnTerrain* m_terrain = nullptr;
};

TEST(TrnGeometry, ChunkTexCoordsStayHalfATexelInside) {
    EXPECT_EQ(s_chunkTexCoord[0], 0.00048828125f);
    EXPECT_EQ(s_chunkTexCoord[32], 0.99951171875f);
    for (uint32_t i = 1; i < TRN_SAMPLES; ++i)
        EXPECT_NEAR(s_chunkTexCoord[i] - s_chunkTexCoord[i - 1], (1.0f - 1.0f / 1024) / 32, 1e-6f);
}

TEST_F(TrnGeometryTest, SampleNormals) {
    // h = 3x + 5y^2: east minus west and north minus south over 96 units.
    Shape([](uint32_t x, uint32_t y) { return float(3 * x + 5 * y * y); });
    struct Case {
        Coord2u sample;
        Coord3f normal;
    };
    const Case cases[] = {
        {{10, 10}, {6.0f / 96, (5.0f * 81 - 5.0f * 121) / 96, -2}},
        {{0, 0}, {3.0f / 96, -5.0f / 96, -2}},  // one-sided in both axes
        {{64, 64}, {3.0f / 96, 5.0f * (63 * 63 - 64 * 64) / 96, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample.x << "," << c.sample.y);
        Coord3f n = TrnSampleNormal(m_terrain, c.sample);
        EXPECT_FLOAT_EQ(n.x, c.normal.x);
        EXPECT_FLOAT_EQ(n.y, c.normal.y);
        EXPECT_EQ(n.z, -2.0f);
    }
}

TEST_F(TrnGeometryTest, SharedVerticesFollowTheTriangleTreeAndFillOnce) {
    Shape([](uint32_t x, uint32_t y) { return float(x * 100 + y); });
    auto shared = std::make_unique<TrnSharedVertices>();
    ASSERT_TRUE(TrnUpdateFillVertices(m_terrain, shared.get(), {1, 0}));
    EXPECT_EQ(shared->chunkX, 1);
    EXPECT_EQ(shared->chunkY, 0);

    // Vertex 0 is the sample (0, 32) of the chunk: the lower-left corner.
    const TrnVertex& v0 = shared->vertices[0];
    EXPECT_EQ(v0.x, 0.0f);
    EXPECT_EQ(v0.y, 3072.0f - 32 * 96);
    EXPECT_EQ(v0.z, float(32 * 100 + 32));
    EXPECT_EQ(v0.u, 0.00048828125f);
    EXPECT_EQ(v0.v, 0.99951171875f);
    EXPECT_FLOAT_EQ(v0.nx, 200.0f / 96);
    EXPECT_FLOAT_EQ(v0.ny, -2.0f / 96);
    EXPECT_EQ(v0.nz, -2.0f);
    // Every vertex is its sample.
    for (uint32_t v = 0; v < TRN_VERTICES; ++v) {
        const TrnVertexPos pos = g_trnTable.vertexPos[v];
        const TrnVertex& vertex = shared->vertices[v];
        ASSERT_EQ(vertex.x, 96.0f * float(pos.x)) << v;
        ASSERT_EQ(vertex.y, 3072.0f - 96.0f * float(pos.y)) << v;
        ASSERT_EQ(vertex.z, float((32 + pos.x) * 100 + pos.y)) << v;
        ASSERT_EQ(vertex.u, s_chunkTexCoord[pos.x]) << v;
        ASSERT_EQ(vertex.v, s_chunkTexCoord[pos.y]) << v;
    }

    // The same chunk again fills nothing; another chunk refills.
    shared->vertices[0].z = 12345.0f;
    EXPECT_FALSE(TrnUpdateFillVertices(m_terrain, shared.get(), {1, 0}));
    EXPECT_EQ(shared->vertices[0].z, 12345.0f);
    EXPECT_TRUE(TrnUpdateFillVertices(m_terrain, shared.get(), {0, 1}));
    EXPECT_EQ(shared->vertices[0].z, float(0 * 100 + 64));
}

TEST_F(TrnGeometryTest, VertexNormalsAreTheSampleNormalsAtEveryBorder) {
    Shape([](uint32_t x, uint32_t y) { return float((x * 37 + y * y * 11) % 101); });
    auto shared = std::make_unique<TrnSharedVertices>();
    for (Coord2u c : {Coord2u{0, 0}, Coord2u{1, 0}, Coord2u{0, 1}, Coord2u{1, 1}}) {
        ASSERT_TRUE(TrnUpdateFillVertices(m_terrain, shared.get(), c));
        for (uint32_t v = 0; v < TRN_VERTICES; ++v) {
            const TrnVertexPos pos = g_trnTable.vertexPos[v];
            const Coord3f n = TrnSampleNormal(m_terrain, {c.x * 32 + pos.x, c.y * 32 + pos.y});
            ASSERT_EQ(shared->vertices[v].nx, n.x) << c.x << "," << c.y << " " << v;
            ASSERT_EQ(shared->vertices[v].ny, n.y) << c.x << "," << c.y << " " << v;
            ASSERT_EQ(shared->vertices[v].nz, n.z);
        }
    }
}

TEST_F(TrnGeometryTest, FlatChunkPeaksAreTheFirstSampleScanned) {
    TrnChunk* chunk = Chunk({1, 1});
    TrnUpdateComputePeaks(m_terrain, chunk);
    EXPECT_EQ(chunk->m_zMin, -100.0f);
    EXPECT_EQ(chunk->m_zMax, -100.0f);
    for (uint32_t box = 0; box < TRN_SPLIT_BOXES; ++box) {
        const TrnVertexPos corner = g_trnTable.boxCorner[box];
        ASSERT_EQ(chunk->m_peakField[box],
                  g_trnTable.vertexIndex[corner.y * TRN_SAMPLES + corner.x])
            << box;
    }
}

TEST_F(TrnGeometryTest, PeaksFollowTheHighestGroundUpTheQuadtree) {
    // Chunk (1, 0) spans samples 32..64 x 0..32. A hill at (32 + 9, 20) and
    // a lower bump at (32 + 30, 3); z grows downwards.
    Shape([](uint32_t x, uint32_t y) {
        if (x == 41 && y == 20)
            return -500.0f;
        if (x == 62 && y == 3)
            return -300.0f;
        return 50.0f;
    });
    TrnChunk* chunk = Chunk({1, 0});
    TrnUpdateComputePeaks(m_terrain, chunk);
    const uint16_t hill = g_trnTable.vertexIndex[20 * TRN_SAMPLES + 9];
    const uint16_t bump = g_trnTable.vertexIndex[3 * TRN_SAMPLES + 30];
    EXPECT_EQ(chunk->m_zMin, -500.0f);
    EXPECT_EQ(chunk->m_zMax, 50.0f);
    EXPECT_EQ(chunk->m_peakField[0], hill);
    EXPECT_EQ(chunk->m_peakField[TrnBoxAt(16, 0, 16)], hill);
    EXPECT_EQ(chunk->m_peakField[TrnBoxAt(16, 16, 0)], bump);
    EXPECT_EQ(chunk->m_peakField[TrnBoxAt(2, 8, 20)], hill);
    // The hill sits on a box edge: both 2 x 2 boxes that share it see it.
    EXPECT_EQ(chunk->m_peakField[TrnBoxAt(2, 8, 18)], hill);
    // A box away from both keeps its origin.
    EXPECT_EQ(chunk->m_peakField[TrnBoxAt(8, 0, 0)], g_trnTable.vertexIndex[0]);
}

}  // namespace
