// The drop menu on the controls' harness: the parent fills the list each
// time it opens and hears the chosen entry; disabling closes the list
// without a choice; the press that closes the list by leaving it does not
// open it again before the next frame; disabled and empty entries.
#include "Vh/Ui/Controls/UiCtlDropMenu.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every highlight the entries ask for: "FRAME pressed highlighted".
std::vector<std::string>& DropMenuTestHighlights() {
    static std::vector<std::string> s_lines;
    return s_lines;
}

uint32_t DropMenuTestHighlight(FrameId frameId, const float* /*rect*/, uint32_t layer, bool pressed,
                               bool highlighted) {
    DropMenuTestHighlights().push_back(std::to_string(frameId) + " layer " + std::to_string(layer) +
                                       " " + (pressed ? "1" : "0") + (highlighted ? "1" : "0"));
    return 1;
}

class UiCtlDropMenuTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        files.Put(100,
                  TextStringFile({{1, TextRecordPlain(u"Alpha")}, {2, TextRecordPlain(u"Beta")}}));
        DropMenuTestHighlights().clear();
        Run([this] {
            UiCtlSetHighlightProc(DropMenuTestHighlight);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            static const UiCtlDropMenuCreate s_create{UiCtlToggleBtnProc, 0};
            menu = FrameCreate(parent, 0, 3, UiCtlDropMenuProc,
                               reinterpret_cast<uintptr_t>(&s_create), u"Menu");
            const float offset[2] = {100, 500}, size[2] = {24, 24};
            FrameSetRect(menu, offset, size);
        });
        // The parent fills the list: two entries, a disabled one, a
        // separator and an empty one.
        SetParentReaction([this](FrameId child, uint32_t notifyId, uintptr_t) {
            if (child != menu || notifyId != UI_CTL_DROP_MENU_NOTIFY_FILL)
                return;
            ++fills;
            const UiCtlDropMenuEntry entries[] = {
                {5, {nullptr, nullptr, 0, TextEncodeId(1)}},
                {6, {nullptr, nullptr, 0, TextEncodeId(2)}},
            };
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY,
                         reinterpret_cast<uintptr_t>(&entries[0]), 0);
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_DISABLED_ENTRY,
                         reinterpret_cast<uintptr_t>(&entries[1]), 0);
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR, 0, 0);
            const UiCtlDropMenuEntry empty{7, {nullptr, nullptr, 0, nullptr}};
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY, reinterpret_cast<uintptr_t>(&empty),
                         0);
        });
        Tick(16);
        Records();
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            UiCtlSetHighlightProc(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }

    FrameId List() {
        FrameId list = 0;
        Run([&] { list = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST); });
        return list;
    }
    // On the game thread.
    FrameId Button() const {
        FrameId button = 0;
        FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
        return button;
    }
    // The list's items in order: "ID:CODE" with d for a disabled one.
    std::string Items() {
        std::string out;
        Run([&] {
            const FrameId list = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST);
            for (FrameId item = list ? FrameGetFirstChild(list) : 0; item;
                 item = FrameGetNextSibling(item))
                out += std::to_string(FrameGetUserData(item)) + ":" +
                       std::to_string(FrameGetChildCode(item)) + (FrameIsEnabled(item) ? "" : "d") +
                       " ";
        });
        return out;
    }
    // The window pixel of a frame's centre.
    void MoveOntoFrame(FrameId id) {
        float at[2] = {}, extent[2] = {1, 1};
        uint32_t width = 0, height = 0;
        Run([&] {
            FrameLayoutPass();
            float frame[4], client[4], clip[4];
            FrameGetRects(id, frame, client, clip);
            at[0] = (frame[0] + frame[2]) / 2;
            at[1] = (frame[1] + frame[3]) / 2;
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        Move(int32_t(at[0] * float(width) / extent[0]),
             int32_t(float(height) - at[1] * float(height) / extent[1]));
    }
    // On the game thread.
    FrameId Item(unsigned index) const {
        const FrameId list = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST);
        FrameId item = list ? FrameGetFirstChild(list) : 0;
        for (unsigned i = 0; i < index && item; ++i)
            item = FrameGetNextSibling(item);
        return item;
    }
    FrameId parent = 0;
    FrameId menu = 0;
    int fills = 0;
};

TEST_F(UiCtlDropMenuTest, OpensFilledBelowTheButtonAndReportsTheChoice) {
    Script("click Menu; tick 16");
    const FrameId list = List();
    ASSERT_TRUE(list);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(Items(), "5:0 6:0d 0:1 7:0 ");
    Run([&] {
        EXPECT_TRUE(FrameHasClass(list, UiCtlTipProc));
        EXPECT_TRUE(FrameHasClass(Item(2), UiCtlDividerProc)) << "the default separator";
        float listRect[4], menuRect[4], client[4], clip[4];
        FrameGetRects(list, listRect, client, clip);
        FrameGetRects(menu, menuRect, client, clip);
        EXPECT_FLOAT_EQ(listRect[3], menuRect[1]) << "hangs from the menu's lower edge";
        EXPECT_FLOAT_EQ(listRect[0], menuRect[0]);
        const FrameId disabledText = FrameGetChild(Item(1), UI_CTL_DROP_MENU_ENTRY_CHILD_TEXT);
        EXPECT_EQ(CtlTextGetColor(disabledText), UI_CTL_DROP_MENU_ENTRY_COLOR_DISABLED);
    });
    FrameId first = 0;
    Run([&] { first = Item(0); });
    MoveOntoFrame(first);
    Tick(16);
    Run([&] {
        EXPECT_EQ(CtlTextGetColor(FrameGetChild(first, UI_CTL_DROP_MENU_ENTRY_CHILD_TEXT)),
                  UI_CTL_DROP_MENU_ENTRY_COLOR_HOVER);
    });
    Script("down; up; tick 16");
    EXPECT_EQ(Records("notify 3 8"), std::vector<std::string>{"notify 3 8 5"});
    EXPECT_FALSE(List());
    // Opened again, the parent fills it again.
    Script("tick 16; click Menu; tick 16");
    EXPECT_TRUE(List());
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(Items(), "5:0 6:0d 0:1 7:0 ");
}

TEST_F(UiCtlDropMenuTest, DisablingClosesTheListWithoutAChoice) {
    Script("click Menu; tick 16");
    ASSERT_TRUE(List());
    Run([&] { FrameEnable(menu, false); });
    EXPECT_FALSE(List());
    EXPECT_TRUE(Records("notify 3 8").empty()) << "no choice";
    Run([&] { EXPECT_FALSE(FrameIsEnabled(Button())); });
    Script("tick 16; click Menu; tick 16");
    EXPECT_FALSE(List()) << "a disabled menu does not open";
    Run([&] { FrameEnable(menu, true); });
    Script("tick 16; click Menu; tick 16");
    EXPECT_TRUE(List());
}

// The press on the button that closes the open list (by leaving it) must not
// open it again; after the next frame a press opens it.
TEST_F(UiCtlDropMenuTest, TheClosingPressDoesNotReopen) {
    Script("click Menu; tick 16");
    ASSERT_TRUE(List());
    Script("click Menu");
    EXPECT_FALSE(List());
    EXPECT_EQ(fills, 1);
    Run([&] { EXPECT_EQ(FrameGetUserData(Button()), 1u) << "guarded until the next frame"; });
    Script("tick 16");
    Run([&] { EXPECT_EQ(FrameGetUserData(Button()), 0u); });
    Script("click Menu; tick 16");
    EXPECT_TRUE(List());
    EXPECT_EQ(fills, 2);
}

// An entry with neither icon nor text has no children but still measures a
// row and draws the highlight under the pointer; a refill empties the list
// and asks again.
TEST_F(UiCtlDropMenuTest, EmptyEntryIsAnEmptyHighlightedRowAndRefill) {
    Script("click Menu; tick 16");
    FrameId empty = 0;
    Run([&] { empty = Item(3); });
    ASSERT_TRUE(empty);
    Run([&] {
        EXPECT_EQ(FrameGetUserData(empty), 7u);
        EXPECT_FALSE(FrameGetFirstChild(empty));
        float frame[4], client[4], clip[4];
        FrameGetRects(empty, frame, client, clip);
        EXPECT_GT(frame[3] - frame[1], 0.0f);
    });
    DropMenuTestHighlights().clear();
    MoveOntoFrame(empty);
    Tick(16);
    EXPECT_EQ(DropMenuTestHighlights(),
              std::vector<std::string>{std::to_string(empty) + " layer 0 01"});
    Run([&] { FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_REFILL, 0, 0); });
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(Items(), "5:0 6:0d 0:1 7:0 ");
}

// A press that came from the pad (mouse record flag 0x2) gives the opened
// list the pad; a mouse press does not.
TEST_F(UiCtlDropMenuTest, APadPressGivesTheListThePad) {
    for (const uint32_t flags : {0x2u, 0x0u}) {
        Run([&] {
            FrameEnableGamepad(true);
            FrameMsgMouse press{};
            press.flags = flags;
            press.inside = 1;
            FrameNotifyParent(Button(), 8, reinterpret_cast<uintptr_t>(&press), 0);
            const FrameId list = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST);
            ASSERT_TRUE(list);
            EXPECT_EQ(FrameGetGamepadFlags(list) & 0x8, flags ? 0x8u : 0u) << flags;
            FrameDestroy(list);
            FrameEnableGamepad(false);
        });
        Tick(16);
    }
}

}  // namespace
