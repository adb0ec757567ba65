// The chat page and the chat button: the page's tab skin over the game's
// tabbed pages and its state; the button's pictures by state, nothing at
// all in state 3, and no redraw for an unchanged state.
#include "Vh/Ui/Game/GmChatPage.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t GmChatPageTestPage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

// Each test gets a fresh 600 by 400 parent and an empty message log. Frame calls are made inside
// Run, while Tick is called outside it.
class GmChatPageHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        CFrameLog::Reset();
        Run([this] { parent = CreateParent(u"P", 0, 0, 600, 400); });
    }
    void TearDown() override {
        // The parent goes first, and the test's page or button with it, while the harness it was
        // made in still stands.
        Run([this] { FrameDestroy(parent); });
        CFrameLog::Reset();
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // The code serves both as the child's code and as its place: code 1 lies at y 110 and code 2
    // at y 210, each 80 high, so two controls would not overlap. The tick afterwards lets the new
    // control settle before a test looks at it.
    FrameId Make(FrameProcFn proc, uint32_t code) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, 0, code, proc, 0, nullptr);
            const float offset[2] = {10, 10 + 100 * float(code)}, size[2] = {200, 80};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        return id;
    }
    // The art cache is asked by path, so the file id is turned into its path first.
    bool ArtCached(uint32_t fileId) {
        bool cached = false;
        Run([&] {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(fileId, path);
            cached = FrameArtTextureCached(path);
        });
        return cached;
    }
    FrameId parent = 0;
};

TEST_F(GmChatPageHarness, ThePageAnswersItsOwnTabSkinAndKeepsItsState) {
    const FrameId page = Make(GmChatPageProc, 1);
    Run([&] {
        EXPECT_TRUE(FrameHasClass(page, UiCtlPageProc));
        EXPECT_TRUE(FrameHasClass(page, CtlPageProc));
        CtlPageMetrics metrics{};
        FrameSendMsg(page, CTL_PAGE_MSG_GET_METRICS, 0, reinterpret_cast<uintptr_t>(&metrics));
        EXPECT_EQ(metrics.pageSkin, UiCtlPagePageProc) << "the game's page skin stays";
        EXPECT_EQ(metrics.tabSkin, GmChatPageTabProc);
        EXPECT_EQ(metrics.tabHeight, 26.0f);
        // With the cache emptied before the pages are added, art found after the tick was loaded
        // for these tabs and not by something drawn earlier.
        FrameClearArtCache();
        CtlPageAddPage(page, CtlPageItem{0, 0, 0, GmChatPageTestPage, 0});
        CtlPageAddPage(page, CtlPageItem{0, 0, 1, GmChatPageTestPage, 0});
    });
    Tick(16);
    EXPECT_TRUE(ArtCached(GM_CHAT_PAGE_ART_TAB));
    EXPECT_FALSE(ArtCached(UI_CTL_PAGE_ART_TAB));
    Run([&] {
        // The margins start at -1, so a call that wrote nothing would sum to -4 and fail.
        FrameMargins m{-1, -1, -1, -1};
        FrameGetMargins(FrameGetChild(page, ~1u), &m);
        EXPECT_EQ(m.left + m.bottom + m.right + m.top, 0.0f);
    });

    Run([&] { FramePushClass(page, CFrameLog::ClassA(), 0); });
    Tick(16);
    // Drops what was logged while the class was pushed and the page settled; the draws counted
    // below then come from the state messages alone.
    CFrameLog::Take();
    Run([&] { FrameSendMsg(page, GM_CHAT_PAGE_MSG_SET_STATE, GM_CHAT_STATE_NONE, 0); });
    Tick(16);
    EXPECT_TRUE(CFrameLog::Take({FRAME_MSG_DRAW}).empty()) << "the initial state 3 again";
    Run([&] { FrameSendMsg(page, GM_CHAT_PAGE_MSG_SET_STATE, 1, 0); });
    Tick(16);
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_DRAW}).size(), 1u);
}

TEST_F(GmChatPageHarness, TheButtonShowsOnlyItsStatePicture) {
    const FrameId button = Make(GmChatBtnProc, 2);
    Run([&] {
        EXPECT_TRUE(FrameHasClass(button, UiCtlBtnProc));
        FrameMargins m{-1, -1, -1, -1};
        FrameGetMargins(button, &m);
        EXPECT_EQ(m.left + m.bottom + m.right + m.top, 0.0f);
        FramePushClass(button, CFrameLog::ClassA(), 0);
        FrameClearArtCache();
        // Asks for a redraw. The single draw counted below shows that the button was drawn, so the
        // missing face is not just a missing draw.
        FrameContentClear(button);
    });
    Tick(16);
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_DRAW}).size(), 1u);
    EXPECT_TRUE(CFrameLog::Take({FRAME_MSG_DRAW_ELEMENT}).empty()) << "state 3: no face";
    for (uint32_t art : {UI_CTL_BTN_ART_UP, UI_CTL_BTN_ART_DOWN, UI_CTL_BTN_ART_HIGHLIGHT})
        EXPECT_FALSE(ArtCached(art)) << art;

    // State 1 differs from the initial 3 and redraws once; sending 1 again must leave the log
    // without a draw.
    Run([&] { FrameSendMsg(button, GM_CHAT_BTN_MSG_SET_STATE, 1, 0); });
    Tick(16);
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_DRAW}).size(), 1u) << "a new state redraws";
    Run([&] { FrameSendMsg(button, GM_CHAT_BTN_MSG_SET_STATE, 1, 0); });
    Tick(16);
    EXPECT_TRUE(CFrameLog::Take({FRAME_MSG_DRAW}).empty()) << "the same state does not";
    EXPECT_TRUE(CFrameLog::Take({FRAME_MSG_DRAW_ELEMENT}).empty());
    EXPECT_FALSE(ArtCached(UI_CTL_BTN_ART_UP)) << "never the button's face";
}

}  // namespace
