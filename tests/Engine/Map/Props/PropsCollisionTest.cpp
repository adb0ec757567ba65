// The collision build of a props bloat: footprints, model outlines through
// the model seam (read once per model), simplification of straight runs,
// the world transform and its rounding, chains, portals, the
// no-collision flag, the missing archive file, and a golden of the bloated
// bytes of a fixture.
#include "Engine/Map/Props/Props.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include "Base/Rtl/Exe/File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using PropsChunk::BloatProp;
using PropsChunk::Bytes;

// The literal's own terminator after the last written null makes an empty name that ends the list.
// A prop's name field is an index into it: 0 is box.mdl, 1 bare.mdl, 2 chains.mdl. No test here
// gives the fake a bare.mdl, so index 1 stands for a model without collision data.
const char16_t* const kPropsCollNames = u"box.mdl\0bare.mdl\0chains.mdl\0";

// The arguments run flags, chain, portal, link, while the struct is filled as chain, flags,
// portal, link. All four are uint8_t, so a swap in either place would still compile.
ModelCollisionPoint PropsCollPoint(float x, float y, uint8_t flags = 0, uint8_t chain = 0,
                                   uint8_t portal = 0, uint8_t link = 0) {
    return ModelCollisionPoint{chain, flags, portal, link, x, y, 0.0f};
}

// What one build gives back, held in standard containers that gtest can compare and print. The
// records are the bytes as the build left them, since it also writes the radius into them.
struct PropsCollResult {
    bool ok = false;
    std::vector<PropCollisionPoint> points;
    std::vector<uint16_t> chains;
    std::vector<PropPortalPoint> portals;
    Bytes records;
};

PropsCollResult PropsCollBuild(const std::vector<BloatProp>& props) {
    PropsCollResult r;
    r.records = PropsChunk::PropRecords(props);
    TArray<PropCollisionPoint> points;
    TArray<uint16_t> chains;
    TArray<PropPortalPoint> portals;
    // The record bytes go in as a mutable buffer, and the radius checks read them afterwards, so
    // they must be the same bytes the build worked on. Outlines come from the CModelFake that the
    // calling test has set up before this point.
    r.ok = PropsBuildCollision(uint32_t(props.size()), uint32_t(r.records.size()), r.records.data(),
                               kPropsCollNames, nullptr, &points, &chains, &portals);
    r.points.assign(points.begin(), points.end());
    r.chains.assign(chains.begin(), chains.end());
    r.portals.assign(portals.begin(), portals.end());
    return r;
}

// The default forward (0, 1) at scale 1 leaves an outline unturned: model point (1, 0) lands at (x
// + 1, y). Tests that are not about the turn can therefore read outline coordinates straight off
// the result.
BloatProp PropsCollProp(uint16_t name, float x, float y, float fx = 0.0f, float fy = 1.0f,
                        float scale = 1.0f) {
    BloatProp p;
    p.name = name;
    p.position[0] = x;
    p.position[1] = y;
    p.forward[0] = fx;
    p.forward[1] = fy;
    p.scale = scale;
    return p;
}

// Only x and y are kept for the comparison; the flags, chain and portal of the surviving points
// are not checked here.
std::vector<std::pair<float, float>> PropsCollSimplified(
    const std::vector<ModelCollisionPoint>& points) {
    TArray<ModelCollisionPoint> out;
    PropsSimplifyOutline(points.data(), points.data() + points.size(), &out);
    std::vector<std::pair<float, float>> xy;
    for (const ModelCollisionPoint& p : out)
        xy.emplace_back(p.x, p.y);
    return xy;
}

using PropsCollXy = std::vector<std::pair<float, float>>;

// A middle point goes when it lies close to the line between its neighbours; the limit is between
// 1.9 and 2.1 units. Flags, or a change of chain or portal, keep a point even on a straight line,
// and both ends stay. In the first case (20, 0) survives because it is about 8.9 units off the
// line from (0, 0) to (20, 10).
TEST(PropsCollision, SimplifyMergesStraightRunsOnly) {
    const struct {
        const char* what;
        std::vector<ModelCollisionPoint> in;
        PropsCollXy out;
    } cases[] = {
        {"straight run",
         {PropsCollPoint(0, 0), PropsCollPoint(5, 0), PropsCollPoint(10, 0), PropsCollPoint(20, 0),
          PropsCollPoint(20, 10)},
         {{0, 0}, {20, 0}, {20, 10}}},
        {"1.9 off the line",
         {PropsCollPoint(0, 0), PropsCollPoint(5, 1.9f), PropsCollPoint(10, 0)},
         {{0, 0}, {10, 0}}},
        {"2.1 off the line",
         {PropsCollPoint(0, 0), PropsCollPoint(5, 2.1f), PropsCollPoint(10, 0)},
         {{0, 0}, {5, 2.1f}, {10, 0}}},
        {"a kept point, then a run from the next",
         {PropsCollPoint(0, 0), PropsCollPoint(5, 0, 1), PropsCollPoint(10, 0),
          PropsCollPoint(12, 0), PropsCollPoint(15, 0)},
         {{0, 0}, {5, 0}, {10, 0}, {15, 0}}},
        {"other chain",
         {PropsCollPoint(0, 0), PropsCollPoint(5, 0, 0, 1), PropsCollPoint(10, 0, 0, 1)},
         {{0, 0}, {5, 0}, {10, 0}}},
        {"other portal",
         {PropsCollPoint(0, 0), PropsCollPoint(5, 0, 0, 0, 2), PropsCollPoint(10, 0)},
         {{0, 0}, {5, 0}, {10, 0}}},
        {"the last point stays", {PropsCollPoint(0, 0), PropsCollPoint(0, 0)}, {{0, 0}, {0, 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropsCollSimplified(c.in), c.out) << c.what;
}

// Footprint points are world coordinates already: the prop stands at (10, 20), yet x comes out as
// 1, 3, 5, 7, neither moved nor turned.
TEST(PropsCollision, FootprintWithoutCollisionData) {
    CModelFake models;
    BloatProp p = PropsCollProp(1, 10, 20);
    p.footprint = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const PropsCollResult r = PropsCollBuild({p});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.points.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.points[i].x, float(2 * i + 1));
        EXPECT_EQ(r.points[i].z, 0.0f);
        EXPECT_EQ(r.points[i].chain, 0u);
        // Flag 2 ends a run of points, so it sits on the last of the four; without it a following
        // prop's points would join on to this footprint.
        EXPECT_EQ(r.points[i].flags, i == 3 ? 2u : 0u);
    }
    EXPECT_TRUE(r.chains.empty());
    EXPECT_TRUE(r.portals.empty());
}

// The second outline point is the model's origin, so it must land on the prop's position (100,
// 200) whatever the forward and scale. The first one, a unit along x, shows the turn and the scale
// by itself.
TEST(PropsCollision, ForwardTurnsAndScalesTheOutline) {
    CModelFake models;
    CModelFake::File box;
    box.hasCollision = true;
    box.outline = {PropsCollPoint(1, 0, 1), PropsCollPoint(0, 0, 1)};
    models.AddFile(u"box.mdl", box);
    const struct {
        float fx, fy, scale;
        float x, y;
    } cases[] = {
        {1, 0, 1, 100, 199},  // (px, py - s)
        {0, 1, 1, 101, 200},  // (px + s, py)
        {0, 1, 3, 103, 200},
        {1, 0, 2.5f, 100, 198},  // 197.5: halves away from zero
    };
    for (const auto& c : cases) {
        const PropsCollResult r = PropsCollBuild({PropsCollProp(0, 100, 200, c.fx, c.fy, c.scale)});
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.points.size(), 2u);
        EXPECT_EQ(r.points[0].x, c.x) << c.fx << " " << c.scale;
        EXPECT_EQ(r.points[0].y, c.y) << c.fx << " " << c.scale;
        EXPECT_EQ(r.points[1].x, 100.0f);
        EXPECT_EQ(r.points[1].y, 200.0f);
    }
}

// Chain, portal and link numbers count from 1 within a model and must become unique over the whole
// map. Two props of one model, each with two chains and one portal number, show the offsets that
// the second prop's numbers get.
TEST(PropsCollision, ChainsPortalsAndTheChainTable) {
    CModelFake models;
    CModelFake::File chains;
    chains.hasCollision = true;
    // The entry of key 1 comes first on purpose: taking simply the first shape would give a radius
    // of 9 * 2 = 18 instead of 4 * 2 = 8.
    chains.shapes = {{1, 9.0f, 0, 0}, {0, 4.0f, 0, 0}};
    chains.outline = {PropsCollPoint(0, 0, 1, 1),        PropsCollPoint(10, 0, 1, 1),
                      PropsCollPoint(0, 10, 1, 2, 1, 1), PropsCollPoint(10, 10, 1, 2),
                      PropsCollPoint(0, 20, 1, 0, 1, 2), PropsCollPoint(0, 30, 1)};
    models.AddFile(u"chains.mdl", chains);
    BloatProp p = PropsCollProp(2, 0, 0);
    p.scale = 2.0f;
    const PropsCollResult r = PropsCollBuild({p, PropsCollProp(2, 1000, 0)});
    ASSERT_TRUE(r.ok);
    // Indexed by chain number, the table gives the owning prop. Entry 0 is a placeholder for
    // unchained points; chains 1 and 2 belong to prop 0, chains 3 and 4 to prop 1.
    EXPECT_EQ(r.chains, (std::vector<uint16_t>{0, 0, 0, 1, 1}));
    // Unchained points first (two per prop), then the chained ones.
    ASSERT_EQ(r.points.size(), 12u);
    // The outline gave this point flag 1 only; the build adds 4 because it carries a portal
    // number.
    EXPECT_EQ(r.points[0].flags, 1u | 4u);
    EXPECT_EQ(r.points[0].portal, 1u);
    EXPECT_EQ(r.points[0].link, 2u);
    EXPECT_EQ(r.points[2].portal, 2u) << "the second prop's portals after the first's";
    // Links shift with the chains they name: link 2 of the model, plus the two chains of the first
    // prop, is 4.
    EXPECT_EQ(r.points[2].link, 4u);
    EXPECT_EQ(r.points[4].chain, 1u);
    EXPECT_EQ(r.points[6].chain, 2u);
    // The portal point inside chain 2 has the same portal number as unchained point 0, and the two
    // link to each other's side: this one to chain 1, that one to chain 2.
    EXPECT_EQ(r.points[6].portal, 1u);
    EXPECT_EQ(r.points[6].link, 1u);
    EXPECT_EQ(r.points[8].chain, 3u);
    EXPECT_EQ(r.points[10].chain, 4u);
    // The portal points pair with the next unchained point.
    ASSERT_EQ(r.portals.size(), 4u);
    // The first prop has scale 2, so its portal point (0, 20) and the next unchained point (0, 30)
    // come out at y 40 and 60.
    EXPECT_EQ(r.portals[0].y, 40.0f);
    EXPECT_EQ(r.portals[1].x, 0.0f);
    EXPECT_EQ(r.portals[1].y, 60.0f);
    // The radius from the first entry of key 0, times the scale.
    float radius;
    // The radius starts at byte 42 of the 48-byte record, which is not a multiple of four, so it
    // is copied out instead of read through a float pointer.
    std::memcpy(&radius, &r.records[42], 4);
    EXPECT_EQ(radius, 8.0f);
}

// The flag drops the model's outline but not the reading of the model: the two outline points are
// absent, while the radius 6 still comes from its shape of key 0.
TEST(PropsCollision, NoCollisionFlagKeepsFootprintAndRadiusOnly) {
    CModelFake models;
    CModelFake::File box;
    box.hasCollision = true;
    box.shapes = {{0, 6.0f, 0, 0}};
    box.outline = {PropsCollPoint(1, 0, 1), PropsCollPoint(0, 0, 1)};
    models.AddFile(u"box.mdl", box);
    BloatProp p = PropsCollProp(0, 0, 0);
    p.flags = PROP_FLAG_NO_COLLISION;
    p.footprint = {{3, 3}};
    const PropsCollResult r = PropsCollBuild({p});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0].x, 3.0f);
    float radius;
    std::memcpy(&radius, &r.records[42], 4);
    EXPECT_EQ(radius, 6.0f);
}

// Points are compared after rounding to whole units, so 0, 0.2 and 0.4 all become 0. Flag 2 on the
// first point lets the second stay as the start of a new run.
TEST(PropsCollision, DuplicatePointsAreSkippedUnlessTheRunEnded) {
    CModelFake models;
    CModelFake::File box;
    box.hasCollision = true;
    box.outline = {PropsCollPoint(0, 0, 2), PropsCollPoint(0.2f, 0, 1), PropsCollPoint(0.4f, 0, 1),
                   PropsCollPoint(5, 5, 1)};
    models.AddFile(u"box.mdl", box);
    const PropsCollResult r = PropsCollBuild({PropsCollProp(0, 0, 0)});
    ASSERT_TRUE(r.ok);
    // The second rounds onto the first, which ended a run; the third onto the second.
    ASSERT_EQ(r.points.size(), 3u);
    EXPECT_EQ(r.points[0].flags, 2u);
    EXPECT_EQ(r.points[1].flags, 1u);
    EXPECT_EQ(r.points[1].x, 0.0f);
    EXPECT_EQ(r.points[2].x, 5.0f);
}

// The float 1e30 is finite but has no whole-unit coordinate, and name index 7 lies past the three
// names. The later two calls use a record that is good in itself, so the count or the footprint
// size alone causes the refusal.
TEST(PropsCollision, RefusesRecordsThatDoNotHoldAndFarPoints) {
    CModelFake models;
    CModelFake::File box;
    box.hasCollision = true;
    box.outline = {PropsCollPoint(1e30f, 0, 1)};
    models.AddFile(u"box.mdl", box);
    CLogCapture log;
    EXPECT_FALSE(PropsCollBuild({PropsCollProp(0, 0, 0)}).ok) << "beyond whole units";
    EXPECT_FALSE(PropsCollBuild({PropsCollProp(7, 0, 0)}).ok) << "name index";
    Bytes records = PropsChunk::PropRecords({PropsCollProp(1, 0, 0)});
    TArray<PropCollisionPoint> points;
    TArray<uint16_t> chains;
    TArray<PropPortalPoint> portals;
    EXPECT_FALSE(PropsBuildCollision(2, uint32_t(records.size()), records.data(), kPropsCollNames,
                                     nullptr, &points, &chains, &portals))
        << "two records in the bytes of one";
    // Byte 47, the last of the record, holds the footprint's point count. It now claims one point,
    // but no bytes follow the record.
    records[47] = 1;
    EXPECT_FALSE(PropsBuildCollision(1, uint32_t(records.size()), records.data(), kPropsCollNames,
                                     nullptr, &points, &chains, &portals))
        << "a footprint past the bytes";
    // Four refused builds leave four lines in all.
    EXPECT_EQ(log.DrainText().size(), 4u);
}

// A missing file is not an error of the chunk: the build succeeds without points. Both props name
// the same model, and the single line shows that the file is looked up once, not per prop.
TEST(PropsCollision, MissingArchiveFileLogsAndLeavesTheOutlineEmpty) {
    CModelFake models;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, path);
    std::u16string names = path;
    // Assigning the path stops at its null, so one null is added to end the name and another to
    // end the list.
    names.push_back(0);
    names.push_back(0);
    const Bytes records = PropsChunk::PropRecords({PropsCollProp(0, 0, 0), PropsCollProp(0, 5, 5)});
    Bytes copy = records;
    TArray<PropCollisionPoint> points;
    TArray<uint16_t> chains;
    TArray<PropPortalPoint> portals;
    CLogCapture log;
    EXPECT_TRUE(PropsBuildCollision(2, uint32_t(copy.size()), copy.data(), names.c_str(), nullptr,
                                    &points, &chains, &portals));
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u) << "once per model file";
    EXPECT_NE(lines[0].find(u"Prop FileExists: 00001234"), std::u16string::npos);
    EXPECT_EQ(points.Count(), 0u);
}

// The bloat of a fixture map's props with fake model outlines, as hex lines
// of 48 bytes.
TEST(PropsCollision, BloatedBytesMatchTheGolden) {
    CModelFake models;
    CModelFake::File box;
    box.hasCollision = true;
    box.shapes = {{0, 30.0f, 0, 0}};
    // (0, -20.5) lies half a unit off the edge between its neighbours and has no flags, so the
    // simplification has something to remove.
    box.outline = {PropsCollPoint(-20, -20, 1), PropsCollPoint(0, -20.5f),
                   PropsCollPoint(20, -20, 1),  PropsCollPoint(20, 20, 1),
                   PropsCollPoint(-20, 20, 3),  PropsCollPoint(-5, 0, 0, 1, 1, 1),
                   PropsCollPoint(5, 0, 0, 1),  PropsCollPoint(5, 5, 1, 1)};
    models.AddFile(u"box.mdl", box);
    PropsChunk::Strip strip;
    // Even props use box.mdl, odd ones bare.mdl. Prop 4 has the no-collision flag on a model that
    // does have an outline, and props 0 and 3 bring footprints. The byte fields stay in range: the
    // largest are 41 * 5 = 205 and 100 + 20 * 5 = 200.
    for (int i = 0; i < 6; ++i) {
        PropsChunk::StripProp p;
        p.name = uint16_t(i % 2);
        p.x = 333.25f * float(i) - 700.0f;
        p.y = -91.5f * float(i);
        p.z = float(i);
        p.a = uint8_t(i * 7);
        p.b = uint8_t(i * 3);
        p.c = uint8_t(i * 41);
        p.scale = uint8_t(100 + 20 * i);
        p.flags = i == 4 ? PROP_FLAG_NO_COLLISION : 0;
        if (i % 3 == 0)
            p.footprint = {{-10, -10}, {10, -10}, {10, 10}};
        strip.props.push_back(p);
    }
    strip.keys = {{11, 2}};
    strip.textures = PropsChunk::Pairs{{5, 2}};
    const Bytes in = strip.Build();
    TArray<uint8_t> out;
    ASSERT_TRUE(
        PropsBloat(uint32_t(in.size()), in.data(), u"box.mdl\0bare.mdl\0t.dds\0", nullptr, &out));
    std::string text;
    for (uint32_t i = 0; i < out.Count(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", out[i]);
        text += hex;
        // One condition covers both the full line and the end, so the text ends in a single
        // newline even when the size is a multiple of 48.
        if (i % 48 == 47 || i + 1 == out.Count())
            text += '\n';
    }
    GoldenCompare(GoldenPath("tests/Engine/Map/Props/Golden", "PropsBloat"), text);
}

}  // namespace
