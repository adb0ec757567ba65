// The touch HUD's controls on the frame harness: taps from OS touch
// records, the controls' notifications as their parent receives them.
#include "Vh/Ui/Game/GmMobile.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmWeaponBar.h"
#include "Vh/Ui/Game/GmWeaponSlot.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// "<child code> <notification> <value>" of each notification the parent gets
// from the control under test (the default procedure's below 7 are not its).
std::vector<std::string> s_mobileNotes;

// Parent procedure for the controls under test. It turns a notification with an id of 7 or more
// into one text line, so a control with child code 95 that raises notification 7 with value 102 is
// recorded as "95 7 102". Messages other than notifications take the default path.
uint32_t MobileRecorderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (n->notifyId >= 7) {
            char line[64];
            // The value is narrowed to unsigned before printing. Three numbers of at most ten
            // digits and two spaces come to 32 characters, so 64 is enough.
            std::snprintf(line, sizeof(line), "%u %u %u", n->childCode, n->notifyId,
                          unsigned(n->notifyData));
            s_mobileNotes.emplace_back(line);
        }
        // Notifications end here whether they were recorded or not, so the default procedure sees
        // none of them.
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Height given to the menu group. The expected widths follow from it: 48 folded, and 48 * (1 + 4)
// = 240 with the row open.
constexpr float GROUP_HEIGHT = 48;
constexpr uint32_t ENTRIES = 4;

// Fixture with one parent frame of 1024 by 768 whose procedure is the recorder. Tests create their
// control under m_parent, drive it inside Run or by touch, and compare the recorded lines.
class GmMobile : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_mobileNotes.clear();
        Run([this] {
            // The skill and weapon slots read their preferences.
            PrefSetLocalPath(u"/nonexistent/vh-gm-mobile-test/Prefs.ini");
            // Starts only after the path is set, so the preferences begin from that path and not
            // from a user's own file.
            PrefStartup();
            m_parent = FrameCreate(0, 0, 77, MobileRecorderProc, 0, u"View");
            Place(m_parent, 0, 0, 1024, 768);
        });
    }
    // The parent goes first, because the controls under it use the image list and the preferences
    // that are released after it.
    void TearDown() override {
        Run([this] {
            if (FrameIsValid(m_parent))
                FrameDestroy(m_parent);
            // Only MakeGroup creates an image list; in the other tests the pointer is still null.
            if (m_images)
                HandleClose(HandleFrom(m_images));
            m_images = nullptr;
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        s_mobileNotes.clear();
        CFrameHarness::TearDown();
    }
    // Frame coordinates have y going up from the bottom, while touch points have y going down. A
    // frame placed at y 0 with height 48 therefore covers window rows 720 to 768.
    static void Place(FrameId frame, float x, float y, float width, float height) {
        const float offset[2] = {x, y}, size[2] = {width, height};
        FrameSetRect(frame, offset, size);
    }
    // Settles first so that pending input has reached the parent, then returns a copy. The list is
    // not emptied between calls, so a later expectation repeats the lines of the earlier ones.
    std::vector<std::string> Notes() {
        Settle();
        return s_mobileNotes;
    }
    // A tap at a point of the window (pixels, y down).
    void Tap(int32_t x, int32_t y) {
        // Down and up carry the same pointer id, 1, and the same point, which makes the pair one
        // tap.
        Touch(OS_MSG_TOUCH_DOWN, 1, x, y);
        Touch(OS_MSG_TOUCH_UP, 1, x, y);
        Settle();
    }
    // The group at the bottom left, entries valued 100 + index.
    FrameId MakeGroup() {
        FrameId group = 0;
        Run([&] {
            m_images = FrameImageListCreate(GR_FORMAT_ARGB8888, 7, 0, Coord2u{64, 64});
            // Each entry gets its own value, 100 to 103, so a recorded value tells which entry was
            // tapped. Child codes of the entries start at 1, hence child 3 raises 102.
            for (uint32_t i = 0; i < ENTRIES; ++i)
                m_entries[i] = {100 + i, m_images, i + 1};
            // The create record lives only for this step, but the entries it points to are a
            // member of the fixture and outlast it.
            const GmMobileMenuCreate create{m_images, 0, m_entries, ENTRIES};
            group = FrameCreate(m_parent, 0, 95, GmMobileMenuButtonProc,
                                reinterpret_cast<uintptr_t>(&create), nullptr);
            // 600 is wider than the 240 units of the open row, so the row has space to unfold.
            Place(group, 0, 0, 600, GROUP_HEIGHT);
            // Gives the group and its children their rectangles before a test aims a tap at them.
            FrameLayoutPass();
        });
        return group;
    }
    // The centre of the group's entry i (1..n) in window pixels.
    static int32_t EntryX(uint32_t i) {
        // The main button takes the first 48 pixels, and the entries are taken to follow at a
        // pitch of 0.9 * 48 = 43.2. For i = 3 that is 48 + 43.2 * 2.5, about 156.
        return int32_t(GROUP_HEIGHT + 0.9f * GROUP_HEIGHT * (float(i) - 0.5f));
    }
    // Half the group's height above the bottom edge, turned into window rows: 768 - 24 = 744.
    static constexpr int32_t GROUP_Y = 768 - int32_t(GROUP_HEIGHT / 2);

    FrameId m_parent = 0;
    // Owned by the fixture, which closes its handle in TearDown after the frames are gone.
    HFrameImageList m_images = nullptr;
    GmMobileMenuEntry m_entries[ENTRIES] = {};
};

// Follows one cycle of the main button: folded at first, open after a tap, still open after an
// entry is tapped, and folded by a second tap on the main button.
TEST_F(GmMobile, MenuButtonUnfoldsFoldsAndRaisesEntryValues) {
    const FrameId group = MakeGroup();
    auto shownEntries = [&] {
        uint32_t shown = 0;
        Run([&] {
            // Counts from 1 because the entries' child codes do.
            for (uint32_t i = 1; i <= ENTRIES; ++i)
                shown += FrameIsShown(FrameGetChild(group, i)) ? 1 : 0;
        });
        return shown;
    };
    auto width = [&] {
        float size[2] = {0, 0};
        Run([&] {
            // Offers far more width than the open row needs, so the answer is the width the group
            // wants and not a limit set by the caller.
            const float available[2] = {1000, GROUP_HEIGHT};
            FrameCalcSize(group, available, size);
        });
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this lambda
        // returns a float.
        EXPECT_EQ(size[1], GROUP_HEIGHT);
        return size[0];
    };
    EXPECT_EQ(shownEntries(), 0u);
    EXPECT_EQ(width(), GROUP_HEIGHT);

    // x 24 is the centre of the main button, which is as wide as the group is high.
    Tap(24, GROUP_Y);
    Run([&] { EXPECT_TRUE(GmMobileMenuButtonIsExpanded(group)); });
    EXPECT_EQ(shownEntries(), ENTRIES);
    EXPECT_EQ(width(), GROUP_HEIGHT * (1 + ENTRIES));
    // An entry raises its value and leaves the row open.
    Run([] { FrameLayoutPass(); });
    Tap(EntryX(3), GROUP_Y);
    EXPECT_EQ(Notes(), std::vector<std::string>{"95 7 102"});
    Run([&] { EXPECT_TRUE(GmMobileMenuButtonIsExpanded(group)); });

    Tap(24, GROUP_Y);
    Run([&] { EXPECT_FALSE(GmMobileMenuButtonIsExpanded(group)); });
    EXPECT_EQ(shownEntries(), 0u);
    EXPECT_EQ(width(), GROUP_HEIGHT);
    // The list still holds the one line from the entry, so neither of the two taps on the main
    // button added anything.
    EXPECT_EQ(Notes(), std::vector<std::string>{"95 7 102"}) << "the main button raises nothing";
}

TEST_F(GmMobile, MenuButtonGamepadTargetFollowsTheRow) {
    const FrameId group = MakeGroup();
    Run([&] {
        const float point[2] = {0, 0};
        FrameMsgGamepadTarget target{};
        // The point goes in through the first parameter and the answer comes back in the structure
        // behind the second.
        FrameSendTop(FrameGet(group), FRAME_MSG_GAMEPAD_TARGET, reinterpret_cast<uintptr_t>(point),
                     reinterpret_cast<uintptr_t>(&target));
        // Without a redirect the target is the point x, y in the group itself; with one it is the
        // child frame named there.
        EXPECT_EQ(target.redirect, 0u);
        EXPECT_EQ(target.x, GROUP_HEIGHT / 2) << "folded: the main button's centre";
        EXPECT_EQ(target.y, GROUP_HEIGHT / 2);
        // Unfolds the row by message, so this test needs no touch input or settling.
        FrameSendMsg(group, GM_MOBILE_MENU_MSG_TOGGLE, 0, 0);
        // Cleared so that the second answer cannot be mistaken for what the first one left behind.
        target = {};
        FrameSendTop(FrameGet(group), FRAME_MSG_GAMEPAD_TARGET, reinterpret_cast<uintptr_t>(point),
                     reinterpret_cast<uintptr_t>(&target));
        EXPECT_EQ(target.redirect, FrameGetChild(group, 1)) << "unfolded: the first entry";
    });
}

TEST_F(GmMobile, ActionClusterGridSlotsAndButtons) {
    uint32_t rows = 0, cols = 0;
    GmMobileActionClusterGetGrid(&rows, &cols);
    EXPECT_EQ(rows, 10u);
    EXPECT_EQ(cols, 12u);
    float width = 0, height = 0;
    GmMobileActionClusterGetSize(&width, &height);
    EXPECT_EQ(width, 12.0f) << "one unit per cell";
    EXPECT_EQ(height, 10.0f);

    FrameId cluster = 0;
    Run([&] {
        const GmMobileClusterCreate create{0, 0x4000};
        cluster = FrameCreate(m_parent, 0, 93, GmMobileActionClusterProc,
                              reinterpret_cast<uintptr_t>(&create), u"MobileActionCluster");
        // Cells of 20 x 10 units.
        Place(cluster, 100, 50, 240, 100);
        FrameLayoutPass();
    });
    struct Cell {
        uint32_t code;
        float x, y, width, height;
    };
    // Expected places relative to the cluster's lower left corner. With 240 by 100 units over 12
    // columns and 10 rows, child 0 at (20, 30) and 40 by 20 in size starts at column 1, row 3 and
    // spans two cells each way.
    const Cell cells[] = {
        {0, 20, 30, 40, 20},  {1, 60, 30, 40, 20},  {2, 20, 10, 40, 20},  {3, 60, 10, 40, 20},
        {4, 140, 80, 40, 20}, {5, 180, 80, 40, 20}, {6, 140, 60, 40, 20}, {7, 180, 60, 40, 20},
        {9, 120, 0, 120, 60}, {10, 0, 70, 40, 20},  {11, 40, 70, 40, 20}, {12, 80, 70, 40, 20},
    };
    Run([&] {
        // Rectangles are left, bottom, right, top, so sizes are differences of elements two apart.
        float base[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(cluster, base, client, clip);
        for (const Cell& cell : cells) {
            const FrameId child = FrameGetChild(cluster, cell.code);
            // A failed ASSERT leaves only this lambda; the test body after Run still goes on.
            ASSERT_NE(child, 0u) << cell.code;
            float rect[4] = {};
            FrameGetRects(child, rect, client, clip);
            // The cluster stands at (100, 50), so its own corner is subtracted before comparing
            // with the table.
            EXPECT_FLOAT_EQ(rect[0] - base[0], cell.x) << "child " << cell.code;
            EXPECT_FLOAT_EQ(rect[1] - base[1], cell.y) << "child " << cell.code;
            EXPECT_FLOAT_EQ(rect[2] - rect[0], cell.width) << "child " << cell.code;
            EXPECT_FLOAT_EQ(rect[3] - rect[1], cell.height) << "child " << cell.code;
        }
        // Without an agent the slots show none until the cluster gets one.
        for (uint32_t slot = 0; slot < GM_MOBILE_CLUSTER_SLOTS; ++slot)
            EXPECT_EQ(GmSkSlotGetAgent(FrameGetChild(cluster, slot)), 0u) << slot;
        // Hands agent 7 to the cluster alone; the loop below shows that it reaches the slots.
        FrameSendMsg(cluster, GM_MOBILE_MSG_AGENT, 7, 0);
        for (uint32_t slot = 0; slot < GM_MOBILE_CLUSTER_SLOTS; ++slot)
            EXPECT_EQ(GmSkSlotGetAgent(FrameGetChild(cluster, slot)), 7u) << slot;
        // The targeting buttons in child order.
        for (uint32_t i = 0; i < GM_MOBILE_TARGET_BUTTONS; ++i)
            CtlBtnPress(FrameGetChild(cluster, GM_MOBILE_CODE_TARGET_FIRST + i));
    });
    // All three arrive as notification 8 of the cluster, code 93, and differ only in the value, in
    // the order of the presses.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"93 8 158", "93 8 147", "93 8 149"}));
}

TEST_F(GmMobile, WeaponButtonActsOnReleaseOfItsOwnPointer) {
    Run([&] {
        const FrameId cluster = FrameCreate(m_parent, 0, 93, GmMobileActionClusterProc, 0, nullptr);
        Place(cluster, 0, 0, 240, 100);
        FrameLayoutPass();
    });
    // The weapon-set button covers the cluster's lower right: window pixels
    // (120..240, 708..768).
    Tap(180, 740);
    EXPECT_EQ(Notes(), std::vector<std::string>{"93 7 0"});
    // A press elsewhere released over the button is not its own.
    Touch(OS_MSG_TOUCH_DOWN, 1, 20, 740);
    // The pointer went down at x 20, left of the button's 120 to 240, and only now slides over it.
    Touch(OS_MSG_TOUCH_MOVE, 1, 180, 740);
    Touch(OS_MSG_TOUCH_UP, 1, 180, 740);
    // Still the single line of the tap above, so the foreign release added none.
    EXPECT_EQ(Notes(), std::vector<std::string>{"93 7 0"});
}

// The weapon cluster's bar stands its four sets side by side over the
// whole cluster (the desktop bar overlaps them).
TEST_F(GmMobile, WeaponClusterSetsSideBySide) {
    Run([&] {
        // The flags are set before the cluster is created, so its bar finds them when it is built.
        for (uint32_t set = 0; set < 4; ++set)
            PrefSetFlag(WEAPON_BAR_PREF_FIRST + set, 1);
        const FrameId cluster =
            FrameCreate(m_parent, 0, 94, GmMobileWeaponClusterProc, 0, u"MobileWeaponCluster");
        // 400 units for four sets gives each a width of 100; set 2, for example, must start at
        // 200.
        Place(cluster, 10, 20, 400, 100);
        FrameLayoutPass();
        const FrameId bar = FrameGetChild(cluster, 0);
        ASSERT_NE(bar, 0u);
        EXPECT_TRUE(FrameHasClass(bar, GmWeaponBarProc)) << "the weapon bar below";
        float base[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(cluster, base, client, clip);
        for (uint32_t set = 0; set < 4; ++set) {
            const FrameId slot = FrameGetChild(bar, GmWeaponSlotChildCode(set));
            ASSERT_NE(slot, 0u) << set;
            float rect[4] = {};
            FrameGetRects(slot, rect, client, clip);
            EXPECT_FLOAT_EQ(rect[0] - base[0], 100.0f * float(set)) << set;
            EXPECT_FLOAT_EQ(rect[1] - base[1], 0) << set;
            EXPECT_FLOAT_EQ(rect[2] - rect[0], 100) << set;
            EXPECT_FLOAT_EQ(rect[3] - rect[1], 100) << set;
        }
    });
}

TEST_F(GmMobile, TouchMenuKeepsTheShownPagesWindow) {
    FrameId menu = 0;
    FrameId first = 0;
    Run([&] {
        // The creation parameter, 5, is the page shown first.
        menu = FrameCreate(m_parent, 0x320, 92, GmMobileMenuProc, 5, u"MobileMenu");
        ASSERT_NE(menu, 0u);
        EXPECT_EQ(GmMobileMenuGetPage(menu, &first), 5u);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(FrameGetChild(menu, 5), first) << "the page's window is its child of that code";
        EXPECT_TRUE(FrameHasClass(first, GmViewGetDialogRow(GM_DLG_INVENTORY).proc));
        // Choosing the shown page again keeps its window.
        UiCtlDlgTab again{849, 5, nullptr, 0};
        // Sends the choice straight to the menu with the tab's record in the first parameter; no
        // tab is tapped.
        FrameSendMsg(menu, UI_CTL_DLG_TABBED_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&again), 0);
        FrameId window = 0;
        EXPECT_EQ(GmMobileMenuGetPage(menu, &window), 5u);
        EXPECT_EQ(window, first);
        // Another page replaces it.
        UiCtlDlgTab other{706, 15, nullptr, 0};
        FrameSendMsg(menu, UI_CTL_DLG_TABBED_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&other), 0);
        EXPECT_EQ(GmMobileMenuGetPage(menu, &window), 15u);
        // The old page's window is destroyed, not hidden: its id is no longer valid, so a holder
        // of such an id must ask the menu again after a change of page.
        EXPECT_FALSE(FrameIsValid(first));
        EXPECT_EQ(FrameGetChild(menu, 15), window);
        EXPECT_TRUE(FrameHasClass(window, GmViewGetDialogRow(GM_DLG_ATTRIBUTES).proc));
        // Laid out over the screen but a small margin; the window fills the
        // menu's client area.
        FrameLayoutPass();
        float rect[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(menu, rect, client, clip);
        // One margin, taken from the screen's height, applies on the sides as well as at top and
        // bottom.
        const float margin = UI_CTL_FULL_SCREEN_MARGIN * 768;
        EXPECT_FLOAT_EQ(rect[0], margin);
        EXPECT_FLOAT_EQ(rect[2], 1024 - margin);
        EXPECT_FLOAT_EQ(rect[3] - rect[1], 768 - 2 * margin);
        float page[4] = {}, pageClient[4] = {};
        FrameGetRects(window, page, pageClient, clip);
        EXPECT_FLOAT_EQ(page[2] - page[0], client[2] - client[0]);
        EXPECT_FLOAT_EQ(page[3] - page[1], client[3] - client[1]);
    });
    // Runs a frame so that a page change made on a tick and not by message would show.
    Tick(16);
    Run([&] {
        FrameId window = 0;
        EXPECT_EQ(GmMobileMenuGetPage(menu, &window), 15u) << "a tick changes nothing";
    });
}

}  // namespace
