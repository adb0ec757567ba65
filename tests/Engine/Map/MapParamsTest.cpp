// Map parameters and mission start points: defaults, the chunk layouts, the
// key words' name value, the material variant, and the rectangle checks at
// and just past each limit.
#include "Engine/Map/MapParams.h"

#include "Base/Rtl/Hash.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Feeds map parameter and mission chunks, built in memory by MapFile, to the importers and
// compares the records that come out. The helper passes a byte buffer on with a file name, because
// the imported key words depend on that name. Importing fills a record without touching the
// material variant; applying or resetting does that, and the model fake notes each such call in
// order. The refusal tests vary one good chunk at a time, so that a failure points to a single
// check.
bool Import(MapParams* params, const MapFile::Bytes& bytes, const char16_t* name = u"map.dat") {
    return MapParamsImport(params, name, uint32_t(bytes.size()), bytes.data());
}

}  // namespace

TEST(MapParams, DefaultsAroundTheOrigin) {
    CModelFake models;
    struct Case {
        float w, h, x0, y0, x1, y1;
    };
    // Whole chunks of 3072 are split around the origin with the odd one on the positive side: 9216
    // is three chunks, one before 0 and two after, and a single chunk runs from 0 to 3072.
    const Case cases[] = {{6144, 6144, -3072, -3072, 3072, 3072},
                          {9216, 3072, -3072, 0, 6144, 3072},
                          {3072, 9216, 0, -3072, 3072, 6144}};
    for (const Case& c : cases) {
        MapParams p;
        MapParamsSetDefault(&p, {c.w, c.h});
        EXPECT_EQ(p.x0, c.x0);
        EXPECT_EQ(p.y0, c.y0);
        EXPECT_EQ(p.x1, c.x1);
        EXPECT_EQ(p.y1, c.y1);
        // The top byte is the version, 3, and 0x20 is the bit that goes with it. The four key
        // words are combined with OR, so one comparison shows that they are all zero.
        EXPECT_EQ(p.flags, 0x03000020u);
        EXPECT_EQ(p.key[0] | p.key[1] | p.key[2] | p.key[3], 0u);
    }
    EXPECT_TRUE(models.materialVariants.empty()) << "only applying sets the variant";
}

TEST(MapParams, VersionByteAndMaterialVariant) {
    CModelFake models;
    MapParams p = {};
    ASSERT_TRUE(Import(&p, MapFile::ParamsChunks(2, 2, 0x00000005)));
    EXPECT_EQ(p.flags, 0x01000005u);  // version 0 reads as 1, no V3 bit
    MapParamsApply(p);
    ASSERT_TRUE(Import(&p, MapFile::ParamsChunks(2, 2, 0x03000000)));
    EXPECT_EQ(p.flags, 0x03000020u);
    MapParamsApply(p);
    MapParamsReset(p);
    // One entry per call, in order: version 1 applies variant 0, version 3 applies 1, and the
    // reset returns to 0 although p still holds version 3.
    EXPECT_EQ(models.materialVariants, (std::vector<uint32_t>{0, 1, 0}));
}

TEST(MapParams, KeyWordsDependOnTheName) {
    const uint32_t stored[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    // One chunk is imported under two names, so any difference between the two keys comes from the
    // name.
    MapFile::Bytes chunk = MapFile::Params(-3072, -3072, 3072, 3072, 0x03000000, stored);
    MapParams a, b;
    ASSERT_TRUE(Import(&a, chunk, u"maps/one.dat"));
    ASSERT_TRUE(Import(&b, chunk, u"maps/two.dat"));
    // The name's value is the hash of the whole name XOR twice the hash of the name without its
    // first character, with the doubling wrapping at 32 bits. All four stored words are XORed with
    // this same value.
    uint32_t name = StrHashI(u"maps/one.dat") ^ (2u * StrHashI(u"aps/one.dat"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.key[i], stored[i] ^ name);
        EXPECT_NE(a.key[i], b.key[i]);
        EXPECT_EQ(a.key[i] ^ stored[i], a.key[0] ^ stored[0]);
    }
}

TEST(MapParams, RefusedChunksLeaveTheRecord) {
    MapFile::Bytes good = MapFile::ParamsChunks(2, 2);
    // Byte 0 belongs to the magic and byte 4 is the chunk's version, which has to be 2. The full
    // layout takes 41 bytes, so dropping the last one gives the 40-byte case.
    MapFile::Bytes badMagic = good, badVersion = good, sixteen(good.begin(), good.begin() + 16);
    badMagic[0] ^= 1;
    badVersion[4] = 3;
    MapFile::Bytes shortChunk(good.begin(), good.end() - 1);
    MapFile::Bytes longer = good;
    longer.push_back(9);  // bytes after the layout are ignored
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The widest side allowed, 127 * 3072 = 390144. This and the next multiple, 393216, are exact
    // as floats, so the limit cases are not blurred by rounding.
    const float max = 127 * 3072.0f;
    struct Case {
        const char* name;
        MapFile::Bytes bytes;
        bool ok;
    };
    // In the last case both edges are finite, but their difference of 6e38 overflows a float to
    // infinity, so checking the edges alone would not catch it.
    const Case cases[] = {
        {"good", good, true},
        {"longer", longer, true},
        {"16 bytes", sixteen, false},
        {"4 bytes", MapFile::Bytes(good.begin(), good.begin() + 4), false},
        {"40 bytes", shortChunk, false},
        {"magic", badMagic, false},
        {"chunk version", badVersion, false},
        {"x0 == x1", MapFile::Params(0, 0, 0, 3072), false},
        {"y0 > y1", MapFile::Params(0, 3072, 3072, 0), false},
        {"infinite", MapFile::Params(-inf, 0, 3072, 3072), false},
        {"nan", MapFile::Params(0, nan, 3072, 3072), false},
        {"not whole chunks", MapFile::Params(0, 0, 3073, 3072), false},
        {"127 chunks wide", MapFile::Params(0, 0, max, 3072), true},
        {"128 chunks wide", MapFile::Params(0, 0, max + 3072, 3072), false},
        {"127 chunks high", MapFile::Params(0, -max, 3072, 0), true},
        {"128 chunks high", MapFile::Params(0, -max - 3072, 3072, 0), false},
        {"huge edges", MapFile::Params(-3.0e38f, 0, 3.0e38f, 3072), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case keeps the counts apart. Chunks refused for length, magic or
        // version log nothing here; "x0 == x1" gets past those checks and logs one line.
        CLogCapture log;
        // Every field starts with its own value, so a refused import that wrote part of the record
        // would show in the first, a middle or the last field.
        MapParams p = {1, 2, 3, 4, 5, {6, 7, 8, 9}};
        EXPECT_EQ(Import(&p, c.bytes), c.ok);
        if (!c.ok) {
            EXPECT_EQ(p.x0, 1);
            EXPECT_EQ(p.flags, 5u);
            EXPECT_EQ(p.key[3], 9u);
        }
        // Only a refused rectangle is worth a line of its own.
        EXPECT_EQ(
            log.Drain().size(),
            c.ok || c.bytes.size() < 41 || c.bytes[0] != good[0] || c.bytes[4] != 2 ? 0u : 1u);
    }
}

TEST(MapMission, DefaultsAndLists) {
    MapMission m;
    MapMissionSetDefault(&m);
    for (uint32_t type = 0; type < MAP_MISSION_START_TYPES; ++type) {
        ASSERT_EQ(MapMissionGetStartCount(m, type), 1u);
        EXPECT_EQ(MapMissionGetStart(m, type, 0)->x, 0.0f);
        // Each type has a single start by default, so index 1 is the first past the end and gives
        // null instead of an entry.
        EXPECT_EQ(MapMissionGetStart(m, type, 1), nullptr);
    }
    Coord3f eye, target;
    MapMissionGetView(m, &eye, &target);
    EXPECT_EQ(eye.z, -7000.0f);
    EXPECT_EQ(target.y, 1.0f);

    MapMission read;
    MapFile::Bytes chunk = MapFile::Mission(-9.0f, {{10, 20, 127, 5}},
                                            {{-1, 2, -127, 7}, {3, 4, 0, 8}}, {{1.5f, 2.5f}});
    ASSERT_TRUE(MapMissionImport(&read, uint32_t(chunk.size()), chunk.data()));
    MapMissionGetView(read, &eye, &target);
    EXPECT_EQ(eye.z, -9.0f);
    EXPECT_EQ(target.x, 4.0f);
    const MapMissionStart* s = MapMissionGetStart(read, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->x, 10.0f);
    EXPECT_EQ(s->y, 20.0f);
    // The angle is stored as a signed byte with 127 for half a turn: 127 reads as pi and, in the
    // next list, -127 as -pi.
    EXPECT_FLOAT_EQ(s->angle, std::numbers::pi_v<float>);
    EXPECT_EQ(s->value, 5u);
    EXPECT_EQ(MapMissionGetStartCount(read, 1), 2u);
    EXPECT_FLOAT_EQ(MapMissionGetStart(read, 1, 0)->angle, -std::numbers::pi_v<float>);
    EXPECT_EQ(MapMissionGetStart(read, 2, 0)->y, 2.5f);
    // Starts of type 2 are stored as x and y alone, so their value reads as 0.
    EXPECT_EQ(MapMissionGetStart(read, 2, 0)->value, 0u);
}

TEST(MapMission, ShortListsAreSkipped) {
    // Every case passes this same buffer and shortens only the size. The bytes beyond are still
    // there, so an importer that read past the size would show up as a wrong count.
    MapFile::Bytes full = MapFile::Mission(-9.0f, {{10, 20, 127, 5}}, {}, {{1, 2}});
    struct Case {
        const char* name;
        size_t size;
        bool ok;
        uint32_t counts[3];
    };
    // The first 29 bytes are required; 28 fail. After them a list that does not fit is dropped
    // whole and the import still succeeds: without the last byte, list 2 is gone but list 0 keeps
    // its one start.
    const Case cases[] = {
        {"ends after the target", 29, true, {0, 0, 0}},
        {"list 0 cut", 29 + 2 + 12, true, {0, 0, 0}},
        {"list 2 cut", full.size() - 1, true, {1, 0, 0}},
        {"whole", full.size(), true, {1, 0, 1}},
        {"28 bytes", 28, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapMission m;
        EXPECT_EQ(MapMissionImport(&m, uint32_t(c.size), full.data()), c.ok);
        for (uint32_t t = 0; t < 3; ++t)
            EXPECT_EQ(MapMissionGetStartCount(m, t), c.counts[t]);
    }
    MapFile::Bytes badVersion = full;
    // Byte 4 holds the chunk's version here too; unlike a cut list, a wrong version refuses the
    // whole chunk.
    badVersion[4] = 9;
    MapMission m;
    EXPECT_FALSE(MapMissionImport(&m, uint32_t(badVersion.size()), badVersion.data()));
}
