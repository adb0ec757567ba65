/*
 * Checks how zone definitions are built from raw chunk records and how the models they name are
 * registered and measured. A helper lays a test definition out as the byte arrays a record points
 * to, and ZoneDefCreate turns that record plus a cursor into a list of names into a definition
 * held by a CZoneDefs table. Creation moves the shared cursor past the names it takes, so
 * definitions must be created in the order of the name list; a refused record leaves the cursor
 * and the table alone. The model tests cover two separate paths: cluster models, registered as a
 * whole table, and placed models, read from their files when asked for.
 */
#include "Engine/Map/Zones/ZoneDefs.h"

#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/ZoneChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A definition record over bytes kept alive by the holder.
struct ZoneDefsTestRecord {
    // The record's pointers lead into these bytes, so the record is usable only while its holder
    // lives, and a copied holder's record would still point into the source's bytes.
    ZoneChunk::Bytes bytes;
    ZoneDefRecord record{};

    // Walks one pointer through the packed arrays in their fixed order. With 2 layers the five
    // 4-byte arrays start at 0, 8, 16, 24 and 32, pattern (one byte a layer) at 40, layerModels at
    // 42 and cumProb at 50. The fields after pattern can therefore be unaligned.
    explicit ZoneDefsTestRecord(const ZoneChunk::Def& def) : bytes(def.Arrays()) {
        const uint32_t a = uint32_t(def.layers.size());
        const uint8_t* p = bytes.data();
        record.id = def.id;
        record.layerCount = a;
        // A test may declare a total that disagrees with its layers; without one the true sum is
        // used.
        record.modelCount = def.modelCount.value_or(def.Models());
        for (const uint8_t** field : {&record.sizeClass, &record.spacing, &record.clearance,
                                      &record.density, &record.scale}) {
            *field = p;
            p += 4 * a;
        }
        record.pattern = p;
        p += a;
        record.layerModels = p;
        p += 4 * a;
        record.cumProb = p;
        // The offset comes from the real model count, not the declared one, so a wrong declared
        // total does not shift the flags.
        record.modelFlags = p + 4 * size_t(def.Models());
    }
};

ZoneChunk::Layer ZoneDefsTestLayer(float spacing, uint32_t sizeClass, unsigned models = 1) {
    ZoneChunk::Layer layer;
    layer.spacing = spacing;
    layer.sizeClass = sizeClass;
    // The length of cumProb and flags sets how many models the layer has; 0 gives a layer without
    // models.
    layer.cumProb.assign(models, 1.0f);
    layer.flags.assign(models, 0);
    return layer;
}

// The fourth name repeats the first in another case, to show that a definition keeps each name as
// it is spelled in the list.
const std::u16string kZoneDefsTestNames =
    ZoneChunk::Names({u"a.mdl", u"b.mdl", u"c.mdl", u"A.MDL", u"e.mdl", u"f.mdl"});

// Without a cursor each call starts again at a.mdl; with one, consecutive definitions share the
// list and each takes up where the last stopped. The record and its bytes are gone on return, so
// the definition must not point into them: tests read its probabilities and flags afterwards.
IZones::Def* ZoneDefsTestCreate(CZoneDefs* defs, const ZoneChunk::Def& def, uint32_t detail = 1,
                                const char16_t** cursor = nullptr) {
    const char16_t* names = kZoneDefsTestNames.c_str();
    ZoneDefsTestRecord r(def);
    return ZoneDefCreate(defs, r.record, detail, cursor ? cursor : &names);
}

}  // namespace

// The level changes at spacings 9.6, 19.2, 38.4 and 76.8, each bound belonging to the coarser
// level. The fade starts at the level's far distance less 500, 1000 or 2000 for size class 0, 1 or
// 2, but not nearer than half the far distance: 1920 - 2000 = -80 becomes 960.
TEST(ZoneDefs, LevelFollowsTheSpacingAndTheFadeTheLevelDetailAndSizeClass) {
    struct Case {
        float spacing;
        uint32_t sizeClass;
        uint32_t detail;
        uint32_t level;
        float fadeStart;
    } cases[] = {
        {9.59f, 2, 1, 0, 960.0f},    // 1920 - 2000 is below half of 1920
        {9.59f, 0, 1, 0, 1420.0f},   // 1920 - 500
        {9.59f, 0, 2, 0, 7180.0f},   // 2 x 3840 - 500
        {9.6f, 1, 1, 1, 3416.0f},    // 4416 - 1000
        {9.6f, 7, 1, 1, 3416.0f},    // class 7 fades like class 1
        {9.6f, 2, 1, 1, 2416.0f},    // 4416 - 2000
        {19.2f, 0, 1, 2, 6796.0f},   // 7296 - 500
        {38.4f, 1, 3, 3, 35864.0f},  // 3 x 12288 - 1000
        {76.8f, 0, 1, 4, 14860.0f},  // 15360 - 500
        {5000.0f, 0, 1, 4, 14860.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spacing << " class " << c.sizeClass);
        CZoneDefs defs;
        ZoneChunk::Def def;
        def.layers = {ZoneDefsTestLayer(c.spacing, c.sizeClass)};
        IZones::Def* made = ZoneDefsTestCreate(&defs, def, c.detail);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->layers[0].level, c.level);
        // The class is stored as given, so 7 stays 7 although it fades like 1.
        EXPECT_EQ(made->layers[0].sizeClass, c.sizeClass);
        EXPECT_EQ(made->layers[0].fadeStart, c.fadeStart);
    }
}

TEST(ZoneDefs, NamesAreTakenInOrderAndLayersSliceTheModelArrays) {
    CZoneDefs defs;
    // The first definition takes a.mdl and b.mdl; the second takes c.mdl for its layer 0 and A.MDL
    // and e.mdl for its layer 1, which leaves the cursor at f.mdl.
    const char16_t* cursor = kZoneDefsTestNames.c_str();
    ZoneChunk::Def first;
    first.id = 3;
    first.layers = {ZoneDefsTestLayer(5, 0, 2)};
    ZoneChunk::Def second;
    second.id = 7;
    // Spacing 5 is level 0 and spacing 50 is level 3, so the second layer's names stay out of the
    // level-0 list collected below.
    second.layers = {ZoneDefsTestLayer(5, 0, 1), ZoneDefsTestLayer(50, 1, 2)};
    second.layers[1].cumProb = {0.25f, 1.0f};
    second.layers[1].flags = {4, 5};
    IZones::Def* a = ZoneDefsTestCreate(&defs, first, 1, &cursor);
    IZones::Def* b = ZoneDefsTestCreate(&defs, second, 1, &cursor);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(defs.Get(3), a);
    EXPECT_EQ(defs.Get(7), b);
    // Ids index the table directly, so the highest id, 7, makes 8 slots, slot 0 included.
    EXPECT_EQ(defs.Slots(), 8u);
    EXPECT_EQ(std::u16string(a->layers[0].modelNames[1]), u"b.mdl");
    EXPECT_EQ(std::u16string(b->layers[0].modelNames[0]), u"c.mdl");
    const IZones::Layer& l = b->layers[1];
    EXPECT_EQ(l.modelCount, 2u);
    EXPECT_EQ(std::u16string(l.modelNames[0]), u"A.MDL");
    EXPECT_EQ(std::u16string(l.modelNames[1]), u"e.mdl");
    EXPECT_EQ(l.cumProb[0], 0.25f);
    EXPECT_EQ(l.modelFlags[1], 5u);
    // Creation reads no model file: the model's record is still null and its distance 0.
    EXPECT_EQ(l.modelRecords[1], nullptr);
    EXPECT_EQ(l.modelDist[1], 0.0f);
    EXPECT_EQ(std::u16string(cursor), u"f.mdl");

    // Level-0 names over the definitions in id order, first spelling kept.
    TArray<const char16_t*> names;
    ZoneDefsCollectClusterNames(defs, false, &names);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_EQ(std::u16string(names[2]), u"c.mdl");
    names.Trim(0);
    // Creation takes no reference, so after this b is the one definition in use, and collecting
    // with true leaves out the names of a.
    ZoneDefAddRef(b);
    ZoneDefsCollectClusterNames(defs, true, &names);
    ASSERT_EQ(names.Count(), 1u);
    EXPECT_EQ(std::u16string(names[0]), u"c.mdl");
    ZoneDefRelease(b);
}

TEST(ZoneDefs, UnusedDefinitionsGoAndTheirIdsReturnMostRecentFirst) {
    CZoneDefs defs;
    ZoneChunk::Def def;
    for (uint32_t id : {1, 2, 3}) {
        def.id = id;
        ASSERT_TRUE(ZoneDefsTestCreate(&defs, def));
    }
    ZoneDefAddRef(defs.Get(2));
    // Ids 1 and 3 are freed in that order. Id 0 asks for a free one, so the next creations get 3,
    // then 1, and then 4, the first id past the table's end.
    ZoneDefsRemoveUnused(&defs);
    EXPECT_EQ(defs.Get(1), nullptr);
    EXPECT_NE(defs.Get(2), nullptr);
    EXPECT_EQ(defs.Get(3), nullptr);
    def.id = 0;
    EXPECT_EQ(ZoneDefsTestCreate(&defs, def)->id, 3u);
    EXPECT_EQ(ZoneDefsTestCreate(&defs, def)->id, 1u);
    EXPECT_EQ(ZoneDefsTestCreate(&defs, def)->id, 4u);
    ZoneDefRelease(defs.Get(2));
}

TEST(ZoneDefs, DefinitionsWithoutModelsAreLoggedAndKept) {
    CLogCapture log;
    CZoneDefs defs;
    ZoneChunk::Def def;
    def.id = 12;
    // A layer without models is no error: it is reported once by id, and the definition is still
    // made.
    def.layers = {ZoneDefsTestLayer(5, 0, 0)};
    IZones::Def* made = ZoneDefsTestCreate(&defs, def);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->layers[0].modelCount, 0u);
    EXPECT_EQ(log.DrainText(), std::vector<std::u16string>{u"Zones: Zone id #12 has zero models"});
}

TEST(ZoneDefs, DataBreakingTheInvariantsIsRefusedAtItsBoundary) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        // The lambdas are stored as plain function pointers and so cannot capture; NaN and
        // infinity come in as the two float arguments.
        void (*change)(ZoneChunk::Def*, float, float);
        bool accepted;
    } cases[] = {
        {"scale 0.5", [](ZoneChunk::Def* d, float, float) { d->layers[0].scale = 0.5f; }, true},
        {"scale above 0.5",
         [](ZoneChunk::Def* d, float, float) { d->layers[0].scale = std::nextafter(0.5f, 1.0f); },
         false},
        {"scale 0", [](ZoneChunk::Def* d, float, float) { d->layers[0].scale = 0.0f; }, true},
        {"scale below 0", [](ZoneChunk::Def* d, float, float) { d->layers[0].scale = -1e-30f; },
         false},
        {"scale NaN", [](ZoneChunk::Def* d, float n, float) { d->layers[0].scale = n; }, false},
        {"spacing NaN", [](ZoneChunk::Def* d, float n, float) { d->layers[0].spacing = n; }, false},
        {"clearance infinite",
         [](ZoneChunk::Def* d, float, float i) { d->layers[0].clearance = i; }, false},
        {"density infinite", [](ZoneChunk::Def* d, float, float i) { d->layers[0].density = -i; },
         false},
        {"id below the limit", [](ZoneChunk::Def* d, float, float) { d->id = 65535; }, true},
        {"id at the limit", [](ZoneChunk::Def* d, float, float) { d->id = 65536; }, false},
        {"id far beyond", [](ZoneChunk::Def* d, float, float) { d->id = 0xFFFFFFFF; }, false},
        {"pattern 4", [](ZoneChunk::Def* d, float, float) { d->layers[0].pattern = 4; }, true},
        {"pattern 5", [](ZoneChunk::Def* d, float, float) { d->layers[0].pattern = 5; }, false},
        {"D above the sum", [](ZoneChunk::Def* d, float, float) { d->modelCount = 2; }, false},
        {"D below the sum", [](ZoneChunk::Def* d, float, float) { d->modelCount = 0; }, false},
        {"a layer count far beyond",
         [](ZoneChunk::Def* d, float, float) {
             // The first layer has one model, so a sum of the layers' counts kept in 32 bits would
             // wrap: 1 + 0xFFFFFFFF = 0.
             d->layers.push_back(d->layers[0]);
             d->layers[1].modelCount = 0xFFFFFFFF;
         },
         false},
        {"256 models",
         [](ZoneChunk::Def* d, float, float) { d->layers[0] = ZoneDefsTestLayer(5, 0, 256); },
         true},
        {"257 models",
         [](ZoneChunk::Def* d, float, float) { d->layers[0] = ZoneDefsTestLayer(5, 0, 257); },
         false},
    };
    // With 300 names in the list, the case of 257 models is refused for its count and not for a
    // lack of names. The names repeat after 26, which does not matter here.
    std::vector<std::u16string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(u"m" + std::u16string(1, char16_t('a' + i % 26)));
    const std::u16string names = ZoneChunk::Names(many);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        CZoneDefs defs;
        ZoneChunk::Def def;
        c.change(&def, nan, inf);
        ZoneDefsTestRecord r(def);
        const char16_t* cursor = names.c_str();
        IZones::Def* made = ZoneDefCreate(&defs, r.record, 1, &cursor);
        EXPECT_EQ(made != nullptr, c.accepted);
        if (!c.accepted) {
            // A refusal logs exactly one line, takes no names and does not grow the table, which
            // holds just slot 0 when empty; an id of 0xFFFFFFFF must not enlarge it either.
            EXPECT_EQ(log.Drain().size(), 1u);
            EXPECT_EQ(cursor, names.c_str());  // nothing consumed
            EXPECT_EQ(defs.Slots(), 1u);
        }
    }
}

TEST(ZoneDefs, AnIdUsedTwiceOrMoreNamesThanTheListHoldsAreRefused) {
    CLogCapture log;
    CZoneDefs defs;
    ZoneChunk::Def def;
    def.id = 4;
    ASSERT_TRUE(ZoneDefsTestCreate(&defs, def));
    EXPECT_FALSE(ZoneDefsTestCreate(&defs, def));
    const std::u16string two = ZoneChunk::Names({u"a", u"b"});
    def.id = 5;
    def.layers = {ZoneDefsTestLayer(5, 0, 3)};
    const char16_t* cursor = two.c_str();
    // Three models against two names: the end of the list is noticed before the definition is
    // made.
    EXPECT_FALSE(ZoneDefsTestCreate(&defs, def, 1, &cursor));
    const char16_t* none = nullptr;
    EXPECT_FALSE(ZoneDefsTestCreate(&defs, def, 1, &none));
    def.layers = {ZoneDefsTestLayer(5, 0, 2)};
    cursor = two.c_str();
    // Id 5 is still free after the two refusals, so the same id now succeeds with exactly as many
    // models as names.
    EXPECT_TRUE(ZoneDefsTestCreate(&defs, def, 1, &cursor));
    // One line for each of the three refusals, none for the two definitions made.
    EXPECT_EQ(log.Drain().size(), 3u);
}

TEST(ZoneModels, ClusterModelsAreRegisteredOncePerNameWithTheirTextureSizes) {
    CZoneModels models;
    // A.MDL repeats a.mdl in another case, so four entries make three models. Indices start at 1
    // and skip the repeat, which gives c.mdl index 3 and not 4.
    const char16_t* names[] = {u"a.mdl", u"b.mdl", u"A.MDL", u"c.mdl"};
    const uint8_t codes[] = {0, 15, 3, 14};
    ZoneModelsRegister(&models, 4, names, codes);
    IZones::ClusterModel* a = ZoneModelsFindCluster(models, u"a.Mdl");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->index, 1u);
    EXPECT_EQ(ZoneModelsFindCluster(models, u"c.mdl")->index, 3u);
    uint32_t sizes[3][2];
    const char16_t* asked[] = {u"A.mdl", u"b.mdl", u"c.mdl"};
    ZoneModelsGetTexSizes(models, 3, asked, sizes);
    EXPECT_EQ(sizes[0][0], 8u);
    EXPECT_EQ(sizes[1][0], 2048u);
    EXPECT_EQ(sizes[1][1], 1024u);
    EXPECT_EQ(sizes[2][0], 1024u);
    EXPECT_EQ(sizes[2][1], 1024u);
    EXPECT_EQ(ZONE_TEX_SIZES[16][1], 2048u);
    // A new registration replaces the table.
    ZoneModelsRegister(&models, 1, names + 3, codes + 3);
    // The table now starts at the fourth name, so c.mdl moves from index 3 to 1. An index is good
    // only until the next registration.
    EXPECT_EQ(ZoneModelsFindCluster(models, u"a.mdl"), nullptr);
    EXPECT_EQ(ZoneModelsFindCluster(models, u"c.mdl")->index, 1u);
}

TEST(ZoneModels, PlacedModelsTakeSizeAndViewDistanceFromTheirCollisionShapes) {
    CModelFake fake;
    // Builds a fake model file that carries collision data. In the shapes a kind-0 entry leads
    // with the value the view distance comes from, and a kind-1 entry with the radius.
    auto file = [](std::vector<ModelCollisionShape> shapes, uint32_t flags = 0) {
        CModelFake::File f;
        f.hasCollision = true;
        f.collisionFlags = flags;
        f.shapes = std::move(shapes);
        return f;
    };
    fake.AddFile(u"near.mdl", file({{0, 100, 10, 0}}));
    fake.AddFile(u"mid.mdl", file({{0, 1000, 10, 0}}, 0x40));
    fake.AddFile(u"far.mdl", file({{0, 2000, 10, 0}}));
    fake.AddFile(u"disc.mdl", file({{1, 30, 40, 0}}));
    fake.AddFile(u"both.mdl", file({{0, 1000, 10, 0}, {1, 30, 40, 0}, {0, 1, 20, 0}}));
    // The view distance is 13.575 times the kind-0 shape's first value, held within 3000 and
    // 16000. In both.mdl the last kind-0 shape has 1, so its 13.575 is raised to 3000, while the
    // size stays at the 40 of the kind-1 shape. A model whose file is missing still gets a record,
    // with size 0 and the least distance.
    struct Case {
        const char16_t* name;
        float radius, size, viewDist;
        bool keepOpaque;
    } cases[] = {
        {u"near.mdl", 0, 10, 3000, false},  // 1357.5 raised
        {u"mid.mdl", 0, 10, 13575, true},
        {u"far.mdl", 0, 10, 16000, false},  // 27151 lowered
        {u"disc.mdl", 30, 40, 3000, false},
        {u"both.mdl", 30, 40, 3000, false},  // the later kind-0 shape's distance
        {u"missing.mdl", 0, 0, 3000, false},
    };
    CZoneModels models;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + 4));
        IZones::Model* m = ZoneModelsGetPlaced(&models, c.name);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->radius, c.radius);
        EXPECT_EQ(m->size, c.size);
        EXPECT_NEAR(m->viewDist, c.viewDist, 0.5f);
        EXPECT_EQ(m->keepOpaque, c.keepOpaque);
        EXPECT_EQ(ZoneModelsGetPlaced(&models, c.name), m);  // read once, shared
    }
    EXPECT_EQ(ZoneModelsGetPlaced(&models, u"MID.mdl"), ZoneModelsGetPlaced(&models, u"mid.mdl"));
    // The same shape as mid.mdl without the 0x40 flag: the flag sets keepOpaque and leaves the
    // distance alone.
    fake.AddFile(u"mid2.mdl", file({{0, 1000, 10, 0}}));
    EXPECT_NEAR(ZoneModelsGetPlaced(&models, u"mid2.mdl")->viewDist, 13575.0f, 1.0f);
}
