// The shell's values for other modules' windows: the store's scene rows
// (none past the table) and the quest entries' group keywords.
#include "Vh/Ui/UiStartValues.h"

#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(UiStartValues, StoreScenesByState) {
    const UiStoreScene* last = UiStoreGetScene(UI_STORE_SCENES - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->kind, 4u);
    EXPECT_EQ(last->green, 75.0f);
    CLogCapture log;
    EXPECT_EQ(UiStoreGetScene(UI_STORE_SCENES), nullptr);
    EXPECT_TRUE(log.Contains(u"no scene for state 11"));
}

TEST(UiStartValues, QuestGroupKeywords) {
    const CTokenTable& keywords = UiQuestGetGroupKeywords();
    const struct {
        const char16_t* text;
        int32_t value;
        size_t advance;
    } cases[] = {{u"{s}Take", UI_QUEST_GROUP_S, 3},
                 {u"{SC}Take", UI_QUEST_GROUP_SC, 4},
                 {u"{x}", -1, 0},
                 {u"{s", -1, 0}};
    for (const auto& c : cases) {
        const char16_t* cursor = c.text;
        int32_t value = 99;
        EXPECT_EQ(keywords.Match(&cursor, &value), c.value >= 0);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(size_t(cursor - c.text), c.advance);
    }
}

}  // namespace
