// The start menu button and its popup in the frame harness, under a stand-in
// game view that records the button's notifications: the listed rows and
// dividers, choosing enabled and disabled rows, the popup's side and
// mirrored margins in the upper-right corner, the drop answer for shortcut
// icons, the dragging preference, hotkey texts and a row dropped as an icon.
#include "Vh/Ui/Game/GmStartMenuBar.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmStartMenu.h"
#include "Vh/Ui/Game/GmStartMenuIcon.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

struct SbNote {
    uint32_t id;
    uint32_t item;
    float point[2];
};
std::vector<SbNote> s_sbNotes;
bool s_sbObserving = false;

constexpr GmStartMenuWorld kSbWorld = {
    []() -> uint32_t { return MISSION_MAP_OUTPOST; },
    [] { return s_sbObserving; },
    []() -> uint32_t { return 0; },
    []() -> uint32_t { return 0; },
    [] { return false; },
    []() -> uint32_t { return 1; },
    [] { return false; },
    [] { return false; },
};

// The stand-in game view: records the button's notifications (and an icon's
// as {notification, child code}) and takes a dragged row as a place for a
// shortcut.
uint32_t SbViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAG_OVER) {
        const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
        if (drag->value == 9 && drag->result)
            *reinterpret_cast<uint32_t*>(drag->result) = START_ICON_DROP_PLACE;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        SbNote note{n->notifyId, 0, {0, 0}};
        if (n->childCode != 122) {
            if (n->notifyId != START_ICON_NOTIFY_REMOVE)
                return FrameDefProc(hdr, p1, p2);
            note.item = n->childCode;
        } else if (n->notifyId == START_MENU_NOTIFY_OPEN) {
            note.item = uint32_t(n->notifyData);
        } else if (n->notifyId == START_MENU_NOTIFY_PLACE) {
            const auto* words = reinterpret_cast<const uint32_t*>(n->notifyData);
            note.item = words[0];
            std::memcpy(note.point, words + 1, sizeof(note.point));
        } else {
            return FrameDefProc(hdr, p1, p2);
        }
        s_sbNotes.push_back(note);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmStartMenuBar : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_sbNotes.clear();
        s_sbObserving = false;
        Run([&] {
            PrefSetLocalPath(u"/nonexistent/vh-start-menu-bar/Prefs.ini");
            PrefStartup();
            GmStartMenuSetWorld(&kSbWorld);
            m_view = FrameCreate(FrameRootId(), 0, 6, SbViewProc, 0, u"View");
            FrameSetMouseFlags(m_view, FRAME_MOUSE_DROP, 0);
            const float offset[2] = {0, 0}, size[2] = {1000, 600};
            FrameSetRect(m_view, offset, size);
        });
        PlaceButton(10, 10);
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_view);
            GmStartMenuSetWorld(nullptr);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    void PlaceButton(float x, float y) {
        Run([&] {
            if (m_button)
                FrameDestroy(m_button);
            m_button = FrameCreate(m_view, 32, 122, GmStartMenuBarProc, 0, u"StartMenuBar");
            const float offset[2] = {x, y}, size[2] = {84, 21};
            FrameSetRect(m_button, offset, size);
        });
        Tick(16);
    }
    void Toggle() {
        Run([&] { GmStartMenuToggle(m_button); });
        Tick(16);
    }
    FrameId Popup() {
        FrameId popup = 0;
        Run([&] { popup = FrameGetChild(m_button, 0); });
        return popup;
    }
    FrameId Row(uint32_t item) {
        FrameId row = 0;
        Run([&] { row = FrameGetChild(FrameGetChild(m_button, 0), item); });
        return row;
    }
    // Offset and size (x, y, w, h) of a frame in its parent.
    std::vector<float> Place(FrameId frame) {
        std::vector<float> out(4);
        Run([&] { FrameGetPlacement(frame, out.data(), out.data() + 2, nullptr, nullptr); });
        return out;
    }
    // The pointer to a point given in the frame's own coordinates.
    void MoveTo(FrameId frame, float x, float y) {
        int32_t px = 0, py = 0;
        Run([&] {
            FrameLayoutPass();
            float point[2] = {x, y};
            FrameMapPoint(frame, point, FrameRootId());
            uint32_t width = 0, height = 0;
            float extent[2] = {1, 1};
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
            px = int32_t(point[0] * float(width) / extent[0]);
            py = int32_t(float(height) - point[1] * float(height) / extent[1]);
        });
        Move(px, py);
        Tick(16);
    }
    void ClickAt(FrameId frame, float x, float y) {
        MoveTo(frame, x, y);
        Down();
        Up();
        Tick(16);
    }

    FrameId m_view = 0, m_button = 0;
};

TEST_F(GmStartMenuBar, ThePopupListsTheVisibleItemsBetweenDividers) {
    Toggle();
    const FrameId popup = Popup();
    ASSERT_NE(popup, 0u);
    std::set<uint32_t> rows;
    uint32_t dividers = 0;
    Run([&] {
        for (FrameId c = FrameGetFirstChild(popup); c; c = FrameGetNextSibling(c)) {
            const uint32_t code = FrameGetChildCode(c);
            if (code < START_MENU_ITEMS)
                rows.insert(code);
            else
                ++dividers;
        }
    });
    // In an outpost, not observing: no party window (13) and no observer
    // question (11).
    EXPECT_EQ(rows, (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16}));
    EXPECT_EQ(dividers, 3u);
    const std::vector<float> place = Place(popup);
    EXPECT_GE(place[2], START_MENU_POPUP_MIN_WIDTH);
    EXPECT_EQ(place[0], 0.0f) << "left-aligned with a button in the left half";
    EXPECT_EQ(place[1], 21.0f - 15.0f) << "opens upward from the lower half, 15 overlapping";
    // Rows stack upward in menu order; the first (item 3) is at the bottom.
    const std::vector<float> first = Place(Row(3));
    EXPECT_EQ(first[3], START_MENU_ROW_HEIGHT);
    uint32_t over = 0, divider = 0, past = 0;
    Run([&] {
        const float inRow[2] = {20, first[1] + 5};
        over = GmStartMenuHitTest(popup, inRow);
        // The first divider follows items 3, 12 and 6.
        const float onDivider[2] = {20, 3 * START_MENU_ROW_HEIGHT + 1};
        divider = GmStartMenuHitTest(popup, onDivider);
        const float beyond[2] = {20, 5000};
        past = GmStartMenuHitTest(popup, beyond);
    });
    EXPECT_EQ(over, 3u);
    EXPECT_EQ(divider, START_MENU_NONE);
    EXPECT_EQ(past, START_MENU_NONE);
    Toggle();
    EXPECT_EQ(Popup(), 0u);
}

// An enabled row opens its item and closes the popup (unchecking the
// button); a greyed one leaves the popup open and opens nothing.
TEST_F(GmStartMenuBar, OnlyAnEnabledRowIsChosen) {
    s_sbObserving = true;  // greys items 0, 1, 2, 7 and 15
    Toggle();
    ClickAt(Row(7), 60, 12);
    EXPECT_TRUE(s_sbNotes.empty());
    EXPECT_NE(Popup(), 0u);
    ClickAt(Row(8), 60, 12);
    ASSERT_EQ(s_sbNotes.size(), 1u);
    EXPECT_EQ(s_sbNotes[0].id, START_MENU_NOTIFY_OPEN);
    EXPECT_EQ(s_sbNotes[0].item, 8u);
    EXPECT_EQ(Popup(), 0u);
    bool checked = true;
    Run([&] { checked = CtlBtnGetChecked(m_button); });
    EXPECT_FALSE(checked);
}

// Press on the button, move onto a row, release: the row is chosen. A
// release without a move leaves the popup open for a click.
TEST_F(GmStartMenuBar, PressMoveAndReleaseChoosesTheRowUnderThePointer) {
    MoveTo(m_button, 42, 10);
    Down();
    Up();
    Tick(16);
    EXPECT_NE(Popup(), 0u);
    EXPECT_TRUE(s_sbNotes.empty());
    MoveTo(m_button, 42, 10);
    Down();
    Tick(16);
    EXPECT_EQ(Popup(), 0u) << "a second press closes it";
    Up();
    Tick(16);
    MoveTo(m_button, 42, 10);
    Down();
    Tick(16);
    const FrameId row = Row(9);
    ASSERT_NE(row, 0u);
    MoveTo(row, 60, 12);
    Up();
    Tick(16);
    ASSERT_EQ(s_sbNotes.size(), 1u);
    EXPECT_EQ(s_sbNotes[0].id, START_MENU_NOTIFY_OPEN);
    EXPECT_EQ(s_sbNotes[0].item, 9u);
    EXPECT_EQ(Popup(), 0u);
}

// In the upper-right corner the popup opens downward, right-aligned, with
// its margins mirrored both ways.
TEST_F(GmStartMenuBar, AnUpperRightButtonOpensTowardsTheMiddle) {
    PlaceButton(1000 - 84 - 5, 600 - 21 - 5);
    Toggle();
    const FrameId popup = Popup();
    ASSERT_NE(popup, 0u);
    const std::vector<float> place = Place(popup);
    EXPECT_EQ(place[0], 84 - place[2]) << "right edges aligned";
    EXPECT_EQ(place[1], 15 - place[3]) << "opens downward";
    float frame[4], client[4], clip[4];
    Run([&] { FrameGetRects(popup, frame, client, clip); });
    EXPECT_NEAR(client[0] - frame[0], 10, 0.01) << "left";
    EXPECT_NEAR(client[1] - frame[1], 10, 0.01) << "bottom";
    EXPECT_NEAR(frame[2] - client[2], 4, 0.01) << "right";
    EXPECT_NEAR(frame[3] - client[3], 24, 0.01) << "top";
}

// A shortcut icon dragged onto the button is told to go (the button answers
// 9, which the icon takes as its removal).
TEST_F(GmStartMenuBar, AShortcutIconDroppedOnTheButtonIsRemoved) {
    FrameId icon = 0;
    Run([&] {
        icon = FrameCreate(m_view, 0, 127 + 5, GmStartMenuIconProc, 5, nullptr);
        const float offset[2] = {400, 300}, size[2] = {24, 24};
        FrameSetRect(icon, offset, size);
    });
    Tick(16);
    MoveTo(icon, 12, 12);
    Down();
    Tick(16);
    MoveTo(icon, 40, 12);
    MoveTo(m_button, 42, 10);
    Up();
    Tick(16);
    ASSERT_EQ(s_sbNotes.size(), 1u);
    EXPECT_EQ(s_sbNotes[0].id, START_ICON_NOTIFY_REMOVE);
    EXPECT_EQ(s_sbNotes[0].item, 127u + 5);
}

// With the dragging preference off a held move never drags and the release
// still chooses; with it on the row drags, and a drop that a target took
// becomes a shortcut placed in the game view's coordinates.
TEST_F(GmStartMenuBar, RowsDragOutOnlyWithThePreference) {
    Run([] { PrefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 0); });
    Toggle();
    MoveTo(Row(4), 60, 12);
    Down();
    Tick(16);
    MoveTo(Row(4), 100, 12);
    bool dragging = true;
    Run([&] { dragging = FrameIsDragging(); });
    EXPECT_FALSE(dragging);
    Up();
    Tick(16);
    ASSERT_EQ(s_sbNotes.size(), 1u);
    EXPECT_EQ(s_sbNotes[0].id, START_MENU_NOTIFY_OPEN);
    EXPECT_EQ(s_sbNotes[0].item, 4u);
    s_sbNotes.clear();

    Run([] { PrefSetFlag(PREF_FLAG_START_MENU_DRAGGING, 1); });
    Toggle();
    MoveTo(Row(4), 60, 12);
    Down();
    Tick(16);
    MoveTo(Row(4), 100, 12);
    Run([&] { dragging = FrameIsDragging(); });
    EXPECT_TRUE(dragging);
    MoveTo(m_view, 500, 300);
    Up();
    Tick(16);
    ASSERT_EQ(s_sbNotes.size(), 1u);
    EXPECT_EQ(s_sbNotes[0].id, START_MENU_NOTIFY_PLACE);
    EXPECT_EQ(s_sbNotes[0].item, 4u);
    // The icon's corner 12 below and left of the pointer (a pixel of
    // rounding either way).
    EXPECT_NEAR(s_sbNotes[0].point[0], 500 - 12, 2);
    EXPECT_NEAR(s_sbNotes[0].point[1], 300 - 12, 2);
    EXPECT_EQ(Popup(), 0u);
}

TEST_F(GmStartMenuBar, OnlyRowsWithABoundKeyShowIt) {
    uint32_t saved[FRAME_KEYS];
    Run([&] {
        uint32_t table[FRAME_KEYS] = {};
        FrameGetKeyRemap(FRAME_KEYS, saved);
        table[40] = 139;  // item 7's command
        FrameSetKeyRemap(FRAME_KEYS, table);
    });
    Toggle();
    FrameId bound = 0, unbound = 0;
    Run([&] {
        bound = FrameGetChild(FrameGetChild(FrameGetChild(m_button, 0), 7), 3);
        unbound = FrameGetChild(FrameGetChild(FrameGetChild(m_button, 0), 1), 3);
        FrameSetKeyRemap(FRAME_KEYS, saved);
    });
    EXPECT_NE(bound, 0u);
    EXPECT_EQ(unbound, 0u);
}

}  // namespace
