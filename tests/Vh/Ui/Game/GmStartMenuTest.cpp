// The start menu's items on a stand-in mission state: which items are listed,
// greyed or usable by map, observer mode, mission type and flags, chapter,
// party and platform; keys shared by two items; the shortcut icons' anchors,
// their removal, and an icon that outlives a restart of the preferences.
#include "Vh/Ui/Game/GmStartMenu.h"

#include "Engine/Frame/FrameKey.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Gm.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The defaults are the baseline scenario: an outpost, not observing, in a party, with no scores. A
// test sets only the fields it cares about, and an empty {} in a table row means exactly this
// state.
struct SmWorldState {
    uint32_t map = MISSION_MAP_OUTPOST;
    bool observing = false;
    uint32_t missionType = 0;
    uint32_t missionFlags = 0;
    bool chapterFive = false;
    uint32_t partyId = 1;
    bool hasScores = false;
    bool handheld = false;
};
// Shared by every test that installs kSmWorld, and it outlives each of them, so both fixtures
// assign a fresh SmWorldState in SetUp.
SmWorldState s_sm;

// The entries are matched by position, so their order has to follow the members of
// GmStartMenuWorld; swapping two that return the same type would still compile. Each lambda reads
// s_sm when it is called, so a test can change the state after installing the table and the next
// query sees it.
constexpr GmStartMenuWorld kSmWorld = {
    [] { return s_sm.map; },         [] { return s_sm.observing; },
    [] { return s_sm.missionType; }, [] { return s_sm.missionFlags; },
    [] { return s_sm.chapterFive; }, [] { return s_sm.partyId; },
    [] { return s_sm.hasScores; },   [] { return s_sm.handheld; },
};

class GmStartMenuItems : public ::testing::Test {
protected:
    void SetUp() override {
        s_sm = SmWorldState{};
        GmStartMenuSetWorld(&kSmWorld);
    }
    void TearDown() override {
        // The installed world is global to the process, so it is cleared here rather than left
        // pointing at this file's table for whichever test runs next.
        GmStartMenuSetWorld(nullptr);
    }
    // "v" listed, "e" enabled, "u" usable, per item.
    static std::string State(uint32_t item) {
        // The string has three fixed positions, with a dash for a rule that fails, so "-e-" is
        // enabled but not listed. Usable is more than listed and enabled together: party search
        // without a party gives "ve-".
        std::string out;
        out += GmStartMenuIsItemVisible(item) ? 'v' : '-';
        out += GmStartMenuIsItemEnabled(item) ? 'e' : '-';
        out += GmStartMenuIsItemUsable(item) ? 'u' : '-';
        return out;
    }
};

TEST_F(GmStartMenuItems, RulesFollowTheMissionState) {
    struct Case {
        const char* what;
        SmWorldState world;
        uint32_t item;
        const char* state;
    };
    // The scenarios are built by copying, so each one inherits its source: observing, chapterFive
    // and scoresFlag are on a game map because they start from game, while those made from scratch
    // are in an outpost.
    SmWorldState game;
    game.map = MISSION_MAP_GAME;
    SmWorldState observing = game;
    observing.observing = true;
    SmWorldState noParty;
    noParty.partyId = 0;
    // Copied from noParty, so the party id is 0 here too. Against the "ve-" row, the flag is the
    // only difference, and it alone turns the result into "v--".
    SmWorldState noPartyFlag = noParty;
    noPartyFlag.missionFlags = 0x80000;
    SmWorldState handheld;
    handheld.handheld = true;
    SmWorldState chapterFive = game;
    chapterFive.chapterFive = true;
    SmWorldState chapterFiveOutpost;
    chapterFiveOutpost.chapterFive = true;
    SmWorldState scoresFlag = game;
    scoresFlag.missionFlags = 0x40000;
    SmWorldState scores;
    scores.hasScores = true;
    SmWorldState typeFour;
    typeFour.missionType = 4;
    const Case cases[] = {
        {"outpost: the party window is not listed", {}, 13, "-e-"},
        {"outpost: party search is", {}, 14, "veu"},
        {"game map: the party window is listed", game, 13, "veu"},
        {"game map: party search is not", game, 14, "-e-"},
        {"party search without a party", noParty, 14, "ve-"},
        {"party search greyed by the mission flag", noPartyFlag, 14, "v--"},
        {"observing hides observer selection", observing, 10, "---"},
        {"observing shows the observer question", observing, 11, "veu"},
        {"not observing hides the observer question", game, 11, "-e-"},
        {"observing greys item 0", observing, 0, "v--"},
        {"observing greys item 1", observing, 1, "v--"},
        {"observing greys item 2", observing, 2, "v--"},
        {"observing greys item 7", observing, 7, "v--"},
        {"observing greys item 15", observing, 15, "v--"},
        {"observing leaves the map", observing, 8, "veu"},
        {"handheld never lists item 0", handheld, 0, "-e-"},
        {"chapter five greys item 0 on a game map", chapterFive, 0, "v--"},
        {"chapter five greys item 1", chapterFive, 1, "v--"},
        {"chapter five greys item 7", chapterFive, 7, "v--"},
        {"chapter five leaves item 2", chapterFive, 2, "veu"},
        {"chapter five in an outpost", chapterFiveOutpost, 0, "veu"},
        {"scores: game map with the flag", scoresFlag, 16, "veu"},
        {"scores: game map without the flag or entries", game, 16, "v--"},
        {"scores: an entry elsewhere", scores, 16, "veu"},
        {"scores: none in an outpost", {}, 16, "v--"},
        {"the map window in a type-4 mission", typeFour, 9, "v--"},
        {"the map window elsewhere", {}, 9, "veu"},
    };
    for (const Case& c : cases) {
        // The whole state is replaced for each row, so nothing set by one row reaches the next and
        // the rows can be reordered freely.
        s_sm = c.world;
        EXPECT_EQ(State(c.item), c.state) << c.what;
    }
}

TEST_F(GmStartMenuItems, TheDeckBuilderIsRelabelledInChapterFive) {
    EXPECT_EQ(CodedToText(GmStartMenuGetItemText(2)), "35893");
    // Flipping the field is enough: the label is chosen at each call, not when the world is
    // installed. Item 1 is checked as well to show that the relabelling does not spread to its
    // neighbour.
    s_sm.chapterFive = true;
    EXPECT_EQ(CodedToText(GmStartMenuGetItemText(2)), "78943");
    EXPECT_EQ(CodedToText(GmStartMenuGetItemText(1)), "844");
    // The preference number is not the item number plus a constant: item 14 gives 51, a difference
    // of 37, and item 16 gives 54, a difference of 38.
    EXPECT_EQ(GmStartMenuGetItemPref(14), 51u);
    EXPECT_EQ(GmStartMenuGetItemPref(16), 54u);
}

// Key 191 walks items 13 and 14; the game view takes the first usable one,
// which is party search in an outpost and the party window on a game map.
TEST_F(GmStartMenuItems, ASharedKeyReachesTheUsableItem) {
    // The index is a cursor that the lookup advances, so it must start at 0 and be kept between
    // calls. In an outpost the first call yields 13, which is not listed and so not usable, and
    // the second yields 14.
    const auto firstUsable = [](uint32_t key) {
        uint32_t index = 0;
        for (;;) {
            const uint32_t item = GmStartMenuFindItemByKey(key, &index);
            // START_MENU_NONE is tested first, which ends the walk when the key has no more items
            // and keeps that value from being passed on as an item.
            if (item == START_MENU_NONE || GmStartMenuIsItemUsable(item))
                return item;
        }
    };
    EXPECT_EQ(firstUsable(191), 14u);
    s_sm.map = MISSION_MAP_GAME;
    EXPECT_EQ(firstUsable(191), 13u);
    uint32_t index = 0;
    EXPECT_EQ(GmStartMenuFindItemByKey(191, &index), 13u);
    EXPECT_EQ(GmStartMenuFindItemByKey(191, &index), 14u);
    // The cursor counts matches and is not an item number: after 13 and 14 it stands at 2. A
    // lookup that finds nothing leaves it unchanged, so asking again once the matches are used up
    // is harmless.
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(GmStartMenuFindItemByKey(191, &index), START_MENU_NONE);
    EXPECT_EQ(index, 2u);
    index = 0;
    EXPECT_EQ(GmStartMenuFindItemByKey(7, &index), START_MENU_NONE) << "a key no item uses";
    EXPECT_EQ(index, 0u);
}

// The frame harness with the preferences started against a manual clock and
// a recording server side, a stand-in HUD parent of 1000 x 600.
class GmStartMenuIcons : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_sm = SmWorldState{};
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vhsmXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        // Both fakes are created before PrefStartup, so that the preferences already have their
        // clock and server side when they start.
        m_host = std::make_unique<CPrefFakeHost>();
        m_remote = std::make_unique<CPrefFakeRemote>();
        Run([&] {
            const std::string native = m_folder + "/Prefs.ini";
            // Widens the path one char at a time, which is correct only for ASCII; the /tmp
            // pattern keeps to that.
            const std::u16string path(native.begin(), native.end());
            PrefSetLocalPath(path.c_str());
            PrefStartup();
            GmStartMenuSetWorld(&kSmWorld);
            m_parent = FrameCreate(FrameRootId(), 0, 5, FrameDefProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1000, 600};
            FrameSetRect(m_parent, offset, size);
        });
        Tick(16);
    }
    void TearDown() override {
        // Teardown runs from user to used: the frames go first, then the world and the
        // preferences, and only after PrefReset the fakes the preferences were running against.
        Run([&] {
            FrameDestroy(m_parent);
            GmStartMenuSetWorld(nullptr);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        m_remote.reset();
        m_host.reset();
        // The error_code overload is used so that a failed clean-up does not throw out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    PrefWindow Window(uint32_t item) {
        PrefWindow window{};
        Run([&] { PrefGetWindow(GmStartMenuGetItemPref(item), &window); });
        return window;
    }
    // The point is the icon's lower-left corner in the parent, with y growing upwards. Calling
    // this again for the same item moves its icon, because the child code depends only on the
    // item.
    void Place(uint32_t item, float x, float y) {
        Run([&] {
            const float point[2] = {x, y};
            GmStartMenuPlaceIcon(item, m_parent, GM_VIEW_CODE_START_ICON_FIRST + item, point);
        });
        Tick(16);
    }
    // The icon's rectangle (x0, y0, x1, y1) in the parent.
    std::vector<float> Rect(uint32_t item) {
        std::vector<float> out;
        Run([&] {
            const FrameId icon = FrameGetChild(m_parent, GM_VIEW_CODE_START_ICON_FIRST + item);
            // This return leaves only the lambda, so out stays empty. Callers rely on that: an
            // empty vector means the item has no icon, and they check the size before indexing.
            if (!icon)
                return;
            float offset[2], size[2];
            FrameGetPlacement(icon, offset, size, nullptr, nullptr);
            out = {offset[0], offset[1], offset[0] + size[0], offset[1] + size[1]};
        });
        return out;
    }

    std::string m_folder;
    std::unique_ptr<CPrefFakeHost> m_host;
    std::unique_ptr<CPrefFakeRemote> m_remote;
    FrameId m_parent = 0;
};

// Anchors by the nearest edge (left 4, top 8, right 0x10, bottom 0x20 in the
// record); the exact centre anchors to neither; a tie keeps the earlier
// choice (left before right before centre, bottom before top).
TEST_F(GmStartMenuIcons, AnIconIsAnchoredToItsNearestEdges) {
    const float w = 24;  // the icon's size
    // The ties, worked through: x = (1000 - 24) / 4 = 244 is 244 from the left edge, and the
    // icon's middle, 256, is also 244 from 500. Likewise y = 144 is 144 from the bottom, and its
    // middle, 156, is 144 from 300. Bit 0x1 is set in every placed record, whatever the anchors.
    const struct {
        const char* what;
        float x, y;
        uint32_t flags;
    } cases[] = {
        {"bottom-left corner", 10, 10, 0x1 | 0x4 | 0x20},
        {"top-right corner", 1000 - w - 5, 600 - w - 5, 0x1 | 0x10 | 0x8},
        {"the exact centre", 500 - w / 2, 300 - w / 2, 0x1},
        {"as near the left as the centre", (1000 - w) / 4, 10, 0x1 | 0x4 | 0x20},
        {"as near the bottom as the centre", 500 - w / 2, (600 - w) / 4, 0x1 | 0x20},
    };
    for (const auto& c : cases) {
        // The same item is placed for every case, so this also shows that anchors from the
        // previous case do not linger: the centre case must drop the 0x10 and 0x8 left by the
        // top-right one.
        Place(3, c.x, c.y);
        EXPECT_EQ(Window(3).flags, c.flags) << c.what;
        const std::vector<float> rect = Rect(3);
        ASSERT_EQ(rect.size(), 4u) << c.what;
        EXPECT_NEAR(rect[0], c.x, 0.01) << c.what;
        EXPECT_NEAR(rect[1], c.y, 0.01) << c.what;
        bool placed = false;
        Run([&] { placed = GmStartMenuIsIconPlaced(3); });
        EXPECT_TRUE(placed) << c.what;
    }
}

TEST_F(GmStartMenuIcons, RemovingAnIconMarksItNotPlacedEvenWhenItWasMissing) {
    Place(4, 100, 100);
    // The second pass removes an icon that is already gone and must leave the same record as the
    // first.
    for (int pass = 0; pass < 2; ++pass) {
        Run([&] { GmStartMenuRemoveIcon(4, m_parent, GM_VIEW_CODE_START_ICON_FIRST + 4); });
        Tick(16);
        const PrefWindow window = Window(4);
        // A placed record has 0x1 without 0x2, as the anchor cases show; removal leaves both bits
        // set and no anchor bits.
        EXPECT_EQ(window.flags, 3u) << pass;
        EXPECT_EQ(window.v[0] + window.v[1] + window.v[2] + window.v[3], 0.0f) << pass;
        EXPECT_TRUE(Rect(4).empty()) << pass;
        // Starts as true, the opposite of the expected answer, so the check cannot pass unless the
        // query really ran.
        bool placed = true;
        Run([&] { placed = GmStartMenuIsIconPlaced(4); });
        EXPECT_FALSE(placed) << pass;
    }
}

// The OS key shown for an item is the first key bound to its command; 117
// when none is.
TEST_F(GmStartMenuIcons, AnItemsKeyIsTheFirstBoundToItsCommand) {
    uint32_t command = 0, osKey = 0, unbound = 0;
    Run([&] {
        // The table is indexed by OS key and holds the command bound to it. Command 184 sits at 40
        // and 50 and the lower index wins; the other entries are zero, so item 1's command is
        // found nowhere.
        uint32_t saved[FRAME_KEYS], table[FRAME_KEYS] = {};
        FrameGetKeyRemap(FRAME_KEYS, saved);
        table[40] = 184;  // item 0's command
        table[50] = 184;
        FrameSetKeyRemap(FRAME_KEYS, table);
        GmStartMenuGetItemKey(0, &command, &osKey);
        // Either output may be null when the caller does not want it, and the next call passes
        // null for both.
        GmStartMenuGetItemKey(1, nullptr, &unbound);
        GmStartMenuGetItemKey(1, nullptr, nullptr);
        // The remap belongs to the frame system, not to this test, so the saved one is put back
        // before leaving.
        FrameSetKeyRemap(FRAME_KEYS, saved);
    });
    EXPECT_EQ(command, 184u);
    EXPECT_EQ(osKey, 40u);
    EXPECT_EQ(unbound, START_MENU_NO_KEY);
}

// A shortcut placed in one session is built again with the HUD after the
// preferences were saved to the server and received back by a new start.
TEST_F(GmStartMenuIcons, AShortcutOutlivesARestart) {
    Place(15, 900, 520);
    const std::vector<float> before = Rect(15);
    ASSERT_EQ(before.size(), 4u);
    Run([&] {
        // The order matters: the flush has to hand the placement to the server side before
        // PrefReset drops the running state. Destroying the icon in between means that one found
        // later can only have been rebuilt.
        PrefFlush();
        FrameDestroy(FrameGetChild(m_parent, GM_VIEW_CODE_START_ICON_FIRST + 15));
        PrefReset();
        PrefStartup();
    });
    // Fails only if both lists are empty, so the test does not depend on whether the shortcut is
    // kept with the account or the character.
    ASSERT_FALSE(m_remote->account.empty() && m_remote->character.empty()) << "saved";
    Run([&] {
        EXPECT_FALSE(GmStartMenuIsIconPlaced(15)) << "not before the blobs come back";
        // The remote keeps every blob it was sent; the last is the newest, and that is the one
        // returned. A side that saved nothing is skipped, since back() on an empty list is
        // undefined.
        if (!m_remote->account.empty())
            PrefSetAccountData(uint32_t(m_remote->account.back().size()),
                               m_remote->account.back().data());
        if (!m_remote->character.empty())
            PrefSetCharacterData(uint32_t(m_remote->character.back().size()),
                                 m_remote->character.back().data());
        // Has to follow the blobs: until they arrive item 15 counts as not placed, as checked
        // above, and no shortcut would be built for it.
        GmViewCreateStartMenuIcons(m_parent);
    });
    Tick(16);
    const std::vector<float> after = Rect(15);
    ASSERT_EQ(after.size(), 4u) << "the HUD built the shortcut again";
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(after[i], before[i], 0.01) << i;
    EXPECT_TRUE(Rect(14).empty()) << "an item never placed gets no icon";
}

}  // namespace
