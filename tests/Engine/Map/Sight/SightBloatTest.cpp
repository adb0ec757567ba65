// The sight data builder over props of box models (the fake model system):
// the empty map, the strip form's refusals, props by model name, the tree's
// placement rules, models that place nothing, the inverse of mirrored and
// singular placements, solids of too many planes, the depth floor, and the tree's
// answers against a test of every placement on seeded random scenes.
#include "Engine/Map/Sight/SightBloat.h"

#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Map/SightChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Turns small prop lists into sight data and checks the bytes, the records or the answers to line
// queries. A test with props first registers fake models through AddModel or AddBox. Bloat then
// builds a props chunk, imports it, runs SightBloat and hands back the bytes, and Import loads
// them into a sight that Hit queries and Nodes takes apart. The models must be there before Bloat
// runs, because the names are looked up inside it. The map is a square of 2048 units about the
// origin, so the root splits at x = 0, which the scene of large and crossing placements relies on.
const MapParams kSightBloatParams = {-1024, -1024, 1024, 1024, 0x03000000, {0, 0, 0, 0}};

// Converts the chunk writer's box planes into model planes, so both helpers mean the same box. A
// point is inside when a*x + b*y + c*z + d is at most 0 for each plane: "x at most 1" is {1, 0, 0,
// -1}.
std::vector<ModelPlane> SightBloatBoxPlanes(const float lo[3], const float hi[3]) {
    std::vector<ModelPlane> planes;
    for (const SightChunk::Plane& q : SightChunk::Box(lo, hi).planes)
        planes.push_back({q.a, q.b, q.c, q.d});
    return planes;
}

class SightBloatTest : public ::testing::Test {
protected:
    // Collision is switched on even when solids is empty, so a model that has collision but no
    // solids can be told from a name that was never added.
    void AddModel(const std::u16string& name, std::vector<CModelFake::File::Solid> solids) {
        CModelFake::File file;
        file.hasCollision = true;
        file.solids = std::move(solids);
        m_models.AddFile(name, file);
    }
    // The default kind 8 is the class that mask 0 selects, so Hit finds these boxes without naming
    // a mask.
    void AddBox(const std::u16string& name, const float lo[3], const float hi[3],
                uint32_t kind = 8) {
        AddModel(name, {{kind, SightBloatBoxPlanes(lo, hi)}});
    }

    // The bloat of a map with these props (model names by number); empty
    // when the builder refuses.
    SightChunk::Bytes Bloat(const PropsChunk::Bloat& chunk,
                            std::initializer_list<std::u16string> names,
                            const SightChunk::Bytes& strip = SightChunk::Strip()) {
        // Each name carries its own terminator and c_str adds one more, so the list ends in an
        // empty name. A prop's name number counts into this list from 0.
        std::u16string list;
        for (const std::u16string& name : names)
            list += name + u'\0';
        const PropsChunk::Bytes bytes = chunk.Build();
        IProps* props = PropsImport(kSightBloatParams, uint32_t(bytes.size()), bytes.data(),
                                    list.c_str(), false);
        EXPECT_TRUE(props);
        if (!props)
            return {};
        TArray<uint8_t> out;
        const bool ok = SightBloat(kSightBloatParams, props, nullptr, uint32_t(strip.size()),
                                   strip.data(), &out);
        PropsDestroy(props);
        // This holds both ways: a success must write something, which lets callers read an empty
        // result as a refusal.
        EXPECT_EQ(ok, out.Count() != 0) << "a failed bloat writes nothing";
        return SightChunk::Bytes(out.begin(), out.end());
    }

    // The height and both directions keep BloatProp's defaults; tests that need others set them on
    // the result.
    static PropsChunk::BloatProp Prop(uint16_t name, float x, float y, float scale = 1.0f) {
        PropsChunk::BloatProp p;
        p.name = name;
        p.position[0] = x;
        p.position[1] = y;
        p.scale = scale;
        return p;
    }

    // Owns the sight, so it is destroyed even when a failed ASSERT leaves the test early.
    struct Imported {
        StSight* sight = nullptr;
        ~Imported() {
            if (sight)
                SightDestroy(sight);
        }
    };
    // The result goes to an out parameter because ASSERT_TRUE needs a function returning void. A
    // failure leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
    // stop before they use a null sight.
    static void Import(const SightChunk::Bytes& bytes, Imported* out) {
        out->sight = SightImport(uint32_t(bytes.size()), bytes.data());
        ASSERT_TRUE(out->sight);
    }
    // Returns how far along p0 to p1 the first hit lies, 1 for a clear line. The start value -1 is
    // outside that range, so a query that writes nothing shows up in the comparison.
    static float Hit(StSight* sight, const Coord3f& p0, const Coord3f& p1, uint32_t mask = 0) {
        float fraction = -1;
        SightQueryLine(sight, p0, p1, mask, &fraction, 0);
        return fraction;
    }

    // The nodes of a tree blob: offset, depth and placement indexes.
    struct TreeNode {
        uint32_t offset, depth, child0, child1;
        std::vector<uint32_t> indexes;
    };
    // Walks the raw blob from the root at offset 0 with a stack of its own. A node is child0,
    // child1, split, count and then the indexes, four bytes each; the split at offset 8 is not
    // read. A child of 0 means none, since the root is nobody's child. The root is the first entry
    // of the result, which callers use as nodes[0]. Offsets are not checked here, so the sight
    // must come from a successful import.
    static std::vector<TreeNode> Nodes(const StSight& sight) {
        std::vector<TreeNode> nodes;
        const uint8_t* tree = sight.data.tree.Ptr();
        std::vector<std::pair<uint32_t, uint32_t>> stack = {{0, 0}};
        auto u32 = [&](uint32_t at) {
            uint32_t v;
            std::memcpy(&v, tree + at, 4);
            return v;
        };
        while (!stack.empty()) {
            auto [offset, depth] = stack.back();
            stack.pop_back();
            TreeNode n{offset, depth, u32(offset), u32(offset + 4), {}};
            for (uint32_t i = 0; i < u32(offset + 12); ++i)
                n.indexes.push_back(u32(offset + 16 + 4 * i));
            for (uint32_t child : {n.child0, n.child1})
                if (child)
                    stack.push_back({child, depth + 1});
            nodes.push_back(n);
        }
        return nodes;
    }

    CModelFake m_models;
};

const float kSightBloatUnitLo[3] = {-1, -1, -1};
const float kSightBloatUnitHi[3] = {1, 1, 1};

// The whole output is compared byte for byte, so record order and empty records count too. Even
// without props the tree holds a root of 16 bytes, while the three records after it have no
// content.
TEST_F(SightBloatTest, EmptyMapWritesOneEmptyRoot) {
    const SightChunk::Bytes out = Bloat(PropsChunk::Bloat{}, {});
    SightChunk::Bytes expected;
    MapBytes::PutU32(&expected, SightChunk::MAGIC);
    MapBytes::PutU32(&expected, SightChunk::VERSION);
    SightChunk::Bytes root;
    for (uint32_t v : {0u, 0u, 0u, 0u})  // no children, split x = 0, no placements
        MapBytes::PutU32(&root, v);
    MapBytes::PutTaggedRecord(&expected, 0, root);
    MapBytes::PutTaggedRecord(&expected, 1, {});
    MapBytes::PutTaggedRecord(&expected, 2, {});
    MapBytes::PutTaggedRecord(&expected, 255, {});
    EXPECT_EQ(out, expected);
}

TEST_F(SightBloatTest, RefusesABadStripFormAndAMapWithoutProps) {
    const SightChunk::Bytes good = SightChunk::Strip();
    // Damages one byte of a copy, so each case has a single cause. Bytes 0 to 3 are the magic, 4
    // to 7 the version, and byte 8 is the tag of the end record.
    auto with = [&](size_t at, uint8_t value) {
        SightChunk::Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* what;
        SightChunk::Bytes strip;
    } cases[] = {
        {"magic", with(0, 0x55)},
        {"version", with(4, 3)},
        {"end tag", with(8, 254)},
        {"no end record", SightChunk::Bytes(good.begin(), good.begin() + 8)},
        {"no version", SightChunk::Bytes(good.begin(), good.begin() + 6)},
        {"nothing", {}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Bloat(PropsChunk::Bloat{}, {}, c.strip).empty()) << c.what;

    // The array starts with one byte in it: a refusal must leave the caller's content as it was,
    // neither cleared nor extended.
    TArray<uint8_t> out;
    out.Add(7);
    EXPECT_FALSE(
        SightBloat(kSightBloatParams, nullptr, nullptr, uint32_t(good.size()), good.data(), &out));
    EXPECT_EQ(out.Count(), 1u);
}

TEST_F(SightBloatTest, PropsShareModelsByNameWhateverTheCase) {
    AddBox(u"box.mdl", kSightBloatUnitLo, kSightBloatUnitHi);
    PropsChunk::Bloat chunk;
    // Name numbers 0 and 1 differ only in case and must lead to one model, while number 2 is never
    // registered. Of the four props only the first two end up placed.
    chunk.props = {Prop(0, 100, 0), Prop(1, -100, 0), Prop(0, 0, 100), Prop(2, 0, -100)};
    chunk.props[2].flags = 0x80;  // left out of the sight
    chunk.keys = {{5, 0}};
    const SightChunk::Bytes out = Bloat(chunk, {u"box.mdl", u"BOX.MDL", u"none.mdl"});
    Imported imported;
    ASSERT_NO_FATAL_FAILURE(Import(out, &imported));
    StSight* sight = imported.sight;
    ASSERT_EQ(sight->data.placements.Count(), 2u);
    // One record is 112 bytes: the solid count, one solid offset, 8 bytes of solid header and six
    // planes of 16 bytes. A second copy for the other spelling would double it.
    EXPECT_EQ(sight->data.models.Count(), 4u + 4u + 8u + 6u * 16u) << "one model record";
    EXPECT_EQ(sight->data.placements[0].model, sight->data.placements[1].model);
    // The box at x = 100 begins at 99, which is 9 units into a segment of 20, hence 0.45. The next
    // query meets its box at -101, again after 9 of 20.
    EXPECT_NEAR(Hit(sight, {90, 0, 0}, {110, 0, 0}), 0.45f, 1e-6f);
    EXPECT_NEAR(Hit(sight, {-110, 0, 0}, {-90, 0, 0}), 0.45f, 1e-6f);
    EXPECT_EQ(Hit(sight, {-10, 100, 0}, {10, 100, 0}), 1.0f) << "the prop left out";
    EXPECT_EQ(Hit(sight, {-10, -100, 0}, {10, -100, 0}), 1.0f) << "a model without collision";
    ASSERT_EQ(sight->data.ids.Count(), 1u);
    EXPECT_EQ(sight->data.ids[0].id, 5);
}

TEST_F(SightBloatTest, LargePlacementsStayUpAndCrossingOnesGoBothWays) {
    AddBox(u"box.mdl", kSightBloatUnitLo, kSightBloatUnitHi);
    // This box covers 1200 by 1200 units and crosses both middle lines of the map, so moving it
    // down would list it on every side.
    const float bigLo[3] = {-600, -600, -1}, bigHi[3] = {600, 600, 1};
    AddBox(u"big.mdl", bigLo, bigHi);
    PropsChunk::Bloat chunk;
    // The large one, then six small ones; the fourth lies across x = 0.
    chunk.props = {Prop(1, 0, 0),    Prop(0, -500, -500), Prop(0, 500, 500), Prop(0, -500, 500),
                   Prop(0, 0, -300), Prop(0, 500, -500),  Prop(0, 300, 300)};
    Imported imported;
    ASSERT_NO_FATAL_FAILURE(Import(Bloat(chunk, {u"box.mdl", u"big.mdl"}), &imported));
    StSight* sight = imported.sight;
    EXPECT_EQ(sight->data.placements.Count(), 7u) << "each written once";
    const std::vector<TreeNode> nodes = Nodes(*sight);
    ASSERT_GE(nodes.size(), 3u);
    ASSERT_EQ(nodes[0].indexes.size(), 1u) << "the large placement stays in the root";
    const uint32_t big = nodes[0].indexes[0];
    EXPECT_EQ(sight->data.placements[big].toModel[0][3], 0.0f);
    EXPECT_NE(nodes[0].child0, 0u);
    // Offsets grow in writing order, so these comparisons pin the order root, high child, low
    // child.
    EXPECT_LT(nodes[0].child1, nodes[0].child0) << "the high child is written first";
    EXPECT_GT(nodes[0].child1, nodes[0].offset);
    // The crossing placement is listed on both sides of the root's line.
    std::vector<int> seen(7, 0);
    for (const TreeNode& n : nodes)
        for (uint32_t index : n.indexes)
            ++seen[index];
    // Counts the placements listed exactly twice in the whole tree. The box at x = 0 reaches from
    // -1 to 1 and so belongs to both sides; its record is still written once, and only the index
    // repeats.
    int twice = 0;
    for (uint32_t i = 0; i < 7; ++i)
        twice += seen[i] == 2;
    EXPECT_EQ(twice, 1);
    // The segment runs in the splitting plane itself. It meets the face at y = -301 after 19 of 40
    // units, which is 0.475.
    EXPECT_NEAR(Hit(sight, {0, -320, 0}, {0, -280, 0}), 0.475f, 1e-6f);
}

TEST_F(SightBloatTest, ModelsWithoutCornersPlaceNothing) {
    const float lo[3] = {1, -1, -1}, hi[3] = {-1, 1, 1};  // no point inside
    // Two parallel planes bound x alone. The solid runs on without end in y and z, so no three
    // planes meet in a corner.
    AddModel(u"flat.mdl", {{8, {{1, 0, 0, -1}, {-1, 0, 0, -1}}}});
    AddBox(u"empty.mdl", lo, hi);
    // The good box does not rescue this model: the second solid is the endless half space below z
    // = 0, and one such solid drops the whole model.
    AddModel(u"mixed.mdl",
             {{8, SightBloatBoxPlanes(kSightBloatUnitLo, kSightBloatUnitHi)}, {8, {{0, 0, 1, 0}}}});
    AddModel(u"none.mdl", {});
    PropsChunk::Bloat chunk;
    chunk.props = {Prop(0, 0, 0), Prop(1, 10, 0), Prop(2, 20, 0), Prop(3, 30, 0)};
    Imported imported;
    ASSERT_NO_FATAL_FAILURE(
        Import(Bloat(chunk, {u"flat.mdl", u"empty.mdl", u"mixed.mdl", u"none.mdl"}), &imported));
    EXPECT_EQ(imported.sight->data.placements.Count(), 0u);
    EXPECT_EQ(imported.sight->data.models.Count(), 0u);
}

// A mirrored placement (scale -2: ground cover of a large scale variation)
// is inverted like any other; a near-singular one is refused.
TEST(SightBloat, PlacementsInvertMirroredOrNotButNotSingular) {
    const Coord3f forward{0.6f, 0.8f, 0}, up{0, 0, -1};
    // At scale 1e-3 the determinant is only 1e-9 in size, so a cutoff that catches singular
    // placements has to leave room for it.
    for (float scale : {2.0f, -2.0f, 0.5f, 1e-3f}) {  // a small scale is no fault
        float toWorld[3][4], toModel[3][4];
        ModelPlacementRows({100, -50, 7}, forward, up, scale, toWorld);
        ASSERT_TRUE(SightInvertPlacement(toWorld, toModel)) << scale;
        const float model[3] = {1.5f, -2, 3};  // round trip through the world
        float world[3];
        for (int r = 0; r < 3; ++r)
            world[r] = toWorld[r][0] * model[0] + toWorld[r][1] * model[1] +
                       toWorld[r][2] * model[2] + toWorld[r][3];
        // The inverse divides by the scale, which magnifies the rounding of world coordinates near
        // 100. The tolerance grows to match: 1e-4 at scale 2, 2e-4 at 0.5 and 0.1 at 1e-3.
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(toModel[r][0] * world[0] + toModel[r][1] * world[1] +
                            toModel[r][2] * world[2] + toModel[r][3],
                        model[r], 1e-4f / std::min(1.0f, std::fabs(scale)))
                << scale;
    }
    float toWorld[3][4], toModel[3][4];
    // Three ways to lose an axis: a scale of zero, up equal to forward, and up so close to forward
    // that only 1e-7 parts them.
    for (const auto& [s, f, u] : {std::tuple{0.0f, forward, up}, std::tuple{1.0f, forward, forward},
                                  std::tuple{1.0f, forward, Coord3f{0.6f, 0.8f, 1e-7f}}}) {
        ModelPlacementRows({0, 0, 0}, f, u, s, toWorld);
        EXPECT_FALSE(SightInvertPlacement(toWorld, toModel)) << s;
    }
}

TEST_F(SightBloatTest, PlacementsOfNoInverseAreLeftOut) {
    AddBox(u"box.mdl", kSightBloatUnitLo, kSightBloatUnitHi);
    PropsChunk::Bloat chunk;
    chunk.props = {Prop(0, 100, 0), Prop(0, 700, 0)};
    // Only up is changed, so the case depends on BloatProp's default forward pointing along +y.
    chunk.props[1].up[0] = 0, chunk.props[1].up[1] = 1, chunk.props[1].up[2] = 0;  // up = forward
    Imported imported;
    ASSERT_NO_FATAL_FAILURE(Import(Bloat(chunk, {u"box.mdl"}), &imported));
    StSight* sight = imported.sight;
    EXPECT_EQ(sight->data.placements.Count(), 1u);
    EXPECT_NEAR(Hit(sight, {100, -10, 0}, {100, 10, 0}), 0.45f, 1e-6f);
    EXPECT_EQ(Hit(sight, {700, -10, 0}, {700, 10, 0}), 1.0f);
}

TEST_F(SightBloatTest, SolidsOfTooManyPlanesAreLeftOutWithOneErrorLine) {
    std::vector<ModelPlane> many = SightBloatBoxPlanes(kSightBloatUnitLo, kSightBloatUnitHi);
    // Fills the six box planes up to one more than the limit. Each added plane says x is at most
    // 10, looser than the box's own x at most 1, so the shape stays the same and only the count
    // matters.
    many.resize(SIGHT_MAX_SOLID_PLANES + 1, ModelPlane{1, 0, 0, -10});  // redundant faces
    std::vector<ModelPlane> most = many;
    most.resize(SIGHT_MAX_SOLID_PLANES);
    const float farLo[3] = {9, -1, -1}, farHi[3] = {11, 1, 1};
    // Two oversized solids in a model that is placed twice must still give a single log line, and
    // the third solid of that model is kept.
    AddModel(u"facets.mdl", {{8, many}, {8, many}, {8, SightBloatBoxPlanes(farLo, farHi)}});
    AddModel(u"most.mdl", {{8, most}});
    PropsChunk::Bloat chunk;
    chunk.props = {Prop(0, 0, 0), Prop(0, 0, 100), Prop(1, 0, 200)};
    // Has to exist before Bloat runs, since it collects what is logged from here on.
    CLogCapture log;
    Imported imported;
    ASSERT_NO_FATAL_FAILURE(Import(Bloat(chunk, {u"facets.mdl", u"most.mdl"}), &imported));
    const auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, unsigned(LOG_ERROR));
    EXPECT_NE(lines[0].second.find(u"facets.mdl"), std::u16string::npos);
    StSight* sight = imported.sight;
    EXPECT_EQ(Hit(sight, {0, -10, 0}, {0, 10, 0}), 1.0f) << "the large solid is left out";
    EXPECT_NEAR(Hit(sight, {10, -10, 0}, {10, 10, 0}), 0.45f, 1e-6f);
    // The box of most.mdl stands at y = 200 and begins at 199, 9 units into a segment of 20.
    EXPECT_NEAR(Hit(sight, {0, 190, 0}, {0, 210, 0}), 0.45f, 1e-6f) << "64 planes are kept";
}

TEST_F(SightBloatTest, PlacementsOfNoAreaAtOnePointStopSplittingAtTheFloor) {
    // A pin: x = 0 and y = 0, z from -1 to 1.
    AddModel(u"pin.mdl", {{8,
                           {{1, 0, 0, 0},
                            {-1, 0, 0, 0},
                            {0, 1, 0, 0},
                            {0, -1, 0, 0},
                            {0, 0, 1, -1},
                            {0, 0, -1, -1}}}});
    PropsChunk::Bloat chunk;
    // Six placements at one point are enough to ask for a split, yet no split can part them. Only
    // the depth limit ends the building here.
    for (int i = 0; i < 6; ++i)
        chunk.props.push_back(Prop(0, 10, 10));
    Imported imported;
    ASSERT_NO_FATAL_FAILURE(Import(Bloat(chunk, {u"pin.mdl"}), &imported));
    uint32_t deepest = 0;
    for (const TreeNode& n : Nodes(*imported.sight))
        deepest = std::max(deepest, n.depth);
    // Depth counts from 0 at the root, so the deepest node sits exactly at the limit, neither
    // short of it nor past it.
    EXPECT_EQ(deepest, SIGHT_BUILD_DEPTH);
    // The segment lies in all four side planes of the pin, so a distance of exactly 0 must count
    // as inside. It enters at z = -1 after 4 of 10 units.
    EXPECT_NEAR(Hit(imported.sight, {10, 10, -5}, {10, 10, 5}), 0.4f, 1e-6f);
}

// Seeded scenes of boxes of three classes, turned and scaled at random; random segments of every
// length. The tree's answer is the smallest hit over every placement, exactly.
const uint32_t kSightBloatMasks[4] = {0, 4, 8, 0x1C};

TEST_F(SightBloatTest, TreeAnswersMatchATestOfEveryPlacement) {
    const std::u16string names[4] = {u"a.mdl", u"b.mdl", u"c.mdl", u"d.mdl"};
    const uint32_t kinds[4] = {8, 4, 12, 8};
    for (uint32_t seed : {1u, 2u, 3u}) {
        // The standard fixes the engine's numbers but not those of the distribution, so scenes can
        // differ between standard libraries. The comparison below holds for any scene and needs no
        // stored values.
        std::mt19937 random(seed);
        auto uniform = [&](float lo, float hi) {
            return std::uniform_real_distribution<float>(lo, hi)(random);
        };
        for (int m = 0; m < 4; ++m) {
            const float half[3] = {uniform(1, 40), uniform(1, 40), uniform(1, 40)};
            // The box is shifted by 5 in y, so turning a prop about its origin also moves the box.
            // Bounds that ignored the turn would put it in the wrong nodes.
            const float lo[3] = {-half[0], -half[1] + 5, -half[2]};
            const float hi[3] = {half[0], half[1] + 5, half[2]};
            AddBox(names[m], lo, hi, kinds[m]);
        }
        PropsChunk::Bloat chunk;
        for (int i = 0; i < 300; ++i) {
            PropsChunk::BloatProp p = Prop(uint16_t(random() % 4), uniform(-1000, 1000),
                                           uniform(-1000, 1000), uniform(0.5f, 3.0f));
            const float angle = uniform(0, 6.2831853f);
            p.forward[0] = std::cos(angle), p.forward[1] = std::sin(angle);
            p.position[2] = uniform(-50, 50);
            chunk.props.push_back(p);
        }
        Imported imported;
        ASSERT_NO_FATAL_FAILURE(
            Import(Bloat(chunk, {names[0], names[1], names[2], names[3]}), &imported));
        StSight* sight = imported.sight;
        ASSERT_EQ(sight->data.placements.Count(), 300u);
        int blocked = 0;
        for (int q = 0; q < 400; ++q) {
            // The cycles of length (3), mask (4) and steep rise (7) share no factor, so every
            // combination comes up within 84 queries.
            const float reach = q % 3 == 0 ? 2000.0f : q % 3 == 1 ? 200.0f : 20.0f;
            // Start points reach past the map's edge at 1024, as do the boxes of props near 1000,
            // so the outer nodes must answer for what lies beyond it.
            const Coord3f p0{uniform(-1100, 1100), uniform(-1100, 1100), uniform(-60, 60)};
            const Coord3f p1{p0.x + uniform(-reach, reach), p0.y + uniform(-reach, reach),
                             q % 7 == 0 ? p0.z + 100 : p0.z + uniform(-20, 20)};
            const uint32_t mask = kSightBloatMasks[q % 4];
            float expected = 1.0f;
            for (uint32_t i = 0; i < sight->data.placements.Count(); ++i)
                expected = std::min(expected, SightTestPlacement(sight, i, p0, p1, mask, 0.0f));
            float fraction = -1;
            const bool hit = SightQueryLine(sight, p0, p1, mask, &fraction, 0.0f);
            // Equality is exact because the smallest of the same floats does not depend on the
            // order of testing. The tree may skip placements but may not change a result.
            ASSERT_EQ(fraction, expected) << "seed " << seed << " query " << q;
            ASSERT_EQ(hit, expected < 1.0f);
            blocked += hit;
        }
        // Without this floor of 40 in 400, scenes that block next to nothing would pass on answers
        // of 1 alone.
        EXPECT_GT(blocked, 40) << "the scenes block a fair share of the segments";
    }
}

}  // namespace
