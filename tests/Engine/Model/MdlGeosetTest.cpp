// Geoset expansion: the writer's compressed geosets come back as its
// expanded form byte for byte, reduced levels follow the 0.9 rule with the
// seams kept, and one-field corruptions fail the geoset.
#include "Engine/Model/MdlGeoset.h"

#include "Engine/Model/MdlFormat.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {

using namespace MdlWriter;

// A w x h grid with normals, one texture set, and two blend groups.
Geoset GridGeoset(unsigned w, unsigned h) {
    // The writer takes these fields as they stand, so the array sizes must agree with each other:
    // w * h positions, normals and texture pairs, and group lengths that add up to w * h.
    Geoset s;
    s.material = 5;
    s.flags = MDL_GEOSET_MARKED;
    s.texCoords.resize(1);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            // Heights run from 0 to 0.04, so the grid is not flat: x = 1, y = 0 gives 7 % 5 = 2, a
            // height of 0.02.
            s.positions.push_back({float(x), float(y), 0.01f * float((x * 7 + y * 3) % 5)});
            // Unit length, as 0.36 + 0.64 = 1; the corruption test spoils this vector on purpose.
            s.normals.push_back({0, 0.6f, 0.8f});
            // The pairs leave the 0 to 1 range on both sides: u starts at -1.5 and v reaches 1.11
            // on the fourth row.
            s.texCoords[0].push_back({float(x) / float(w) - 1.5f, float(y) * 0.37f});
        }
    }
    // Written as y + 1 < h because h - 1 would wrap for an unsigned h of 0.
    for (unsigned y = 0; y + 1 < h; ++y) {
        for (unsigned x = 0; x + 1 < w; ++x) {
            // The cell's corners: a and b on this row, d and e below them. With w = 5 the first
            // cell is 0, 1, 5, 6 and gives the triangles 0 5 1 and 1 5 6.
            uint16_t a = uint16_t(y * w + x), b = uint16_t(a + 1), d = uint16_t(a + w),
                     e = uint16_t(d + 1);
            s.indices.insert(s.indices.end(), {a, d, b, b, d, e});
        }
    }
    s.groupLengths = {uint16_t(w), uint16_t(w * h - w)};
    // One transform for the first row's group and two for the rest, which together use up the
    // three ids.
    s.groupTransformCounts = {1, 2};
    s.transformIds = {3, 4, 5};
    return s;
}

// The compressed geoset bytes and the writer's expanded geoset bytes.
std::pair<Bytes, Bytes> Forms(const Geometry& g) {
    // Both forms are cut at the start of the geoset, 52 bytes in when compressed and 84 when
    // expanded, since ModelExpandGeoset starts reading at the geoset itself.
    Bytes packed = CompressedGeometry(g), expanded = ExpandedGeometry(g);
    return {Bytes(packed.begin() + 52, packed.end()), Bytes(expanded.begin() + 84, expanded.end())};
}

// With both reduce values left at 0 the round trip expects no reduced levels.
MdlGeomHeader HeaderOf(const Geometry& g, float first = 0, float second = 0) {
    MdlGeomHeader h{};
    h.contentFlags = g.ContentFlags();
    h.reduceFirst = first;
    h.reduceSecond = second;
    return h;
}

bool Expand(const Bytes& packed, const MdlGeomHeader& h, TArray<uint8_t>* out) {
    CMdlCursor in(packed.data(), uint32_t(packed.size()));
    bool ok = ModelExpandGeoset(&in, h, out);
    // A successful expansion must consume the whole input; after a failure the cursor may stand
    // anywhere.
    EXPECT_TRUE(!ok || in.AtEnd());
    return ok;
}

TEST(MdlGeoset, RoundTripWithoutReduction) {
    struct Case {
        const char* name;
        std::function<void(Geometry&)> shape;
    };
    const Case cases[] = {
        {"grid", [](Geometry&) {}},
        {"always blended, one group",
         [](Geometry& g) {
             g.blendAlways = true;
             // The single group has to cover all 5 * 4 = 20 vertices.
             g.geosets[0].groupLengths = {20};
             g.geosets[0].groupTransformCounts = {1};
         }},
        {"second and third sets, two texture sets, seams",
         [](Geometry& g) {
             Geoset& s = g.geosets[0];
             s.secondSet.assign(s.positions.size(), {1, 0, 0});
             s.thirdSet.assign(s.positions.size(), {0, -0.6f, -0.8f});
             s.texCoords.push_back(s.texCoords[0]);
             // The second set differs from the first, so mixing the two up would show in the
             // bytes.
             for (auto& uv : s.texCoords[1])
                 uv.second = -uv.second;
             s.seams = {{3, 9, 10}, {7, 11, 12}};
         }},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.geosets = {GridGeoset(5, 4)};
        // The shape is applied before Forms and HeaderOf, so that bytes and content flags describe
        // the same geometry.
        c.shape(g);
        auto [packed, want] = Forms(g);
        TArray<uint8_t> out;
        ASSERT_TRUE(Expand(packed, HeaderOf(g), &out)) << c.name;
        EXPECT_EQ(Bytes(out.begin(), out.end()), want) << c.name;
    }
}

TEST(MdlGeoset, DetailLevels) {
    Geometry g;
    g.geosets = {GridGeoset(12, 12)};
    // The first number of each seam is the vertex that must survive, looked up below.
    g.geosets[0].seams = {{13, 0, 0}, {50, 0, 0}};
    g.geosets[0].groupLengths = {144};
    g.geosets[0].groupTransformCounts = {1};
    auto [packed, unused] = Forms(g);
    TArray<uint8_t> out;
    ASSERT_TRUE(Expand(packed, HeaderOf(g, 1.0f, 1.0f), &out));
    CMdlCursor in(out.Ptr(), out.Count());
    MdlGeosetHead head{};
    ASSERT_TRUE(MdlRead(&in, &head));
    const uint32_t full = uint32_t(g.geosets[0].indices.size());
    EXPECT_EQ(head.indexCount, full);
    EXPECT_LT(head.firstLevelIndexCount, full);
    EXPECT_EQ(head.secondLevelIndexCount, head.firstLevelIndexCount);  // same target
    // The full list of 16-bit indices comes first, and the first level's follows it.
    in.Skip(2ull * full);
    std::set<uint16_t> used;
    for (uint32_t i = 0; i < head.firstLevelIndexCount; ++i)
        used.insert(in.U16());
    EXPECT_TRUE(used.count(13) && used.count(50));  // seam vertices are kept

    // Nothing to reduce: a geoset flag turns a level off.
    g.geosets[0].flags |= MDL_GEOSET_NO_FIRST_LEVEL | MDL_GEOSET_NO_SECOND_LEVEL;
    // Packed again because the flags are part of the geoset's bytes.
    auto forms = Forms(g);
    TArray<uint8_t> plain;
    ASSERT_TRUE(Expand(forms.first, HeaderOf(g, 1000.0f, 1000.0f), &plain));
    EXPECT_EQ(Bytes(plain.begin(), plain.end()), forms.second);
}

// The 0.9 rule: a first level at 95 of 100 indices is not kept, and the
// second competes against the full count, not against the first level.
TEST(MdlGeoset, KeepRule) {
    struct Case {
        uint32_t first, second;
        MdlDetailCounts want;
    };
    // In the row 89, 90 the limit is 90: 89 is below it and kept, 90 is not, so the second level
    // falls back to the first's 89.
    const Case cases[] = {
        {95, 60, {100, 100, 60}}, {60, 95, {100, 60, 60}},     {60, 30, {100, 60, 30}},
        {89, 90, {100, 89, 89}},  {100, 100, {100, 100, 100}},
    };
    for (const Case& c : cases) {
        MdlDetailCounts got = ModelChooseDetailCounts(100, c.first, c.second);
        EXPECT_EQ(got.first, c.want.first) << c.first << " " << c.second;
        EXPECT_EQ(got.second, c.want.second) << c.first << " " << c.second;
    }
}

TEST(MdlGeoset, CorruptGeosetsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(Geometry&)> shape;  // may be empty
        std::function<void(Bytes&)> bytes;     // may be empty
    };
    // Byte offsets in the packed 5 x 4 grid: 72 two-byte indices put the positions at 176, and 20
    // positions of 12 bytes put the normals at 416. Another grid size needs other numbers.
    constexpr size_t indicesAt = 32, positionsAt = 32 + 2 * 72, normalsAt = positionsAt + 12 * 20;
    const Case cases[] = {
        {"index past the vertices", {}, [](Bytes& b) { b[indicesAt] = 20; }},
        {"vector off unit length", {}, [](Bytes& b) { b[normalsAt] = b[normalsAt + 1] = 0xFF; }},
        {"blend runs past the vertices",
         [](Geometry& g) {
             // 5 + 16 = 21, one more than the 20 vertices.
             g.geosets[0].groupLengths = {5, 16};
         },
         {}},
        {"texture runs end early", {}, [](Bytes& b) { b[normalsAt + 80] = 0; }},
        {"no indices", {}, [](Bytes& b) { b[8] = 0; }},
        {"more texture sets than fit", {}, [](Bytes& b) { b[16] = 9; }},
        {"arrays past the chunk", {}, [](Bytes& b) { b.resize(b.size() - 1); }},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.geosets = {GridGeoset(5, 4)};
        // Calling an empty std::function throws, hence the tests here and below.
        if (c.shape)
            c.shape(g);
        Bytes packed = Forms(g).first;
        if (c.bytes)
            c.bytes(packed);
        TArray<uint8_t> out;
        CLogCapture log;
        EXPECT_FALSE(Expand(packed, HeaderOf(g), &out)) << c.name;
        // A refusal is logged exactly once.
        EXPECT_EQ(log.Drain().size(), 1u) << c.name;
    }
}

}  // namespace
