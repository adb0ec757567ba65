/*
 * Checks how a linear volume becomes hundredths, how a category name packs into a numeric id, how
 * an ini file becomes categories, and how voice limits follow the load. Tests of parsed settings
 * write a file through the fixture, then find a category by the id of its name and read it back.
 * The loaded categories outlive a test's own objects, so teardown frees them.
 * SndCategoryRecomputeLimits changes what GetMaxSounds returns on a category already fetched, so
 * the order of those calls matters.
 */
#include "Engine/Sound/SndCategory.h"

#include "Base/Rtl/Exe/File.h"
#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SndCategoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        SndCategoryFreeAll();
    }
    // The text goes to disk as UTF-16LE and is read back by path, so the real file reading is
    // covered along with the parsing.
    void Load(const std::u16string& text) {
        m_dir.Write("cat.ini", EncodeText(text, TEXT_UTF16LE));
        SndLoadCategories(m_dir.Path("cat.ini").c_str());
    }

    CScratchDir m_dir;
    CLogCapture m_log;
};

TEST(SndVolume, ConversionsKeepTheirEdges) {
    struct Case {
        float linear;
        // 2000 x log10(0.8) is -193.8, cut toward zero to -193. 0.01 still converts to -4000, but
        // anything smaller drops straight to the floor of -10000.
        int32_t hundredths;
    } cases[] = {{0.8f, -193}, {0.01f, -4000}, {0.00999f, -10000}, {1.0f, 0}, {0.0f, -10000}};
    for (const Case& c : cases)
        EXPECT_EQ(SndLinearToHundredths(c.linear), c.hundredths) << c.linear;
    EXPECT_FLOAT_EQ(SndHundredthsToLinear(0), 1.0f);
    EXPECT_NEAR(SndHundredthsToLinear(-2000), 0.1f, 1e-6f);
    // The way back is 10^(h / 2000), so the floor gives 0.00001 and not 0: silence does not
    // survive a round trip exactly.
    EXPECT_NEAR(SndHundredthsToLinear(-10000), 1e-5f, 1e-9f);
}

TEST(SndVolumeDeathTest, OutOfRangeIsTheCallersFault) {
    EXPECT_DEATH(SndLinearToHundredths(1.5f), Literal("linear <= 1.0f"));
    EXPECT_DEATH(SndLinearToHundredths(-0.1f), Literal("linear >= 0.0f"));
}

// An id is 0x30000000 plus base 23 digits, with three pairs of letters sharing a digit. Seven
// digits stay below 23^7 = 3404825447, which still fits in 32 bits after the offset; an eighth
// would not.
TEST(SndCategoryId, LettersFoldOntoTwentyThreeDigits) {
    EXPECT_EQ(SndCategoryId(u"music"), SND_CATEGORY_MUSIC);
    EXPECT_EQ(SndCategoryId(u"jam"), SndCategoryId(u"kam"));
    EXPECT_EQ(SndCategoryId(u"q"), SndCategoryId(u"v"));
    EXPECT_EQ(SndCategoryId(u"x"), SndCategoryId(u"z"));
    EXPECT_NE(SndCategoryId(u"j"), SndCategoryId(u"i"));
    EXPECT_EQ(SndCategoryId(u""), 0x30000000u);
    EXPECT_EQ(SndCategoryId(u"b"), 0x30000001u);
    EXPECT_EQ(SndCategoryId(u"ab"), 0x30000000u + 23u) << "character 0 is the least significant";
    // Upper case, digits and others count 0 and base 1.
    EXPECT_EQ(SndCategoryId(u"Ab"), 0x30000001u);
    EXPECT_EQ(SndCategoryId(u"abcdefgh"), SndCategoryId(u"abcdefg")) << "seven characters used";
}

// "jam" and "kam" have the same id, so the second section replaces the first as a whole: its
// missing MaxSounds reads 8, not the 6 given under [jam].
TEST_F(SndCategoryTest, SectionsBecomeCategoriesAndTheLaterOfOneIdWins) {
    Load(
        u"[jam]\r\nVolume=-300\r\nMaxSounds=6\r\nMinSounds=2\r\nSoundType=3\r\n"
        u"[kam]\r\nVolume=-500\r\nEffects=-200\r\n3DMode=2\r\n"
        u"[toolongname]\r\nVolume=-1\r\n");
    const SndCategory* kam = SndCategoryFind(SndCategoryId(u"jam"));
    EXPECT_EQ(kam->GetVolume(), -500);
    EXPECT_EQ(kam->GetEffects(), -200);
    EXPECT_EQ(kam->GetMaxSounds(), 8u) << "the defaults of the second section";
    EXPECT_EQ(kam->GetSoundType(), 0u);
    EXPECT_EQ(kam->Get3dMode(), 2u);
    EXPECT_STREQ(kam->GetName(), "kam");
    EXPECT_EQ(m_log.DrainText(),
              (std::vector<std::u16string>{
                  u"Sound: Category name 'toolongname' is longer than seven characters"}));
    // An id without a section: the default category, silent with a file.
    const SndCategory* other = SndCategoryFind(SndCategoryId(u"nothere"));
    EXPECT_EQ(other, SndCategoryFind(SND_CATEGORY_DEFAULT));
    EXPECT_EQ(other->GetMaxSounds(), 0u);
}

TEST_F(SndCategoryTest, OutOfRangeValuesAreLoggedAndClamped) {
    // 300 is below the 100000 written for the maximum, so the fourth log line depends on the limit
    // after clamping.
    Load(u"[bad]\r\nVolume=500\r\nSoundType=9\r\nMaxSounds=100000\r\nMinSounds=300\r\n");
    const SndCategory* bad = SndCategoryFind(SndCategoryId(u"bad"));
    EXPECT_EQ(bad->GetVolume(), 0);
    EXPECT_EQ(bad->GetSoundType(), 4u);
    EXPECT_EQ(bad->GetMaxSounds(), SND_CATEGORY_MAX_VOICES);
    EXPECT_EQ(m_log.DrainText().size(), 4u) << "volume, type, max and min (above the max)";
}

TEST_F(SndCategoryTest, AMissingFileIsLoggedAndGivesTheDefaultRange) {
    SndLoadCategories(m_dir.Path("missing.ini").c_str());
    char16_t idPath[FILE_ID_PATH_CHARS];
    // 175192 is 0x2ac58; the log names such a path by its id, padded to six hex digits.
    FileIdToPath(175192, idPath);
    SndLoadCategories(idPath);  // no archive in this test
    const auto lines = m_log.DrainText();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"Sound: Failed to load category init file " + m_dir.Path("missing.ini"));
    EXPECT_EQ(lines[1], u"Sound: Failed to load category init file 0x02ac58");
    SndCategory* fallback = SndCategoryFind(12345);
    EXPECT_EQ(fallback->GetMaxSounds(), 8u);
    // The fallback range runs from 4 to 12, so full load gives 12 and no load gives 4. The 8
    // before the first recompute is its midpoint.
    SndCategoryRecomputeLimits(1.0f);
    EXPECT_EQ(fallback->GetMaxSounds(), 12u);
    SndCategoryRecomputeLimits(0.0f);
    EXPECT_EQ(fallback->GetMaxSounds(), 4u);
}

TEST_F(SndCategoryTest, LimitsMoveWithTheLoadBeyondOneStep) {
    // min 0, max 20: a load of 0.4 gives 8.
    Load(u"[a]\r\nMaxSounds=20\r\nMinSounds=0\r\n");
    SndCategory* a = SndCategoryFind(SndCategoryId(u"a"));
    SndCategoryRecomputeLimits(0.4f);
    EXPECT_EQ(a->GetMaxSounds(), 8u);
    SndCategoryRecomputeLimits(0.45f);  // 9: one step, kept at 8
    EXPECT_EQ(a->GetMaxSounds(), 8u);
    // The new value is compared with the limit in force, not with the last one computed: 10 is two
    // away from the kept 8, though one away from the skipped 9.
    SndCategoryRecomputeLimits(0.5f);  // 10
    EXPECT_EQ(a->GetMaxSounds(), 10u);
    SndCategoryRecomputeLimits(0.35f);  // 7: down by more than one
    EXPECT_EQ(a->GetMaxSounds(), 7u);
}

TEST_F(SndCategoryTest, SoloAndMuteSilenceCategories) {
    Load(u"[lead]\r\nSolo=1\r\n[back]\r\nMaxSounds=6\r\n[hushed]\r\nMute=1\r\n");
    // Full load would give each category its maximum, so a limit of 0 below comes from Solo or
    // Mute and not from the load. One Solo section is enough to silence [back] despite its
    // MaxSounds=6.
    SndCategoryRecomputeLimits(1.0f);
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"lead"))->GetMaxSounds(), 8u);
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"back"))->GetMaxSounds(), 0u);
    EXPECT_EQ(SndCategoryFind(SndCategoryId(u"hushed"))->GetMaxSounds(), 0u);
}

}  // namespace
