// The game's controls in their first form: each procedure, created on the
// controls' harness, answers the messages the interface's windows send and
// notifies as the engine control below it; the per-window object base calls
// its operations in order and always passes the message on.
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include "Base/Rtl/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using UiCtlLines = std::vector<std::string>;

uint32_t UiCtlTestPage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

// A recording parent "P" with the controls under it, and the broadcasts of
// URL launches.
class UiCtlHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        files.Put(100,
                  TextStringFile({{1, TextRecordPlain(u"One")}, {2, TextRecordPlain(u"Two")}}));
        s_self = this;
        Run([this] {
            // The root installs the shell's launcher and keeps it.
            UiCtlUrlSetLaunchProc(nullptr);
            parent = CreateParent(u"P", 0, 100, 600, 400);
            FrameBroadcastRegister(Broadcast, this);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameBroadcastUnregister(Broadcast, this);
            UiCtlUrlSetLaunchProc(nullptr);
            FrameDestroy(parent);
        });
        s_self = nullptr;
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, uintptr_t param = 0,
                 float width = 120, float height = 20) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, code, proc, param, nullptr);
            const float offset[2] = {10, 10 + 30 * float(code)}, size[2] = {width, height};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        Records();
        return id;
    }

    FrameId parent = 0;
    std::vector<std::string> launched;

private:
    static void Broadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (s_self && msgId == UI_MSG_LAUNCH_URL)
            s_self->launched.push_back(reinterpret_cast<const char*>(p1));
    }
    static inline UiCtlHarness* s_self = nullptr;
};

TEST_F(UiCtlHarness, ButtonsAndTheHideToggleNotifyAsTheEngineButton) {
    const FrameId button = Make(UiCtlBtnProc, 0, 1);
    const FrameId toggle = Make(UiCtlHideUiProc, 0, 2);
    Run([&] {
        EXPECT_TRUE(FrameHasClass(button, CtlBtnProc));
        CtlBtnPress(button);
        CtlBtnPress(toggle);
        EXPECT_TRUE(CtlBtnGetChecked(toggle)) << "the toggle is a check box";
        CtlBtnPress(toggle);
    });
    EXPECT_EQ(Records("notify"), (UiCtlLines{"notify 1 7 0", "notify 2 8 0", "notify 2 7 0",
                                             "notify 2 9 0", "notify 2 7 0"}));
}

TEST_F(UiCtlHarness, DropListEditAndPagesAnswerTheirMessages) {
    const FrameId drop = Make(UiCtlDropListProc, CTL_STYLE_TAB_STOP, 1);
    Run([&] {
        CtlDropListAddItem(drop, TextEncodeId(1), 10);
        CtlDropListAddItem(drop, TextEncodeId(2), 20);
        CtlDropListSelect(drop, 0);
        FrameSetKeyFocus(drop);
    });
    Tick(16);
    Records();
    Script("key 28\nkey 28\nkey 20");
    EXPECT_EQ(Records("notify 1 7"), UiCtlLines{"notify 1 7 1"});
    Run([&] { EXPECT_EQ(CtlDropListGetItemData(drop, CtlDropListGetSelection(drop)), 20u); });

    const FrameId edit = Make(UiCtlEditProc, CTL_STYLE_TAB_STOP, 2, 0, 200, 20);
    Run([&] {
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, 16, 0);
        FrameSetKeyFocus(edit);
    });
    Tick(16);
    Records();
    Script("ime hi");
    EXPECT_EQ(Records("notify 2 7"), (UiCtlLines{"notify 2 7 0", "notify 2 7 0"}));
    Run([&] {
        char16_t text[8] = {};
        FrameSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, 8, reinterpret_cast<uintptr_t>(text));
        EXPECT_EQ(std::u16string(text), u"hi");
    });

    const FrameId pages = Make(UiCtlPageProc, 0, 3, 0, 300, 100);
    Run([&] {
        for (uint32_t code : {0u, 1u})
            CtlPageAddPage(pages, CtlPageItem{0, 0, code, UiCtlTestPage, 0});
    });
    Tick(16);
    Records();
    Run([&] { CtlBtnPress(FrameGetChild(pages, ~1u)); });
    EXPECT_EQ(Records("notify"), UiCtlLines{"notify 3 7 1"});
    Run([&] { EXPECT_EQ(CtlPageGetCurrent(pages), 1u); });
}

TEST_F(UiCtlHarness, SliderProgressAndModeIconKeepTheirValues) {
    const FrameId slider = Make(UiCtlSliderProc, CTL_STYLE_TAB_STOP, 1);
    const FrameId progress = Make(UiCtlProgressProc, 0, 2);
    const FrameId icon = Make(UiCtlModeIconProc, 0, 3, 2);
    Run([&] {
        const CtlSliderRange range{0, 10};
        FrameSendMsg(slider, CTL_SLIDER_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
        FrameSendMsg(slider, CTL_SLIDER_MSG_SET_VALUE, 3, 0);
        int32_t value = -1;
        FrameSendMsg(slider, CTL_SLIDER_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&value), 0);
        EXPECT_EQ(value, 3);

        CtlProgressSetMax(progress, 100);
        CtlProgressSetValue(progress, 40);
        // The stat bar's messages (overlays, cap, rate, skin, colour) are
        // taken above the engine control and leave its value alone.
        for (uint32_t msg :
             {UI_CTL_PROGRESS_MSG_OVERLAY, UI_CTL_PROGRESS_MSG_CAP, UI_CTL_PROGRESS_MSG_RATE,
              UI_CTL_PROGRESS_MSG_OVERLAY_2, UI_CTL_PROGRESS_MSG_SKIN, UI_CTL_PROGRESS_MSG_COLOR})
            FrameSendMsg(progress, msg, 7, 0);
        EXPECT_EQ(CtlProgressGetValue(progress), 40u);

        uint32_t state[2] = {};
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_GET, 0, reinterpret_cast<uintptr_t>(state));
        EXPECT_EQ(state[0], 2u) << "the create parameter";
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_ICON, 3, 0);
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_LIT, 1, 0);
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_GET, 0, reinterpret_cast<uintptr_t>(state));
        EXPECT_EQ(state[0], 3u);
        EXPECT_EQ(state[1], 1u);
        CLogCapture log;
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_SET_ICON, 9, 0);
        FrameSendMsg(icon, UI_CTL_MODE_ICON_MSG_GET, 0, reinterpret_cast<uintptr_t>(state));
        EXPECT_EQ(state[0], UI_MODE_ICONS) << "an unknown icon shows none";
        EXPECT_EQ(log.DrainText().size(), 1u);
    });
    Records();
    Script("key 29");
    Run([&] { FrameSetKeyFocus(slider); });
    Script("key 30");
    EXPECT_EQ(Records("notify 1 8"), UiCtlLines{"notify 1 8 4"}) << "notifies 8 with the position";
}

// The link's click launches its URL table entry through the shell's
// launcher: UI_MSG_LAUNCH_URL with the address. Without a launcher, or with
// no URL, a click logs and launches nothing.
TEST_F(UiCtlHarness, LinkLaunchesItsUrl) {
    constexpr unsigned kUiCtlUrlId = 4;
    char url[URL_OPEN_CHARS];
    UrlGet(kUiCtlUrlId, sizeof(url), url);
    const FrameId link = Make(UiCtlUrlProc, 0, 1, kUiCtlUrlId);
    const FrameId broken = Make(UiCtlUrlProc, 0, 2, URL_IDS + 3);
    Run([&] {
        CLogCapture log;
        FrameSendMsg(link, CTLTEXTBTN_MSG_CLICK, 0, 0);
        EXPECT_EQ(log.DrainText().size(), 1u) << "no launcher yet";
        UiCtlUrlSetLaunchProc(UiLaunchUrlId);
        FrameSendMsg(link, CTLTEXTBTN_MSG_CLICK, 0, 0);
        FrameSendMsg(broken, CTLTEXTBTN_MSG_CLICK, 0, 0);
        EXPECT_EQ(log.DrainText().size(), 1u) << "the id past the table";
    });
    EXPECT_EQ(launched, std::vector<std::string>{url});
    EXPECT_EQ(Records("notify 1 7").size(), 2u) << "the parent hears each click";
}

// The dialog class: Escape closes a dialog that takes the close keys, through FrameClose; the
// margins follow the style.
TEST_F(UiCtlHarness, DialogCloseKeysAndMargins) {
    struct Case {
        uint32_t style;
        bool closes;
        FrameMargins margins;
    };
    const Case cases[] = {
        {0, false, {14, 16, 14, 10}},
        {UI_CTL_DLG_STYLE_CLOSE, true, {14, 16, 14, 16}},
        {UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_NO_KEYS, false, {14, 16, 14, 16}},
        {UI_CTL_DLG_STYLE_TITLE | UI_CTL_DLG_STYLE_THIN, false, {9, 10, 9, 23}},
        {UI_CTL_DLG_STYLE_RESIZE_X | UI_CTL_DLG_STYLE_CLOSE, true, {14, 16, 14, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        {
            const FrameId dialog = Make(UiCtlTestPage, 0, 1, 0, 300, 200);
            Run([&] {
                FramePushClass(dialog, UiCtlDlgProc, c.style);
                EXPECT_TRUE(FrameHasClass(dialog, CtlDefDlgProc));
                FrameMargins margins{};
                FrameGetMargins(dialog, &margins);
                EXPECT_EQ(margins.left, c.margins.left);
                EXPECT_EQ(margins.bottom, c.margins.bottom);
                EXPECT_EQ(margins.right, c.margins.right);
                EXPECT_EQ(margins.top, c.margins.top);
            });
            Script("key 9");
            Tick(16);
            bool alive = false;
            Run([&] { alive = FrameIsValid(dialog); });
            EXPECT_EQ(alive, !c.closes);
            Run([&] {
                if (FrameIsValid(dialog))
                    FrameDestroy(dialog);
            });
        }
    }
}

// The background's art follows its class flags, the first match winning;
// the overlay answers no margins.
TEST_F(UiCtlHarness, BackgroundMargins) {
    struct Case {
        uint32_t flags;
        FrameMargins margins;
    };
    const Case cases[] = {
        {0, {6, 4, 6, 4}},
        {UI_CTL_BACKGROUND_INSET | UI_CTL_BACKGROUND_2, {4, 9, 4, 10}},
        {UI_CTL_BACKGROUND_OVERLAY | UI_CTL_BACKGROUND_INSET, {0, 0, 0, 0}},
    };
    const FrameId panel = Make(UiCtlTestPage, 0, 1, 0, 300, 200);
    for (const Case& c : cases) {
        Run([&] {
            const uint32_t index = FramePushClass(panel, UiCtlBackgroundProc, c.flags);
            FrameMargins margins{};
            FrameGetMargins(panel, &margins);
            EXPECT_EQ(margins.left, c.margins.left) << c.flags;
            EXPECT_EQ(margins.bottom, c.margins.bottom) << c.flags;
            EXPECT_EQ(margins.top, c.margins.top) << c.flags;
            FramePopClass(panel, index);
        });
    }
}

// What the object of a window class sees, one line per operation; a class
// below it ("base") logs what reaches it.
std::vector<std::string> s_uiCtlInstanceLog;

class CUiCtlInstanceRecorder : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        s_uiCtlInstanceLog.push_back("create " + std::to_string(*reinterpret_cast<uintptr_t*>(p1)) +
                                     (m_frameId ? " id" : " no id"));
    }
    void OnFrameCreateEx(uintptr_t, uint32_t classFlags) override {
        s_uiCtlInstanceLog.push_back("createEx " + std::to_string(classFlags));
    }
    void OnFrameNotify(uintptr_t p1) override {
        const uint32_t id = reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId;
        if (id >= FRAME_NOTIFY_EX)
            s_uiCtlInstanceLog.push_back("notify " + std::to_string(id));
    }
    void OnFrameDestroy() override {
        s_uiCtlInstanceLog.push_back("destroy");
    }
};

uint32_t UiCtlInstanceBase(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const bool own = hdr->msgId == FRAME_MSG_NOTIFY &&
                     reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId >= FRAME_NOTIFY_EX;
    if (hdr->msgId == FRAME_MSG_POST_CREATE || own)
        s_uiCtlInstanceLog.push_back("base " + std::to_string(hdr->msgId));
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlInstanceWindow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlInstanceBase;
        return 0;
    }
    return UiCtlInstanceProc<CUiCtlInstanceRecorder>(hdr, p1, p2);
}

TEST_F(UiCtlHarness, InstanceCallsItsOperationsInOrderAndPassesEverythingOn) {
    s_uiCtlInstanceLog.clear();
    const FrameId window = Make(UiCtlInstanceWindow, 0, 1, 42);
    FrameId child = 0;
    Run([&] {
        // POST_CREATE has no operation: it reaches the class below all the same.
        EXPECT_EQ(s_uiCtlInstanceLog,
                  (std::vector<std::string>{"create 42 id", "createEx 0", "base 10"}));
        s_uiCtlInstanceLog.clear();
        child = FrameCreate(window, 0, 5, CtlBtnProc, 0, nullptr);
        CtlBtnPress(child);
        EXPECT_EQ(s_uiCtlInstanceLog, (std::vector<std::string>{"notify 7", "base 49"}))
            << "the operation runs, then the class below gets the message";
        s_uiCtlInstanceLog.clear();
        FrameDestroy(window);
        EXPECT_EQ(s_uiCtlInstanceLog, std::vector<std::string>{"destroy"});
    });
}

}  // namespace
