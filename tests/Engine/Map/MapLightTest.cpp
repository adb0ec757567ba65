// Map lights and dependency lists: the chunk checks before any light
// exists, the records and graphics lights made, and the name lists with
// both signatures, unterminated last names and names of bad lengths.
#include "Engine/Map/MapLight.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/GrLight.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Needs no set-up, because an import makes its graphics lights without a device. Only what they
// leave behind has to go.
class MapLightTest : public ::testing::Test {
protected:
    void TearDown() override {
        GrLightShutdown();  // the global zone the lights were made in
    }
};

// Cuts a run of null-terminated names into strings. Characters after the last null are dropped, so
// a name left without its terminator does not show up in the result.
std::vector<std::u16string> Split(const TArray<char16_t>& names) {
    std::vector<std::u16string> out;
    std::u16string name;
    for (char16_t c : names) {
        if (c) {
            name += c;
        } else {
            out.push_back(name);
            name.clear();
        }
    }
    return out;
}

}  // namespace

TEST_F(MapLightTest, ImportMakesOneLightPerRecord) {
    MapLight* light = MapLightCreate();
    // The last value of a record is the intensity byte. The three records take it at 0, at the
    // middle value 128 and at 255.
    MapFile::Bytes chunk = MapFile::Lights({{-5, 6, -7, 10, 4000000000u, 0x00102030, 0},
                                            {1, 2, 3, 0, 50, 0xff, 128},
                                            {0, 0, 0, 0, 0, 0, 255}});
    ASSERT_TRUE(MapLightImport(light, uint32_t(chunk.size()), chunk.data()));
    ASSERT_EQ(light->records.Count(), 3u);
    ASSERT_EQ(light->lights.Count(), 3u);
    const MapLightRecord& first = light->records[0];
    EXPECT_EQ(first.x, -5.0f);
    EXPECT_EQ(first.z, -7.0f);
    // Read as a signed number, the same four bytes would give -294967296.
    EXPECT_EQ(first.rangeEnd, 4000000000.0f);  // unsigned
    EXPECT_EQ(first.color, 0x00102030u);
    // The byte maps to (value - 128) x 30 / 128: 0 gives -30, 128 gives 0 and 255 gives 127 x 30 /
    // 128 = 29.765625. The top of the range therefore stays just under 30.
    EXPECT_EQ(first.intensity, -30.0f);
    EXPECT_EQ(light->records[1].intensity, 0.0f);
    EXPECT_EQ(light->records[2].intensity, 29.765625f);
    for (HGrLight handle : light->lights)
        EXPECT_STREQ(HandleGetTypeName(HandleFrom(handle)), "HGrLight");
    MapLightDestroy(light);
    // Destroying null is allowed.
    MapLightDestroy(nullptr);
}

TEST_F(MapLightTest, BadChunksAddNoLight) {
    MapFile::Bytes two = MapFile::Lights({{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}});
    MapFile::Bytes badMagic = two;
    badMagic[3] = 0;
    struct Case {
        const char* name;
        MapFile::Bytes bytes;
        bool ok;
    };
    // The header takes 7 bytes, so 6 is one too few and 7 is a valid list of no lights. The cut
    // chunk still holds a whole first record, yet no light may come from it: the size is checked
    // before the first one is made.
    const Case cases[] = {
        {"no lights, 7 bytes", MapFile::Lights({}), true},
        {"4 bytes", MapFile::Bytes(two.begin(), two.begin() + 4), false},
        {"6 bytes", MapFile::Bytes(two.begin(), two.begin() + 6), false},
        {"magic", badMagic, false},
        {"version", MapFile::Lights({}, 3), false},
        {"second record cut", MapFile::Bytes(two.begin(), two.end() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapLight* light = MapLightCreate();
        EXPECT_EQ(MapLightImport(light, uint32_t(c.bytes.size()), c.bytes.data()), c.ok);
        EXPECT_EQ(light->lights.Count(), 0u);
        MapLightDestroy(light);
    }
}

TEST(MapPath, ReadsNameLists) {
    const std::u16string longest(259, u'a'), tooLong(260, u'b');
    MapFile::Bytes shortList = MapFile::Names({u"a.dds"});
    struct Case {
        const char* name;
        MapFile::Bytes bytes;
        bool ok;
        std::vector<std::u16string> names;
        // The start of the single expected message, or null when nothing may be logged.
        const char16_t* log;
    };
    // Reading is all or nothing: a bad second name also drops the good one before it. Leftovers
    // after the last terminator, such as an odd byte or an unterminated name, are no error.
    const Case cases[] = {
        {"two names", MapFile::Names({u"a.dds", u"b.dds"}), true, {u"a.dds", u"b.dds"}, nullptr},
        {"old signature", MapFile::Names({u"x"}, 0x76981124), true, {u"x"}, nullptr},
        {"unterminated last",
         MapFile::Names({u"a", u"bc"}, 0x29939830, 1, false),
         true,
         {u"a"},
         nullptr},
        {"odd byte left",
         [&] {
             MapFile::Bytes b = shortList;
             b.push_back(7);
             return b;
         }(),
         true,
         {u"a.dds"},
         nullptr},
        {"259 characters", MapFile::Names({longest}), true, {longest}, nullptr},
        {"260 characters",
         MapFile::Names({u"first", tooLong}),
         false,
         {},
         u"MapPath: Invalid filename 'bbbb"},
        {"empty name", MapFile::Names({u"a", u""}), false, {}, u"MapPath: Invalid filename ''"},
        {"4 bytes",
         MapFile::Bytes(shortList.begin(), shortList.begin() + 4),
         false,
         {},
         u"MapPath: Invalid size"},
        {"signature",
         MapFile::Names({u"a"}, 0x12345678),
         false,
         {},
         u"MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {"version",
         MapFile::Names({u"a"}, 0x29939830, 2),
         false,
         {},
         u"MapPath: Invalid version (found 2, expected 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        TArray<char16_t> names;
        // An entry already in the array shows that names are appended, and that a refused list
        // leaves earlier entries alone.
        names.Add(u'k');
        names.Add(0);
        EXPECT_EQ(MapPathRead(uint32_t(c.bytes.size()), c.bytes.data(), &names), c.ok);
        std::vector<std::u16string> expected = {u"k"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(Split(names), expected);
        auto lines = log.DrainText();
        if (c.log) {
            // Has to stop the test on a mismatch, because the next line indexes the first message.
            ASSERT_EQ(lines.size(), 1u);
            // Only the beginning is compared, so the case of 260 characters need not spell out the
            // whole name.
            EXPECT_EQ(lines[0].substr(0, std::char_traits<char16_t>::length(c.log)), c.log);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(MapPath, WriteReadsBack) {
    // The writer's input ends at an empty name, hence the second null. The nulls are added one by
    // one because a literal would be cut at its first.
    const std::u16string list = std::u16string(u"a.dds") + u'\0' + u"b/c.dds" + u'\0' + u'\0';
    TArray<uint8_t> buffer;
    ASSERT_TRUE(MapPathWrite(list.c_str(), &buffer));
    EXPECT_EQ(std::vector<uint8_t>(buffer.Ptr(), buffer.Ptr() + buffer.Count()),
              MapFile::Names({u"a.dds", u"b/c.dds"}));
    TArray<char16_t> names;
    ASSERT_TRUE(MapPathRead(buffer.Count(), buffer.Ptr(), &names));
    EXPECT_EQ(Split(names), (std::vector<std::u16string>{u"a.dds", u"b/c.dds"}));

    char16_t idPath[FILE_ID_PATH_CHARS];
    FileIdToPath(0x12ab, idPath);
    // The first name is acceptable and the second is one character over the limit of 259. The
    // buffer must stay empty, without a header or the first name.
    std::u16string bad = std::u16string(idPath) + u'\0' + std::u16string(260, u'x') + u'\0' + u'\0';
    CLogCapture log;
    TArray<uint8_t> none;
    EXPECT_FALSE(MapPathWrite(bad.c_str(), &none));
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(log.DrainText().size(), 1u);
}
