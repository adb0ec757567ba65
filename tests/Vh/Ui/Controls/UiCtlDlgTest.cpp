// The game's floating dialog: hit regions per style, margins, close keys
// with the Escape preference and the collapsed state, the placement notice
// after the player's drags and collapse, the fill colour and the large
// layout's backdrop.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Os/Input.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The window under the dialog class: counts the close requests it gets and
// refuses them while asked to.
struct UiCtlDlgWindowState {
    int closeRequests = 0;
    bool refuse = false;
};
UiCtlDlgWindowState s_uiCtlDlgWindow;

uint32_t UiCtlDlgTestWindow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLOSE) {
        ++s_uiCtlDlgWindow.closeRequests;
        if (s_uiCtlDlgWindow.refuse) {
            *reinterpret_cast<uint32_t*>(p2) = 1;
            return 0;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// The input glyphs the shell would install: one 4 x 4 image, and the key
// command last asked for.
HFrameImageList s_uiCtlDlgGlyphs = nullptr;
uint32_t s_uiCtlDlgGlyphKey = 0;
bool UiCtlDlgGlyph(uint32_t key, HFrameImageList* list, uint32_t* index) {
    s_uiCtlDlgGlyphKey = key;
    *list = s_uiCtlDlgGlyphs;
    *index = 0;
    return true;
}

bool s_uiCtlDlgMobile = false;
bool UiCtlDlgFeatures(const char* name, bool defaultValue) {
    return std::string(name) == "MobileHUD" ? s_uiCtlDlgMobile : defaultValue;
}

class UiCtlDlgHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        char pattern[] = "/tmp/vhuictldlgXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        s_uiCtlDlgWindow = {};
        s_uiCtlDlgMobile = false;
        Run([this] {
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            ClientFeatureSetConfigProc(UiCtlDlgFeatures);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            placed = std::make_unique<CBroadcastRecorder>(1);
        });
    }
    void TearDown() override {
        Run([this] {
            placed.reset();
            FrameDestroy(parent);
            ClientFeatureSetConfigProc(nullptr);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        std::filesystem::remove_all(m_folder);
        s_uiCtlDlgMobile = false;
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // A named dialog "D" of that style, 300 x 200 at (100, 100).
    FrameId Dialog(uint32_t style, float width = 300, float height = 200) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, 0, 1, UiCtlDlgTestWindow, 0, u"D");
            FramePushClass(id, dlgProc, style);
            const float offset[2] = {100, 100}, size[2] = {width, height};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        Records();
        return id;
    }
    // The framework's hit test at (x, y) of a dialog of that size from its
    // bottom-left corner, placed from the top-right corner (the large layout
    // places the dialog itself).
    uint32_t Hit(FrameId dialog, float x, float y, float width, float height) {
        uint32_t result = 0;
        Run([&] {
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(dialog, frame, client, clip);
            const float point[2] = {frame[2] - (width - x), frame[3] - (height - y)};
            result = FrameHitTest(dialog, point);
        });
        return result;
    }
    bool Alive(FrameId id) {
        bool alive = false;
        Run([&] { alive = FrameIsValid(id); });
        return alive;
    }
    int EscapeCloses() {
        return Closes("key 9");
    }
    // The close-dialog key command, bound to the K key for the press.
    int CloseKeyCloses() {
        uint32_t table[FRAME_KEYS];
        Run([&] {
            FrameGetKeyRemap(FRAME_KEYS, table);
            uint32_t bound[FRAME_KEYS];
            std::copy(table, table + FRAME_KEYS, bound);
            bound[OS_KEY_A + ('K' - 'A')] = UI_CTL_DLG_KEY_CLOSE;
            FrameSetKeyRemap(FRAME_KEYS, bound);
        });
        const int closes = Closes("key K");
        Run([&] { FrameSetKeyRemap(FRAME_KEYS, table); });
        return closes;
    }
    int Closes(const char* script) {
        const int before = s_uiCtlDlgWindow.closeRequests;
        Script(script);
        Tick(16);
        return s_uiCtlDlgWindow.closeRequests - before;
    }
    std::vector<uint32_t> Placed() {
        Settle();
        std::vector<uint32_t> out;
        Run([&] {
            for (const RecordedUiMsg& msg : placed->TakeLike({}))
                if (msg.n == UI_MSG_DLG_PLACED - FRAME_MSG_GAME)
                    out.push_back(msg.words.empty() ? 0 : msg.words[0]);
        });
        return out;
    }

    std::filesystem::path m_folder;
    FrameId parent = 0;
    std::unique_ptr<CBroadcastRecorder> placed;
    FrameProcFn dlgProc = UiCtlDlgProc;  // or its tabbed twin
};

// First match wins: the grip before the close button, the close button and
// the collapse button before the title bar. Without title bar the close
// button's hit box ends 10 px from the right edge, 2 px left of the drawn
// one; the large layout's close button is bigger, lower and has 8 px slop.
// The tabbed twin answers the same, except that its title bar holds the
// tab slots: hit code 14 + floor((x + 13) / t), t = (w - N - E + 20) / 5
// (60.8 for 300 wide).
TEST_F(UiCtlDlgHarness, HitRegionsFollowTheStyle) {
    struct Case {
        uint32_t style;
        bool mobile;
        float width, height, x, y;
        uint32_t code;
        uint32_t tab = 0;  // the tabbed dialog's code where it differs
    };
    constexpr uint32_t kClose = UI_CTL_DLG_STYLE_CLOSE, kTitle = UI_CTL_DLG_STYLE_TITLE,
                       kX = UI_CTL_DLG_STYLE_RESIZE_X, kY = UI_CTL_DLG_STYLE_RESIZE_Y,
                       kCollapse = UI_CTL_DLG_STYLE_COLLAPSE;
    const Case cases[] = {
        // Close button without title bar: 274 <= x < 290, 186 <= y < 202.
        {kClose, false, 300, 200, 274, 186, FRAME_ELEMENT_CLOSE},
        {kClose, false, 300, 200, 289.5f, 201.5f, FRAME_ELEMENT_CLOSE},
        {kClose, false, 300, 200, 290.5f, 195, FRAME_ELEMENT_CLIENT},  // drawn, not hit
        {kClose, false, 300, 200, 10, 195, FRAME_ELEMENT_CLIENT},      // no title bar
        // Width alone implies the title bar; its grip is code 9.
        {kX, false, 300, 200, 290, 5, FRAME_ELEMENT_SIZE_RIGHT},
        {kX, false, 300, 200, 10, 190, FRAME_ELEMENT_CAPTION, 14},
        {kX, false, 300, 200, 271, 5, FRAME_ELEMENT_CLIENT},
        {kY, false, 300, 200, 299, 23, FRAME_ELEMENT_SIZE_BOTTOM},
        // Both ways; on a low dialog the grip wins over the title bar.
        {kX | kY, false, 300, 200, 290, 5, FRAME_ELEMENT_SIZE_BOTTOMRIGHT},
        {kX | kY, false, 300, 30, 290, 15, FRAME_ELEMENT_SIZE_BOTTOMRIGHT},
        {kX | kY, false, 300, 30, 100, 15, FRAME_ELEMENT_CAPTION, 15},
        // The close button inside the title bar: 276 <= x < 292, 182 <= y < 198.
        {kX | kY | kClose, false, 300, 200, 285, 190, FRAME_ELEMENT_CLOSE},
        {kX | kY | kClose, false, 300, 200, 285, 199, FRAME_ELEMENT_CAPTION, 18},
        // Collapse with title: 258 <= x < 274; without: 256 <= x < 272, 186 <= y < 202.
        {kCollapse | kTitle, false, 300, 200, 258, 190, FRAME_ELEMENT_TOGGLE},
        {kCollapse | kTitle, false, 300, 200, 274, 190, FRAME_ELEMENT_CAPTION, 18},
        {kCollapse, false, 300, 200, 256, 195, FRAME_ELEMENT_TOGGLE},
        {kCollapse, false, 300, 200, 272, 195, FRAME_ELEMENT_CLIENT},
        // Large layout: N 24, D -6, slop 8, title bar 38 high.
        {kClose | kTitle, true, 300, 200, 261, 163, FRAME_ELEMENT_CLOSE},
        {kClose | kTitle, false, 300, 200, 261, 183, FRAME_ELEMENT_CAPTION, 18},
        // (The large dialog is 1013.76 wide: x 10 from 300 is 723.76, t 198.75.)
        {kTitle, true, 300, 200, 10, 163, FRAME_ELEMENT_CAPTION, 17},
        {kTitle, false, 300, 200, 10, 163, FRAME_ELEMENT_CLIENT},
        // The large layout needs the stored title bar: the resize bits do not do.
        {kClose | kX, true, 300, 200, 261, 183, FRAME_ELEMENT_CAPTION, 18},
        {kTitle, false, 300, 200, 150, 199, FRAME_ELEMENT_CAPTION, 16},
        {kTitle, false, 300, 200, 170, 199, FRAME_ELEMENT_CAPTION, 17},
    };
    for (const FrameProcFn proc : {FrameProcFn(UiCtlDlgProc), FrameProcFn(UiCtlDlgTabbedProc)}) {
        dlgProc = proc;
        for (const Case& c : cases) {
            const bool tabbed = proc == UiCtlDlgTabbedProc;
            SCOPED_TRACE(testing::Message()
                         << (tabbed ? "tabbed " : "") << std::hex << c.style << std::dec
                         << " mobile " << c.mobile << " at " << c.x << "," << c.y);
            s_uiCtlDlgMobile = c.mobile;
            const FrameId dialog = Dialog(c.style, c.width, c.height);
            EXPECT_EQ(Hit(dialog, c.x, c.y, c.width, c.height), tabbed && c.tab ? c.tab : c.code);
            Run([&] { FrameDestroy(dialog); });
        }
    }
}

TEST_F(UiCtlDlgHarness, MarginsFollowTheStyle) {
    struct Case {
        uint32_t style;
        bool mobile;
        FrameMargins margins;  // left, bottom, right, top
    };
    const Case cases[] = {
        {0, false, {14, 16, 14, 10}},
        {UI_CTL_DLG_STYLE_THIN, false, {9, 10, 9, 3}},
        {UI_CTL_DLG_STYLE_CLOSE, false, {14, 16, 14, 16}},
        {UI_CTL_DLG_STYLE_COLLAPSE | UI_CTL_DLG_STYLE_THIN, false, {9, 10, 9, 16}},
        {UI_CTL_DLG_STYLE_RESIZE_Y, false, {14, 16, 14, 30}},
        {UI_CTL_DLG_STYLE_TITLE | UI_CTL_DLG_STYLE_CLOSE, true, {14, 16, 14, 48}},
        {UI_CTL_DLG_STYLE_TITLE | UI_CTL_DLG_STYLE_THIN, true, {9, 10, 9, 41}},
    };
    for (const FrameProcFn proc : {FrameProcFn(UiCtlDlgProc), FrameProcFn(UiCtlDlgTabbedProc)}) {
        dlgProc = proc;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.style << (proc == UiCtlDlgProc ? "" : " tabbed"));
            s_uiCtlDlgMobile = c.mobile;
            const FrameId dialog = Dialog(c.style);
            Run([&] {
                FrameMargins m{};
                FrameGetMargins(dialog, &m);
                EXPECT_EQ(m.left, c.margins.left);
                EXPECT_EQ(m.bottom, c.margins.bottom);
                EXPECT_EQ(m.right, c.margins.right);
                EXPECT_EQ(m.top, c.margins.top);
                FrameDestroy(dialog);
            });
        }
    }
}

// The wrap: once round n > 0 tabs; a slot further away (fewer tabs than
// slots) is empty instead of an assertion.
TEST(UiCtlDlgTabbed, TabIndexWrapsOnce) {
    auto tabs = [](uint32_t n) {
        TArray<UiCtlDlgTab> out;
        for (uint32_t i = 0; i < n; ++i)
            out.Add(UiCtlDlgTab{100 + i, i, nullptr, 0});
        return out;
    };
    struct Case {
        uint32_t n;
        int32_t index;
        int32_t tab;  // -1: none
    };
    const Case cases[] = {
        {11, 9, 9}, {11, 11, 0}, {11, 13, 2}, {5, 4, 4},  {5, -1, 4},  {5, 5, 0},
        {0, 0, -1}, {2, 4, -1},  {2, 3, 1},   {1, 2, -1}, {3, -4, -1},
    };
    for (const Case& c : cases) {
        const TArray<UiCtlDlgTab> list = tabs(c.n);
        const UiCtlDlgTab* tab = UiCtlDlgTabAt(list, c.index);
        EXPECT_EQ(tab ? int32_t(tab->page) : -1, c.tab) << c.n << " tabs, index " << c.index;
    }
}

std::vector<uint32_t> s_uiCtlDlgChosen;

uint32_t UiCtlDlgTabbedWindow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == UI_CTL_DLG_TABBED_MSG_CHOSEN)
        s_uiCtlDlgChosen.push_back(reinterpret_cast<const UiCtlDlgTab*>(p1)->page);
    return FrameDefProc(hdr, p1, p2);
}

// Captions from the current tab on; a click on a tab slot of the title bar
// chooses that tab (the window switches its page); a dialog without a
// current tab shows no captions; slots past a short list choose nothing.
TEST_F(UiCtlDlgHarness, TabbedCaptionsAndChoices) {
    auto make = [&](uint32_t n, int32_t current) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, 0, 1, UiCtlDlgTabbedWindow, 0, u"D");
            FramePushClass(id, UiCtlDlgTabbedProc, UI_CTL_DLG_STYLE_TITLE);
            const float offset[2] = {100, 100}, size[2] = {300, 200};
            FrameSetRect(id, offset, size);
            for (uint32_t i = 0; i < n; ++i) {
                const UiCtlDlgTab tab{0, i, nullptr, int32_t(i) == current ? 1u : 0u};
                FrameSendMsg(id, UI_CTL_DLG_TABBED_MSG_ADD_TAB, reinterpret_cast<uintptr_t>(&tab),
                             0);
            }
        });
        Tick(16);
        Tick(16);
        return id;
    };
    s_uiCtlDlgChosen.clear();
    FrameId dialog = make(11, 9);
    // Slot 2 (t = 60.8: 108.6 <= x + 13 < 169.4) near the top edge.
    Script("press D 130 195\nrelease D 130 195");
    Tick(16);
    EXPECT_EQ(s_uiCtlDlgChosen, (std::vector<uint32_t>{0})) << "tabs 9, 10, 0: slot 2 is tab 0";
    Run([&] { FrameDestroy(dialog); });

    s_uiCtlDlgChosen.clear();
    dialog = make(5, 0);
    Script("press D 290 195\nrelease D 290 195");
    Tick(16);
    EXPECT_EQ(s_uiCtlDlgChosen, (std::vector<uint32_t>{4})) << "hover code 18 chooses tab 4";
    Run([&] { FrameDestroy(dialog); });

    s_uiCtlDlgChosen.clear();
    dialog = make(2, 0);
    Script("press D 290 195\nrelease D 290 195\npress D 10 195\nrelease D 10 195");
    Tick(16);
    EXPECT_EQ(s_uiCtlDlgChosen, (std::vector<uint32_t>{0})) << "slot 4 of two tabs is empty";
    Run([&] { FrameDestroy(dialog); });

    s_uiCtlDlgChosen.clear();
    dialog = make(5, -1);
    Script("press D 10 195\nrelease D 10 195");
    Tick(16);
    EXPECT_TRUE(s_uiCtlDlgChosen.empty()) << "no current tab";
    Run([&] { FrameDestroy(dialog); });

    // A page added again keeps its place and becomes current there: slot 1
    // is then the tab after it, not one wrapped round a longer list.
    s_uiCtlDlgChosen.clear();
    dialog = make(5, 0);
    Run([&] {
        const UiCtlDlgTab again{0, 3, nullptr, 1};
        FrameSendMsg(dialog, UI_CTL_DLG_TABBED_MSG_ADD_TAB, reinterpret_cast<uintptr_t>(&again), 0);
    });
    Tick(16);
    Script("press D 60 195\nrelease D 60 195");
    Tick(16);
    EXPECT_EQ(s_uiCtlDlgChosen, (std::vector<uint32_t>{4})) << "tabs 3, 4: slot 1 is tab 4";
    Run([&] { FrameDestroy(dialog); });
}

// Flag 69 set while the dialog is open drops Escape at once and keeps the
// close-dialog key command, and clearing it brings Escape back; a collapsed
// dialog takes neither close key, an expanded one takes them again. The
// keys ask the window through FrameClose: a refusing window stays.
TEST_F(UiCtlDlgHarness, CloseKeysFollowTheEscapeFlagAndTheCollapsedState) {
    s_uiCtlDlgWindow.refuse = true;
    const FrameId dialog = Dialog(UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_COLLAPSE);
    EXPECT_EQ(EscapeCloses(), 1);
    EXPECT_EQ(CloseKeyCloses(), 1);
    EXPECT_TRUE(Alive(dialog)) << "the window refused";

    Run([] { PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, 1); });
    EXPECT_EQ(EscapeCloses(), 0);
    EXPECT_EQ(CloseKeyCloses(), 1) << "the key command stays";
    Run([] { PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, 0); });
    EXPECT_EQ(EscapeCloses(), 1);

    // The collapse button: 256 <= x < 272, 186 <= y < 202 of the frame.
    Script("press D 264 194\nrelease D 264 194");
    Tick(16);
    Run([&] { EXPECT_TRUE(UiCtlDlgIsCollapsed(dialog)); });
    EXPECT_EQ(EscapeCloses(), 0) << "collapsed";
    EXPECT_EQ(CloseKeyCloses(), 0) << "collapsed";
    EXPECT_EQ(Placed().size(), 1u) << "the collapse is announced";
    Run([&] {
        FramePosition position{};
        FrameGetPosition(dialog, &position);
        position.flags &= ~FRAME_POS_TOGGLED;
        FrameSetPosition(dialog, &position);
        // The framework's own expand sends the toggle message; here the
        // helper does what the dialog does on it.
        UiCtlDlgUpdateCloseKeys(dialog, UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_COLLAPSE);
    });
    EXPECT_EQ(EscapeCloses(), 1) << "expanded again";
    EXPECT_EQ(CloseKeyCloses(), 1) << "expanded again";

    s_uiCtlDlgWindow.refuse = false;
    EXPECT_EQ(EscapeCloses(), 1);
    EXPECT_FALSE(Alive(dialog));
}

// While a pad is the active input, a closable dialog shows the glyph of the
// close key command's binding in content layer 5; not with style 0x002,
// not while collapsed, not while the keyboard and mouse are the input.
TEST_F(UiCtlDlgHarness, GamepadCloseHint) {
    Run([] {
        s_uiCtlDlgGlyphs = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, Coord2u{4, 4});
        HGrTexture glyph = GrTextureCreateSolid(0xff00ff00);
        FrameImageListSetImage(s_uiCtlDlgGlyphs, FrameImageListAllocImage(s_uiCtlDlgGlyphs), glyph,
                               Coord2u{0, 0}, 0, 0);
        HandleClose(HandleFrom(glyph));
        UiCtlSetCommandArtProc(UiCtlDlgGlyph);
        FrameEnableGamepad(true);
    });
    const FrameId dialog = Dialog(UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_COLLAPSE);
    auto hints = [&](FrameId id) {
        Run([&] { FrameContentClear(id); });
        Tick(16);
        uint32_t count = 0;
        Run([&] { FrameContentGetModels(id, 5, &count); });
        return count;
    };
    EXPECT_EQ(hints(dialog), 0u) << "no pad yet";
    Run([] {
        const uint32_t words[2] = {0, FRAME_PAD_A};
        FrameInputEvent(EVENT_GAMEPAD_BUTTON_DOWN, words, sizeof(words));
        FrameInputEvent(EVENT_GAMEPAD_BUTTON_UP, words, sizeof(words));
        ASSERT_TRUE(FrameGamepadIsActive());
    });
    EXPECT_EQ(hints(dialog), 1u);
    EXPECT_EQ(s_uiCtlDlgGlyphKey, UI_CTL_DLG_KEY_CLOSE);
    const FrameId keyless = Dialog(UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_NO_KEYS);
    EXPECT_EQ(hints(keyless), 0u);
    Run([&] {
        FramePosition position{};
        FrameGetPosition(dialog, &position);
        position.flags |= FRAME_POS_TOGGLED;
        FrameSetPosition(dialog, &position);
    });
    EXPECT_EQ(hints(dialog), 0u) << "collapsed";
    Run([&] {
        FrameEnableGamepad(false);
        UiCtlSetCommandArtProc(nullptr);
        HandleClose(HandleFrom(s_uiCtlDlgGlyphs));
        s_uiCtlDlgGlyphs = nullptr;
    });
}

// A dialog without the collapse button never stays collapsed: the placement
// clears the flag.
TEST_F(UiCtlDlgHarness, WithoutCollapseButtonThePlacementExpands) {
    const FrameId dialog = Dialog(UI_CTL_DLG_STYLE_CLOSE);
    Run([&] {
        FramePosition position{};
        FrameGetPosition(dialog, &position);
        position.flags |= FRAME_POS_TOGGLED;
        FrameSetPosition(dialog, &position);
        const float offset[2] = {120, 100}, size[2] = {300, 200};
        FrameSetRect(dialog, offset, size);
    });
    Tick(16);
    Run([&] { EXPECT_FALSE(UiCtlDlgIsCollapsed(dialog)); });
    EXPECT_EQ(EscapeCloses(), 1);
}

// The player's move and resize are announced with the dialog's id, unless
// the style asks for no notice; the program's own placement is not.
TEST_F(UiCtlDlgHarness, DragsAnnounceThePlacement) {
    constexpr uint32_t kStyle = UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y;
    for (uint32_t extra : {0u, UI_CTL_DLG_STYLE_NO_NOTICE}) {
        SCOPED_TRACE(extra);
        const FrameId dialog = Dialog(kStyle | extra);
        Placed();
        Script("press D 150 190\ndrag D 100 170\nrelease D 100 170");
        Tick(16);
        float frame[4] = {}, client[4] = {}, clip[4] = {};
        Run([&] { FrameGetRects(dialog, frame, client, clip); });
        EXPECT_NE(frame[0], 100) << "moved";
        const std::vector<uint32_t> moved = Placed();
        Script("press D 290 5\ndrag D 330 -20\nrelease D 330 -20");
        Tick(16);
        const std::vector<uint32_t> sized = Placed();
        if (extra) {
            EXPECT_TRUE(moved.empty());
            EXPECT_TRUE(sized.empty());
        } else {
            EXPECT_EQ(moved, std::vector<uint32_t>{dialog});
            EXPECT_EQ(sized, std::vector<uint32_t>{dialog});
        }
        Run([&] {
            const float offset[2] = {100, 100}, size[2] = {300, 200};
            FrameSetRect(dialog, offset, size);
        });
        Tick(16);
        EXPECT_TRUE(Placed().empty());
        Run([&] { FrameDestroy(dialog); });
    }
}

// The fill colour redraws only when it changes.
TEST_F(UiCtlDlgHarness, FillColourRedrawsOnChange) {
    const FrameId dialog =
        Dialog(UI_CTL_DLG_STYLE_TITLE | UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_RESIZE_Y);
    struct Step {
        uint32_t color;
        bool redraws;
    };
    for (const Step& step :
         {Step{0, false}, Step{0x80102030, true}, Step{0x80102030, false}, Step{0, true}}) {
        const uint32_t color = step.color;
        const bool redraws = step.redraws;
        SCOPED_TRACE(color);
        Run([&] {
            FrameSendMsg(dialog, UI_CTL_DLG_MSG_SET_FILL, reinterpret_cast<uintptr_t>(&color), 0);
            EXPECT_EQ(FrameContentGetInvalidLayers(dialog) != 0, redraws);
        });
        Tick(16);
    }
}

// The large layout lays the dialog over the screen above one backdrop; a
// click on the backdrop closes the dialog, and destroying any dialog takes
// the backdrop away, even while another large dialog stays.
TEST_F(UiCtlDlgHarness, LargeLayoutPlacementAndBackdrop) {
    s_uiCtlDlgMobile = true;
    const FrameId first = Dialog(UI_CTL_DLG_STYLE_TITLE | UI_CTL_DLG_STYLE_CLOSE);
    FrameId backdrop = 0;
    Run([&] {
        backdrop = FrameGetChild(parent, 0);
        ASSERT_NE(backdrop, 0u);
        EXPECT_TRUE(FrameHasClass(backdrop, UiCtlDlgBackdropProc));
        // Wholly below the dialog: drawn before every layer of it, so that
        // it dims none of the dialog's own content (its fill colour too).
        EXPECT_LT(FrameGetDrawKey(backdrop), FrameGetDrawKey(first));
        float frame[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(first, frame, client, clip);
        // 1024 / 768 < 1.618: margins of 0.5 % on the sides and 1 % of the height.
        EXPECT_NEAR(frame[0], 0.005f * 1024, 0.5f);
        EXPECT_NEAR(frame[2] - frame[0], 0.99f * 1024, 0.5f);
        EXPECT_NEAR(frame[3] - frame[1], 0.99f * 768, 0.5f);
    });
    const FrameId second = Dialog(UI_CTL_DLG_STYLE_TITLE);
    Run([&] {
        EXPECT_EQ(FrameGetChild(parent, 0), backdrop) << "one backdrop";
        FrameDestroy(second);
        EXPECT_FALSE(FrameIsValid(backdrop));
        EXPECT_TRUE(FrameIsValid(first));
        FrameDestroy(first);
    });

    const FrameId third = Dialog(UI_CTL_DLG_STYLE_TITLE);
    Run([&] { backdrop = FrameGetChild(parent, 0); });
    Tick(16);
    Records();
    Script("press D 300 740\nrelease D 300 740");
    Tick(16);
    EXPECT_TRUE(Alive(third)) << "a click on the dialog's title bar is the dialog's";
    Script("press P 2 2\nrelease P 2 2");
    Tick(16);
    EXPECT_FALSE(Alive(third)) << "a click on the backdrop closes the dialog";
    EXPECT_FALSE(Alive(backdrop));
}

}  // namespace
