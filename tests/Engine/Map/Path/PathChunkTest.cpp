// The Path chunk: bloat forms written from built maps import to the same
// map (answers, ids, portal pairs, prop layers, grid, checksum verdict),
// the import's progress, malformed chunks refused with one line and
// nothing left allocated, and the strip form's conversion up to the planes.
#include "Engine/Map/Path/PathChunk.h"

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathMap.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using PchBytes = std::vector<uint8_t>;
constexpr uint32_t PCH_KEY[4] = {9, 8, 7, 6};

struct PchDeleter {
    void operator()(IPath::PathState* path) const {
        PathDestroy(path);
    }
};
using PchPath = std::unique_ptr<IPath::PathState, PchDeleter>;

// The write info is the same on each call apart from differs, so two writes of equal maps can be
// compared byte for byte.
PchBytes PchWrite(const IPath::PathState& path, bool differs = false) {
    TArray<uint8_t> out;
    PathWriteBloat(path, PathBloatWriteInfo{5, 0x12345678, differs}, &out);
    return PchBytes(out.begin(), out.end());
}

// Null means the chunk was refused. An empty vector is passed as a null pointer with size 0, which
// the truncation test reaches with its first cut.
PchPath PchImport(const PchBytes& bytes, MsProgress* progress = nullptr) {
    return PchPath(PathImport(PCH_KEY, uint32_t(bytes.size()),
                              bytes.empty() ? nullptr : bytes.data(), progress));
}

// Two rooms on the terrain, a bridge plane (prop 7) joined to the right
// room by a pair of portals and to nothing by an unpaired one, and two
// obstacles in a 2 x 1 grid.
PchPath PchSmallMap() {
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 100, 100);
    b.AddRect(0, 100, 0, 200, 100);
    const uint32_t bridge = b.AddPlane(7, 0);
    b.AddRect(bridge, 200, 0, 300, 100);
    b.AddRect(bridge, 200, 100, 300, 200);
    // Joins trapezoid 1 of the terrain, the right room, to trapezoid 0 of the bridge.
    b.AddPortal(0, {1}, bridge, {0});
    // The last argument leaves these two unpaired, yet both planes still get a portal record, so
    // each ends up with two.
    b.AddPortal(0, {0}, bridge, {1}, 0, false);
    PchPath path(b.Build());
    IPath::ObstacleGrid& g = path->staticData->grid;
    g.cellsX = 2, g.cellsY = 1;
    g.obstacles.Add({10, 20, 5});
    g.obstacles.Add({1500, 20, 30});
    // One obstacle from index 0 for the first cell and one from index 1 for the second.
    g.cells.Add({1, 0});
    g.cells.Add({1, 1});
    return path;
}

// Body offsets of the records of a bloat chunk: top-level ones by tag, and
// those of each plane by tag.
struct PchLayout {
    std::map<uint32_t, size_t> top;
    std::vector<std::map<uint32_t, size_t>> planes;
};

// Follows the record heads of a chunk, each a tag byte and a 4-byte length before the body. It
// stores where bodies begin, so a record's tag lies 5 bytes before its offset and its length field
// 4 bytes before, which the edits below rely on. Lengths are followed unchecked, so the input must
// be a valid chunk.
PchLayout PchLocate(const PchBytes& b) {
    PchLayout l;
    // The chunk header takes 12 bytes: three 32-bit fields, of which the tests change the ones at
    // 0, 4 and 8.
    size_t at = 12;
    while (at + 5 <= b.size()) {
        const uint32_t tag = b[at];
        const uint32_t length = MsGetU32(&b[at + 1]);
        l.top[tag] = at + 5;
        if (tag == IPath::PATH_TAG_PLANES) {
            // Skips the 5-byte record head and the 4-byte plane count to reach the first plane.
            size_t p = at + 9;
            for (uint32_t i = MsGetU32(&b[at + 5]); i; --i) {
                l.planes.emplace_back();
                // Each plane is written as ten records in a row, with no head of its own. If that
                // number changes, the walk loses its place from the second plane on.
                for (int r = 0; r < 10; ++r) {
                    l.planes.back()[b[p]] = p + 5;
                    p += 5 + MsGetU32(&b[p + 1]);
                }
            }
        }
        // Moves past the whole record, the planes included, whatever the inner loops did.
        at += 5 + length;
    }
    return l;
}

// Overwrites four bytes in place, lowest first: 0x12345678 is stored as 78 56 34 12. The chunk
// keeps its size, so located offsets stay valid.
void PchPut32(PchBytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = uint8_t(v >> (8 * i));
}
void PchPut16(PchBytes* b, size_t at, uint16_t v) {
    (*b)[at] = uint8_t(v), (*b)[at + 1] = uint8_t(v >> 8);
}

// PchRecord is a plain function with nowhere else to keep its values. A test has to clear the list
// before it counts reports.
std::vector<float> g_pchTrace;
void PchRecord(uint32_t, float value) {
    g_pchTrace.push_back(value);
}

}  // namespace

TEST(PathChunk, ImportAnswersAsTheBuiltMap) {
    std::vector<uint8_t> free;
    PchPath built(PathMapBuilder::Field(12, 9, 100, 0.25, 3, true, &free).Build());
    // Gives the seed record a body, so the import below has to get past a real point.
    built->staticData->startPoints.Add({50, 50});
    const PchBytes bytes = PchWrite(*built);
    CLogCapture log;
    PchPath imported = PchImport(bytes);
    ASSERT_TRUE(imported);
    EXPECT_TRUE(log.DrainText().empty());
    // Written again, the import gives the same bytes (it keeps no seed
    // points, which are the build's).
    EXPECT_TRUE(imported->staticData->startPoints.Count() == 0);
    // Puts back the one thing the import drops, so that the two chunks can be compared whole.
    imported->staticData->startPoints.Add({50, 50});
    EXPECT_EQ(PchWrite(*imported), bytes);

    const IPath::StaticData& data = *imported->staticData;
    ASSERT_EQ(data.map.Count(), built->staticData->map.Count());
    EXPECT_EQ(data.trapezoidCount, built->staticData->trapezoidCount);
    // The ids of all planes go into shared sets, because they must be unique over the whole map
    // and not just within a plane.
    std::set<uint32_t> trapezoidIds, nodeIds;
    for (const IPath::PathMap& m : data.map) {
        for (uint32_t i = 0; i < m.trapezoidCount; ++i)
            trapezoidIds.insert(m.trapezoids[i].id);
        for (uint32_t i = 0; i < m.xNodeCount; ++i)
            nodeIds.insert(m.xNodes[i].id);
        for (uint32_t i = 0; i < m.yNodeCount; ++i)
            nodeIds.insert(m.yNodes[i].id);
        for (uint32_t i = 0; i < m.sinkNodeCount; ++i)
            nodeIds.insert(m.sinkNodes[i].id);
        // The root is the first node of its array.
        ASSERT_TRUE(m.root);
        // The three node arrays have different types. The cast to the shared base gives the
        // branches of the conditional one type to meet in.
        const IPath::QueryNode* first = m.root->type == IPath::X_NODE ? &m.xNodes[0]
                                        : m.root->type == IPath::Y_NODE
                                            ? static_cast<const IPath::QueryNode*>(&m.yNodes[0])
                                            : &m.sinkNodes[0];
        EXPECT_EQ(m.root, first);
    }
    EXPECT_EQ(trapezoidIds.size(), data.trapezoidCount);
    // With the size check above this leaves no gaps: five distinct ids with 4 as the highest can
    // only be 0 to 4.
    EXPECT_EQ(*trapezoidIds.rbegin(), data.trapezoidCount - 1);
    // No node is given the id 0.
    EXPECT_EQ(nodeIds.count(0), 0u);
    uint32_t nodes = 0;
    for (const IPath::PathMap& m : data.map)
        nodes += m.xNodeCount + m.yNodeCount + m.sinkNodeCount;
    EXPECT_EQ(nodeIds.size(), nodes);

    // Point location and searches answer alike on both.
    for (float y = 5; y < 900; y += 37) {
        // The steps of 41 and 37 do not divide the cell size of 100, so the samples fall at
        // shifting places within the cells and not on the same spot in each.
        for (float x = 5; x < 1300; x += 41) {
            for (uint32_t plane : {0u, 1u}) {
                const MapPoint p{x, y, plane, 0};
                IPath::PathPoint a{}, b{};
                const IPath::Trapezoid* ta =
                    PathLocatePoint(built.get(), PathPointFromMap(built.get(), p), &a);
                const IPath::Trapezoid* tb =
                    PathLocatePoint(imported.get(), PathPointFromMap(imported.get(), p), &b);
                // The maps have separate storage, so ids are compared and not pointers. ~0u stands
                // for no trapezoid, and a miss on one map has to be a miss on the other.
                ASSERT_EQ(ta ? ta->id : ~0u, tb ? tb->id : ~0u) << x << "," << y;
                EXPECT_EQ(a.x, b.x);
                EXPECT_EQ(a.y, b.y);
            }
        }
    }
    const MapPoint from{50, 50, 0, 0}, to{1250, 850, 1, 0};
    MapPoint pa[64], pb[64];
    uint32_t na = 0, nb = 0;
    EXPECT_EQ(PathFind(built.get(), from, to, 1e6f, 64, &na, pa),
              PathFind(imported.get(), from, to, 1e6f, 64, &nb, pb));
    // The loop reads both buffers up to na, so the counts have to agree before it runs.
    ASSERT_EQ(na, nb);
    for (uint32_t i = 0; i < na; ++i)
        EXPECT_TRUE(pa[i].x == pb[i].x && pa[i].y == pb[i].y && pa[i].plane == pb[i].plane);
}

TEST(PathChunk, PortalsPairsPropsGridAndVerdict) {
    PchPath built = PchSmallMap();
    // The flag changes the verdict of PathIsValid only; the import succeeds and gives the same map
    // either way.
    for (const bool differs : {false, true}) {
        PchPath path = PchImport(PchWrite(*built, differs));
        ASSERT_TRUE(path);
        EXPECT_EQ(PathIsValid(path.get()), !differs);
        const IPath::StaticData& data = *path->staticData;
        const IPath::PathMap &terrain = data.map[0], &bridge = data.map[1];
        ASSERT_EQ(terrain.portalCount, 2u);
        ASSERT_EQ(bridge.portalCount, 2u);
        // The paired portals name each other; the unpaired ones nothing.
        EXPECT_EQ(terrain.portals[0].pair, &bridge.portals[0]);
        EXPECT_EQ(bridge.portals[0].pair, &terrain.portals[0]);
        EXPECT_EQ(terrain.portals[1].pair, nullptr);
        EXPECT_EQ(bridge.portals[1].pair, nullptr);
        EXPECT_EQ(terrain.portals[0].otherMap, 1u);
        // The portal's list names trapezoids by index in the chunk and comes back as pointers into
        // the same plane's array.
        EXPECT_EQ(bridge.portals[1].trapezoids[0], &bridge.trapezoids[1]);
        // The right room, trapezoid 1, meets the bridge at x = 200, so portal 0 is on its right
        // side.
        EXPECT_EQ(terrain.trapezoids[1].portalRight, 0u);
        uint32_t prop = 0, layer = 0;
        ASSERT_TRUE(PathGetProp(path.get(), 0, &prop, &layer));
        EXPECT_EQ(prop, IPath::NO_PROP);
        // The way back from prop to plane: layer 0 of prop 7 is the bridge.
        EXPECT_EQ(PathGetPlane(path.get(), 7, 0), 1u);
        ASSERT_EQ(data.grid.cells.Count(), 2u);
        // The second cell must still start at the second obstacle, the one with radius 30.
        EXPECT_EQ(data.grid.cells[1].first, 1u);
        EXPECT_EQ(data.grid.obstacles[1].radius, 30.0f);
    }
}

TEST(PathChunk, PropValuesGiveLayersByRuns) {
    PathMapBuilder b;
    b.AddRect(0, 0, 0, 100, 100);
    for (uint32_t prop : {5u, 5u, 9u})
        b.AddRect(b.AddPlane(prop, 0), 0, 0, 10, 10);
    PchPath path = PchImport(b.Bloat());
    ASSERT_TRUE(path);
    uint32_t prop = 0, layer = 0;
    // A layer counts the planes since the prop value last changed: props 5, 5, 9 on planes 1 to 3
    // give 0, 1, 0.
    const uint32_t layers[] = {0, 1, 0};
    for (uint32_t plane = 1; plane <= 3; ++plane) {
        ASSERT_TRUE(PathGetProp(path.get(), plane, &prop, &layer));
        EXPECT_EQ(layer, layers[plane - 1]) << plane;
    }
    EXPECT_EQ(PathGetPlane(path.get(), 5, 1), 2u);
    EXPECT_EQ(PathGetPlane(path.get(), 9, 0), 3u);
    // Prop 9 has one layer only, so asking for its layer 1 gives 0, the terrain's plane.
    EXPECT_EQ(PathGetPlane(path.get(), 9, 1), 0u);
}

TEST(PathChunk, SeedRecordIsSkippedWhateverItsLength) {
    PchPath built = PchSmallMap();
    // No points, one, and enough for a long record: at 8 bytes a point, 3000 of them take 24,000
    // bytes.
    for (uint32_t seeds : {0u, 1u, 3000u}) {
        built->staticData->startPoints.SetCount(seeds);
        for (Coord2f& p : built->staticData->startPoints)
            p = Coord2f{1, 2};
        EXPECT_TRUE(PchImport(PchWrite(*built))) << seeds;
    }
    // A seed record whose body is not seed points at all.
    PchBytes bytes = PchWrite(*PchSmallMap());
    // The seed record comes first, with its tag at byte 12, its length at 13 and its body at 17.
    // This map has no seed points, so the body is 2 bytes, and three more make the length 5 that
    // is written next.
    bytes.insert(bytes.begin() + 17, {1, 2, 3});
    PchPut32(&bytes, 13, 5);
    EXPECT_TRUE(PchImport(bytes));
}

TEST(PathChunk, ProgressMovesByTheStepWeights) {
    // The map is a temporary that lives until the end of this statement; PchWrite has copied the
    // bytes out by then.
    const PchBytes bytes = PchWrite(*PchSmallMap());
    g_pchTrace.clear();
    MsProgress progress(PchRecord, 0);
    ASSERT_TRUE(PchImport(bytes, &progress));
    // One step brings 0.9 and the next 0.1. The others report without moving the value, so the
    // number of reports is checked as well as their heights.
    const std::vector<float> expected = {0, 0, 0.9f, 1, 1, 1, 1};
    ASSERT_EQ(g_pchTrace.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(g_pchTrace[i], expected[i], 1e-6) << i;
    // A failing step ends the trace there.
    g_pchTrace.clear();
    MsProgress failing(PchRecord, 0);
    // Keeps the 12-byte header and drops each record after it, so the import stops after two
    // reports instead of seven.
    EXPECT_FALSE(PchImport(PchBytes(bytes.begin(), bytes.begin() + 12), &failing));
    EXPECT_EQ(g_pchTrace.size(), 2u);
}

TEST(PathChunk, OneFieldCorruptionsAreRefusedWithOneLine) {
    using Edit = std::function<void(PchBytes*, const PchLayout&)>;
    // Returns a function that looks up a record's body once a layout is given, since the table of
    // cases is written before the chunk is located. A missing record makes at() throw instead of
    // giving offset 0.
    const auto plane = [](uint32_t p, uint32_t tag) {
        return [p, tag](const PchLayout& l) { return l.planes.at(p).at(tag); };
    };
    const auto hdr0 = plane(0, IPath::PATH_TAG_PLANE_HEADER);
    const auto hdr1 = plane(1, IPath::PATH_TAG_PLANE_HEADER);
    const auto trap0 = plane(0, IPath::PATH_TAG_TRAPEZOIDS);
    const auto x0 = plane(0, IPath::PATH_TAG_X_NODES);
    const auto y0 = plane(0, IPath::PATH_TAG_Y_NODES);
    const auto sink0 = plane(0, IPath::PATH_TAG_SINK_NODES);
    const auto list0 = plane(0, IPath::PATH_TAG_PORTAL_LIST);
    const auto portals0 = plane(0, IPath::PATH_TAG_PORTALS);
    const auto portals1 = plane(1, IPath::PATH_TAG_PORTALS);
    const auto root0 = plane(0, IPath::PATH_TAG_ROOT);
    // Many edits use the first value past the end: the terrain has two trapezoids, two portals and
    // a portal list of two, so 2 is already out of range. A trapezoid record takes 44 bytes and a
    // portal record 9, so trap0 + 44 + 18 is the right portal of the second trapezoid.
    const std::vector<std::pair<std::string, Edit>> cases = {
        {"magic", [](PchBytes* b, const PchLayout&) { (*b)[0] ^= 1; }},
        {"version", [](PchBytes* b, const PchLayout&) { PchPut32(b, 4, 11); }},
        {"fast-save sequence",
         [](PchBytes* b, const PchLayout&) { PchPut32(b, 8, IPath::PATH_SEQUENCE_FAST_SAVE); }},
        {"no planes", [](PchBytes* b, const PchLayout& l) { PchPut32(b, l.top.at(8), 0); }},
        {"plane count past the chunk",
         [](PchBytes* b, const PchLayout& l) { PchPut32(b, l.top.at(8), 1000000); }},
        {"trapezoid count past the chunk",
         [&](PchBytes* b, const PchLayout& l) { PchPut32(b, hdr1(l) + 8, 0x10000000); }},
        {"vertex count past the chunk",
         [&](PchBytes* b, const PchLayout& l) { PchPut32(b, hdr1(l) + 4, 0xFFFFFFFF); }},
        {"neighbour above", [&](PchBytes* b, const PchLayout& l) { PchPut32(b, trap0(l) + 4, 2); }},
        {"neighbour below",
         [&](PchBytes* b, const PchLayout& l) { PchPut32(b, trap0(l) + 8, 0x7FFFFFFF); }},
        {"portal on the left",
         [&](PchBytes* b, const PchLayout& l) { PchPut16(b, trap0(l) + 16, 2); }},
        {"portal on the right",
         [&](PchBytes* b, const PchLayout& l) { PchPut16(b, trap0(l) + 44 + 18, 0xFFFE); }},
        {"root type", [&](PchBytes* b, const PchLayout& l) { (*b)[root0(l)] = 3; }},
        {"X node vertex", [&](PchBytes* b, const PchLayout& l) { PchPut32(b, x0(l) + 4, 1000); }},
        {"X node child X",
         [&](PchBytes* b, const PchLayout& l) { PchPut32(b, x0(l) + 8, 0x3FFFFFFF); }},
        {"X node child Y",
         [&](PchBytes* b, const PchLayout& l) { PchPut32(b, x0(l) + 8, 0x7FFFFFFF); }},
        {"X node child sink",
         [&](PchBytes* b, const PchLayout& l) { PchPut32(b, x0(l) + 12, 0xFFFFFFFE); }},
        {"Y node vertex", [&](PchBytes* b, const PchLayout& l) { PchPut32(b, y0(l), 1000); }},
        {"Y node child", [&](PchBytes* b, const PchLayout& l) { PchPut32(b, y0(l) + 4, 100); }},
        {"sink trapezoid", [&](PchBytes* b, const PchLayout& l) { PchPut32(b, sink0(l), 2); }},
        {"portal list trapezoid",
         [&](PchBytes* b, const PchLayout& l) { PchPut32(b, list0(l), 2); }},
        {"portal run past the list",
         [&](PchBytes* b, const PchLayout& l) { PchPut16(b, portals0(l) + 2, 2); }},
        {"portal run count past the list",
         [&](PchBytes* b, const PchLayout& l) { PchPut16(b, portals0(l), 3); }},
        {"other plane past the planes",
         [&](PchBytes* b, const PchLayout& l) { PchPut16(b, portals0(l) + 4, 2); }},
        // Plane 1's second portal takes the first pair's id: the terrain
        // portal it finds is paired already.
        {"portal paired twice",
         [&](PchBytes* b, const PchLayout& l) {
             // The id lies 6 bytes into a portal record. The value is read from the bridge's first
             // portal, so the edit holds whatever ids the builder gave out.
             PchPut16(b, portals1(l) + 9 + 6, MsGetU16(&(*b)[portals1(l) + 6]));
         }},
        // The terrain's first portal leads to the terrain itself; the
        // bridge portal that pairs with it leads to the terrain.
        {"portal paired with one leading elsewhere",
         [&](PchBytes* b, const PchLayout& l) { PchPut16(b, portals0(l) + 4, 0); }},
        // Copies of the terrain plane after the bridge up to 65,537 planes,
        // their portals given an id nothing pairs with.
        {"more planes than a portal can name",
         [&](PchBytes* b, const PchLayout& l) {
             // Marks the start of the terrain's first record, head included, and the length field
             // of the planes record. Both are needed, since the planes grow and their record has
             // to say so.
             const size_t from = hdr0(l) - 5, length = l.top.at(8) - 4;
             // The body's start plus its length is the end of the last plane, where the copies go
             // in.
             const size_t to = l.top.at(8) + MsGetU32(&(*b)[length]);
             // One whole plane, from the terrain's header record up to the bridge's.
             PchBytes copy(b->begin() + long(from), b->begin() + long(hdr1(l) - 5));
             // Offsets in the layout count from the start of the chunk, so from is taken off to
             // make them count from the start of the copy.
             for (size_t portal : {portals0(l) - from + 6, portals0(l) - from + 9 + 6})
                 PchPut16(&copy, portal, 0xFFFF);
             PchBytes planes;
             // 65,535 copies join the two planes already there. A portal names its other plane in
             // 16 bits, which reaches planes 0 to 65,535, so 65,537 planes are one too many.
             for (uint32_t i = 2; i < 65537; ++i)
                 planes.insert(planes.end(), copy.begin(), copy.end());
             b->insert(b->begin() + long(to), planes.begin(), planes.end());
             PchPut32(b, l.top.at(8), 65537);
             // The count and the length lie before the inserted bytes, so their offsets still
             // hold. Without the new length the chunk would be refused for a badly sized record
             // and not for its number of planes.
             PchPut32(b, length, MsGetU32(&(*b)[length]) + uint32_t(planes.size()));
         }},
        {"more props than planes",
         [](PchBytes* b, const PchLayout& l) { PchPut16(b, l.top.at(12), 3); }},
        {"grid cell past its entries",
         [](PchBytes* b, const PchLayout& l) { PchPut16(b, l.top.at(13) + 6 + 3 + 1, 2); }},
        {"grid larger than the record",
         [](PchBytes* b, const PchLayout& l) { PchPut16(b, l.top.at(13), 0xFFFF); }},
        {"planes record tag", [](PchBytes* b, const PchLayout& l) { (*b)[l.top.at(8) - 5] = 9; }},
        {"end record tag", [](PchBytes* b, const PchLayout& l) { (*b)[l.top.at(255) - 5] = 254; }},
    };
    const PchBytes valid = PchWrite(*PchSmallMap());
    const PchLayout layout = PchLocate(valid);
    ASSERT_EQ(layout.planes.size(), 2u);
    // The unedited chunk has to import, or the refusals below would say nothing about the edits.
    ASSERT_TRUE(PchImport(valid));
    for (const auto& [name, edit] : cases) {
        // Each edit starts from a fresh copy, so the damage of one case does not carry into the
        // next.
        PchBytes bytes = valid;
        edit(&bytes, layout);
        CLogCapture log;
        EXPECT_FALSE(PchImport(bytes)) << name;
        // One line for each refusal: the step that finds the fault logs it and the callers above
        // add nothing.
        EXPECT_EQ(log.DrainText().size(), 1u) << name;
    }
}

// Cuts the chunk at each length from 0 to one byte short. That includes cuts right after a
// complete record, where all that is left is well formed and only the missing end gives it away.
TEST(PathChunk, EveryTruncationIsRefused) {
    const PchBytes valid = PchWrite(*PchSmallMap());
    CLogCapture log;
    for (size_t size = 0; size < valid.size(); ++size)
        EXPECT_FALSE(PchImport(PchBytes(valid.begin(), valid.begin() + size))) << size;
}

TEST(PathChunk, StripConversionWithoutTerrainStopsAtThePlanes) {
    PchBytes strip;
    for (uint32_t v : {0x4Cu, 0x70u, 0xFEu, 0xEEu, 12u, 7u, 0u, 0u, 0u})
        strip.push_back(uint8_t(v));
    for (uint32_t v : {7u, 1u, 0u, 0u, 0u, 0x80u, 0x3Fu, 0u, 0u, 0u, 0x40u})
        strip.push_back(uint8_t(v));
    for (uint32_t v : {14u, 1u, 2u, 3u, 4u, 0u, 255u})
        strip.push_back(uint8_t(v));
    // The null input is what makes the conversion stop, and 0xABCD has to show up in the logged
    // line as 0000abcd.
    const PathBloatInputs inputs{{0, 0, 2048, 2048}, nullptr, 0xABCD};
    CLogCapture log;
    // No callback is set; the test reads only the value reached at the end.
    MsProgress progress(nullptr, 0);
    TArray<uint8_t> out;
    EXPECT_FALSE(PathBloat(inputs, uint32_t(strip.size()), strip.data(), &progress, &out));
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"0000abcd"), std::u16string::npos);
    EXPECT_NE(lines[0].find(u"walkable terrain"), std::u16string::npos);
    // The bloat header with the sequence, then the seed record.
    ASSERT_EQ(out.Count(), 12u + 5 + 2 + 8);
    EXPECT_EQ(MsGetU32(&out[4]), 12u);
    EXPECT_EQ(MsGetU32(&out[8]), 7u);
    EXPECT_EQ(out[12], 7u);
    // The record's length counts the body only: 2 bytes and one point of 8.
    EXPECT_EQ(MsGetU32(&out[13]), 10u);
    // The point's first coordinate comes after the header, the record head and the 2 bytes: 12 + 5
    // + 2 = 19.
    EXPECT_EQ(MsGetF32(&out[19]), 1.0f);
    // The collection's share (0.2) is done; the build never starts.
    EXPECT_NEAR(progress.Value(), 0.2f, 1e-6);

    // The same input with 11 in place of 12 in this byte is refused outright. It gets a new output
    // and a new progress, as the first ones already hold the results of the run above.
    strip[4] = 11;
    TArray<uint8_t> refused;
    MsProgress again(nullptr, 0);
    EXPECT_FALSE(PathBloat(inputs, uint32_t(strip.size()), strip.data(), &again, &refused));
}
