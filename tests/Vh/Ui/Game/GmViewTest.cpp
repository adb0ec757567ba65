// The game view's developer commands: each opens its dialog as the view's
// child and closes it again; its answer to the window survey, seen through
// the window customization page; and the floating dialogs it reopens at its
// creation and whose placement it stores.
#include "Vh/Ui/Game/Gm.h"

#include "Engine/Frame/FrameKey.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kGmViewOsKey = 60;

class GmViewDev : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-gm-view-test/Prefs.ini");
            PrefStartup();
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            view = FrameCreate(parent, 0, CONTROL_GAME_VIEW, GmViewProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(view, offset, size);
            // Two OS keys bound to the developer commands.
            m_saved.resize(FRAME_KEYS);
            FrameGetKeyRemap(FRAME_KEYS, m_saved.data());
            std::vector<uint32_t> table = m_saved;
            table[kGmViewOsKey] = DLG_DEV_SOUND_COMMAND;
            table[kGmViewOsKey + 1] = DLG_DEV_TEXT_COMMAND;
            FrameSetKeyRemap(FRAME_KEYS, table.data());
        });
        Tick(16);
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            FrameSetKeyRemap(FRAME_KEYS, m_saved.data());
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    std::string Children() {
        std::string out;
        Run([&] {
            out = std::string(FrameGetChild(view, DLG_DEV_SOUND_CHILD) ? "sound" : "-") + " " +
                  (FrameGetChild(view, DLG_DEV_TEXT_CHILD) ? "text" : "-");
        });
        return out;
    }
    void Command(uint32_t command) {
        Key(command == DLG_DEV_SOUND_COMMAND ? kGmViewOsKey : kGmViewOsKey + 1);
        Settle();
    }
    FrameId parent = 0;
    FrameId view = 0;
    std::vector<uint32_t> m_saved;
};

TEST_F(GmViewDev, CommandsToggleTheDeveloperDialogs) {
    EXPECT_EQ(Children(), "- -");
    Command(DLG_DEV_SOUND_COMMAND);
    EXPECT_EQ(Children(), "sound -");
    Command(DLG_DEV_TEXT_COMMAND);
    EXPECT_EQ(Children(), "sound text");
    Command(DLG_DEV_SOUND_COMMAND);
    Command(DLG_DEV_TEXT_COMMAND);
    EXPECT_EQ(Children(), "- -");
    // Opened again after closing: one sound dialog at a time.
    Command(DLG_DEV_SOUND_COMMAND);
    EXPECT_EQ(Children(), "sound -");
}

// The list frame of an open customization page.
FrameId GmViewFindList(FrameId frame) {
    if (FrameHasClass(frame, DlgCustomizeListProc))
        return frame;
    for (FrameId child = FrameGetFirstChild(frame); child; child = FrameGetNextSibling(child))
        if (const FrameId found = GmViewFindList(child))
            return found;
    return 0;
}

// Check boxes on the page and placement handles on the view, playing and
// observing.
TEST_F(GmViewDev, TheCustomizationPageListsTheHudWindowsOfTheMode) {
    CGmPlayerFake player;
    struct Case {
        bool observing;
        uint32_t boxes;
        uint32_t handles;
    };
    for (const Case& c : {Case{false, 25, 29}, Case{true, 8, 9}}) {
        Run([&] {
            player.SetObserving(c.observing);
            FrameCreate(parent, 0, 4, DlgCustomizeProc, 0, u"Customize");
        });
        Tick(16);
        Run([&] {
            uint32_t boxes = 0;
            const FrameId list = GmViewFindList(FrameGetChild(parent, 4));
            for (FrameId box = FrameGetFirstChild(list); box; box = FrameGetNextSibling(box))
                ++boxes;
            EXPECT_EQ(boxes, c.boxes) << c.observing;
            uint32_t handles = 0;
            while (FrameGetChild(view, GM_VIEW_FIRST_FREE_CODE + handles))
                ++handles;
            EXPECT_EQ(handles, c.handles) << c.observing;
            FrameDestroy(FrameGetChild(parent, 4));
            EXPECT_EQ(FrameGetChild(view, GM_VIEW_FIRST_FREE_CODE), 0u);
        });
    }
}

// A new view reopens the dialogs left open; a moved dialog's notice stores
// its place.
TEST_F(GmViewDev, TheViewReopensDialogsAndStoresTheirPlacement) {
    Run([&] {
        PrefSetWindowVisible(97, true);
        FrameDestroy(view);
        view = FrameCreate(parent, 0, CONTROL_GAME_VIEW, GmViewProc, 0, u"View");
        const float offset[2] = {0, 0}, size[2] = {1024, 768};
        FrameSetRect(view, offset, size);
    });
    Tick(16);
    Run([&] {
        const FrameId minions = DialogGetFrame(view, GM_DLG_PARTY_MINIONS);
        ASSERT_NE(minions, 0u);
        const float offset[2] = {30, 40}, size[2] = {300, 200};
        FrameSetRect(minions, offset, size);
    });
    Tick(16);
    PrefWindow before{}, after{};
    Run([&] {
        PrefGetWindow(97, &before);
        FrameId id = DialogGetFrame(view, GM_DLG_PARTY_MINIONS);
        FrameBroadcastMsg(UI_MSG_DLG_PLACED, reinterpret_cast<uintptr_t>(&id), 0);
        PrefGetWindow(97, &after);
    });
    EXPECT_FALSE(PrefWindowEqual(before, after));
    EXPECT_EQ(after.flags & PREF_WINDOW_SHOWN, PREF_WINDOW_SHOWN);
}

}  // namespace
