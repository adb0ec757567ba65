// Terrain queries: grid mapping, altitude on the full-resolution and the
// displayed surface, normals and segment hits, each against the cases of
// its rules and against brute-force references in double precision over
// seeded random terrains.
#include "Engine/Map/Terrain/TrnQuery.h"

#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "tests/TestUtil/Map/TrnMeshCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double TRN_QUERY_INF = std::numeric_limits<double>::infinity();
// The fast reciprocal square root is within 0.4 %.
constexpr float TRN_QUERY_RSQRT_TOL = 0.005f;

// A terrain of gx x gy chunks with its top-left corner at (x0, y1).
class TrnQueryTest : public ::testing::Test {
protected:
    void Make(uint32_t chunksX, uint32_t chunksY, float x0 = -3072.0f, float y1 = 3072.0f) {
        Free();
        const float w = TRN_CHUNK_DIMS * float(chunksX), h = TRN_CHUNK_DIMS * float(chunksY);
        m_terrain = TrnCreate(MapParams{x0, y1 - h, x0 + w, y1, 0, {}}, 0);
        ASSERT_NE(m_terrain, nullptr);
        ASSERT_EQ(m_terrain->dims.x, 32 * chunksX);
    }
    void SetUp() override {
        Make(2, 2);
    }
    void TearDown() override {
        Free();
    }
    void Free() {
        if (m_terrain)
            TrnDestroy(m_terrain);
        m_terrain = nullptr;
    }
    template <class F>
    void Shape(F height) {
        for (uint32_t y = 0; y <= m_terrain->dims.y; ++y)
            for (uint32_t x = 0; x <= m_terrain->dims.x; ++x)
                m_terrain->mapMgr->heights.At(x, y) = float(height(x, y));
        TrnMapComputeAllRanges(m_terrain->mapMgr);
    }
    void Random(uint32_t seed, float amplitude) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> z(-amplitude, amplitude);
        Shape([&](uint32_t, uint32_t) { return z(random); });
    }
    float H(uint32_t x, uint32_t y) const {
        return m_terrain->mapMgr->heights.At(x, y);
    }
    Coord3f Sample(uint32_t x, uint32_t y) const {
        return Coord3f{m_terrain->rect.x0 + 96.0f * float(x), m_terrain->rect.y1 - 96.0f * float(y),
                       H(x, y)};
    }

    TrnTerrain* m_terrain = nullptr;
};

// --- Brute-force references ---

struct TrnQueryRefTri {
    double x[3], y[3], z[3];
};

bool TrnQueryRefInside(const TrnQueryRefTri& t, double px, double py, double slack) {
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        const double cross = (t.x[n] - t.x[k]) * (py - t.y[k]) - (t.y[n] - t.y[k]) * (px - t.x[k]);
        if (cross > slack)
            return false;
    }
    return true;
}

// The smallest z of the triangle over the disc: its vertices inside, its
// edges' crossings of the circle, the rim point of steepest rise.
double TrnQueryRefTriangleTop(const TrnQueryRefTri& t, double cx, double cy, double r) {
    double best = TRN_QUERY_INF;
    for (int k = 0; k < 3; ++k) {
        const double dx = t.x[k] - cx, dy = t.y[k] - cy;
        if (dx * dx + dy * dy <= r * r)
            best = std::min(best, t.z[k]);
        const int n = (k + 1) % 3;
        const double ex = t.x[n] - t.x[k], ey = t.y[n] - t.y[k], ez = t.z[n] - t.z[k];
        const double a = ex * ex + ey * ey, b = 2 * (dx * ex + dy * ey),
                     c = dx * dx + dy * dy - r * r;
        const double disc = b * b - 4 * a * c;
        if (disc >= 0)
            for (double s : {-1.0, 1.0}) {
                const double u = (-b + s * std::sqrt(disc)) / (2 * a);
                if (u >= 0 && u <= 1)
                    best = std::min(best, t.z[k] + u * ez);
            }
    }
    // z = gx x + gy y + g0 over the plane.
    const double ax = t.x[1] - t.x[0], ay = t.y[1] - t.y[0], az = t.z[1] - t.z[0];
    const double bx = t.x[2] - t.x[0], by = t.y[2] - t.y[0], bz = t.z[2] - t.z[0];
    const double det = ax * by - ay * bx;
    const double gx = (az * by - ay * bz) / det, gy = (ax * bz - az * bx) / det;
    const double g = std::sqrt(gx * gx + gy * gy);
    const double px = g > 0 ? cx - r * gx / g : cx, py = g > 0 ? cy - r * gy / g : cy;
    if (TrnQueryRefInside(t, px, py, 0.0))
        best = std::min(best, t.z[0] + gx * (px - t.x[0]) + gy * (py - t.y[0]));
    return best;
}

TrnQueryRefTri TrnQueryRefFromSamples(const TrnTerrain* terrain, const int32_t x[3],
                                      const int32_t y[3]) {
    TrnQueryRefTri t{};
    for (int k = 0; k < 3; ++k) {
        t.x[k] = double(terrain->rect.x0) + 96.0 * x[k];
        t.y[k] = double(terrain->rect.y1) - 96.0 * y[k];
        t.z[k] = terrain->mapMgr->heights.At(uint32_t(x[k]), uint32_t(y[k]));
    }
    return t;
}

// The full-resolution triangles of cell (i, j): (TL, TR, BL), (TR, BR, BL).
void TrnQueryRefCell(const TrnTerrain* terrain, int32_t i, int32_t j, TrnQueryRefTri out[2]) {
    const int32_t ax[3] = {i, i + 1, i}, ay[3] = {j, j, j + 1};
    const int32_t bx[3] = {i + 1, i + 1, i}, by[3] = {j, j + 1, j + 1};
    out[0] = TrnQueryRefFromSamples(terrain, ax, ay);
    out[1] = TrnQueryRefFromSamples(terrain, bx, by);
}

double TrnQueryRefAltitude(const TrnTerrain* terrain, double cx, double cy, double r) {
    double best = TRN_QUERY_INF;
    for (int32_t j = 0; j < int32_t(terrain->dims.y); ++j)
        for (int32_t i = 0; i < int32_t(terrain->dims.x); ++i) {
            TrnQueryRefTri tris[2];
            TrnQueryRefCell(terrain, i, j, tris);
            for (const TrnQueryRefTri& t : tris)
                best = std::min(best, TrnQueryRefTriangleTop(t, cx, cy, r));
        }
    return best;
}

// The first t where s -> e comes down through a triangle's upper side.
double TrnQueryRefHit(const TrnQueryRefTri& t, const Coord3f& s, const Coord3f& e) {
    const double ax = t.x[1] - t.x[0], ay = t.y[1] - t.y[0], az = t.z[1] - t.z[0];
    const double bx = t.x[2] - t.x[0], by = t.y[2] - t.y[0], bz = t.z[2] - t.z[0];
    // (p1 - p0) x (p2 - p0) points up (towards -z) for a clockwise triangle.
    const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const double dx = double(e.x) - s.x, dy = double(e.y) - s.y, dz = double(e.z) - s.z;
    const double along = nx * dx + ny * dy + nz * dz;
    if (along >= 0)
        return TRN_QUERY_INF;
    const double u = -(nx * (s.x - t.x[0]) + ny * (s.y - t.y[0]) + nz * (s.z - t.z[0])) / along;
    if (u < 0 || u > 1 || !TrnQueryRefInside(t, s.x + u * dx, s.y + u * dy, 1e-6))
        return TRN_QUERY_INF;
    return u;
}

// --- Grid mapping ---

TEST_F(TrnQueryTest, ElementSizesAndSampleRect) {
    EXPECT_EQ(TrnQueryElementSize(TRN_ELEMENT_CHUNK).x, 3072.0f);
    EXPECT_EQ(TrnQueryElementSize(TRN_ELEMENT_SAMPLE).y, 96.0f);
    const TrnGridRect r = TrnQuerySampleRect(m_terrain);
    EXPECT_EQ(r.x1, 65u);
    EXPECT_EQ(r.y1, 65u);
}

TEST_F(TrnQueryTest, NearestSample) {
    const float x0 = m_terrain->rect.x0, y1 = m_terrain->rect.y1;
    const float last = 96.0f * 64;
    struct Case {
        float dx, dy;
        bool found;
        Coord2u sample;
    };
    const Case cases[] = {
        {-47.9f, 0.0f, true, {0, 0}},     {-48.01f, 0.0f, false, {}},
        {-48.0f, 0.0f, true, {0, 0}},     {0.0f, -48.0f, true, {0, 0}},
        {last + 47.9f, 0, true, {64, 0}}, {last + 48.0f, 0.0f, false, {}},
        {0.0f, last + 48.0f, false, {}},  {48.0f, 47.9f, true, {1, 0}},
        {NAN, 0.0f, false, {}},           {0.0f, INFINITY, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        Coord2u s{99, 99};
        ASSERT_EQ(TrnQueryNearestSample(m_terrain, x0 + c.dx, y1 - c.dy, &s), c.found);
        if (c.found) {
            EXPECT_EQ(s.x, c.sample.x);
            EXPECT_EQ(s.y, c.sample.y);
        }
    }
}

TEST_F(TrnQueryTest, WorldRectToSamples) {
    // x0 = y0 = -3072: sample i lies at -3072 + 96 i.
    struct Case {
        TrnRect rect;
        uint32_t alignment;
        bool found;
        TrnGridRect samples;
    };
    const Case cases[] = {
        // One cell wide: the centre (48, -48) snaps to (96, -96), sample
        // (33, 33); the edges half a cell off it round to 33..34.
        {{0.0f, -96.0f, 96.0f, 0.0f}, 1, true, {33, 33, 35, 35}},
        {{0.0f, -96.0f, 96.0f, 0.0f}, 4, true, {32, 32, 36, 36}},
        // Over the right edge: cut at dims once aligned.
        {{2900.0f, 0.0f, 3500.0f, 96.0f}, 1, true, {62, 31, 65, 33}},
        {{2900.0f, 0.0f, 3500.0f, 96.0f}, 4, true, {60, 28, 64, 36}},
        // Wholly outside.
        {{5000.0f, 0.0f, 6000.0f, 96.0f}, 1, false, {0, 0, 0, 0}},
        {{-9000.0f, -9000.0f, -8000.0f, -8000.0f}, 4, false, {0, 0, 0, 0}},
        {{NAN, 0.0f, 1.0f, 1.0f}, 1, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x0 << " " << c.rect.y0 << " a" << c.alignment);
        TrnGridRect s{};
        Coord2u centre{};
        TrnSampleCounts counts{};
        EXPECT_EQ(TrnQueryWorldRectToSamples(m_terrain, c.rect, c.alignment, &s, &centre, &counts),
                  c.found);
        EXPECT_EQ(s.x0, c.samples.x0);
        EXPECT_EQ(s.y0, c.samples.y0);
        EXPECT_EQ(s.x1, c.samples.x1);
        EXPECT_EQ(s.y1, c.samples.y1);
    }
    TrnGridRect s{};
    Coord2u centre{};
    TrnSampleCounts counts{};
    ASSERT_TRUE(TrnQueryWorldRectToSamples(m_terrain, {0.0f, -96.0f, 96.0f, 0.0f}, 1, &s, &centre,
                                           &counts));
    EXPECT_EQ(centre.x, 33u);
    EXPECT_EQ(centre.y, 33u);
    EXPECT_EQ(counts.x, 2);
    EXPECT_EQ(counts.y, 2);
}

TEST_F(TrnQueryTest, TexAlphaEdgesAndChunksWithoutTexture) {
    const TrnRect& t = m_terrain->rect;
    // No chunk object anywhere: every point fails, and the edges fail
    // before a chunk is looked up.
    for (const Coord2f p : {Coord2f{t.x1, 0.0f}, Coord2f{0.0f, t.y1}, Coord2f{0.0f, t.y0},
                            Coord2f{t.x0, 0.0f}, Coord2f{NAN, 0.0f}, Coord2f{0.0f, 0.0f}})
        EXPECT_FALSE(TrnQueryTexAlphaIsFull(m_terrain, p.x, p.y));
}

// --- Altitude ---

TEST_F(TrnQueryTest, AltitudeCases) {
    // A plane falling by 10 per sample towards +x and rising by 4 per
    // sample downwards; sample (32, 32) lies at the origin.
    Shape([](uint32_t x, uint32_t y) { return 10.0f * float(x) - 4.0f * float(y); });
    auto plane = [](float x, float y) {
        return 10.0f * (x + 3072.0f) / 96 - 4.0f * (3072.0f - y) / 96;
    };
    // The highest point within the disc is on its rim, against the
    // gradient (10, 4) / 96 of z.
    auto rim = [&](const TrnCircle& c) {
        const float r = std::max(c.radius, 1.0f), g = std::sqrt(116.0f);
        return plane(c.x - r * 10.0f / g, c.y - r * 4.0f / g);
    };
    const TrnCircle circles[] = {
        {10.0f, -20.0f, 0.0f},   // radius 0 acts as 1
        {20.0f, -20.0f, 5.0f},   // inside one triangle
        {48.0f, -48.0f, 10.0f},  // on a cell's diagonal
        {-700.0f, 900.0f, 250.0f},
    };
    for (const TrnCircle& c : circles) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " r" << c.radius);
        float a = 0.0f;
        Coord3f n{};
        ASSERT_TRUE(TrnQueryAltitude(m_terrain, c, &a, &n));
        EXPECT_NEAR(a, rim(c), 1e-3f);
        // Falling towards +x: the normal leans towards +x.
        EXPECT_GT(n.x, 0.0f);
        EXPECT_LT(n.z, 0.0f);
    }
}

TEST_F(TrnQueryTest, AltitudeLevelGroundEdgesAndMisses) {
    Shape([](uint32_t, uint32_t) { return 30.0f; });
    float a = 0.0f;
    Coord3f n{};
    ASSERT_TRUE(TrnQueryAltitude(m_terrain, {100.0f, 200.0f, 500.0f}, &a, &n));
    EXPECT_EQ(a, 30.0f);
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);
    EXPECT_NEAR(n.z, -1.0f, TRN_QUERY_RSQRT_TOL);
    // An edge wholly inside the disc gives the higher of its ends; a vertex
    // inside the disc whose edges both leave it counts too.
    m_terrain->mapMgr->heights.At(32, 32) = -7.0f;
    ASSERT_TRUE(TrnQueryAltitude(m_terrain, {10.0f, -10.0f, 30.0f}, &a, nullptr));
    EXPECT_EQ(a, -7.0f);
    // Outside by more than the radius; a point that is not a number.
    for (const TrnCircle c : {TrnCircle{3072.0f + 60.0f, 0.0f, 50.0f}, TrnCircle{NAN, 0.0f, 5.0f},
                              TrnCircle{0.0f, -INFINITY, 5.0f}}) {
        a = 5.0f;
        EXPECT_FALSE(TrnQueryAltitude(m_terrain, c, &a, nullptr));
        EXPECT_EQ(a, 0.0f);
    }
    // A radius that is not a number acts as 1; an infinite one covers all.
    EXPECT_TRUE(TrnQueryAltitude(m_terrain, {0.0f, 0.0f, NAN}, &a, nullptr));
    EXPECT_TRUE(TrnQueryAltitude(m_terrain, {0.0f, 0.0f, INFINITY}, &a, nullptr));
    EXPECT_EQ(a, -7.0f);
}

TEST_F(TrnQueryTest, AltitudeZeroPlane) {
    m_terrain->flags |= TRN_FLAG_ZERO_PLANE;
    for (float z : {12.0f, -5.0f}) {
        Shape([&](uint32_t x, uint32_t) { return z + 0.5f * float(x); });
        float a = 99.0f;
        Coord3f n{};
        ASSERT_TRUE(TrnQueryAltitude(m_terrain, {-3072.0f + 10.0f, 0.0f, 1.0f}, &a, &n));
        if (z > 0) {
            EXPECT_EQ(a, 0.0f);
            EXPECT_EQ(n.z, -1.0f);
            EXPECT_EQ(n.x, 0.0f);
        } else {
            EXPECT_NEAR(a, -5.0f + 0.5f * 9.0f / 96, 1e-3f);
            EXPECT_GT(n.x, 0.0f);
        }
        ASSERT_TRUE(TrnQueryAltitudeLod(m_terrain, {-3072.0f + 10.0f, 0.0f, 1.0f}, &a));
        EXPECT_NEAR(a, z > 0 ? 0.0f : -5.0f + 0.5f * 9.0f / 96, 1e-3f);
    }
    // Off the terrain the plane does not answer.
    float a = 1.0f;
    EXPECT_FALSE(TrnQueryAltitude(m_terrain, {9000.0f, 0.0f, 1.0f}, &a, nullptr));
    EXPECT_EQ(a, 0.0f);
}

TEST_F(TrnQueryTest, AltitudeMatchesBruteForce) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Random(seed, 200.0f);
        std::mt19937 random(seed * 31);
        std::uniform_real_distribution<float> along(-3300.0f, 3300.0f);
        std::uniform_real_distribution<float> radius(0.0f, 600.0f);
        for (uint32_t q = 0; q < 60; ++q) {
            const TrnCircle c{along(random), along(random), q % 10 ? radius(random) : 1.0f};
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " " << c.x << ", " << c.y << " r" << c.radius);
            float a = 0.0f;
            const bool found = TrnQueryAltitude(m_terrain, c, &a, nullptr);
            const double ref = TrnQueryRefAltitude(m_terrain, c.x, c.y, std::max(c.radius, 1.0f));
            ASSERT_EQ(found, ref < TRN_QUERY_INF);
            if (found) {
                EXPECT_NEAR(a, ref, 1e-4 * std::max(1.0, std::fabs(ref)) + 2e-3);
            }
        }
    }
}

// The displayed surface: chunks without an object answer as the
// full-resolution surface; built chunks answer over their triangulation.
TEST_F(TrnQueryTest, AltitudeLodWithoutChunksIsFullResolution) {
    Random(7, 150.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> along(-3000.0f, 3000.0f);
    for (uint32_t q = 0; q < 40; ++q) {
        const TrnCircle c{along(random), along(random), float(q * 13 % 400)};
        float a = 0.0f, lod = 0.0f;
        ASSERT_EQ(TrnQueryAltitude(m_terrain, c, &a, nullptr),
                  TrnQueryAltitudeLod(m_terrain, c, &lod));
        EXPECT_EQ(a, lod);
    }
}

// The triangles each chunk draws (its triangulation, or the full-resolution
// cells of a chunk that has none).
std::vector<TrnQueryRefTri> TrnQueryRefLodTriangles(TrnTerrain* terrain, uint32_t* coarseChunks) {
    std::vector<TrnQueryRefTri> out;
    *coarseChunks = 0;
    for (uint32_t ky = 0; ky < terrain->gridDims.y; ++ky)
        for (uint32_t kx = 0; kx < terrain->gridDims.x; ++kx) {
            const TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, Coord2u{kx, ky});
            if (!chunk || chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY)) {
                for (int32_t j = 0; j < 32; ++j)
                    for (int32_t i = 0; i < 32; ++i) {
                        TrnQueryRefTri tris[2];
                        TrnQueryRefCell(terrain, int32_t(32 * kx) + i, int32_t(32 * ky) + j, tris);
                        out.push_back(tris[0]);
                        out.push_back(tris[1]);
                    }
                continue;
            }
            const std::vector<TrnMeshTri> tris = TrnMeshTriangles(chunk);
            *coarseChunks += tris.size() < 2 * TRN_CELLS;
            for (const TrnMeshTri& m : tris)
                out.push_back(TrnQueryRefFromSamples(terrain, m.x, m.y));
        }
    return out;
}

TEST_F(TrnQueryTest, AltitudeLodMatchesTheDrawnTriangles) {
    Make(6, 6, 0.0f, 18432.0f);
    // Smooth hills with a little noise: far chunks are drawn coarser.
    std::mt19937 noise(11);
    std::uniform_real_distribution<float> bump(0.0f, 20.0f);
    Shape([&](uint32_t x, uint32_t y) {
        return 400.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.037f) + bump(noise);
    });
    TrnUpdateSetViewRadius(m_terrain, 3072.0f * 2);
    const Coord3f eye{6000.0f, 9000.0f, -1500.0f};
    TrnUpdateCamera(m_terrain, eye, eye, true);
    for (uint32_t run = 0; run < 2000 && m_terrain->update->scheduler.total; ++run)
        TrnUpdateRun(m_terrain, 5000);
    ASSERT_EQ(m_terrain->update->scheduler.total, 0u);
    uint32_t coarseChunks = 0;
    const std::vector<TrnQueryRefTri> drawn = TrnQueryRefLodTriangles(m_terrain, &coarseChunks);
    EXPECT_GT(coarseChunks, 0u);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> along(0.0f, 18432.0f);
    std::uniform_real_distribution<float> radius(0.0f, 2000.0f);
    for (uint32_t q = 0; q < 60; ++q) {
        const TrnCircle c{along(random), along(random), radius(random)};
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " r" << c.radius);
        float a = 0.0f;
        const bool found = TrnQueryAltitudeLod(m_terrain, c, &a);
        double ref = TRN_QUERY_INF;
        for (const TrnQueryRefTri& t : drawn)
            ref = std::min(ref, TrnQueryRefTriangleTop(t, c.x, c.y, std::max(c.radius, 1.0f)));
        ASSERT_EQ(found, ref < TRN_QUERY_INF);
        EXPECT_NEAR(a, ref, 1e-4 * std::max(1.0, std::fabs(ref)) + 2e-3);
    }
}

// --- Normals ---

TEST_F(TrnQueryTest, NormalsOfLevelGroundAndRamps) {
    Shape([](uint32_t, uint32_t) { return 7.0f; });
    for (float r : {0.0f, 95.9f, 96.0f, 1000.0f}) {
        const Coord3f n = TrnQueryNormal(m_terrain, {123.0f, -456.0f, r});
        EXPECT_NEAR(n.x, 0.0f, 1e-6f);
        EXPECT_NEAR(n.z, -1.0f, TRN_QUERY_RSQRT_TOL);
    }
    // z falling by 10 per sample towards +x: the ground rises towards +x
    // and its normal leans away from the rise, towards -x.
    Shape([](uint32_t x, uint32_t) { return -10.0f * float(x); });
    for (float r : {0.0f, 500.0f}) {
        const Coord3f n = TrnQueryNormal(m_terrain, {100.0f, 100.0f, r});
        EXPECT_NEAR(n.x, -10.0f / std::sqrt(9316.0f), TRN_QUERY_RSQRT_TOL);
        EXPECT_NEAR(n.y, 0.0f, 1e-6f);
        EXPECT_NEAR(n.z, -96.0f / std::sqrt(9316.0f), TRN_QUERY_RSQRT_TOL);
    }
    // Radius 95.9 is the point's own triangle.
    Random(3, 100.0f);
    for (const Coord2f p : {Coord2f{10.0f, 20.0f}, Coord2f{-1500.0f, 2000.0f}}) {
        const Coord3f a = TrnQueryNormal(m_terrain, {p.x, p.y, 95.9f});
        const Coord3f b = TrnQueryNormalAtPoint(m_terrain, p.x, p.y);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
    }
    // Off the terrain and not a number: defined answers.
    const Coord3f off = TrnQueryNormalAtPoint(m_terrain, 1e9f, NAN);
    EXPECT_EQ(off.z, -1.0f);
    EXPECT_TRUE(std::isfinite(TrnQueryNormalAtPoint(m_terrain, 1e9f, -1e9f).z));
}

TEST_F(TrnQueryTest, NormalPointTriangles) {
    Random(5, 100.0f);
    // The triangle under a point: the cell's upper-left or lower-right half.
    for (const Coord2f uv : {Coord2f{10.0f, 20.0f}, Coord2f{80.0f, 70.0f}}) {
        const float x = -3072.0f + 96.0f * 40 + uv.x, y = 3072.0f - 96.0f * 20 - uv.y;
        const Coord3f n = TrnQueryNormalAtPoint(m_terrain, x, y);
        const bool upper = uv.x + uv.y < 96.0f;
        const Coord3f p0 = upper ? Sample(40, 20) : Sample(41, 20);
        const Coord3f p1 = upper ? Sample(41, 20) : Sample(41, 21);
        const Coord3f p2 = Sample(40, 21);
        const Coord3f e = TrnTriangleNormal(p0, p1, p2);
        EXPECT_NEAR(n.x, e.x, 0.01f);
        EXPECT_NEAR(n.y, e.y, 0.01f);
        EXPECT_NEAR(n.z, e.z, 0.01f);
    }
}

TEST_F(TrnQueryTest, NormalWeightsAndBorderSamples) {
    Random(9, 80.0f);
    // A disc over the whole terrain weighs samples 1..62 of each axis: the
    // outer column and row (64), whose neighbours it would need, are never
    // read.
    const TrnCircle all{0.0f, 0.0f, 20000.0f};
    const Coord3f before = TrnQueryNormal(m_terrain, all);
    for (uint32_t k = 0; k <= 64; ++k) {
        m_terrain->mapMgr->heights.At(64, k) = 1e30f;
        m_terrain->mapMgr->heights.At(k, 64) = NAN;
    }
    const Coord3f after = TrnQueryNormal(m_terrain, all);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    EXPECT_EQ(before.z, after.z);
    // Sample (32, 32) lies at the origin and (34, 32) at exactly r = 192:
    // weight 0, so its right neighbour, which no other sample of the disc
    // reads, changes nothing.
    const TrnCircle disc{0.0f, 0.0f, 192.0f};
    const Coord3f a = TrnQueryNormal(m_terrain, disc);
    m_terrain->mapMgr->heights.At(35, 32) += 500.0f;
    const Coord3f b = TrnQueryNormal(m_terrain, disc);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    // Its left neighbour is read by (32, 32), which weighs in.
    m_terrain->mapMgr->heights.At(33, 32) += 500.0f;
    EXPECT_NE(TrnQueryNormal(m_terrain, disc).x, b.x);
}

// --- Rays ---

TEST_F(TrnQueryTest, SegmentCases) {
    Shape([](uint32_t, uint32_t) { return 50.0f; });
    const Coord3f s{100.0f, 200.0f, -1000.0f}, e{110.0f, 200.0f, 1000.0f};
    float t = 0.0f;
    ASSERT_TRUE(TrnQueryIntersectSegment(m_terrain, s, e, &t));
    EXPECT_NEAR(t, 0.525f, 1e-6f);
    // From below: the triangles face up.
    EXPECT_FALSE(TrnQueryIntersectSegment(m_terrain, e, s, &t));
    // Off the terrain; not a number.
    t = 0.5f;
    EXPECT_FALSE(
        TrnQueryIntersectSegment(m_terrain, {9000.0f, 0.0f, -10.0f}, {9100.0f, 0.0f, 100.0f}, &t));
    EXPECT_EQ(t, 0.5f);
    EXPECT_FALSE(TrnQueryIntersectSegment(m_terrain, {NAN, 0.0f, -10.0f}, e, &t));
    // Grazing a cell's diagonal: the first triangle takes it.
    const float cx = -3072.0f + 96.0f * 40, cy = 3072.0f - 96.0f * 20;
    ASSERT_TRUE(TrnQueryIntersectSegment(m_terrain, {cx + 48.0f, cy - 48.0f, 0.0f},
                                         {cx + 48.0f, cy - 48.0f, 100.0f}, &t));
    EXPECT_NEAR(t, 0.5f, 1e-6f);
}

TEST_F(TrnQueryTest, RayCutAndZeroPlane) {
    Make(16, 2);
    Shape([](uint32_t, uint32_t) { return 50.0f; });
    // A ray longer than 40,000 is cut: a shallow ray that would meet the
    // ground at 45,000 misses, one that meets it at 30,000 answers 30,000.
    const Coord3f origin{-3000.0f, 0.0f, 50.0f - 450.0f};
    const Coord3f dir{1.0f, 0.0f, 0.01f};
    float d = 100000.0f;
    EXPECT_FALSE(TrnQueryIntersectRay(m_terrain, origin, dir, &d));
    const Coord3f origin2{-3000.0f, 0.0f, 50.0f - 300.0f};
    d = 100000.0f;
    ASSERT_TRUE(TrnQueryIntersectRay(m_terrain, origin2, dir, &d));
    EXPECT_NEAR(d, 30000.0f, 1.0f);
    // The zero plane: ground below z = 0 answers the plane, ground above
    // it answers itself.
    m_terrain->flags |= TRN_FLAG_ZERO_PLANE;
    const Coord3f s{100.0f, 200.0f, -1000.0f}, e{110.0f, 200.0f, 1000.0f};
    float t = 0.0f;
    ASSERT_TRUE(TrnQueryIntersectSegment(m_terrain, s, e, &t));
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    Shape([](uint32_t, uint32_t) { return -40.0f; });
    ASSERT_TRUE(TrnQueryIntersectSegment(m_terrain, s, e, &t));
    EXPECT_NEAR(t, 0.48f, 1e-6f);
    // Off the terrain the plane does not count.
    EXPECT_FALSE(TrnQueryIntersectSegment(m_terrain, {-90000.0f, 0.0f, -10.0f},
                                          {-89000.0f, 0.0f, 10.0f}, &t));
}

TEST_F(TrnQueryTest, SegmentsMatchBruteForce) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Random(seed, 300.0f);
        std::mt19937 random(seed * 17);
        std::uniform_real_distribution<float> along(-3300.0f, 3300.0f);
        std::uniform_real_distribution<float> step(-3000.0f, 3000.0f);
        std::uniform_real_distribution<float> height(-900.0f, 900.0f);
        for (uint32_t q = 0; q < 100; ++q) {
            const Coord3f s{along(random), along(random), height(random)};
            const Coord3f e{s.x + step(random), s.y + step(random), height(random)};
            SCOPED_TRACE(testing::Message() << "seed " << seed << " q " << q);
            double ref = TRN_QUERY_INF;
            for (int32_t j = 0; j < 64; ++j)
                for (int32_t i = 0; i < 64; ++i) {
                    TrnQueryRefTri tris[2];
                    TrnQueryRefCell(m_terrain, i, j, tris);
                    for (const TrnQueryRefTri& t : tris)
                        ref = std::min(ref, TrnQueryRefHit(t, s, e));
                }
            float t = -1.0f;
            const bool hit = TrnQueryIntersectSegment(m_terrain, s, e, &t);
            ASSERT_EQ(hit, ref < TRN_QUERY_INF);
            if (hit) {
                EXPECT_NEAR(t, ref, 1e-4);
            }
        }
    }
}

}  // namespace
