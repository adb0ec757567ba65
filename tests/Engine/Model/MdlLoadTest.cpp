// Model file loading: the chunk readers' results on one-field corruptions,
// the code conversions, the bounds-kind, impostor and "animated" rules, and
// the file load over in-memory files: the cache, rebloating, animation
// files (without sequences, in a cycle, nested too deep) and cameras.
#include "Engine/Model/MdlLoad.h"

#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MdlWriter;

// The width written is that of T, so callers name uint16_t or uint32_t where a plain literal would
// be an int. The copy works at unaligned offsets such as 34; the bytes have to exist already, as
// nothing is resized here.
template <class T>
void PutAt(Bytes& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// Two triangles over four vertices in one blend group. Index 3 is the largest valid one, and
// transform id 2 makes a loaded model count three transforms, which the tests below rely on.
Geoset LoadQuad() {
    Geoset s;
    s.indices = {0, 1, 2, 2, 1, 3};
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.groupLengths = {4};
    s.groupTransformCounts = {1};
    s.transformIds = {2};
    return s;
}

// One layered material of one layer, one quad geoset.
Geometry Model() {
    Geometry g;
    LayeredMaterial m;
    m.sortCode = 3;
    m.layers = {Layer{}};
    // Path 0 exists because LoadGeometry adds one texture path by default and File adds a name
    // table with one.
    m.layers[0].texPathIndex = 0;
    g.layered = {m};
    g.geosets = {LoadQuad()};
    return g;
}

// Makes a zero-filled record and sets 32-bit words at byte offsets, so a test spells out just the
// fields it needs.
Bytes Record(size_t size, std::initializer_list<std::pair<size_t, uint32_t>> words) {
    Bytes r(size, 0);
    for (auto [at, value] : words)
        PutAt(r, at, value);
    return r;
}

Bytes Cloud(uint32_t material, float scale, uint32_t emitters) {
    Bytes r = Record(88, {{4, 0xFFFFFFFF}, {8, material}, {80, emitters}});
    PutAt(r, 16, scale);
    return r;
}

// The block holds the 88-byte clouds first, then the 80-byte emitters. Emitters carry no cloud
// number: each cloud takes as many as its count at offset 80 says, in order. With counts 2 and 1
// and keys 9, 3, 5 the first cloud gets 9 and 3, the second 5.
void AddClouds(Geometry& g, std::vector<Bytes> clouds, std::vector<uint8_t> emitterKeys) {
    g.clouds.clear();
    for (const Bytes& c : clouds)
        PutBytes(g.clouds, c);
    for (uint8_t key : emitterKeys)
        PutBytes(g.clouds, Record(80, {{16, key}, {20, key}}));
    g.cloudCount = uint32_t(clouds.size());
    g.emitterCount = uint32_t(emitterKeys.size());
}

Bytes Cloth(uint8_t rigidness, uint16_t softLocks, uint32_t material) {
    // 3 locked vertices, one triangle, no second level: 46 + 3 x 12 +
    // 4 x (1 + 1 + 3 + softLocks) + 2 x 3 bytes.
    Bytes r = Record(46, {{0, 1}, {4, 1}, {8, material}, {22, 3}, {26, 3}});
    // Rigidness 5 is a value the loader takes, 0 and 32 are not. As all three vertices are locked
    // there are no free ones, so the soft lock count has to be 0; the record is then 46 + 36 + 20
    // + 6 = 108 bytes.
    r[12] = 0x02;
    r[17] = rigidness;
    PutAt<uint16_t>(r, 20, 3);
    PutAt<uint16_t>(r, 34, softLocks);
    r.resize(r.size() + 36 + 4 * (5 + softLocks) + 6, 0);
    return r;
}

// A light animation of `times` colour keys naming light `lightId`.
Bytes LightAnim(uint32_t lightId, std::vector<float> times) {
    // The word at 0 is the light id, counted from 1, and the word at 8 the number of colour keys.
    // Times are floats in seconds, and the three colour bytes per key stay zero. Two keys take 24
    // + 8 + 6 = 38 bytes.
    Bytes r = Record(24, {{0, lightId}, {8, uint32_t(times.size())}});
    for (float t : times)
        PutF32(r, t);
    r.resize(r.size() + 3 * times.size(), 0);
    return r;
}

uint32_t LoadGeometry(const Bytes& chunk, std::unique_ptr<CModelGeom>* out = nullptr,
                      unsigned texturePaths = 1) {
    // The paths go in before the chunk is read, because the layers' path indices are checked
    // against their count. The model is handed out whatever the result, so a test can also look at
    // what a failed load left behind.
    auto g = std::make_unique<CModelGeom>(u"test");
    for (unsigned i = 0; i < texturePaths; ++i)
        g->m_texturePaths.Add(u"a.tex", 5);
    const uint32_t result = ModelLoadGeometryChunk(g.get(), chunk.data(), uint32_t(chunk.size()));
    if (out)
        *out = std::move(g);
    return result;
}

Skeleton Skel() {
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}};
    BoneTrack track;
    track.translationTimes = {0, 500};
    track.translations = {{0, 0, 0}, {1, 0, 0}};
    s.boneTracks = {track};
    s.events = {{10, 1}, {20, 2}};
    // Key 7, from 0 to 1000, with events 0 up to but not including 2. That covers both events, so
    // an end of 3 is the first value out of range.
    s.sequences = {{7, 0, 1000, 0, 2}};
    return s;
}

uint32_t LoadSkeleton(const Bytes& chunk, std::unique_ptr<CModelSkel>* out = nullptr) {
    auto s = std::make_unique<CModelSkel>(u"test");
    const uint32_t result = ModelLoadSkeletonChunk(s.get(), chunk.data(), uint32_t(chunk.size()));
    if (out)
        *out = std::move(s);
    return result;
}

// --- The chunk readers ------------------------------------------------------------------------

TEST(MdlLoad, GeometryReadsEveryBlock) {
    Geometry g = Model();
    g.classFlags = 0x1000 | 0x8000;
    g.lights = {std::array<uint8_t, 28>{}};
    g.lightAnimCount = 1;
    g.lightAnims = LightAnim(1, {0.5f, 1.25f});
    BinaryMaterial b;
    b.constCount = 1;
    g.binary = {b};
    g.constants = {{1, 2, "waterFresnel"}};
    g.pairs = {{5, 0}};
    g.clothCount = 1;
    g.cloths = Cloth(5, 0, 1);
    // Cloud and cloth materials are numbered across both tables, layered first: with one of each,
    // 0 is the layered material and 1 the binary one.
    AddClouds(g, {Cloud(0, 1, 2), Cloud(1, 1, 1)}, {9, 3, 5});
    std::unique_ptr<CModelGeom> geom;
    ASSERT_EQ(LoadGeometry(ExpandedGeometry(g), &geom), MDL_LOAD_OK);
    EXPECT_EQ(geom->m_geosets.Count(), 1u);
    EXPECT_EQ(geom->m_geosets[0].head.modelFvf, 0x1u);  // position only, in graphics flags
    // The quad uses transform 2 alone, so the count is the highest id plus one and not the number
    // of ids listed.
    EXPECT_EQ(geom->m_transformCount, 3u);
    EXPECT_EQ(geom->m_geometryFlags,
              uint32_t(MODEL_GEOMETRY_FLAG_NO_TRANSFORM | MODEL_GEOMETRY_FLAG_EFFECTS |
                       MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM |
                       MODEL_GEOMETRY_FLAG_CLASS_1000));
    // Key times in ticks, in place.
    EXPECT_EQ(MdlGet32(geom->m_lightAnims.Record(0) + 28), 125000u);
    // A cloud's layered material is drawn as one: word B 0x8, sort code 15.
    EXPECT_EQ(geom->m_layeredMtls[0].wordB & 0x8, 0x8u);
    EXPECT_EQ(geom->m_layeredMtls[0].sortCode, 3u);
    EXPECT_EQ(geom->m_binaryMtls[0].wordB, 0x9u);
    EXPECT_STREQ(geom->m_binaryConsts[0].name, "waterFresnel");
    EXPECT_EQ(geom->m_binaryMtls[0].endConst, 1u);
    // Emitters ordered by their key; each keeps its cloud and place in it.
    const std::vector<uint32_t> keys = {geom->m_clouds[88 * 2 + 16],
                                        geom->m_clouds[88 * 2 + 80 + 16],
                                        geom->m_clouds[88 * 2 + 160 + 16]};
    EXPECT_EQ(keys, (std::vector<uint32_t>{3, 5, 9}));
    // Sorted by key the emitters are 3, 5, 9. Key 3 was the second emitter of cloud 0, key 5 the
    // first of cloud 1 and key 9 the first of cloud 0, hence clouds 0, 1, 0 and places 1, 0, 0.
    EXPECT_EQ(std::vector<uint32_t>(geom->m_emitterCloud.begin(), geom->m_emitterCloud.end()),
              (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(std::vector<uint32_t>(geom->m_emitterInCloud.begin(), geom->m_emitterInCloud.end()),
              (std::vector<uint32_t>{1, 0, 0}));
}

// One change to a fresh Model() and the result code it has to give. The codes are written as
// numbers, as they appear in the load log.
struct Corruption {
    const char* name;
    std::function<void(Geometry&)> change;
    uint32_t result;
};

TEST(MdlLoad, GeometryCorruptionsGiveTheirResults) {
    // Shows that a plain cloud loads, so the cloud rows further down fail because of their own
    // change and not because a cloud is there.
    auto cloudMaterialSort = [](Geometry& g) { AddClouds(g, {Cloud(0, 1, 0)}, {}); };
    const Corruption rows[] = {
        {"nothing", [](Geometry&) {}, 0},
        {"clouds fine", cloudMaterialSort, 0},
        {"pixel shader 8", [](Geometry& g) { g.layered[0].pixelShaderId = 8; }, 11},
        {"pixel shader 3", [](Geometry& g) { g.layered[0].pixelShaderId = 3; }, 11},
        {"texArray -4", [](Geometry& g) { g.layered[0].layers[0].texArray = -4; }, 11},
        {"generated coordinates with a transform hash",
         [](Geometry& g) {
             // Coordinates generated for a layer leave no room for a texture transform: -1 with a
             // hash set is refused, while -2 without one loads in a later test.
             g.layered[0].layers[0].texArray = -1;
             g.layered[0].layers[0].texTransformHash = 9;
         },
         11},
        {"16 layers", [](Geometry& g) { g.layered[0].layers.resize(16); }, 11},
        {"shader count 0 and layer counts not adding up",
         [](Geometry& g) { g.layered[0].shaderCountOverride = 0; }, 11},
        {"texture path index = path count",
         [](Geometry& g) { g.layered[0].layers[0].texPathIndex = 1; }, 11},
        {"binary constants not adding up",
         [](Geometry& g) {
             // One material claims two constants and the table has one. The sum has to match
             // exactly, so a surplus in either direction counts as a mismatch.
             g.binary = {BinaryMaterial{}};
             g.binary[0].constCount = 2;
             g.constants = {{1, 2, "a"}};
         },
         11},
        {"geoset index past its vertices", [](Geometry& g) { g.geosets[0].indices[4] = 4; }, 14},
        {"geoset material past the materials", [](Geometry& g) { g.geosets[0].material = 1; }, 14},
        {"geoset without blend groups", [](Geometry& g) { g.geosets[0].groupLengths.clear(); }, 14},
        {"collision vertex not a number",
         [](Geometry& g) {
             // A NaN makes ordinary range comparisons false, so it needs a check of its own. One
             // coordinate of one vertex is enough to refuse the geometry, with the same code as a
             // bad geoset.
             const float nan = std::numeric_limits<float>::quiet_NaN();
             g.collisionLayers = {{{0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, nan, 0}}}};
         },
         14},
        {"light animation of light 0",
         [](Geometry& g) {
             // The light exists, so the id 0 is the one thing wrong here: ids start at 1. The next
             // row has the valid id 1 but no light for it.
             g.lights.resize(1);
             g.lightAnimCount = 1;
             g.lightAnims = LightAnim(0, {0});
         },
         20},
        {"light animation past the lights",
         [](Geometry& g) {
             g.lightAnimCount = 1;
             g.lightAnims = LightAnim(1, {0});
         },
         20},
        {"light animation times decreasing",
         [](Geometry& g) {
             g.lights.resize(1);
             g.lightAnimCount = 1;
             g.lightAnims = LightAnim(1, {2, 1});
         },
         20},
        {"light animation time past the tick range",
         [](Geometry& g) {
             g.lights.resize(1);
             g.lightAnimCount = 1;
             // 30000 s x 100000 ticks is 3,000,000,000, above the signed 32-bit limit of
             // 2,147,483,647; the last time that fits is about 21474 s.
             g.lightAnims = LightAnim(1, {30000});
         },
         20},
        {"light animation time not a number",
         [](Geometry& g) {
             g.lights.resize(1);
             g.lightAnimCount = 1;
             g.lightAnims = LightAnim(1, {std::numeric_limits<float>::quiet_NaN()});
         },
         20},
        {"cloud material past both tables", [](Geometry& g) { AddClouds(g, {Cloud(1, 1, 0)}, {}); },
         15},
        {"cloud of negative scale", [](Geometry& g) { AddClouds(g, {Cloud(0, -1, 0)}, {}); }, 15},
        {"cloud flipbook without cells x",
         [](Geometry& g) {
             Bytes c = Cloud(0, 1, 0);
             PutAt<uint32_t>(c, 72, 4);
             AddClouds(g, {c}, {});
         },
         15},
        {"clouds taking more emitters than exist",
         [](Geometry& g) { AddClouds(g, {Cloud(0, 1, 2)}, {1}); }, 15},
        {"cloud block size off",
         [](Geometry& g) {
             AddClouds(g, {Cloud(0, 1, 0)}, {});
             // The block has to be exactly as long as its counts say, so one byte too many is
             // refused just as a missing one would leave a record short.
             g.clouds.push_back(0);
         },
         15},
        {"cloth rigidness 0",
         [](Geometry& g) {
             g.clothCount = 1;
             g.cloths = Cloth(0, 0, 0);
         },
         16},
        {"cloth rigidness 32",
         [](Geometry& g) {
             g.clothCount = 1;
             g.cloths = Cloth(32, 0, 0);
         },
         16},
        {"cloth soft locks other than the free vertices",
         [](Geometry& g) {
             g.clothCount = 1;
             g.cloths = Cloth(5, 1, 0);
         },
         16},
        {"cloth material past the materials",
         [](Geometry& g) {
             g.clothCount = 1;
             // Material 1 was valid in the test above because a binary material followed the
             // layered one. Here there is one material, so 1 is past the end.
             g.cloths = Cloth(5, 0, 1);
         },
         16},
        {"lightning material past the materials",
         [](Geometry& g) {
             g.lightningCount = 1;
             // The words at 40 and 44 are counts, of the 24-byte and the 16-byte records that
             // follow the 48-byte head; the word at 4 is the material. The next row drops the
             // 16-byte record and its count, which leaves the lightning without a target.
             g.lightnings = Record(48 + 24 + 16, {{4, 1}, {40, 1}, {44, 1}});
         },
         27},
        {"lightning without targets",
         [](Geometry& g) {
             g.lightningCount = 1;
             g.lightnings = Record(48 + 24, {{40, 1}});
         },
         27},
        {"streak points without streaks",
         [](Geometry& g) {
             g.streakPointCount = 1;
             g.streaks = Record(16, {});
         },
         29},
        {"visibility object of type 6",
         [](Geometry& g) {
             g.visTrackCount = 1;
             // The word at 4 is the object type and 6 is out of range. The next row has the valid
             // type 0, a geoset, but index 1 where just geoset 0 exists.
             g.visObjects = Record(12, {{0, 1}, {4, 6}});
         },
         28},
        {"visibility object past the geosets",
         [](Geometry& g) {
             g.visTrackCount = 1;
             g.visObjects = Record(12, {{0, 1}, {4, 0}, {8, 1}});
         },
         28},
        {"255 geosets", [](Geometry& g) { g.geosets.assign(255, LoadQuad()); }, 14},
    };
    for (const Corruption& row : rows) {
        // Each row starts from a new model, so no change carries over into the next one.
        Geometry g = Model();
        row.change(g);
        EXPECT_EQ(LoadGeometry(ExpandedGeometry(g)), row.result) << row.name;
    }
    // Byte-level: a short header, bytes left over, a blend word past the
    // groups.
    Bytes good = ExpandedGeometry(Model());
    EXPECT_EQ(LoadGeometry(Bytes(good.begin(), good.begin() + 83)), MDL_LOAD_SHORT_HEADER);
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(LoadGeometry(longer), MDL_LOAD_LEFT_OVER);
    Geometry blended = Model();
    blended.blendAlways = true;
    Bytes bytes = ExpandedGeometry(blended);
    // The geoset is the last block of this chunk, so its start is found from the end: a 36-byte
    // head, 12 bytes of indices, four vertices of 16 bytes and 8 bytes of group data, 120 in all.
    // A vertex is 12 bytes of position and a 4-byte blend word. Adding a block after the geosets
    // to Model() would shift this offset.
    const size_t geoset = bytes.size() - (36 + 2 * 6 + 4 * 16 + 4 + 4);
    // The unpatched bytes have to load first; otherwise the failure below could come from the
    // blend layout itself. There is one group, so a blend word of 1 is the first one out of range.
    ASSERT_EQ(LoadGeometry(bytes), MDL_LOAD_OK);
    PutAt<uint32_t>(bytes, geoset + 36 + 12 + 12, 1);  // vertex 0's blend word
    EXPECT_EQ(LoadGeometry(bytes), MDL_LOAD_GEOSETS);
}

// Index lists are checked sixteen at a time and then one by one: an index
// past the vertices is found in either part, and the largest valid one
// passes.
TEST(MdlLoad, LongIndexListsAreCheckedInEveryPlace) {
    // 102 indices are six blocks of sixteen and a rest of six. The places are the first, a middle
    // and the last entry of block one, both ends of block two, the end of block six, and both ends
    // of the rest.
    for (const size_t at : {size_t(0), size_t(7), size_t(15), size_t(16), size_t(31), size_t(95),
                            size_t(96), size_t(101)}) {
        SCOPED_TRACE(at);
        Geometry g = Model();
        Geoset& s = g.geosets[0];
        s.indices.clear();
        for (uint16_t k = 0; k < 34; ++k)
            s.indices.insert(s.indices.end(), {0, 1, 2});  // 102 indices
        // The quad has four vertices, so 3 is the largest valid index and 4 the smallest bad one.
        // Testing both at one place catches a comparison that is off by one in either direction.
        s.indices[at] = 3;
        EXPECT_EQ(LoadGeometry(ExpandedGeometry(g)), 0u);
        s.indices[at] = 4;
        EXPECT_EQ(LoadGeometry(ExpandedGeometry(g)), 14u);
    }
}

TEST(MdlLoad, TexturePathIndexMayPassThePathsWithFileBit10) {
    Geometry g = Model();
    // Five paths make 0 to 4 valid, so 5 is refused until the layer's file flag 0x10 is set.
    g.layered[0].layers[0].texPathIndex = 5;
    EXPECT_EQ(LoadGeometry(ExpandedGeometry(g), nullptr, 5), MDL_LOAD_MATERIALS);
    g.layered[0].layers[0].texFlags = 0x10;
    EXPECT_EQ(LoadGeometry(ExpandedGeometry(g), nullptr, 5), MDL_LOAD_OK);
}

TEST(MdlLoad, TwoHundredFiftyFourGeosetsLoad) {
    Geometry g = Model();
    // The largest count that loads; the corruption table above has 255 refused with the geoset
    // result.
    g.geosets.assign(254, LoadQuad());
    EXPECT_EQ(LoadGeometry(ExpandedGeometry(g)), MDL_LOAD_OK);
}

TEST(MdlLoad, SkeletonCorruptionsGiveTheirResults) {
    struct Row {
        const char* name;
        std::function<void(Skeleton&)> change;
        size_t patchAt;  // 0: none; else a header count made too large
        unsigned patchBytes;
        uint32_t result;
    };
    auto secondary = [](Skeleton& s) {
        // Times and values agree in number, so the falling order is the one thing wrong.
        SecondaryTrack t;
        t.timesA = {5, 4};
        t.valuesA = {{0, 0, 0}, {0, 0, 0}};
        s.secondaryTracks = {t};
    };
    const Row rows[] = {
        {"nothing", [](Skeleton&) {}, 0, 0, 0},
        {"no bone track", [](Skeleton& s) { s.boneTracks.clear(); }, 0, 0, 12},
        {"bone times decreasing",
         [](Skeleton& s) {
             s.boneTracks[0].translationTimes = {500, 0};
         },
         0, 0, 12},
        {"bone time past the i32 range",
         [](Skeleton& s) {
             // 0x80000000 is one more than the largest signed 32-bit value. The key searches read
             // times as signed, so this one would turn negative and sort before 0.
             s.boneTracks[0].translationTimes = {0, 0x80000000u};
         },
         0, 0, 12},
        {"secondary times decreasing", secondary, 0, 0, 13},
        {"no sequence", [](Skeleton& s) { s.sequences.clear(); }, 0, 0, 8},
        {"sequence events past the events", [](Skeleton& s) { s.sequences[0].endEvent = 3; }, 0, 0,
         8},
        {"sequence events backwards",
         [](Skeleton& s) {
             // Both numbers lie within the two events; it is the end before the start that is
             // refused, as the count would come out negative.
             s.sequences[0].firstEvent = 2;
             s.sequences[0].endEvent = 1;
         },
         0, 0, 8},
        {"sequence of an animation file not named",
         [](Skeleton& s) { s.sequences[0].skelIndex = 1; }, 0, 0, 8},
        {"sound key past the sound paths",
         [](Skeleton& s) { s.soundKeys = {std::array<uint8_t, 12>{}}; }, 0, 0, 25},
        {"bounds", nullptr, 20, 4, 19},
        {"action points", nullptr, 52, 4, 9},
        {"transform sets", nullptr, 56, 4, 17},
        {"events", nullptr, 60, 2, 23},
        {"pair records", nullptr, 62, 2, 34},
        {"sound effects", nullptr, 64, 4, 25},
        {"secondary tracks", nullptr, 72, 4, 13},
        {"lists of 0x40", nullptr, 80, 2, 18},
        {"records of 0x4000", nullptr, 82, 2, 33},
        {"lists of 0x400", nullptr, 84, 1, 15},
        {"lists of 0x800", nullptr, 85, 1, 30},
        {"lists of 0x2000", nullptr, 86, 1, 31},
        {"lists of 0x1000", nullptr, 87, 1, 32},
    };
    for (const Row& row : rows) {
        Skeleton s = Skel();
        // The patch rows have no change function, and calling an empty std::function would throw.
        if (row.change)
            row.change(s);
        Bytes bytes = ExpandedSkeleton(s);
        if (row.patchAt)
            std::memset(bytes.data() + row.patchAt, 0xFF, row.patchBytes - (row.patchBytes == 4));
        EXPECT_EQ(LoadSkeleton(bytes), row.result) << row.name;
    }
    // The count at offset 87 belongs to the header, so 87 bytes cannot hold all of it.
    EXPECT_EQ(LoadSkeleton(Bytes(87, 0)), MDL_LOAD_SHORT_HEADER);
}

TEST(MdlLoad, SkeletonRecords) {
    Skeleton s = Skel();
    std::unique_ptr<CModelSkel> skel;
    ASSERT_EQ(LoadSkeleton(ExpandedSkeleton(s), &skel), MDL_LOAD_OK);
    ASSERT_EQ(skel->m_sequences.Count(), 1u);
    const MdlSeqEntry& q = skel->m_sequences[0];
    EXPECT_EQ(q.key, 7u);
    // The file gives the range 0 to 2; loaded, it becomes a count and a pointer into the
    // skeleton's own event array. The pointer is therefore good only as long as that array stays
    // in place.
    EXPECT_EQ(q.eventCount, 2u);
    EXPECT_EQ(q.firstEvent, skel->m_events.Ptr());
    // The second event's time 20 is in ticks: 20 / 100000 = 0.0002 s.
    EXPECT_FLOAT_EQ(skel->m_events[1].seconds, 0.0002f);
    EXPECT_EQ(skel->m_boneTracks.count, 1u);
    EXPECT_EQ(skel->m_skeletonFlags, uint32_t(MODEL_SKELETON_FLAG_ANIMATED));
    // Default impostor distance from the kind-0 cylinder: max(2 x 20, 40)
    // x 5.2083335 / 0.767327 = 271.5, raised to 3000.
    EXPECT_FLOAT_EQ(skel->m_impostorDistance, 3000);
}

TEST(MdlLoad, BoundsKindsTakeTheNextRecordOnlyInOrder) {
    Skeleton s = Skel();
    // The kind-2 record comes before the kind-0 one, so the second record is out of order and its
    // radius 1 shows up under no kind. All three kinds get the first record's 5.
    s.bounds = {{2, 5, 6, 7}, {0, 1, 2, 3}};
    std::unique_ptr<CModelSkel> skel;
    ASSERT_EQ(LoadSkeleton(ExpandedSkeleton(s), &skel), MDL_LOAD_OK);
    for (unsigned kind = 0; kind < 3; ++kind)
        EXPECT_EQ(skel->m_bounds[kind].radius, 5) << kind;
}

TEST(MdlLoad, AnimatedRule) {
    struct Row {
        const char* name;
        std::function<void(Skeleton&)> change;
        bool animated;
    };
    // The base that does not count as animated: one track without keys and the one sequence of
    // Skel(). Most rows add a single trait to it, so each trait has to be enough by itself.
    auto still = [](Skeleton& s) { s.boneTracks = {BoneTrack{}}; };
    const Row rows[] = {
        {"one keyless track, one sequence", still, false},
        {"keys", [](Skeleton&) {}, true},
        {"two sequences",
         [still](Skeleton& s) {
             still(s);
             s.sequences.push_back({8});
         },
         true},
        {"negative bone value",
         [still](Skeleton& s) {
             still(s);
             // Read as a signed number this is the lowest 32-bit value, so the sign bit alone
             // makes the skeleton animated.
             s.boneValue = 0x80000000u;
         },
         true},
        {"a list of 0x40",
         [still](Skeleton& s) {
             still(s);
             s.lists40 = {List{}};
         },
         true},
        {"a transform set",
         [still](Skeleton& s) {
             still(s);
             s.transformSets = {CountedRecord{Bytes(12, 0), {1}}};
         },
         true},
    };
    for (const Row& row : rows) {
        Skeleton s = Skel();
        row.change(s);
        std::unique_ptr<CModelSkel> skel;
        ASSERT_EQ(LoadSkeleton(ExpandedSkeleton(s), &skel), MDL_LOAD_OK) << row.name;
        EXPECT_EQ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED) != 0, row.animated)
            << row.name;
    }
}

// --- Conversions ---------------------------------------------------------------------------

TEST(MdlLoad, TextureFlagsEveryFileBit) {
    // Each file bit alone, with 0x1 (graphics 0x1) and 0x4 (graphics 0x8)
    // added so that neither final rule clears it.
    const uint32_t graphics[17] = {0x1,   0x2,    0x8,    0x20,    0x200000, 0x40000,
                                   0x800, 0x80,   0x100,  0x200,   0x400,    0x10,
                                   0x40,  0x4000, 0x8000, 0x20000, 0x80000};
    for (unsigned bit = 0; bit < 17; ++bit) {
        const uint32_t file = (1u << bit) | 0x1 | 0x4;
        // The table is indexed by file bit and gives the graphics flag. File bit 4, for example,
        // is 0x200000, and with the two helper flags the expected word is 0x200009.
        uint32_t expected = graphics[bit] | 0x1 | 0x8;
        if (bit == 1)
            expected = 0;  // 0x1 and 0x2 cancel, then nothing is left of the pairs
        if (bit == 3)
            expected = 0;  // 0x8 and 0x20 cancel, then 0x1 without a partner goes
        EXPECT_EQ(ModelConvertTextureFlags(file), expected) << "file bit " << bit;
    }
    EXPECT_EQ(ModelConvertTextureFlags(0x1000000 | 0x2 | 0x4), 0x2u | 0x8u);       // bit 24 ignored
    // File 0x800 and 0x1000 become graphics 0x10 and 0x40, an opposing pair that cancels like 0x1
    // with 0x2; the helper flags 0x1 and 0x8 still have each other and stay.
    EXPECT_EQ(ModelConvertTextureFlags(0x800 | 0x1000 | 0x1 | 0x4), 0x1u | 0x8u);  // 0x10+0x40
    EXPECT_EQ(ModelConvertTextureFlags(0x4 | 0x100), 0x100u);  // no 0x1/0x2: pair bits go
    EXPECT_EQ(ModelConvertTextureFlags(0x1 | 0x100), 0x100u);  // no 0x8..0x40: 0x1 goes
}

TEST(MdlLoad, MaterialAndLayerCodes) {
    uint32_t a, b;
    ModelConvertMaterialFlags(0x6, &a, &b);
    EXPECT_EQ(a, 0x80000u | 0x20000u | 0x40000u);
    EXPECT_EQ(b, 0x2u);  // (6 >> 2) & 0xC = 0, | 0x2
    // Here word B comes from the shift: 0x39 >> 2 is 0xE, and & 0xC leaves 0xC, so file bits 0x10
    // and 0x20 land on 4 and 8. The extra 0x2 seen for 0x6 is absent, as neither 0x2 nor 0x4 is
    // set.
    ModelConvertMaterialFlags(0x39, &a, &b);
    EXPECT_EQ(a, 0x80u | 0x40u);
    EXPECT_EQ(b, 0xCu);
    const uint32_t sorts[12] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15, 0};
    const uint32_t ops[14] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6, 0};
    // The top bit is set in each input and must not affect the result: 0x88 converts like 8, to
    // 11. Codes 5 to 7 share one result, as do 8 and 9, and code 11 gives 0.
    for (uint8_t i = 0; i < 12; ++i)
        EXPECT_EQ(ModelConvertSortCode(uint8_t(i | 0x80)), sorts[i]) << int(i);
    for (uint32_t i = 0; i < 14; ++i)
        EXPECT_EQ(ModelConvertTexOp(i), ops[i]) << i;
    // 6 is the code for no blit.
    EXPECT_EQ(ModelConvertBlitId(false, 1), 6u);
    EXPECT_EQ(ModelConvertBlitId(true, 0x21), 0x20u);
    EXPECT_EQ(ModelConvertBlitId(true, 7), 6u);
    // Converted blit code 5 without path bit 7 is no blit.
    Geometry g = Model();
    g.blitSlots = 1;
    g.layered[0].layers = {Layer{}, Layer{}};
    g.layered[0].layers[0].texBlitId = 6;
    // Both layers have the same file code. The first has bit 7 set in its path index and keeps the
    // converted code 5; it also loads although 0x80 is far past the single path. The second lacks
    // the bit and falls back to 6.
    g.layered[0].layers[0].texPathIndex = 0x80;
    g.layered[0].layers[1].texBlitId = 6;
    g.layered[0].layers[1].texPathIndex = 0;
    std::unique_ptr<CModelGeom> geom;
    ASSERT_EQ(LoadGeometry(ExpandedGeometry(g), &geom), MDL_LOAD_OK);
    EXPECT_EQ(geom->m_layers[0].texBlitId, 5u);
    EXPECT_EQ(geom->m_layers[1].texBlitId, 6u);
}

TEST(MdlLoad, GeneratedCoordinatesReserveTheProjection) {
    Geometry g = Model();
    g.layered[0].layers[0].texArray = -2;
    std::unique_ptr<CModelGeom> geom;
    ASSERT_EQ(LoadGeometry(ExpandedGeometry(g), &geom), MDL_LOAD_OK);
    EXPECT_TRUE(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM);
    // The code stays negative after loading, so the layer still tells generated coordinates from a
    // stored set.
    EXPECT_EQ(geom->m_layers[0].texArray, -2);
}

// --- Files ------------------------------------------------------------------------------------

class MdlLoadFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The expansion callback is a plain function without a fixture object, so it reaches the
        // archive through this static pointer. The pointer has to be set before anything is
        // loaded.
        s_files = &m_files;
        ModelSetExpandProc(FakeExpand);
    }
    void TearDown() override {
        // The cache outlives a single test, so it is emptied first; a model left in it would
        // answer a later test that uses the same name. The final check finds file handles that a
        // load, failed or not, did not close.
        ModelFileCacheClear();
        ModelSetExpandProc(nullptr);
        s_files = nullptr;
        EXPECT_EQ(m_files.OpenCount(), 0u);
    }

    // The expansion: the stream-0 bytes (already an expanded container in
    // these tests) become stream 2.
    static uint32_t FakeExpand(uint32_t fileId, uint32_t size, const void* bytes) {
        // The counter is static and SetUp does not reset it, so a test that reads it sets it to 0
        // first.
        ++s_expansions;
        const auto* p = static_cast<const uint8_t*>(bytes);
        s_files->Put(fileId, MDL_STREAM_EXPANDED, Bytes(p, p + size));
        return 1;
    }

    static Bytes File(const Skeleton& s, const Geometry& g,
                      std::vector<std::pair<uint32_t, Bytes>> more = {}) {
        // The geometry chunk stands before the texture paths its layers index, so the loader has
        // to have the path count before it checks the geometry, whatever the order in the file.
        // Extra chunks such as animation names go last.
        std::vector<std::pair<uint32_t, Bytes>> chunks = {
            {MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
            {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
            {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}};
        chunks.insert(chunks.end(), more.begin(), more.end());
        return Container(MDL_RIFF_TYPE, chunks);
    }
    static std::u16string Id(uint32_t fileId) {
        return CMdlFakeArchive::IdPath(fileId);
    }

    static inline CMdlFakeArchive* s_files = nullptr;
    static inline unsigned s_expansions = 0;
    CMdlFakeArchive m_files;
    CLogCapture m_log;
};

TEST_F(MdlLoadFiles, StandalonePathLoadsOnceAndIsCached) {
    m_files.PutPath(u"art\\Tree.mdl", File(Skel(), Model()));
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    ModelFileLoad(u"art\\Tree.mdl", &geom, &skel);
    ASSERT_TRUE(geom && skel);
    EXPECT_EQ(geom->m_geosets.Count(), 1u);
    EXPECT_TRUE(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_STANDALONE);
    EXPECT_EQ(skel->m_sequences.Count(), 1u);
    // Names match in any letter case. Kind 0 is the skeleton and kind 1 the geometry, and one load
    // of the path has cached both.
    EXPECT_TRUE(ModelFileIsCached(1, u"ART\\tree.MDL"));
    EXPECT_TRUE(ModelFileIsCached(0, u"art\\tree.mdl"));
    CModelGeom* again = nullptr;
    ModelFileLoad(u"ART\\TREE.MDL", &again, nullptr);
    EXPECT_EQ(again, geom);
    // A single open serves both halves of the model, and the second request is answered from the
    // cache with the same object.
    EXPECT_EQ(m_files.Opens().size(), 1u);
}

TEST_F(MdlLoadFiles, OldGeometryVersionLoadsEmpty) {
    Geometry g = Model();
    g.version = 37;
    m_files.PutPath(u"old.mdl", File(Skel(), g));
    CModelGeom* geom = nullptr;
    ModelFileLoad(u"old.mdl", &geom, nullptr);
    // A failed load still returns an object, empty and with its result stored, so callers get a
    // model without geosets instead of a null pointer.
    EXPECT_EQ(geom->m_geosets.Count(), 0u);
    EXPECT_EQ(geom->m_loadResult, MDL_LOAD_VERSION);
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"Model: load failed on 'old.mdl' (6)"});
}

TEST_F(MdlLoadFiles, MissingStreamTwoIsExpandedFromStreamZero) {
    s_expansions = 0;
    // There is just a source stream, so the load has to call the expansion once and then read the
    // stream that FakeExpand stored.
    m_files.Put(0x500, MDL_STREAM_SOURCE, File(Skel(), Model()));
    CModelSkel* skel = nullptr;
    ModelFileLoad(Id(0x500).c_str(), nullptr, &skel);
    EXPECT_EQ(s_expansions, 1u);
    EXPECT_EQ(skel->m_sequences.Count(), 1u);
}

TEST_F(MdlLoadFiles, StaleSkeletonIsRebloatedOnce) {
    s_expansions = 0;
    Skeleton stale = Skel();
    // A skeleton without sequences gives result 8, which starts one new expansion from the source
    // stream. FakeExpand overwrites the expanded stream with the good file, and the second try
    // loads it.
    stale.sequences.clear();
    m_files.Put(0x501, MDL_STREAM_EXPANDED, File(stale, Model()));
    m_files.Put(0x501, MDL_STREAM_SOURCE, File(Skel(), Model()));
    CModelSkel* skel = nullptr;
    ModelFileLoad(Id(0x501).c_str(), nullptr, &skel);
    EXPECT_EQ(s_expansions, 1u);
    EXPECT_EQ(skel->m_sequences.Count(), 1u);
    EXPECT_EQ(m_log.DrainText(),
              (std::vector<std::u16string>{u"Model: load failed on '0x000501' (8)",
                                           u"Model: rebloating '0x000501'"}));
}

TEST_F(MdlLoadFiles, AnimationFileWithoutSequencesFailsAndRebloats) {
    Skeleton none = Skel();
    none.sequences.clear();
    // The animation file has no source stream, so its rebloat has nothing to expand and the second
    // try fails with 8 again. The model does have one, but with the same bytes, so its own rebloat
    // ends in the same failure too.
    m_files.Put(0x601, MDL_STREAM_EXPANDED, File(none, Model()));
    const Bytes model = File(Skel(), Model(), {{MDL_CHUNK_ANIM_FILES, NameTable({Id(0x601)})}});
    m_files.Put(0x600, MDL_STREAM_EXPANDED, model);
    m_files.Put(0x600, MDL_STREAM_SOURCE, model);
    CModelSkel* skel = nullptr;
    ModelFileLoad(Id(0x600).c_str(), nullptr, &skel);
    EXPECT_EQ(skel->m_sequences.Count(), 0u);
    EXPECT_EQ(skel->m_loadResult, MDL_LOAD_LEFT_OVER);
    const std::vector<std::u16string> log = m_log.DrainText();
    // The animation file's own failure (8), then the model's 2 and 4, the
    // rebloat, and the same once more from the second load.
    const std::vector<std::u16string> once = {
        u"Model: load failed on '0x000601' (8)", u"Model: rebloating '0x000601'",
        u"Model: load failed on '0x000601' (8)", u"Model: load failed on '0x000600' (2)",
        u"Model: load failed on '0x000600' (4)"};
    ASSERT_GE(log.size(), once.size() + 1);
    EXPECT_EQ(std::vector<std::u16string>(log.begin(), log.begin() + 5), once);
    EXPECT_EQ(log[5], u"Model: rebloating '0x000600'");
    EXPECT_EQ(log.back(), u"Model: load failed on '0x000600' (4)");
    // A failed animation file must not stay cached, or later models naming it would pick up the
    // empty skeleton.
    EXPECT_FALSE(ModelFileIsCached(0, Id(0x601).c_str()));
}

TEST_F(MdlLoadFiles, AnimationFilesCombineWithAReference) {
    m_files.Put(0x701, MDL_STREAM_EXPANDED, File(Skel(), Model()));
    m_files.Put(0x700, MDL_STREAM_EXPANDED,
                File(Skel(), Model(), {{MDL_CHUNK_ANIM_FILES, NameTable({Id(0x701)})}}));
    CModelSkel* skel = nullptr;
    ModelFileLoad(Id(0x700).c_str(), nullptr, &skel);
    ASSERT_EQ(skel->m_animSkels.Count(), 1u);
    ASSERT_NE(skel->m_animSkels[0], nullptr);
    // The one reference is held by the model that names the file; the test itself never asked for
    // the animation skeleton.
    EXPECT_EQ(skel->m_animSkels[0]->m_refCount, 1u);
    EXPECT_EQ(skel->m_loadResult, MDL_LOAD_OK);
}

TEST_F(MdlLoadFiles, AbsoluteAnimationNameFails) {
    // The name starts with a backslash, which makes it absolute. The failure shows up in the
    // result of the model that lists it.
    m_files.PutPath(u"m\\a.mdl",
                    File(Skel(), Model(), {{MDL_CHUNK_ANIM_FILES, NameTable({u"\\abs\\b.mdl"})}}));
    CModelSkel* skel = nullptr;
    ModelFileLoad(u"m\\a.mdl", nullptr, &skel);
    EXPECT_EQ(skel->m_loadResult, MDL_LOAD_LEFT_OVER);
}

TEST_F(MdlLoadFiles, CycleFailsWithoutDestroyingTheModel) {
    // 0x800 names 0x801, which names 0x800 again while that one is still loading.
    m_files.Put(0x801, MDL_STREAM_EXPANDED,
                File(Skel(), Model(), {{MDL_CHUNK_ANIM_FILES, NameTable({Id(0x800)})}}));
    m_files.Put(0x800, MDL_STREAM_EXPANDED,
                File(Skel(), Model(), {{MDL_CHUNK_ANIM_FILES, NameTable({Id(0x801)})}}));
    CModelSkel* skel = nullptr;
    ModelFileLoad(Id(0x800).c_str(), nullptr, &skel);
    // This assertion comes before skel is read: had the inner failure dropped the model from the
    // cache, the pointer would no longer be good. The loading mark must be cleared as well, or
    // later requests would see a load still going on.
    ASSERT_TRUE(ModelFileIsCached(0, Id(0x800).c_str()));
    EXPECT_EQ(skel->m_loadResult, MDL_LOAD_LEFT_OVER);
    EXPECT_FALSE(skel->m_loading);
}

TEST_F(MdlLoadFiles, NestingStopsAtDepthEight) {
    // File k names file k + 1; the chain is longer than the limit.
    for (uint32_t k = 0; k < 12; ++k)
        m_files.Put(0x900 + k, MDL_STREAM_EXPANDED,
                    File(Skel(), Model(), {{MDL_CHUNK_ANIM_FILES, NameTable({Id(0x901 + k)})}}));
    // Ends the chain properly, so the failure comes from the depth limit and not from a missing
    // file. The error travels up to the first model, and the tenth file of the chain is not left
    // in the cache.
    m_files.Put(0x90C, MDL_STREAM_EXPANDED, File(Skel(), Model()));
    CModelSkel* skel = nullptr;
    ModelFileLoad(Id(0x900).c_str(), nullptr, &skel);
    EXPECT_EQ(skel->m_loadResult, MDL_LOAD_LEFT_OVER);
    EXPECT_FALSE(ModelFileIsCached(0, Id(0x909).c_str()));
}

TEST_F(MdlLoadFiles, CamerasLoadOnFirstQuery) {
    Camera camera{9, {{0.5f, {1, 2, 3}}, {1.0f, {1, 2, 3}}}, {}, {{0.25f, 7}}};
    m_files.PutPath(u"cam.mdl",
                    File(Skel(), Model(), {{MDL_CHUNK_CAMERAS, CameraChunk({camera})}}));
    CModelSkel* skel = nullptr;
    ModelFileLoad(u"cam.mdl", nullptr, &skel);
    EXPECT_EQ(skel->m_cameras.count, 0u);
    const MdlBlock& cameras = ModelGetCameras(skel);
    ASSERT_EQ(cameras.count, 1u);
    // The first track starts at offset 48 with 16-byte keys, a time and three floats: 0.5 s is
    // 50000 ticks. The second track is empty, so the third starts right after the two keys, at 80,
    // with 0.25 s as 25000.
    EXPECT_EQ(MdlGet32(cameras.Record(0) + 48), 50000u);
    EXPECT_EQ(MdlGet32(cameras.Record(0) + 48 + 2 * 16), 25000u);
    // The first query opens the file a second time, since the load had skipped the cameras; the
    // query after it uses the stored block and opens nothing.
    EXPECT_EQ(m_files.Opens().size(), 2u);
    ModelGetCameras(skel);
    EXPECT_EQ(m_files.Opens().size(), 2u);
}

TEST_F(MdlLoadFiles, CameraResults) {
    Camera backwards{1, {{1.0f, {0, 0, 0}}, {0.5f, {0, 0, 0}}}, {}, {}};
    Bytes extra = CameraChunk({Camera{1, {}, {}, {}}});
    extra.push_back(0);
    Bytes oldVersion = CameraChunk({});
    oldVersion[0] = 2;
    const std::pair<Bytes, uint32_t> rows[] = {
        {CameraChunk({backwards}), MDL_LOAD_CAMERAS},
        {extra, MDL_LOAD_LEFT_OVER},
        {oldVersion, MDL_LOAD_VERSION},
        {Bytes{1, 0, 0, 0, 5, 0, 0, 0}, MDL_LOAD_CAMERAS},
    };
    for (const auto& [chunk, result] : rows) {
        Bytes file = Container(MDL_RIFF_TYPE, {{MDL_CHUNK_CAMERAS, chunk}});
        HRiff riff = RiffOpenData(0, uint32_t(file.size()), file.data());
        CModelSkel skel(u"x");
        EXPECT_EQ(ModelLoadCameras(&skel, riff), result);
        // Left-over bytes are reported but the camera read before them is kept; the other failures
        // leave no cameras at all.
        EXPECT_EQ(skel.m_cameras.count, result == MDL_LOAD_LEFT_OVER ? 1u : 0u);
        RiffClose(riff);
    }
}

TEST_F(MdlLoadFiles, ImpostorRule) {
    struct Row {
        const char* name;
        float upper;
        uint32_t geosets;
        bool withCloud;
        bool impostor;
    };
    const Row rows[] = {
        {"tall, two geosets", 40, 2, false, true},
        {"flat", 1.5f, 2, false, false},
        {"one small geoset alone", 40, 1, false, false},
        {"one small geoset and a cloud", 40, 1, true, true},
    };
    uint32_t id = 0xA00;
    for (const Row& row : rows) {
        Skeleton s = Skel();
        // Sets the same extra flag in all rows, so they differ just in height, geoset count and
        // cloud. One small geoset is not enough by itself, but a cloud beside it tips the rule.
        s.extraFlags = 0x2;
        s.bounds = {{0, 20, row.upper, 0}};
        Geometry g = Model();
        g.geosets.assign(row.geosets, LoadQuad());
        if (row.withCloud)
            AddClouds(g, {Cloud(0, 1, 0)}, {});
        // Each row gets a new file id, because a repeated one would be answered from the cache
        // with the previous row's model.
        m_files.Put(++id, MDL_STREAM_EXPANDED, File(s, g));
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        ModelFileLoad(Id(id).c_str(), &geom, &skel);
        EXPECT_EQ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) != 0, row.impostor)
            << row.name;
    }
}

TEST_F(MdlLoadFiles, VisibilityOfActionPointsNeedsThePoints) {
    Geometry g = Model();
    g.visTrackCount = 1;
    // Type 3 is an action point, and those belong to the skeleton. The geometry chunk cannot check
    // the index alone; it needs the skeleton of the same file.
    g.visObjects = Record(12, {{0, 1}, {4, 3}, {8, 1}});  // action point 1
    Skeleton s = Skel();
    s.actionPoints.resize(2);
    m_files.PutPath(u"two.mdl", File(s, g));
    s.actionPoints.resize(1);
    m_files.PutPath(u"one.mdl", File(s, g));
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    ModelFileLoad(u"two.mdl", &geom, &skel);
    EXPECT_EQ(geom->m_loadResult, MDL_LOAD_OK);
    ModelFileLoad(u"one.mdl", nullptr, &skel);
    ModelFileLoad(u"one.mdl", &geom, nullptr);  // the skeleton from the cache
    EXPECT_EQ(geom->m_loadResult, MDL_LOAD_VISIBILITY);
    // The refused visibility block is emptied, so no record with an index past the action points
    // is left to be used.
    EXPECT_EQ(geom->m_visObjects.count, 0u);
}

TEST_F(MdlLoadFiles, NotAModelFile) {
    // The chunk id is that of geometry, but the container type is 3 and not the model type 2. The
    // file is refused by its type, and the caller still gets an empty geometry.
    m_files.PutPath(u"map.dat", Container(3, {{4000, Bytes(4, 0)}}));
    CModelGeom* geom = nullptr;
    ModelFileLoad(u"map.dat", &geom, nullptr);
    EXPECT_EQ(geom->m_geosets.Count(), 0u);
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"Model: invalid model file 'map.dat'"});
}

}  // namespace
