// Frame fonts: the record chosen for a font index under the settings (set
// and step fallbacks, the enlargement past the last step, records of height
// 0), the cache and when settings release it, and the interface scale.
#include "Engine/Frame/FrameText.h"
#include "tests/TestUtil/Frame/FrameTestFont.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class FrameFontTest : public ::testing::Test {
protected:
    void TearDown() override {
        m_font.reset();  // the glyph fonts again, no records
    }
    // A default-font record of the given height.
    static void Register(uint32_t set, uint32_t step, uint32_t index, uint32_t height,
                         int32_t offset = 0, uint32_t flags = 0) {
        FrameFontRegister(
            {set, step, index, flags, {height / 2, height}, 0, nullptr, nullptr, offset});
    }
    void Settings(uint32_t set, int32_t interfaceStep, int32_t textStep, int32_t dpiStep) {
        FrameFontSetFontSet(set);
        FrameFontSetInterfaceSize(interfaceStep);
        FrameFontSetTextSize(textStep);
        FrameFontSetDpiStep(dpiStep);
    }

    std::unique_ptr<CFrameTestFont> m_font = std::make_unique<CFrameTestFont>();
};

TEST_F(FrameFontTest, TheSizeStepPicksTheRecordAndStepsPastTheLastEnlarge) {
    // Set 0: steps 0..4 of heights 10..14 at index 0; set 1: only step 0.
    for (uint32_t step = 0; step < 5; ++step)
        Register(0, step, 0, 10 + step);
    Register(1, 0, 0, 30);
    struct Case {
        uint32_t set;
        int32_t interfaceStep, textStep, dpiStep;
        float height;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 10},  {0, 1, 1, 1, 13},
        {0, 2, 2, 0, 14},  {0, 4, 2, 0, 18},  // step 6 on steps 0..4: 14 x 1.3 = 18.2, whole pixels
        {0, -3, 0, 0, 10},                    // negative steps count as 0
        {1, 0, 0, 0, 30},  {1, 1, 0, 0, 34},  // 30 x 1.15 = 34.5
        {7, 2, 0, 0, 12},                     // an unregistered set falls back to set 0
    };
    for (const Case& c : cases) {
        Settings(c.set, c.interfaceStep, c.textStep, c.dpiStep);
        EXPECT_FLOAT_EQ(FrameFontGet(0).height, c.height)
            << "set " << c.set << " steps " << c.interfaceStep << "+" << c.textStep << "+"
            << c.dpiStep;
    }
}

TEST_F(FrameFontTest, AnIndexWithoutARecordSharesTheNextLowerOnesFont) {
    for (uint32_t index = 0; index < 7; ++index)
        Register(0, 0, index, 16 + 2 * index);
    Register(0, 0, 8, 40);  // index 7 stays a zeroed record of height 0
    EXPECT_FLOAT_EQ(FrameFontGet(7).height, 28);
    EXPECT_EQ(FrameFontCached(7), FrameFontCached(6));
    EXPECT_NE(FrameFontCached(6), nullptr);
    EXPECT_FLOAT_EQ(FrameFontGet(20).height, 40) << "past the last index: the last";
    EXPECT_FLOAT_EQ(FrameFontGet(0xFFFFFFFF).height, 40) << "and the cache is not sized by it";
    EXPECT_EQ(FrameFontLiveCount(), 2u);
    FrameFontRelease();
    EXPECT_EQ(m_font->released, 2u) << "a shared object is released once";
}

// A step whose lowest indices have no record: they take the lowest one
// it has (a step only exists with a registered record).
TEST_F(FrameFontTest, AnIndexBelowTheStepsFirstRecordSharesTheNextHigherOnesFont) {
    Register(0, 0, 0, 16);
    Register(0, 1, 3, 24);  // step 1: indices 0..2 of height 0
    Register(0, 1, 5, 30);
    Settings(0, 1, 0, 0);
    EXPECT_FLOAT_EQ(FrameFontGet(0).height, 24);
    EXPECT_FLOAT_EQ(FrameFontGet(2).height, 24);
    EXPECT_EQ(FrameFontCached(0), FrameFontCached(3));
    EXPECT_FLOAT_EQ(FrameFontGet(4).height, 24) << "between records: the lower one";
}

TEST_F(FrameFontTest, WithoutRecordsEveryIndexGetsTheDefaultFont) {
    EXPECT_FLOAT_EQ(FrameFontGet(0).height, float(FRAME_FONT_DEFAULT_HEIGHT));
    EXPECT_FLOAT_EQ(FrameFontGet(5).height, float(FRAME_FONT_DEFAULT_HEIGHT));
    EXPECT_EQ(FrameFontCached(5), FrameFontCached(0));
    EXPECT_EQ(m_font->created, 1u);
}

// A record registered after a lookup takes effect at once: the fonts
// looked up before (the default, or a lower index's) are released.
TEST_F(FrameFontTest, ARecordRegisteredAfterALookupIsTheOneUsed) {
    EXPECT_FLOAT_EQ(FrameFontGet(2).height, float(FRAME_FONT_DEFAULT_HEIGHT));
    Register(0, 0, 0, 16);
    EXPECT_FLOAT_EQ(FrameFontGet(2).height, 16) << "no longer the default font";
    Register(0, 0, 2, 24);
    EXPECT_FLOAT_EQ(FrameFontGet(2).height, 24) << "no longer index 0's";
    EXPECT_FLOAT_EQ(FrameFontGet(0).height, 16);
    EXPECT_EQ(m_font->released + FrameFontLiveCount(), m_font->created) << "nothing leaked";
}

TEST_F(FrameFontTest, FilesAreAddedByRangeAndTheHeightComesFromTheFont) {
    const char16_t* files[] = {u"latin.fnt", u"", u"kana.fnt"};
    const uint32_t ranges[][2] = {{0x21, 0x7f}, {0xa1, 0xff}, {0x3041, 0x3100}};
    FrameFontRegister({0, 0, 0, 0x40, {12, 20}, 3, files, ranges, 3});
    FrameFontRegister({0, 1, 0, 0x40, {12, 20}, 3, files, ranges, 3});
    FrameFontInfo info = FrameFontGet(0);
    EXPECT_FLOAT_EQ(info.height, 20);
    EXPECT_EQ(info.flags, 0x40u);
    EXPECT_FLOAT_EQ(info.verticalOffset, 3);
    EXPECT_EQ(m_font->ranges,
              (std::vector<std::u16string>{u"\x21-\x80 latin.fnt", u"\x3041-\x3101 kana.fnt"}))
        << "an empty path is an absent file";
    // Step 3 on steps 0..1: 20 x 1.3 = 26 and the offset 3 x 1.3 snapped.
    FrameFontSetInterfaceSize(3);
    info = FrameFontGet(0);
    EXPECT_FLOAT_EQ(info.height, 26);
    EXPECT_FLOAT_EQ(info.verticalOffset, 4);
}

TEST_F(FrameFontTest, SettingsReleaseTheCachedFontsOnlyWhenTheyChange) {
    Register(0, 0, 0, 16);
    Register(0, 1, 0, 18);
    FrameFontGet(0);
    FrameFontSetTextSize(0);
    EXPECT_EQ(m_font->released, 0u) << "the same text size keeps the fonts";
    FrameFontSetTextSize(1);
    EXPECT_EQ(m_font->released, 1u);
    EXPECT_FLOAT_EQ(FrameFontGet(0).height, 18);
    FrameFontSetInterfaceSize(0);
    EXPECT_EQ(m_font->released, 2u) << "the interface size always releases";
    FrameFontGet(0);
    FrameFontSetFontSet(0);
    EXPECT_EQ(m_font->released, 3u) << "the font set always releases";
    EXPECT_EQ(FrameFontLiveCount(), 0u);
}

TEST_F(FrameFontTest, TheInterfaceScaleFollowsTheFirstFontsHeight) {
    EXPECT_FLOAT_EQ(FrameFontGetScale(), 1) << "no records";
    Register(0, 0, 0, 16);
    Register(0, 1, 0, 20);
    Register(8, 0, 0, 16);
    struct Case {
        uint32_t set;
        int32_t interfaceStep, dpiStep;
        float scale;
    };
    const Case cases[] = {
        {0, -1, 0, 0.9f},  {0, 0, -2, 0.8f}, {0, 0, 0, 1}, {0, 1, 0, 1.25f},  // 20 / 16
        {0, 0, 3, 1.625f},  // step 3 past the last: 20 x 1.3 = 26, 26 / 16
        {8, 1, 0, 1.125f},  // set 8 at step 1 is its step 0 x 1.15 = 18.4: 18 / 16
    };
    for (const Case& c : cases) {
        Settings(c.set, c.interfaceStep, 0, c.dpiStep);
        EXPECT_FLOAT_EQ(FrameFontGetScale(), c.scale)
            << "set " << c.set << " steps " << c.interfaceStep << "+" << c.dpiStep;
    }
}

TEST_F(FrameFontTest, TheDpiStepIsTheNearestFirstFontRatio) {
    FrameFontChooseDpiStep(2);
    EXPECT_EQ(FrameFontGetDpiStep(), 0) << "no records";
    Register(0, 0, 0, 10);
    Register(0, 1, 0, 12);
    Register(0, 2, 1, 99);  // step 2 has no first font
    Register(0, 3, 0, 15);
    Register(0, 4, 0, 20);
    struct Case {
        float scale;
        int32_t step;
    };
    const Case cases[] = {{1, 0},     {0.5f, 0}, {1.1f, 0},  {1.15f, 1}, {1.34f, 1},
                          {1.36f, 3}, {1.4f, 3}, {1.75f, 3}, {1.8f, 4},  {9, 4}};
    for (const Case& c : cases) {
        FrameFontChooseDpiStep(c.scale);
        EXPECT_EQ(FrameFontGetDpiStep(), c.step) << "scale " << c.scale;
    }
}

TEST_F(FrameFontTest, TablesKeepTheFirstRecordOfAKeyAndLogTheBadOnesOnce) {
    const FrameFontRecord fonts[] = {
        {0, 0, 0, 0, {8, 16}, 0, nullptr, nullptr, 0},
        {0, 0, 0, 0, {8, 30}, 0, nullptr, nullptr, 0},  // the same key again
        {0, 0, 1, 0, {8, 0}, 0, nullptr, nullptr, 0},   // zero height
        {0, 0, 2, 0, {8, 20}, 2, nullptr, nullptr, 0},  // files without paths
    };
    const FrameTextTables tables{fonts, 4, nullptr, 0};
    CLogCapture log;
    FrameSetTextTables(&tables);
    EXPECT_FLOAT_EQ(FrameFontGet(0).height, 16);
    EXPECT_FLOAT_EQ(FrameFontGet(2).height, 16) << "indices 1 and 2 were never registered";
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"3 font records skipped"), std::u16string::npos);
}

}  // namespace
