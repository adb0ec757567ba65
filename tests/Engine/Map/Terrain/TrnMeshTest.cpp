// Terrain surface meshes: the touch tests' cases, the full-resolution cells
// and a hand-triangulated chunk, the view window, the unchanged check over
// the handle and hash a caller hands back (and two surfaces of one hash),
// the vertex limit, and the collected triangles of full-resolution and
// level-of-detail terrains against brute-force filters.
#include "Engine/Map/Terrain/TrnMesh.h"

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/TrnMeshCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

using TrnMeshKey = std::array<int64_t, 9>;

// A triangle as a sortable key of its rounded vertices, rotation ignored.
TrnMeshKey TrnMeshKeyOf(const Coord3f* v) {
    // Coordinates become whole sixteenths of a unit, 96.0 giving 1536, so that keys compare
    // exactly. Sorting the three points drops the winding as well as the starting vertex: a
    // flipped triangle gives the same key.
    std::array<std::array<int64_t, 3>, 3> p{};
    for (int k = 0; k < 3; ++k)
        p[k] = {std::llround(v[k].x * 16), std::llround(v[k].y * 16), std::llround(v[k].z * 16)};
    std::sort(p.begin(), p.end());
    TrnMeshKey key{};
    for (int k = 0; k < 9; ++k)
        key[k] = p[k / 3][k % 3];
    return key;
}

// The triangles of the last query, read from the scratch array that the next query refills, so
// compare before querying again. Duplicates stay in the sorted list, which makes a triangle
// collected twice differ from a reference that has it once.
std::vector<TrnMeshKey> TrnMeshCollected() {
    const TArray<Coord3f>& v = TrnMeshScratchVertices();
    std::vector<TrnMeshKey> keys;
    for (uint32_t i = 0; i + 2 < v.Count(); i += 3)
        keys.push_back(TrnMeshKeyOf(&v[i]));
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A terrain of n x n chunks over (0, 0)..(3072 n, 3072 n).
class TrnMeshTest : public ::testing::Test {
protected:
    // Frees the terrain of an earlier call first, so a test can change the size after SetUp. The
    // window belongs to the terrain and does not carry over to the new one.
    void Make(uint32_t n) {
        Free();
        const float side = TRN_CHUNK_DIMS * float(n);
        m_terrain = TrnCreate(MapParams{0.0f, 0.0f, side, side, 0, {}}, 0);
        ASSERT_NE(m_terrain, nullptr);
    }
    void SetUp() override {
        Make(3);
        Window(0, 0, 3, 3);
    }
    // m_geoset is whatever the last query left: the fixture owns that handle and closes it once. A
    // test that closes it itself has to null it or let a later query replace it.
    void TearDown() override {
        if (m_geoset)
            HandleClose(HandleFrom(m_geoset));
        Free();
    }
    void Free() {
        if (m_terrain)
            TrnDestroy(m_terrain);
        m_terrain = nullptr;
    }
    // Sets the window directly instead of through a camera update. These are chunk bounds with
    // exclusive ends: (0, 0, 3, 3) is the nine chunks of the default terrain.
    void Window(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        uint32_t* w = m_terrain->update->window;
        w[0] = x0, w[1] = y0, w[2] = x1, w[3] = y1;
    }
    template <class F>
    void Shape(F height) {
        // Runs up to and including dims, as the field has an edge sample past the last cell.
        // Heights are asked for row by row, so a function drawing from a seeded generator gives
        // the same ground in each run. The ranges are derived from the heights and so come last.
        for (uint32_t y = 0; y <= m_terrain->dims.y; ++y)
            for (uint32_t x = 0; x <= m_terrain->dims.x; ++x)
                m_terrain->mapMgr->heights.At(x, y) = float(height(x, y));
        TrnMapComputeAllRanges(m_terrain->mapMgr);
    }
    // A chunk object drawn as its two root triangles.
    TrnChunk* Coarse(Coord2u coord) {
        TrnChunk* chunk = TrnChunkGridCreate(&m_terrain->chunks, coord);
        TrnChunkSetCoord(chunk, coord, m_terrain->rect);
        // Assigned rather than or-ed, so any other flag set while the chunk was made is dropped.
        chunk->m_flags = CHUNK_FLAG_BUILT;
        chunk->m_boxes.Reset();
        std::memset(chunk->m_boxes.m_triMap, 0, TRN_TRI_MAP_BYTES);
        chunk->m_activeBoxes = &chunk->m_boxes;
        return chunk;
    }
    // Handle and hash go in and out as one pair that the fixture keeps between calls, so a query
    // sees what the previous Circle or Quad left. Returns whether the query reported a change.
    bool Circle(float x, float y, float r, bool* truncated = nullptr) {
        bool changed = false;
        TrnQueryGeosetInCircle(m_terrain, TrnCircle{x, y, r}, &m_geoset, &m_hash, &changed,
                               truncated);
        return changed;
    }
    bool Quad(const TrnQuad& quad) {
        bool changed = false;
        TrnQueryGeosetInQuad(m_terrain, quad, &m_geoset, &m_hash, &changed);
        return changed;
    }
    uint32_t GeosetVertices() const {
        return m_geoset ? IGrGeosetFromHandle(m_geoset)->m_data->m_vertexCount : 0;
    }
    // Whether the caller's geoset holds exactly the scratch vertices.
    bool GeosetHoldsScratch() const {
        // m_vertices counts bytes and the scratch array counts vertices, hence the sizeof. The
        // comparison is bit for bit and makes sense only until another query refills the scratch
        // array.
        const TArray<Coord3f>& v = TrnMeshScratchVertices();
        const CIGrGeosetData* data = IGrGeosetFromHandle(m_geoset)->m_data;
        return data->m_vertices.Count() == v.Count() * sizeof(Coord3f) &&
               !std::memcmp(data->m_vertices.Ptr(), v.Ptr(), data->m_vertices.Count());
    }

    TrnTerrain* m_terrain = nullptr;
    HGrGeoset m_geoset = nullptr;
    // The stamp that came with m_geoset. The two are handed back together; after a query that
    // finds nothing they are null and 0.
    uint32_t m_hash = 0;
};

TEST(TrnMeshTouch, DiscAndQuadCases) {
    const TrnCircle disc{100.0f, 100.0f, 10.0f};
    // Boxes meet the disc's bounding square, edges open.
    EXPECT_TRUE(TrnMeshDiscTouchesBox(disc, 95.0f, 105.0f, 96.0f, 104.0f));
    // Box arguments are left, top, right, bottom. The nearest corner (108, 108) is 11.3 from the
    // centre, outside the disc yet inside its square of 90..110: the box test is the coarser one.
    EXPECT_TRUE(TrnMeshDiscTouchesBox(disc, 108.0f, 120.0f, 200.0f, 108.0f));  // a corner
    // The box starts at 110, just where the square ends; sharing an edge is no touch.
    EXPECT_FALSE(TrnMeshDiscTouchesBox(disc, 110.0f, 120.0f, 200.0f, 0.0f));
    // Triangles: a vertex inside, the centre inside, an edge through.
    EXPECT_TRUE(TrnMeshDiscTouchesTriangle(disc, {101, 101, 0}, {300, 300, 0}, {300, 0, 0}));
    // The centre is inside with all three sides more than 60 away, so neither a vertex test nor an
    // edge test would find this one.
    EXPECT_TRUE(TrnMeshDiscTouchesTriangle(disc, {0, 0, 0}, {100, 300, 0}, {300, 0, 0}));
    EXPECT_TRUE(TrnMeshDiscTouchesTriangle(disc, {0, 0, 0}, {300, 300, 0}, {0, 300, 0}));
    // The centre is outside, 5 below the side y = 105, so that side alone meets the disc. In the
    // next line the side is 11 away, past the radius.
    EXPECT_TRUE(TrnMeshDiscTouchesTriangle(disc, {0, 105, 0}, {300, 105, 0}, {0, 400, 0}));
    EXPECT_FALSE(TrnMeshDiscTouchesTriangle(disc, {0, 111, 0}, {300, 111, 0}, {0, 400, 0}));

    // A unit square, clockwise with y up.
    const TrnQuad square{{{0, 0}, {0, 10}, {10, 10}, {10, 0}}};
    EXPECT_TRUE(TrnMeshQuadTouchesBox(square, 2.0f, 8.0f, 4.0f, 6.0f));  // inside
    EXPECT_TRUE(TrnMeshQuadTouchesBox(square, -5.0f, 20.0f, 20.0f, -5.0f));
    // Unlike in the disc's box test, sharing the line x = 10 counts here.
    EXPECT_TRUE(TrnMeshQuadTouchesBox(square, 10.0f, 5.0f, 12.0f, 4.0f));  // closed edge
    EXPECT_FALSE(TrnMeshQuadTouchesBox(square, 11.0f, 5.0f, 12.0f, 4.0f));
    // The quadrilateral inside one triangle, a triangle inside it, apart.
    EXPECT_TRUE(
        TrnMeshQuadTouchesTriangle(square, {-100, -100, 0}, {-100, 300, 0}, {300, -100, 0}));
    EXPECT_TRUE(TrnMeshQuadTouchesTriangle(square, {2, 2, 0}, {2, 5, 0}, {5, 2, 0}));
    // The triangle above with its winding reversed: the result must not depend on it.
    EXPECT_TRUE(TrnMeshQuadTouchesTriangle(square, {2, 2, 0}, {5, 2, 0}, {2, 5, 0}));
    EXPECT_FALSE(TrnMeshQuadTouchesTriangle(square, {20, 20, 0}, {20, 25, 0}, {25, 20, 0}));
}

TEST_F(TrnMeshTest, RadiusZeroAndMissesClearTheGeoset) {
    struct Case {
        float x, y, r;
    };
    const Case cases[] = {
        {500.0f, 500.0f, 0.0f},
        {-5000.0f, 500.0f, 50.0f},
        {NAN, 500.0f, 50.0f},
    };
    for (const Case& c : cases) {
        // Each case first makes a geoset, so there is one to lose, and losing it counts as a
        // change. The NaN centre has to end as a miss, like the disc left of the terrain.
        Circle(500.0f, 500.0f, 50.0f);
        ASSERT_NE(m_geoset, nullptr);
        EXPECT_TRUE(Circle(c.x, c.y, c.r));
        EXPECT_EQ(m_geoset, nullptr);
        EXPECT_EQ(m_hash, 0u);
    }
}

TEST_F(TrnMeshTest, TheSameRegionTwiceKeepsTheGeoset) {
    Shape([](uint32_t x, uint32_t y) { return -float(x * 3 + y); });
    ASSERT_TRUE(Circle(4000.0f, 4000.0f, 300.0f));
    const HGrGeoset first = m_geoset;
    const uint32_t hash = m_hash;
    EXPECT_FALSE(Circle(4000.0f, 4000.0f, 300.0f));
    EXPECT_EQ(m_geoset, first);
    EXPECT_EQ(m_hash, hash);
    // A change of the ground under it makes a new one.
    m_terrain->mapMgr->heights.At(42, 54) -= 10.0f;
    // Sample (42, 54) lies at x = 42 x 96 = 4032 and y = 9216 - 54 x 96 = 4032, about 45 units
    // from the centre, so the region is the same but its vertices are not.
    EXPECT_TRUE(Circle(4000.0f, 4000.0f, 300.0f));
    EXPECT_NE(m_hash, hash);
}

// What the caller hands back with its second query of a disc, after a
// first one that made a geoset (except the fresh call).
TEST_F(TrnMeshTest, TheHandleAndHashHandedBackDecideWhetherTheGeosetStays) {
    Shape([](uint32_t x, uint32_t y) { return -float(x * 3 + y); });
    // Hand is what the caller holds when it queries again. Want is what it must hold afterwards:
    // the handle it passed, a newly made one, or none.
    enum class Hand { Nothing, Kept, ForeignHash, ClosedByCaller, MadeElsewhere };
    enum class Want { Same, New, None };
    struct Case {
        const char* name;
        Hand hand;
        float x, y;
        bool changed;
        Want want;
    };
    const Case cases[] = {
        {"fresh call", Hand::Nothing, 4000, 4000, true, Want::New},
        {"same disc", Hand::Kept, 4000, 4000, false, Want::Same},
        {"moved disc", Hand::Kept, 4100, 4000, true, Want::New},
        {"off the terrain", Hand::Kept, -9000, 4000, true, Want::None},
        {"another stamp with the same handle", Hand::ForeignHash, 4000, 4000, true, Want::New},
        {"a handle the caller closed", Hand::ClosedByCaller, 4000, 4000, true, Want::New},
        {"an equal geoset made elsewhere", Hand::MadeElsewhere, 4000, 4000, true, Want::New},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (m_geoset)
            HandleClose(HandleFrom(m_geoset));
        m_geoset = nullptr;
        m_hash = 0;
        if (c.hand != Hand::Nothing) {
            ASSERT_TRUE(Circle(4000.0f, 4000.0f, 300.0f));
        }
        const uint32_t builtHash = m_hash;
        // One flipped bit gives a stamp that does not belong to this handle.
        if (c.hand == Hand::ForeignHash)
            m_hash ^= 1;
        // m_geoset keeps the value of the closed handle, like a caller that forgot to clear it.
        if (c.hand == Hand::ClosedByCaller)
            HandleClose(HandleFrom(m_geoset));
        if (c.hand == Hand::MadeElsewhere) {
            const TArray<Coord3f>& v = TrnMeshScratchVertices();
            std::vector<uint16_t> index(v.Count());
            for (uint32_t i = 0; i < v.Count(); ++i)
                index[i] = uint16_t(i);
            // Holds the same vertices as the module's own geoset, so its contents do not give it
            // away. It is made while the old one is still open, because a handle made after the
            // close could get the same value.
            const HGrGeoset other =
                GrGeosetCreate(v.Count(), TRN_MESH_FVF, v.Ptr(), v.Count(), index.data(), 0);
            HandleClose(HandleFrom(m_geoset));
            m_geoset = other;
        }
        const HGrGeoset before = m_geoset;
        // Capture starts after the preparation, so the count below leaves out anything logged
        // there.
        CLogCapture log;
        EXPECT_EQ(Circle(c.x, c.y, 300.0f), c.changed);
        switch (c.want) {
            case Want::Same:
                EXPECT_EQ(m_geoset, before);
                EXPECT_EQ(m_hash, builtHash);
                break;
            case Want::New:
                ASSERT_NE(m_geoset, nullptr);
                EXPECT_NE(HandleFindObject(HandleFrom(m_geoset), GR_GEOMETRY_TAG), nullptr);
                EXPECT_NE(m_hash, 0u);
                // Even for an unmoved disc a new geoset gets a new stamp. In the fresh case
                // builtHash is 0 and this repeats the check above.
                EXPECT_NE(m_hash, builtHash);
                EXPECT_TRUE(GeosetHoldsScratch());
                break;
            case Want::None:
                EXPECT_EQ(m_geoset, nullptr);
                EXPECT_EQ(m_hash, 0u);
                break;
        }
        // The geoset given up is closed, once: never the one the caller closed,
        // nor ours under another stamp (it may be another caller's).
        const bool stale = c.hand == Hand::ClosedByCaller || c.hand == Hand::ForeignHash;
        // Applies to the moved disc, the one off the terrain and the geoset made elsewhere; that
        // last one came with a stamp this module had issued, and the query closes it too.
        if (before && before != m_geoset && !stale) {
            EXPECT_EQ(HandleFindObject(HandleFrom(before), GR_GEOMETRY_TAG), nullptr);
        }
        if (c.hand == Hand::ForeignHash) {
            // The query left this geoset open, so the test still has to close it.
            EXPECT_NE(HandleFindObject(HandleFrom(before), GR_GEOMETRY_TAG), nullptr);
            HandleClose(HandleFrom(before));
        }
        // One message for a closed handle or a wrong stamp, none for the other cases.
        EXPECT_EQ(log.Drain().size(), stale ? 1u : 0u);
    }
}

// A handle the caller closed and kept: its record goes to the next handle
// made, another owner's geoset or one this module makes for another
// region. Handing it back closes neither.
TEST_F(TrnMeshTest, AStaleHandleNeverClosesTheGeosetNowUnderItsRecord) {
    Shape([](uint32_t x, uint32_t y) { return -float(x * 3 + y); });
    // Makes geosets through make() until one takes the record; the others
    // are closed again.
    auto takeRecord = [](HGrGeoset stale, auto make) {
        // Spares stay open until the search ends: closed at once, their record would be free again
        // and could be handed out on each try, so the loop might never reach the wanted one.
        std::vector<HGrGeoset> spare;
        HGrGeoset got = nullptr;
        for (uint32_t i = 0; i < 100000 && got != stale; ++i) {
            got = make();
            if (got != stale)
                spare.push_back(got);
        }
        for (HGrGeoset g : spare)
            HandleClose(HandleFrom(g));
        return got;
    };
    const std::vector<uint16_t> index{0, 1, 2};
    const Coord3f tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (bool byThisModule : {false, true}) {
        SCOPED_TRACE(byThisModule ? "record reused by this module" : "by another owner");
        // On the second pass the fixture still holds the geoset of the disc at x = 4100, so this
        // query reports a change again.
        ASSERT_TRUE(Circle(4000.0f, 4000.0f, 300.0f));
        const HGrGeoset stale = m_geoset;
        const uint32_t staleStamp = m_hash;
        HandleClose(HandleFrom(stale));
        HGrGeoset other = nullptr;
        uint32_t otherHash = 0;
        if (byThisModule) {
            other = takeRecord(stale, [&] {
                // A null handle and a zero hash on each try make this a first query, which builds
                // a geoset. otherHash ends as the stamp of the last one built, the one that took
                // the record.
                HGrGeoset g = nullptr;
                bool changed = false;
                otherHash = 0;
                TrnQueryGeosetInCircle(m_terrain, TrnCircle{5000.0f, 5000.0f, 200.0f}, &g,
                                       &otherHash, &changed);
                return g;
            });
        } else {
            other = takeRecord(
                stale, [&] { return GrGeosetCreate(3, TRN_MESH_FVF, tri, 3, index.data(), 0); });
        }
        // The situation under test: one handle value, now naming another owner's geoset. Without
        // it the checks below would prove nothing.
        ASSERT_EQ(other, stale);

        CLogCapture log;
        // The old owner hands back its closed handle with the stamp that once belonged to it. The
        // disc has moved, so the query has to replace the geoset, and closing the one it was
        // handed would destroy the new owner's.
        m_geoset = stale;
        m_hash = staleStamp;
        EXPECT_TRUE(Circle(4100.0f, 4000.0f, 300.0f));
        EXPECT_NE(m_geoset, stale);
        EXPECT_TRUE(GeosetHoldsScratch());
        EXPECT_EQ(log.DrainText().size(), 1u);
        ASSERT_NE(HandleFindObject(HandleFrom(other), GR_GEOMETRY_TAG), nullptr);
        if (byThisModule) {
            // Its owner's next query finds its geoset as it left it.
            bool changed = true;
            HGrGeoset kept = other;
            TrnQueryGeosetInCircle(m_terrain, TrnCircle{5000.0f, 5000.0f, 200.0f}, &kept,
                                   &otherHash, &changed);
            // changed was set to true beforehand, so the false comes from the query.
            EXPECT_FALSE(changed);
            EXPECT_EQ(kept, other);
        }
        HandleClose(HandleFrom(other));
    }
}

TEST_F(TrnMeshTest, TwoSurfacesOfOneHashAreToldApart) {
    // A disc inside cell (2, 3) collects TL, TR, BL, BR, TR, BL: the lower
    // right height is bytes 44..47 alone. Two of its values that bring the
    // hash to one state there hash the whole array alike.
    Shape([](uint32_t x, uint32_t y) { return -float(x * 10 + y); });
    const float cx = 2.5f * 96.0f, cy = 9216.0f - 3.5f * 96.0f;
    ASSERT_TRUE(Circle(cx, cy, 10.0f));
    // Bytes 0..43 are three whole vertices of 12 bytes and the fourth's x and y: 36 + 8. The
    // candidate heights do not touch them, so one prefix state serves for each.
    const uint32_t prefix = ByteHash(TrnMeshScratchVertices().Ptr(), 44);
    std::vector<std::pair<uint32_t, uint32_t>> states;  // (state, bits of the height)
    // Enough candidates for a 32-bit state: 2^18 heights form about 2^35 pairs, so an evenly
    // spreading hash would give some 2^35 / 2^32 = 8 collisions. The heights run from 100.0 to
    // just under 102.0, as neighbouring floats there are 2^-17 apart.
    for (uint32_t i = 0; i < (1u << 18); ++i) {
        const uint32_t bits = 0x42c80000u + i;  // 100.0 and up, all finite
        states.emplace_back(ByteHashContinue(prefix, &bits, 4), bits);
    }
    // Sorted by state, equal ones become neighbours; their heights differ, since each i gives its
    // own bits.
    std::sort(states.begin(), states.end());
    auto same = std::adjacent_find(states.begin(), states.end(),
                                   [](auto& a, auto& b) { return a.first == b.first; });
    ASSERT_NE(same, states.end()) << "no two heights of one hash state";
    float first = 0.0f, second = 0.0f;
    std::memcpy(&first, &same[0].second, 4);
    std::memcpy(&second, &same[1].second, 4);

    // Sample (3, 4) is the lower right corner of cell (2, 3).
    m_terrain->mapMgr->heights.At(3, 4) = first;
    EXPECT_TRUE(Circle(cx, cy, 10.0f));
    const uint32_t hash = m_hash;
    m_terrain->mapMgr->heights.At(3, 4) = second;
    // The vertex bytes now hash as they did before, so reporting a change takes more than
    // comparing their hashes.
    EXPECT_TRUE(Circle(cx, cy, 10.0f));
    EXPECT_NE(m_hash, hash);  // a build's stamp, not a hash of its vertices
    EXPECT_EQ(IGrGeosetFromHandle(m_geoset)->m_data->m_vertexCount, 6u);
    EXPECT_TRUE(GeosetHoldsScratch());
    EXPECT_EQ(TrnMeshScratchVertices()[3].z, second);
}

TEST_F(TrnMeshTest, AFullResolutionCellGivesSixVertices) {
    Shape([](uint32_t x, uint32_t y) { return -float(x * 10 + y); });
    // A disc inside cell (2, 3) of chunk (0, 0): only that cell's box touches.
    const float cx = 2.5f * 96.0f, cy = 9216.0f - 3.5f * 96.0f;
    // The disc's square, 230..250 by 8870..8890, is well inside the cell's 192..288 by 8832..8928.
    ASSERT_TRUE(Circle(cx, cy, 10.0f));
    const TArray<Coord3f>& v = TrnMeshScratchVertices();
    ASSERT_EQ(v.Count(), 6u);
    ASSERT_EQ(GeosetVertices(), 6u);
    auto at = [&](uint32_t i, uint32_t j) {
        // x grows with the sample column and y falls with the row: sample (3, 4) is at (288, 8832)
        // with height -34.
        return Coord3f{96.0f * float(i), 9216.0f - 96.0f * float(j), -float(i * 10 + j)};
    };
    // The upper left half comes first, then the lower right. Both end with the shared corners
    // upper right, lower left, so the two triangles wind opposite ways, and those corners appear
    // twice instead of being indexed.
    const Coord3f want[6] = {at(2, 3), at(3, 3), at(2, 4), at(3, 4), at(3, 3), at(2, 4)};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, want[i].x) << i;
        EXPECT_EQ(v[i].y, want[i].y) << i;
        EXPECT_EQ(v[i].z, want[i].z) << i;
    }
}

TEST_F(TrnMeshTest, ChunksOutsideTheWindowContributeNothing) {
    // A disc over the corner of four chunks: each window keeps its chunks.
    struct Case {
        uint32_t x0, y0, x1, y1;
        uint32_t vertices;
    };
    // The disc's square overlaps one cell in each of the four chunks around (3072, 6144), with two
    // triangles each: 24 vertices. A window from column 1 keeps chunks (1, 0) and (1, 1), hence
    // 12; the last window holds none of the four.
    const Case cases[] = {
        {0, 0, 3, 3, 4 * 6},
        {1, 0, 3, 3, 2 * 6},
        {0, 0, 1, 1, 1 * 6},
        {2, 2, 3, 3, 0},
    };
    for (const Case& c : cases) {
        Window(c.x0, c.y0, c.x1, c.y1);
        Circle(3072.0f, 6144.0f, 20.0f);
        EXPECT_EQ(TrnMeshScratchVertices().Count(), c.vertices) << c.x0 << "," << c.y0;
    }
}

TEST_F(TrnMeshTest, DisplayedTrianglesOfAChunkObject) {
    Shape([](uint32_t x, uint32_t y) { return -float(x + 2 * y); });
    TrnChunk* chunk = Coarse(Coord2u{1, 1});
    const float ox = chunk->m_origin.x, oy = chunk->m_origin.y;
    // A small quadrilateral inside one root triangle collects that one.
    const float qx = ox + 200.0f, qy = oy - 200.0f;
    // 200 right of and 200 below the upper left corner (3072, 6144) is far from the diagonal, on
    // its upper left side, so a 10-unit square there cannot reach the other triangle.
    EXPECT_TRUE(Quad(TrnQuad{{{qx, qy - 10}, {qx, qy}, {qx + 10, qy}, {qx + 10, qy - 10}}}));
    EXPECT_EQ(TrnMeshScratchVertices().Count(), 3u);
    const TArray<Coord3f>& v = TrnMeshScratchVertices();
    for (uint32_t i = 0; i < 3; ++i) {
        // Vertices on the chunk's corners with the field's heights.
        const uint32_t sx = uint32_t(std::lround(v[i].x / 96.0f));
        // Back to sample indices, with rows counted down from y = 9216; chunk (1, 1) has its
        // corners at samples 32 and 64.
        const uint32_t sy = uint32_t(std::lround((9216.0f - v[i].y) / 96.0f));
        EXPECT_TRUE(sx == 32 || sx == 64) << sx;
        EXPECT_TRUE(sy == 32 || sy == 64) << sy;
        EXPECT_EQ(v[i].z, -float(sx + 2 * sy));
    }
    // A quadrilateral around the chunk collects both through their first
    // vertices; the chunks around it give full-resolution cells.
    Window(1, 1, 2, 2);
    // Reaches 50 units beyond each side, as 3072 + 50 = 3122. The narrowed window shuts the
    // neighbours' cells out, which leaves 2 x 3 vertices.
    EXPECT_TRUE(Quad(TrnQuad{
        {{ox - 50, oy - 3122}, {ox - 50, oy + 50}, {ox + 3122, oy + 50}, {ox + 3122, oy - 3122}}}));
    EXPECT_EQ(TrnMeshScratchVertices().Count(), 6u);
}

TEST_F(TrnMeshTest, ALargeRegionKeepsWholeTrianglesBeforeTheLimit) {
    bool truncated = false;
    // The disc's square, 1608..7608, covers cells 16..79 on both axes: 64 x 64 x 6 = 24576
    // vertices, more than the limit allows.
    ASSERT_TRUE(Circle(4608.0f, 4608.0f, 3000.0f, &truncated));
    EXPECT_TRUE(truncated);
    EXPECT_EQ(GeosetVertices(), TRN_MESH_MAX_VERTICES);
    EXPECT_EQ(TrnMeshScratchVertices().Count() % 3, 0u);
    // The flag is still true from the query above and must be written back to false: 12 x 12 cells
    // give 864 vertices.
    Circle(4608.0f, 4608.0f, 500.0f, &truncated);
    EXPECT_FALSE(truncated);
}

TEST_F(TrnMeshTest, FullResolutionCellsMatchABruteForceFilter) {
    // Chunks without objects, an uneven window; regions across chunk borders
    // and the terrain's edges, small and large, on and off the sample grid.
    Shape([](uint32_t x, uint32_t y) { return -float((x * 7 + y * 13) % 50); });
    Window(0, 1, 3, 3);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> along(-400.0f, 9600.0f);
    std::uniform_real_distribution<float> size(0.5f, 1500.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    // Two discs whose squares end exactly on cell borders. The first covers 2976..3168, which is
    // 31 x 96 to 33 x 96, so with open edges it takes 2 cells per axis and not 4. The second
    // straddles the window's upper border at y = 6144.
    std::vector<TrnCircle> discs = {{3072.0f, 3072.0f, 96.0f}, {960.0f, 6144.0f, 192.0f}};
    for (uint32_t q = 0; q < 40; ++q)
        discs.push_back(TrnCircle{along(random), along(random), size(random)});
    const TrnChunkRect window = TrnUpdateWindow(m_terrain);
    for (const TrnCircle& disc : discs) {
        SCOPED_TRACE(testing::Message() << disc.x << ", " << disc.y << " r" << disc.radius);
        const float a = angle(random), c = std::cos(a), s = std::sin(a);
        const float hw = disc.radius, hh = disc.radius * 0.4f;
        // Clockwise from the lower left. The formula below turns the corners clockwise by a, which
        // keeps that order.
        const Coord2f corner[4] = {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}};
        TrnQuad quad{};
        for (int k = 0; k < 4; ++k)
            quad.q[k] = Coord2f{disc.x + corner[k].x * c + corner[k].y * s,
                                disc.y - corner[k].x * s + corner[k].y * c};
        // Every cell of the window whose box touches, as its two triangles.
        std::vector<TrnMeshKey> wantDisc, wantQuad;
        for (uint32_t j = window.y0 * 32; j < window.y1 * 32; ++j)
            for (uint32_t i = window.x0 * 32; i < window.x1 * 32; ++i) {
                const float x0 = 96.0f * float(i), y0 = 9216.0f - 96.0f * float(j);
                auto at = [&](uint32_t di, uint32_t dj) {
                    return Coord3f{x0 + 96.0f * float(di), y0 - 96.0f * float(dj),
                                   m_terrain->mapMgr->heights.At(i + di, j + dj)};
                };
                const Coord3f cell[6] = {at(0, 0), at(1, 0), at(0, 1),
                                         at(1, 1), at(1, 0), at(0, 1)};
                // Chunks without objects are filtered by cell, not by triangle, so the cell's box
                // decides for both halves. The touch functions are the module's own and have their
                // cases above; what this checks is which cells the query visits.
                const bool inDisc = TrnMeshDiscTouchesBox(disc, x0, y0, x0 + 96.0f, y0 - 96.0f);
                const bool inQuad = TrnMeshQuadTouchesBox(quad, x0, y0, x0 + 96.0f, y0 - 96.0f);
                for (uint32_t t = 0; t < 6; t += 3) {
                    if (inDisc)
                        wantDisc.push_back(TrnMeshKeyOf(cell + t));
                    if (inQuad)
                        wantQuad.push_back(TrnMeshKeyOf(cell + t));
                }
            }
        std::sort(wantDisc.begin(), wantDisc.end());
        std::sort(wantQuad.begin(), wantQuad.end());
        // The return value is not checked: a disc may miss the window, and then both lists are
        // empty.
        Circle(disc.x, disc.y, disc.radius);
        EXPECT_EQ(TrnMeshCollected(), wantDisc);
        Quad(quad);
        EXPECT_EQ(TrnMeshCollected(), wantQuad);
    }
}

TEST_F(TrnMeshTest, LevelOfDetailTrianglesMatchABruteForceFilter) {
    Make(6);
    std::mt19937 noise(5);
    std::uniform_real_distribution<float> bump(0.0f, 20.0f);
    Shape([&](uint32_t x, uint32_t y) {
        return 400.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.037f) + bump(noise);
    });
    TrnUpdateSetViewRadius(m_terrain, 3072.0f * 2);
    const Coord3f eye{6000.0f, 9000.0f, -1500.0f};
    TrnUpdateCamera(m_terrain, eye, eye, true);
    // Runs until no work is left, with a cap so that a scheduler that never empties fails the
    // assertion below instead of hanging. The triangles are listed once, so the chunks must have
    // settled first.
    for (uint32_t run = 0; run < 2000 && m_terrain->update->scheduler.total; ++run)
        TrnUpdateRun(m_terrain, 5000);
    ASSERT_EQ(m_terrain->update->scheduler.total, 0u);
    const TrnChunkRect window = TrnUpdateWindow(m_terrain);
    // Every triangle the window draws, as world vertices.
    std::vector<std::array<Coord3f, 3>> drawn;
    for (uint32_t ky = window.y0; ky < window.y1; ++ky)
        for (uint32_t kx = window.x0; kx < window.x1; ++kx) {
            const TrnChunk* chunk = TrnChunkGridGet(&m_terrain->chunks, Coord2u{kx, ky});
            ASSERT_TRUE(chunk && !chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY));
            // Triangles come in sample coordinates of the whole terrain: 96 units apart, with rows
            // counted down from y = 18432.
            for (const TrnMeshTri& t : TrnMeshTriangles(chunk)) {
                std::array<Coord3f, 3> w{};
                for (int k = 0; k < 3; ++k)
                    w[k] =
                        Coord3f{96.0f * float(t.x[k]), 18432.0f - 96.0f * float(t.y[k]),
                                m_terrain->mapMgr->heights.At(uint32_t(t.x[k]), uint32_t(t.y[k]))};
                drawn.push_back(w);
            }
        }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> along(1000.0f, 17000.0f);
    std::uniform_real_distribution<float> size(20.0f, 900.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    for (uint32_t q = 0; q < 30; ++q) {
        // The declarators are evaluated left to right, so the fixed seed gives the regions in a
        // fixed order of draws.
        const float x = along(random), y = along(random), r = size(random), a = angle(random);
        SCOPED_TRACE(testing::Message() << x << ", " << y << " r" << r);
        const TrnCircle disc{x, y, r};
        // A rotated rectangle, corners clockwise.
        const float c = std::cos(a), s = std::sin(a), hw = r, hh = r * 0.5f;
        const Coord2f corner[4] = {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}};
        TrnQuad quad{};
        for (int k = 0; k < 4; ++k)
            quad.q[k] = Coord2f{x + corner[k].x * c + corner[k].y * s,
                                y - corner[k].x * s + corner[k].y * c};
        std::vector<TrnMeshKey> wantDisc, wantQuad;
        // With chunk objects the filter works triangle by triangle. It goes through the whole
        // window without first rejecting chunks, so a triangle the query wrongly skips shows up as
        // a missing key.
        for (const auto& t : drawn) {
            if (TrnMeshDiscTouchesTriangle(disc, t[0], t[1], t[2]))
                wantDisc.push_back(TrnMeshKeyOf(t.data()));
            if (TrnMeshQuadTouchesTriangle(quad, t[0], t[1], t[2]))
                wantQuad.push_back(TrnMeshKeyOf(t.data()));
        }
        std::sort(wantDisc.begin(), wantDisc.end());
        std::sort(wantQuad.begin(), wantQuad.end());
        Circle(x, y, r);
        EXPECT_EQ(TrnMeshCollected(), wantDisc);
        Quad(quad);
        EXPECT_EQ(TrnMeshCollected(), wantQuad);
    }
}

}  // namespace
