// The helpers of every window: placement anchors, territory names, the
// option tables of the interface's preference values and the account
// unlock counts.
#include "Vh/Ui/UiApi.h"

#include "Vh/Account/AccountCli.h"
#include "Vh/Account/AcctCliInt.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UiApi, PlacementAnchorPicksTheNearerEdgeOrTheCentre) {
    struct Case {
        float x, y, w, h;
        bool noCentre;
        uint32_t anchor;
    };
    // The parent is 1000 by 800. At x 450 a 100 wide window has 450 free on both sides, so it gets
    // no horizontal flag, and with noCentre the tie goes to left. At 450,375 both axes balance and
    // the anchor is 0. The last row overhangs the left and bottom edges and still anchors to them.
    const Case cases[] = {
        {0, 0, 100, 50, false, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},
        {900, 0, 100, 50, false, UI_ANCHOR_RIGHT | UI_ANCHOR_TOP},
        {450, 0, 100, 50, false, UI_ANCHOR_TOP},  // centred across
        {450, 0, 100, 50, true, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},
        {450, 375, 100, 50, false, 0},
        {10, 700, 100, 50, false, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},
        {-20, 760, 100, 50, true, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},
    };
    const float parent[2] = {1000, 800};
    for (const Case& c : cases) {
        const float position[2] = {c.x, c.y}, size[2] = {c.w, c.h};
        EXPECT_EQ(UiCalcPlacementAnchor(position, size, parent, c.noCentre), c.anchor)
            << c.x << "," << c.y << (c.noCentre ? " no centre" : "");
    }
}

TEST(UiApi, TerritoryNamesAndTheUnknownOne) {
    const std::pair<int32_t, uint32_t> cases[] = {
        {0, 2576}, {1, 2580}, {2, 2578}, {3, 2581},
        {4, 2579}, {5, 2577}, {6, 2577}, {TERRITORY_INTERNATIONAL, 2575}};
    CLogCapture log;
    for (const auto& c : cases)
        EXPECT_EQ(UiGetTerritoryTextId(c.first), c.second) << c.first;
    EXPECT_TRUE(log.DrainText().empty());
    // Values without a name fall back to the unknown text, negative ones included. Expecting
    // exactly one entry on each pass also relies on DrainText emptying the capture.
    for (int32_t territory : {7, -1, -3, 0x7fffffff}) {
        EXPECT_EQ(UiGetTerritoryTextId(territory), UI_TERRITORY_TEXT_UNKNOWN) << territory;
        EXPECT_EQ(log.DrainText().size(), 1u) << "one line naming " << territory;
    }
}

// Flattens an option table into {client,server} pairs in table order, so the comparisons below pin
// the row order as well as the values.
std::string UiApiRows(uint32_t value) {
    const PrefMapping* table = nullptr;
    // Starts nonzero so that a failed lookup must set the count to 0 itself; otherwise the loop
    // would read through the null table.
    uint32_t count = 99;
    std::string out = UiPrefGetValueOptions(value, &table, &count) ? "" : "none";
    for (uint32_t i = 0; i < count; ++i)
        out += "{" + std::to_string(table[i].client) + "," + std::to_string(table[i].server) + "}";
    return out;
}

TEST(UiApi, PreferenceOptionTables) {
    EXPECT_EQ(UiApiRows(PREF_VALUE_AUTO_TOURN_PARTY_SORT), "{1,0}{0,1}");
    EXPECT_EQ(UiApiRows(PREF_VALUE_SKILL_LIST_FILTER_RARITY), "{2,2}{0,0}{1,1}");
    // Client and server numbering part ways at client 3, which maps to server 7; clients 4 to 7
    // then map to one less, 3 to 6.
    EXPECT_EQ(UiApiRows(PREF_VALUE_SKILL_LIST_SORT_METHOD),
              "{0,0}{1,1}{2,2}{3,7}{4,3}{5,4}{6,5}{7,6}");
    EXPECT_EQ(UiApiRows(PREF_VALUE_SKILL_LIST_VIEW_MODE), "{2,2}{0,0}{1,1}");
    EXPECT_EQ(UiApiRows(PREF_VALUE_LAST_LOGIN_METHOD), "{0,0}{1,1}{2,2}");
    EXPECT_EQ(UiApiRows(PREF_VALUE_PREGAME_SCENE), "{0,0}{1,1}{2,2}{3,3}");
    EXPECT_EQ(UiApiRows(PREF_VALUE_LANGUAGE), "none");
    EXPECT_EQ(UiApiRows(PREF_VALUES), "none");
}

// Unlocks count what the account has left of their features, types 3 and 4
// two features each.
TEST(UiApi, AccountUnlockCounts) {
    AccountCliReset();
    TArray<AccountClient::FeatureCount>& features = AccountClient::Context()->features;
    const AccountClient::FeatureCount counts[] = {{2, 3, 1},  {3, 1, 4},  {4, 2, 0}, {5, 10, 1},
                                                  {36, 1, 1}, {44, 5, 0}, {45, 2, 1}};
    for (const AccountClient::FeatureCount& count : counts)
        features.Add(count);
    // Each row above holds feature, total and used. Type 3 adds features 2 and 44, (3-1)+(5-0)=7.
    // In type 4, feature 3 has 1-4, which counts as 0 instead of wrapping or reducing the 1 left
    // from feature 45.
    const uint32_t expected[ACCOUNT_UNLOCK_TYPES] = {9, 0, 2, 2 + 5, 0 + 1};
    for (uint32_t type = 0; type < ACCOUNT_UNLOCK_TYPES; ++type)
        EXPECT_EQ(UiAccountUnlockGetCount(type), expected[type]) << type;
    // Clears the shared account context, so type 3 drops from 7 to 0.
    AccountCliReset();
    EXPECT_EQ(UiAccountUnlockGetCount(3), 0u);

    // Features 0 and 46 belong to no unlock type and yield 5, one past types 0 to 4.
    const std::pair<uint32_t, uint32_t> types[] = {{2, 3}, {44, 3}, {3, 4}, {45, 4}, {4, 2},
                                                   {5, 0}, {36, 1}, {0, 5}, {46, 5}};
    for (const auto& t : types)
        EXPECT_EQ(UiAccountUnlockTypeFromFeature(t.first), t.second) << t.first;
}

}  // namespace
