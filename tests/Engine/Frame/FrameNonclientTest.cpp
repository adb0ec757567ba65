// Non-client elements: caption moves past the 4-unit threshold, the left
// resize handle with its limits, the close button pressed and released
// elsewhere or on it, the right button, positions held at the window edge;
// titles decoded again on a language change while hotkey labels are not.
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using FrmNcRect = std::array<float, 4>;

// ClassA's hit test: a 20-unit caption along the top with the close button
// at its right end (20 units), the left 5 units a resize handle.
uint32_t FrmNcHitTest(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool* pass) {
    if (hdr->msgId != FRAME_MSG_HIT_TEST)
        return 0;
    const auto* hit = reinterpret_cast<const FrameMsgHitTest*>(p1);
    if (*hit->result != 1)
        return 0;
    if (hit->y >= hit->height - 20)
        *hit->result = hit->x >= hit->width - 20 ? FRAME_ELEMENT_CLOSE : FRAME_ELEMENT_CAPTION;
    else if (hit->x < 5)
        *hit->result = FRAME_ELEMENT_SIZE_LEFT;
    *pass = false;
    return 0;
}

class FrameNonclient : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        CFrameLog::Of(CFrameLog::ClassA()).reaction = FrmNcHitTest;
        Run([&] {
            m_window = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, u"Window");
            const float offset[2] = {100, 100}, size[2] = {200, 150};
            FrameSetRect(m_window, offset, size);
        });
        Tick(16);
        CFrameLog::Take();
    }
    FrmNcRect Rect() {
        FrmNcRect r{}, client{}, clip{};
        Run([&] { FrameGetRects(m_window, r.data(), client.data(), clip.data()); });
        return r;
    }
    std::vector<std::string> Messages() {
        return CFrameLog::Take({FRAME_MSG_MOVE_BEGIN, FRAME_MSG_MOVE_END, FRAME_MSG_RESIZE_BEGIN,
                                FRAME_MSG_RESIZE_END, FRAME_MSG_CLOSE});
    }
    std::string Line(const char* msg) {
        return std::to_string(m_window) + " A " + msg;
    }
    FrameId m_window = 0;
};

// The window spans x 100..300 and y 100..250 (up): window rows 518..668.
TEST_F(FrameNonclient, TheCaptionMovesTheWindowPastTheThresholdUpToTheWindowEdge) {
    Script("move 150 528\ndown\nmove 153 528\ntick 16");
    EXPECT_EQ(Rect(), (FrmNcRect{100, 100, 300, 250}));  // 3 units: nothing yet
    EXPECT_TRUE(Messages().empty());
    uint32_t click = 0, track = 0;
    Run([&] { FrameNonclientGetElements(m_window, &click, &track); });
    EXPECT_EQ(click, FRAME_ELEMENT_CAPTION);
    EXPECT_EQ(track, FRAME_ELEMENT_CAPTION);

    Script("move 155 528\ntick 16");
    EXPECT_EQ(Rect(), (FrmNcRect{105, 100, 305, 250}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{Line("MOVE_BEGIN")}));
    uint32_t state = 0;
    Run([&] { state = FrameGetState(m_window); });
    EXPECT_TRUE(state & FRAME_STATE_MOVING);

    // Far past the window's left and bottom edges: the pointer stops there,
    // 150 units left and 239 down (row 528 is 239 above the bottom).
    Script("move -500 2000\ntick 16\nup\ntick 16");
    EXPECT_EQ(Rect(), (FrmNcRect{100 - 150, 100 - 239, 300 - 150, 250 - 239}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{Line("MOVE_END")}));
    Run([&] { state = FrameGetState(m_window); });
    EXPECT_FALSE(state & FRAME_STATE_MOVING);
}

TEST_F(FrameNonclient, TheLeftHandleResizesKeepingTheRightEdgeWithinTheLimits) {
    Run([&] {
        const uint32_t most[2] = {250, 0};
        FrameSetMaxSize(m_window, most);
    });
    Script("move 102 600\ndown\nmove 152 600\ntick 16");
    EXPECT_EQ(Rect(), (FrmNcRect{150, 100, 300, 250}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{Line("RESIZE_BEGIN")}));
    Script("move 800 600\ntick 16");
    EXPECT_EQ(Rect(), (FrmNcRect{290, 100, 300, 250}));  // at least 10 wide
    Script("move 2 600\ntick 16");
    EXPECT_EQ(Rect(), (FrmNcRect{50, 100, 300, 250}));  // at most 250 wide
    Script("up\ntick 16");
    EXPECT_EQ(Messages(), (std::vector<std::string>{Line("RESIZE_END")}));
}

TEST_F(FrameNonclient, AResizeHandleShowsItsCursor) {
    Run([] {
        const uint32_t hot[2] = {3, 4};
        FrameSetDefaultCursorArt(FRAME_CURSOR_SIZE_WE, u"nonclient-test-we.tga", hot);
    });
    recorder.Clear();
    Script("move 102 600\ntick 16");  // the left handle
    Script("move 150 600\ntick 16");  // the client area: the arrow again
    std::vector<std::string> hots;
    for (size_t i = recorder.Find(DDI_CMD_SET_CURSOR); i < recorder.Count();
         i = recorder.Find(DDI_CMD_SET_CURSOR, i + 1)) {
        const auto cmd = recorder.As<DdiCmdSetCursor>(i);
        hots.push_back(std::to_string(cmd.hotX) + "," + std::to_string(cmd.hotY));
    }
    EXPECT_EQ(hots, (std::vector<std::string>{"3,4", "0,0"}));
}

TEST_F(FrameNonclient, CloseOnlyWhenReleasedOnTheButton) {
    Script("move 290 528\ndown\nmove 150 528\nup\ntick 16");
    EXPECT_TRUE(Messages().empty());
    bool valid = false;
    Run([&] { valid = FrameIsValid(m_window); });
    EXPECT_TRUE(valid);
    // The right button on the caption does nothing here.
    Script("move 150 528\ndown 1\nmove 170 528\nup 1\ntick 16");
    EXPECT_EQ(Rect(), (FrmNcRect{100, 100, 300, 250}));
    Script("move 290 528\ndown\nup\ntick 16");
    EXPECT_EQ(Messages(), (std::vector<std::string>{Line("CLOSE")}));
    Run([&] { valid = FrameIsValid(m_window); });
    EXPECT_FALSE(valid);
}

TEST_F(FrameNonclient, ALanguageChangeDecodesTitlesAgainButNotHotkeyLabels) {
    CTextFiles& files = StringFiles();
    files.SetLanguage(0, 100, 1);
    files.SetLanguage(1, 200, 1);
    files.Put(100, TextStringFile({{1, TextRecordPlain(u"Bag")}, {2, TextRecordPlain(u"B")}}));
    files.Put(200, TextStringFile({{1, TextRecordPlain(u"Sac")}, {2, TextRecordPlain(u"S")}}));
    Run([&] {
        TextSetLanguage(0);
        FrameSetTitle(m_window, TextEncodeId(1));
        FrameSetHotkeyText(m_window, TextEncodeId(2));
    });
    Tick(1000);
    std::u16string title, hotkey;
    Run([&] {
        title = FrameGetTitle(m_window);
        hotkey = FrameGetHotkeyText(m_window);
    });
    EXPECT_EQ(title, u"Bag");
    EXPECT_EQ(hotkey, u"B");
    Run([&] {
        TextSetLanguage(1);
        FrameTitlesLanguageChanged();
    });
    Tick(1000);
    Run([&] {
        title = FrameGetTitle(m_window);
        hotkey = FrameGetHotkeyText(m_window);
        TextSetLanguage(0);
    });
    EXPECT_EQ(title, u"Sac");
    EXPECT_EQ(hotkey, u"B");
}

}  // namespace
