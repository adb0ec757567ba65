// The observable games list's rules: display categories (server values out
// of range included), the collapse preference flags, the row icons and the
// card's running time moving on by whole minutes.
#include "Vh/Ui/Game/Observe/ObGameList.h"

#include <gtest/gtest.h>

namespace {

TEST(ObGameList, DisplayCategoriesAndTheirPreferenceFlags) {
    struct Case {
        uint32_t gameCategory;
        uint32_t eventId;
        uint32_t display;
        uint32_t prefFlag;  // 0: not stored
    };
    const Case cases[] = {
        {0, 1, 0, 27},   {0, 24, 0, 27}, {0, 0, 10, 0}, {0, 25, 12, 0}, {0, 100, 12, 0},
        {0, 101, 12, 0},  // events 100 and 101 share one category
        {1, 0, 7, 34},   {2, 0, 3, 30},  {3, 0, 4, 31}, {4, 0, 5, 32},  {5, 0, 8, 35},
        {6, 7, 9, 0},  // always expanded, never stored
        {7, 0, 6, 33},   {8, 0, 2, 29},  {9, 0, 1, 28}, {10, 0, 13, 0}, {0xFFFFFFFF, 3, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gameCategory << " event " << c.eventId);
        const uint32_t display = ObGameCategoryOf(c.gameCategory, c.eventId);
        EXPECT_EQ(display, c.display);
        EXPECT_EQ(ObGameCategoryPrefFlag(display), c.prefFlag);
    }
    EXPECT_EQ(ObGameCategoryPrefFlag(OB_CATEGORY_NONE), 0u);
}

TEST(ObGameList, RowIconsByEventThenByMission) {
    struct Case {
        uint32_t eventId;
        ObMissionIconRow mission;
        uint32_t icon;
    };
    const ObMissionIconRow series1{12, 200, 1}, series7{12, 201, 7};
    const Case cases[] = {
        {1, series1, 22},     {3, series1, 24},   {4, series1, 4},
        {12, series1, 12},    {13, series1, 29},  {14, series1, 28},
        {15, {3, 9, 5}, 0},  // kind 3
        {0, {16, 9, 0}, 30},  {0, {5, 75, 0}, 3}, {0, series1, 1},
        {0, {12, 202, 6}, 1}, {25, series7, 2},   {0, {5, 9, 0}, OB_ICON_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.eventId << " kind " << c.mission.kind);
        EXPECT_EQ(ObGameEntryIcon(c.eventId, c.mission), c.icon);
    }
}

// Checked every 30 s, the card moves on a minute once 60000 ms passed and
// drops the seconds beyond whole minutes; a wrapped counter still counts.
TEST(ObGameList, TheCardsTimeMovesOnByWholeMinutes) {
    ObCardClock clock{59, 1000};
    EXPECT_FALSE(ObGameCardAdvance(&clock, 31000));
    EXPECT_FALSE(ObGameCardAdvance(&clock, 60999)) << "59999 ms is not a minute";
    EXPECT_TRUE(ObGameCardAdvance(&clock, 91000));
    EXPECT_EQ(clock.minutes, 60u);
    EXPECT_EQ(clock.lastUpdateMs, 91000u) << "the 30 s beyond the minute are dropped";
    EXPECT_TRUE(ObGameCardAdvance(&clock, 91000 + 150000));
    EXPECT_EQ(clock.minutes, 62u);
    clock = {5, 0xFFFFF000};
    EXPECT_TRUE(ObGameCardAdvance(&clock, 60000));
    EXPECT_EQ(clock.minutes, 6u);
}

}  // namespace
