// Occluders: import (header, point counts other than four left out with one
// line, truncation refused), the query radius (20,000 units included), the
// query order against a brute-force walk of the same tree, identical trees
// from two imports, and a line of 3000 occluders (a tree as deep).
#include "Engine/Map/Occluders/Occluders.h"

#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Packs lists of occluder specs into chunk bytes, imports them and asks the set which occluders
// lie near an eye point. The spec's value travels through the import, so a query result can be
// turned back into a list of values and compared with what was put in. Tests cover refused chunks,
// query order and a very long line of quads. Each set that an import returns belongs to the test,
// which releases it with OccludersDestroy.
struct OccludersTestSpec {
    std::vector<Coord3f> points;
    uint32_t value;
};

void OccludersTestPut(std::vector<uint8_t>* out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out->insert(out->end(), b, b + n);
}

// Layout: magic and version (4 bytes each), list tag (1), count (2), then per occluder a point
// count (1), the value (4) and 12 bytes per point, then the end tag. One quad gives 11 + 53 + 1 =
// 65 bytes. Other magic or version arguments make a bad header over a well-formed body.
std::vector<uint8_t> OccludersTestChunk(const std::vector<OccludersTestSpec>& list,
                                        uint32_t magic = OCCLUDER_MAGIC,
                                        uint32_t version = OCCLUDER_VERSION) {
    std::vector<uint8_t> c;
    OccludersTestPut(&c, &magic, 4);
    OccludersTestPut(&c, &version, 4);
    c.push_back(OCCLUDER_TAG_LIST);
    const uint16_t n = uint16_t(list.size());
    OccludersTestPut(&c, &n, 2);
    for (const OccludersTestSpec& o : list) {
        // The true point count is written, so a spec with three or five points makes a record of
        // matching length that a reader can step over.
        c.push_back(uint8_t(o.points.size()));
        OccludersTestPut(&c, &o.value, 4);
        for (const Coord3f& p : o.points)
            OccludersTestPut(&c, &p, 12);
    }
    c.push_back(OCCLUDER_TAG_END);
    return c;
}

// A quad whose centre is (x, y, z).
OccludersTestSpec OccludersTestQuad(float x, float y, float z, uint32_t value = 0) {
    return {{{x - 10, y, z - 10}, {x + 10, y, z - 10}, {x + 10, y, z + 10}, {x - 10, y, z + 10}},
            value};
}

OccluderSet* OccludersTestImport(const std::vector<uint8_t>& c) {
    return OccludersImport(uint32_t(c.size()), c.data(), nullptr);
}

// The occluders a query finds, by value, and the points in order.
std::vector<uint32_t> OccludersTestQuery(OccluderSet* set, const Coord3f& eye,
                                         std::vector<Coord3f>* pointsOut = nullptr) {
    TArray<Coord3f> points;
    // 99 is a marker: if the query left the count unwritten, the size check below would fail.
    uint32_t count = 99;
    OccludersGetPoints(set, eye, &points, &count);
    EXPECT_EQ(points.Count(), count * OCCLUDER_POINTS);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) {
        // Points are matched back to an occluder byte for byte and the first match wins, so quads
        // in one set must differ in position. A quad without a match adds no value, which leaves
        // the list short.
        for (const Occluder* o : set->occluders)
            if (std::memcmp(o->points, &points[i * 4], sizeof(o->points)) == 0) {
                values.push_back(o->value);
                break;
            }
    }
    if (pointsOut)
        pointsOut->assign(points.Ptr(), points.Ptr() + points.Count());
    return values;
}

TEST(Occluders, ImportKeepsFourPointOccludersAndRefusesBrokenChunks) {
    CLogCapture log;
    // Values 2, 4 and 5 are dropped for three points, a NaN coordinate and five points. They stand
    // between and after the good quads, so finding value 3 shows that the reader stepped over the
    // bad records by their full length.
    OccluderSet* set = OccludersTestImport(OccludersTestChunk({
        OccludersTestQuad(0, 0, 0, 1),
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 2},  // three points
        OccludersTestQuad(100, 0, 0, 3),
        {{{0, 0, 0}, {NAN, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 4},
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}}, 5},
    }));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->occluders.Count(), 2u);
    EXPECT_EQ(set->occluders[0]->value, 1u);
    EXPECT_EQ(set->occluders[1]->value, 3u);
    EXPECT_EQ(set->occluders[1]->centre.x, 100.0f);
    EXPECT_EQ(log.DrainText().size(), 1u) << "one line for the chunk";
    std::vector<Coord3f> points;
    EXPECT_EQ(OccludersTestQuery(set, {0, 0, 0}, &points), (std::vector<uint32_t>{1, 3}));
    // Four points per quad put the second quad's first corner at index 4: 100 - 10 = 90.
    EXPECT_EQ(points[4].x, 90.0f) << "the second quad follows the first whole";
    OccludersDestroy(set);

    // The cuts are counted from this 65-byte chunk. Dropping 6 bytes removes the end tag and 5
    // bytes of the last point, dropping 1 removes just the end tag, and keeping 7 stops inside the
    // version.
    const std::vector<uint8_t> good = OccludersTestChunk({OccludersTestQuad(0, 0, 0)});
    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
    } cases[] = {
        {"wrong magic", OccludersTestChunk({}, 0x46554343)},
        {"version 2", OccludersTestChunk({}, OCCLUDER_MAGIC, 2)},
        {"cut in a point", std::vector<uint8_t>(good.begin(), good.end() - 6)},
        {"no end record", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"unknown tag",
         [&] {
             std::vector<uint8_t> c = good;
             c.back() = 7;
             return c;
         }()},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OccludersTestImport(c.chunk), nullptr) << c.what;
        EXPECT_EQ(log.DrainText().size(), 1u) << c.what;
    }
    OccluderSet* empty = OccludersCreate();
    // Starts nonzero so that the query has to write the 0 itself.
    uint32_t count = 5;
    TArray<Coord3f> none;
    OccludersGetPoints(empty, {0, 0, 0}, &none, &count);
    EXPECT_EQ(count, 0u);
    OccludersDestroy(empty);
    OccludersDestroy(nullptr);
}

TEST(Occluders, QueriesFindWhatIsWithinReachInTreeOrder) {
    // Seeded occluders over 100,000 units; the result must be the tree's
    // recursive order restricted to those within 20,000 units.
    std::vector<OccludersTestSpec> list;
    uint32_t seed = 12345;
    // The 32-bit product wraps by design, and the top 24 bits over 2^24 give a float in [0, 1)
    // without rounding. From 12345 the next seed is 87628868, which yields 342300 / 16777216,
    // about 0.0204.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t i = 0; i < 300; ++i)
        list.push_back(
            OccludersTestQuad(next() * 100000.0f, next() * 100000.0f, -next() * 500.0f, i));
    list.push_back(
        OccludersTestQuad(20000.0f, 0.0f, 0.0f, 1000));  // exactly 20,000 from the origin
    // Floats near 20,000 are about 0.002 apart, so this stays distinct from the quad before it and
    // falls just outside the reach.
    list.push_back(OccludersTestQuad(20000.01f, 0.0f, 0.0f, 1001));
    const std::vector<uint8_t> chunk = OccludersTestChunk(list);
    OccluderSet* a = OccludersTestImport(chunk);
    OccluderSet* b = OccludersTestImport(chunk);
    ASSERT_TRUE(a && b);
    for (Coord3f eye : {Coord3f{0, 0, 0}, Coord3f{50000, 50000, 0}, Coord3f{90000, 10000, -100}}) {
        // Reference order: for each of a node's two slots, the slot's own occluder comes first,
        // then the whole subtree below it. Nothing is pruned by radius, so a query that skips a
        // branch wrongly shows up as a difference. Child 0 means no child, since node 0 is the
        // root.
        std::function<void(uint32_t, std::vector<uint32_t>*)> walk =
            [&](uint32_t node, std::vector<uint32_t>* out) {
                const OccluderNode& n = a->nodes[node];
                for (uint32_t s = 0; s < 2; ++s) {
                    if (!n.planes[s])
                        continue;
                    const Coord3f c = n.planes[s]->centre;
                    const double d = std::sqrt(double(c.x - eye.x) * (c.x - eye.x) +
                                               double(c.y - eye.y) * (c.y - eye.y) +
                                               double(c.z - eye.z) * (c.z - eye.z));
                    if (d <= 20000.0)
                        out->push_back(n.planes[s]->value);
                    if (n.child[s])
                        walk(n.child[s], out);
                }
            };
        const std::vector<uint32_t> found = OccludersTestQuery(a, eye);
        std::vector<uint32_t> want;
        walk(0, &want);
        EXPECT_EQ(found, want);
        EXPECT_EQ(OccludersTestQuery(b, eye), found) << "two imports give one tree";
        // Only the origin eye has the two boundary quads at their stated distances, so the
        // inclusive limit is checked here without relying on the walk.
        if (eye.x == 0) {
            EXPECT_NE(std::find(found.begin(), found.end(), 1000u), found.end());
            EXPECT_EQ(std::find(found.begin(), found.end(), 1001u), found.end());
        }
    }
    // Must stop the test on a mismatch, because the loop indexes both trees with the first one's
    // count.
    ASSERT_EQ(a->nodes.Count(), b->nodes.Count());
    for (uint32_t i = 0; i < a->nodes.Count(); ++i) {
        for (uint32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(a->nodes[i].child[s], b->nodes[i].child[s]);
            EXPECT_EQ(a->nodes[i].radius[s], b->nodes[i].radius[s]);
            // ~0u marks an empty slot. The values used end at 1001, so an empty slot can equal
            // only another empty one.
            EXPECT_EQ(a->nodes[i].planes[s] ? a->nodes[i].planes[s]->value : ~0u,
                      b->nodes[i].planes[s] ? b->nodes[i].planes[s]->value : ~0u);
        }
    }
    OccludersDestroy(a);
    OccludersDestroy(b);
}

// The farthest quad is 2999 units from the eye, well within 20,000, so all 3000 must come back
// however deep the tree is.
TEST(Occluders, ALineOfOccludersMakesADeepTreeWithoutRecursion) {
    std::vector<OccludersTestSpec> list;
    for (uint32_t i = 0; i < 3000; ++i)
        list.push_back(OccludersTestQuad(float(i), 0.0f, 0.0f, i));
    OccluderSet* set = OccludersTestImport(OccludersTestChunk(list));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(OccludersTestQuery(set, {2999.0f, 0.0f, 0.0f}).size(), 3000u);
    OccludersDestroy(set);
}

}  // namespace
