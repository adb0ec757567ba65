// The observable games list's rows in the frame harness: a row shows the
// icon its event or mission gives it from the list's image sheet, and a
// game without one gets no icon child; the texts stand beside the icon.
#include "Vh/Ui/Game/Observe/ObGameList.h"
#include "Vh/Ui/Game/Observe/ObGameSelect.h"

#include "Engine/Controls/CtlImg.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

namespace {

// Adds games to a list frame by message, lets one tick pass, then inspects the icon and title
// children of each row. The fixture starts the preferences inside the running harness before a
// list exists, and resets them before the harness is torn down.
class ObGameEntryTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        Run([] {
            // Set before PrefStartup, and pointing at a path not expected to exist, so preferences
            // stored on the machine do not affect the list.
            PrefSetLocalPath(u"/nonexistent/vh-ob-game-entry/Prefs.ini");
            PrefStartup();
        });
    }
    void TearDown() override {
        Run([] {
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CFrameHarness::TearDown();
    }
};

TEST_F(ObGameEntryTest, EachRowShowsItsIconOrNone) {
    struct Case {
        uint32_t key, eventId, missionId;
        uint32_t icon;  // OB_ICON_NONE: no icon child
    };
    // MISSIONS is used as a mission id with no row behind it, so an icon can only come from the
    // event: event 13 gives 29, while events 0 and 30 give none.
    const Case cases[] = {
        {1, 1, MISSIONS, 22},
        {2, 13, MISSIONS, 29},
        {3, 5, MISSIONS, 5},
        {4, 0, MISSIONS, OB_ICON_NONE},  // no mission row to read
        {5, 30, MISSIONS, OB_ICON_NONE},
    };
    Run([&] {
        const FrameId list = FrameCreate(FrameRootId(), 0, 5, ObGameListProc, 0, u"List");
        const float offset[2] = {0, 0}, size[2] = {400, 600};
        FrameSetRect(list, offset, size);
        for (const Case& c : cases) {
            MissionCliObservable game{};
            game.gameKey = c.key;
            // The mission id travels in valueA and the event id in byteD; the remaining fields
            // stay zero.
            game.valueA = c.missionId;
            game.byteD = c.eventId;
            FrameSendMsg(list, OB_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&game), 0);
        }
    });
    Tick(16);
    Run([&] {
        // Looked up by name because the id from the first Run was local to its lambda.
        const FrameId list = FrameGetChildByName(FrameRootId(), u"List");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            const FrameId row = ObGameListGetEntry(list, c.key);
            ASSERT_NE(row, 0u);
            const FrameId icon = FrameGetChild(row, OB_ENTRY_CHILD_ICON);
            if (c.icon == OB_ICON_NONE) {
                EXPECT_EQ(icon, 0u);
                continue;
            }
            ASSERT_NE(icon, 0u);
            // Starts at the no-icon value, so a call that writes nothing fails the comparison
            // below.
            uint32_t index = OB_ICON_NONE;
            CtlImageListGetImage(icon, nullptr, &index);
            EXPECT_EQ(index, c.icon);
            float iconRect[4] = {}, titleRect[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(icon, iconRect, client, clip);
            FrameGetRects(FrameGetChild(row, OB_ENTRY_CHILD_TITLE), titleRect, client, clip);
            EXPECT_LE(iconRect[2], titleRect[0]) << "the title beside the icon";
        }
        FrameDestroy(list);
    });
}

}  // namespace
