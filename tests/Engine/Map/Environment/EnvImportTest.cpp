// The environment chunk reader: the sky entry forms, the optional polygon
// record, record assembly and flags, tags, polygons, the shared names, and
// every refusal of outside data (at its boundary, and every truncation).
#include "Engine/Map/Environment/Env.h"

#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/EnvChunkWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

using namespace EnvChunk;

// Names: 0 "cloud.dds", 1 "Sky.dds", 2 "SKY.DDS", 3 "water.dds".
const char16_t* const kEnvImportNames = u"cloud.dds\0Sky.dds\0SKY.DDS\0water.dds\0";

class EnvImport : public ::testing::Test {
protected:
    void TearDown() override {
        if (env)
            EnvFree(env);
        EnvShutdown();
    }
    CEnvironment* Import(const Chunk& chunk, const char16_t* names = kEnvImportNames) {
        const Bytes bytes = chunk.Build();
        if (env)
            EnvFree(env);
        env = ::EnvImport(uint32_t(bytes.size()), bytes.data(), names);
        return env;
    }
    CEnvironment* env = nullptr;
};

// A chunk with a second entry in every table and two zones.
Chunk EnvImportTwoEntries() {
    Chunk c;
    c.clouds.push_back({64, 32, 2000, 128, 16, 0});
    c.posts.push_back({128, 64, 32, {1, 2, 3}});
    c.fogs.push_back({{4, 5, 6}, 100, 9000, -50, 2000});
    c.lights.push_back({{7, 8, 9}, 64, {10, 11, 12}, 192});
    c.names.push_back(3);
    Sky sky;
    sky.domeScale = 128;
    sky.textures[0] = 1;
    sky.sunTexture = 2;
    sky.hazeDistance = 64;
    sky.scrollX = 0;
    sky.scrollY = 49152;
    sky.sunSize = 32;
    sky.hazeHeight = 192;
    c.skies.push_back(sky);
    Water water;
    water.mode = 3;
    water.flags = 0xFD;
    water.altitude = 250.0f;
    water.values[8] = 2.5f;
    water.pattern = 3;
    c.waters.push_back(water);
    c.winds.push_back({64, 192, 128, 128});
    c.zones.push_back({AllGroups(1), -300, 400, 10, 20});
    c.zones.push_back({{}, 1000, 1000, 0, 50});
    return c;
}

TEST_F(EnvImport, ZonesAreAssembledFromTheirTableEntries) {
    Chunk chunk = EnvImportTwoEntries();
    chunk.version = 0x00010010;
    ASSERT_TRUE(Import(chunk));
    const EnvSettings& g = env->global.settings;
    EXPECT_EQ(g.flags, ENV_FLAGS_ALL);
    EXPECT_EQ(env->global.index, -1);
    EXPECT_FLOAT_EQ(g.light.sunAngle, std::numbers::pi_v<float> / 4);
    ASSERT_EQ(env->zones.Count(), 2u);

    const EnvSettings& z = env->zones[0]->settings;
    EXPECT_EQ(z.flags, 0x1EFu);  // every group but the unused bit 0x10
    EXPECT_EQ(z.x, -300.0f);
    EXPECT_EQ(z.y, 400.0f);
    EXPECT_EQ(z.innerRadiusSq, 100.0f);
    EXPECT_EQ(z.outerRadiusSq, 400.0f);
    EXPECT_EQ(z.cloudOpacity, 0.25f);
    EXPECT_EQ(z.cloudAltitude, 2000.0f);
    EXPECT_FLOAT_EQ(z.cloudScale, 128 * 15 / 256.0f + 1);
    EXPECT_EQ(std::u16string(z.cloudTexture), u"cloud.dds");
    EXPECT_EQ(z.postTintColor, (EnvColor{1, 2, 3}));
    EXPECT_EQ(z.fogStart, 100.0f);
    EXPECT_EQ(z.hazeStart, -50.0f);  // signed
    EXPECT_EQ(z.hazeEnd, 2000.0f);
    EXPECT_EQ(z.light.sunColor, (EnvColor{10, 11, 12}));
    EXPECT_EQ(z.light.sunIntensity, 0.75f);
    EXPECT_EQ(z.light.sunAngle, g.light.sunAngle);  // zones keep the global's
    EXPECT_EQ(std::u16string(z.extraName), u"water.dds");
    EXPECT_EQ(z.skyScrollX, -1.0f);
    EXPECT_EQ(z.skyScrollY, 0.5f);
    EXPECT_EQ(z.skyHazeHeight, 0.75f);  // the 16-byte form
    EXPECT_EQ(z.skyTexture[1], nullptr);
    EXPECT_EQ(z.waterMode, 3u);
    EXPECT_EQ(z.waterFlags, 5u);  // bits 0..2 only
    EXPECT_EQ(z.waterAltitude, 250.0f);
    EXPECT_EQ(z.water[ENV_WATER_SPECULAR_SIZE], 2.5f);
    EXPECT_FLOAT_EQ(z.windAzimuth, std::numbers::pi_v<float> / 2);
    // 192 steps are 3/2 pi, above pi/2: one turn less.
    EXPECT_FLOAT_EQ(z.windElevation, -std::numbers::pi_v<float> / 2);
    EXPECT_EQ(z.windSpeed, 500.0f);

    // All-zero indices: the values of entry 0, and no flags.
    const EnvSettings& plain = env->zones[1]->settings;
    EXPECT_EQ(plain.flags, 0u);
    EXPECT_EQ(plain.fogStart, 5000.0f);
    EXPECT_EQ(plain.cloudTexture, nullptr);
}

TEST_F(EnvImport, TheVersionsHighHalfChoosesTheSkyEntryForm) {
    for (uint32_t version : {0x00010010u, 0x00000010u}) {
        SCOPED_TRACE(version);
        Chunk chunk = EnvImportTwoEntries();
        chunk.version = version;
        ASSERT_TRUE(Import(chunk));
        const EnvSettings& z = env->zones[0]->settings;
        EXPECT_EQ(z.skyHazeHeight, version >> 16 ? 0.75f : 0.0f);
        EXPECT_EQ(z.sunSize, 0.125f);
        EXPECT_EQ(std::u16string(z.sunTexture), u"SKY.DDS");
        EXPECT_EQ(z.waterAltitude, 250.0f);  // the table after the sky read in step
    }
    // The 15-byte form read as 16 bytes does not line up.
    Chunk misread = EnvImportTwoEntries();
    misread.version = 0x10;
    Bytes bytes = misread.Build();
    bytes[6] = 1;
    EXPECT_EQ(::EnvImport(uint32_t(bytes.size()), bytes.data(), kEnvImportNames), nullptr);
}

TEST_F(EnvImport, ThePolygonRecordIsOptional) {
    Chunk chunk = EnvImportTwoEntries();
    EXPECT_TRUE(Import(chunk));
    chunk.polygons = std::vector<Polygon>{};
    EXPECT_TRUE(Import(chunk));
    // Any other record where it may stand is read as the end record.
    chunk.polygons.reset();
    chunk.beforeEnd = Bytes{13};
    EXPECT_FALSE(Import(chunk));
    chunk.beforeEnd = Bytes{10, 0, 0};
    EXPECT_FALSE(Import(chunk));
}

TEST_F(EnvImport, APolygonPlacesItsZone) {
    Chunk chunk = EnvImportTwoEntries();
    chunk.polygons = std::vector<Polygon>{
        {1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}},
        {0, {}},  // no points: the zone stays as it was
    };
    ASSERT_TRUE(Import(chunk));
    const EnvZone& square = *env->zones[1];
    ASSERT_EQ(square.polygon.Count(), 4u);
    EXPECT_EQ(square.settings.x, 50.0f);
    EXPECT_EQ(square.settings.y, 50.0f);
    EXPECT_EQ(square.settings.outerRadiusSq, 5000.0f);
    EXPECT_EQ(square.settings.innerRadiusSq, 0.0f);  // the tag-9 value
    const EnvZone& circle = *env->zones[0];
    EXPECT_EQ(circle.polygon.Count(), 0u);
    EXPECT_EQ(circle.settings.x, -300.0f);
    EXPECT_EQ(circle.settings.outerRadiusSq, 400.0f);
}

TEST_F(EnvImport, TagsNameTheirRecordsAndTheFirstOfAnIdIsFound) {
    Chunk chunk = EnvImportTwoEntries();
    chunk.tags = {{7, 1, 0}, {7, 0, ENV_TAG_DISABLED}, {9, NONE, 0}};
    ASSERT_TRUE(Import(chunk));
    const EnvTag* seven = env->tags.Find(7u);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->index, 1);
    EXPECT_EQ(seven->flags, 0u);
    EXPECT_EQ(env->zones[1]->tag, seven);
    ASSERT_NE(env->zones[0]->tag, nullptr);
    EXPECT_EQ(env->zones[0]->tag->flags, ENV_TAG_DISABLED);
    EXPECT_EQ(env->tags.Find(9u)->index, -1);
    EXPECT_EQ(env->global.tag, env->tags.Find(9u));
}

TEST_F(EnvImport, NamesAreSharedIgnoringCaseAndReleasedWithTheRecords) {
    Chunk chunk = EnvImportTwoEntries();
    chunk.skies[1].textures[1] = 2;  // "SKY.DDS" besides "Sky.dds"
    chunk.zones.push_back({AllGroups(1), 0, 0, 0, 10});
    ASSERT_TRUE(Import(chunk));
    const EnvSettings& a = env->zones[0]->settings;
    const EnvSettings& b = env->zones[2]->settings;
    EXPECT_EQ(a.skyTexture[0], a.skyTexture[1]);  // one entry
    EXPECT_EQ(a.skyTexture[0], b.skyTexture[0]);
    EXPECT_NE(a.skyTexture[0], nullptr);
    // Per zone: two sky layers and the sun texture.
    EXPECT_EQ(EnvNameRefs(u"sky.dds"), 6u);
    EnvFree(env);
    env = nullptr;
    EXPECT_EQ(EnvNameRefs(u"sky.dds"), 0u);
}

// One refusal each, next to the value that is still taken.
struct EnvImportBoundCase {
    const char* what;
    void (*make)(Chunk* chunk, bool refused);
};

const EnvImportBoundCase kEnvImportBounds[] = {
    {"a group index at the table's count",
     [](Chunk* c, bool bad) { c->zones[1].groups.index[2] = bad ? 2 : 1; }},
    {"a global group index at the table's count",
     [](Chunk* c, bool bad) { c->global.index[7] = bad ? 2 : 1; }},
    {"a name index at the name count",
     [](Chunk* c, bool bad) { c->clouds[1].texture = bad ? 4 : 3; }},
    {"a name index at the name count in the name table",
     [](Chunk* c, bool bad) { c->names[1] = bad ? 4 : 3; }},
    {"a water mode above 3", [](Chunk* c, bool bad) { c->waters[1].mode = bad ? 4 : 3; }},
    {"a NaN water value",
     [](Chunk* c, bool bad) {
         c->waters[1].values[3] = bad ? std::numeric_limits<float>::quiet_NaN() : -1e7f;
     }},
    {"an infinite water altitude",
     [](Chunk* c, bool bad) {
         c->waters[1].altitude = bad ? std::numeric_limits<float>::infinity() : 1e7f;
     }},
    // Finite but so large that a blend of two zones overflows.
    {"a water value beyond 1e7",
     [](Chunk* c, bool bad) { c->waters[1].values[8] = bad ? std::nextafter(1e7f, 2e7f) : 1e7f; }},
    {"a tag's zone index at the zone count",
     [](Chunk* c, bool bad) {
         c->tags = {{1, uint16_t(bad ? 2 : 1), 0}};
     }},
    {"a polygon's zone index at the zone count",
     [](Chunk* c, bool bad) {
         c->polygons = std::vector<Polygon>{{uint16_t(bad ? 2 : 1), {{0, 0}, {10, 0}, {0, 10}}}};
     }},
    {"a polygon point that is not a number",
     [](Chunk* c, bool bad) {
         c->polygons = std::vector<Polygon>{
             {1, {{0, 0}, {bad ? std::numeric_limits<float>::infinity() : -1e7f, 0}, {0, 10}}}};
     }},
    {"a polygon point beyond 1e7",
     [](Chunk* c, bool bad) {
         c->polygons = std::vector<Polygon>{
             {1, {{0, 0}, {0, bad ? std::nextafter(1e7f, 2e7f) : 1e7f}, {10, 0}}}};
     }},
};

TEST_F(EnvImport, OutsideDataIsRefusedAtItsBoundWithOneLine) {
    for (const EnvImportBoundCase& c : kEnvImportBounds) {
        SCOPED_TRACE(c.what);
        Chunk chunk = EnvImportTwoEntries();
        c.make(&chunk, false);
        EXPECT_TRUE(Import(chunk));
        CLogCapture log;
        c.make(&chunk, true);
        EXPECT_FALSE(Import(chunk));
        EXPECT_EQ(log.Drain().size(), 1u);
        EXPECT_EQ(EnvNameRefs(u"cloud.dds"), 0u);  // nothing built is kept
    }
}

TEST_F(EnvImport, EveryTruncationAndAWrongHeaderAreRefused) {
    Chunk chunk = EnvImportTwoEntries();
    chunk.tags = {{1, 0, 0}};
    chunk.polygons = std::vector<Polygon>{{1, {{0, 0}, {10, 0}, {0, 10}}}};
    const Bytes bytes = chunk.Build();
    CLogCapture log;
    for (size_t size = 0; size < bytes.size(); ++size) {
        // A copy of exactly that size, so that the sanitizer sees a read past it.
        const Bytes prefix(bytes.begin(), bytes.begin() + ptrdiff_t(size));
        EXPECT_EQ(::EnvImport(uint32_t(size), prefix.data(), kEnvImportNames), nullptr) << size;
    }
    EXPECT_EQ(log.Drain().size(), bytes.size());
    for (size_t at : {0u, 4u}) {
        Bytes wrong = bytes;
        wrong[at] ^= 1;
        EXPECT_EQ(::EnvImport(uint32_t(wrong.size()), wrong.data(), kEnvImportNames), nullptr);
    }
    // Without names, a name index is refused too; none at all is fine.
    EXPECT_EQ(::EnvImport(uint32_t(bytes.size()), bytes.data(), nullptr), nullptr);
    EXPECT_TRUE(Import(Chunk{}, nullptr));
    EXPECT_EQ(env->zones.Count(), 0u);
}

}  // namespace
