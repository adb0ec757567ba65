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
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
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
            UiCtlWebLinkSetShell(nullptr, nullptr);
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

// The URL button's click launches its row's URL table entry through the
// shell's launcher: UI_MSG_LAUNCH_URL with the address. Without a launcher a
// click logs and launches nothing; a new row changes the entry.
TEST_F(UiCtlHarness, UrlButtonLaunchesItsRow) {
    constexpr uint32_t kUiCtlUrlRow = 11;  // URL 4
    EXPECT_EQ(UiCtlUrlRowUrlId(kUiCtlUrlRow), 4u);
    EXPECT_EQ(UiCtlUrlRowUrlId(0), 26u);
    EXPECT_EQ(UiCtlUrlRowTextId(25), 87523u);
    EXPECT_EQ(UiCtlUrlRowUrlId(UI_CTL_URL_ROWS), URL_ID_NONE);
    char url4[URL_OPEN_CHARS];
    char url8[URL_OPEN_CHARS];
    UrlGet(4, sizeof(url4), url4);
    UrlGet(8, sizeof(url8), url8);
    const FrameId link = Make(UiCtlUrlProc, 0, 1, kUiCtlUrlRow);
    Run([&] {
        CLogCapture log;
        FrameSendMsg(link, CTLTEXTBTN_MSG_CLICK, 0, 0);
        EXPECT_EQ(log.DrainText().size(), 1u) << "no launcher yet";
        UiCtlUrlSetLaunchProc(UiLaunchUrlId);
        FrameSendMsg(link, CTLTEXTBTN_MSG_CLICK, 0, 0);
        FrameSendMsg(link, UI_CTL_URL_MSG_SET_ROW, 12, 0);  // URL 8
        FrameSendMsg(link, CTLTEXTBTN_MSG_CLICK, 0, 0);
    });
    EXPECT_EQ(launched, (std::vector<std::string>{url4, url8}));
    EXPECT_EQ(Records("notify 1 7").size(), 3u) << "the parent hears each click";
}

// The web link's addresses: URL table entries, and the reference site's
// pages whose names are formatted, a guild's name UTF-8 encoded and escaped
// and the page name capped, a map's page by its flag and mission type.
TEST(UiCtlWebLink, AddressesAndPageNames) {
    // Mission 100 is an explorable area (type 2) for the test.
    ConstMission row = *ConstMissionGetClientData(100);
    row.kind[1] = 2;
    ConstMissionSetTestRow(100, &row);
    std::u16string longName(400, u'x');
    struct Case {
        uint32_t type, id;
        const char16_t* guild;
        uint32_t map;
        std::string page;
    };
    const Case cases[] = {
        {UI_CTL_WEB_LINK_QUEST, 17, nullptr, 0, "Game_link:Quest_17"},
        {UI_CTL_WEB_LINK_GUILD, 0, u"Blue Moon", 0, "Guild:Blue+Moon"},
        {UI_CTL_WEB_LINK_GUILD, 0, u"K\u00f6nige & Co", 0, "Guild:K%C3%B6nige+%26+Co"},
        {UI_CTL_WEB_LINK_GUILD, 0, u"\u65e5\u672c", 0, "Guild:%E6%97%A5%E6%9C%AC"},
        {UI_CTL_WEB_LINK_MAP, 100, nullptr, 0, "Game_link:Outpost_100"},
        {UI_CTL_WEB_LINK_MAP, 100, nullptr, 1, "Game_link:Explorable_100"},
        {UI_CTL_WEB_LINK_MAP, 101, nullptr, 0, "Game_link:Outpost_101"},
        {UI_CTL_WEB_LINK_SKILL, 312, nullptr, 0, "Game_link:Skill_312"},
        {UI_CTL_WEB_LINK_PROFESSION, 3, nullptr, 0, "Game_link:Skills_for_profession_3"},
    };
    for (const Case& c : cases) {
        char page[UI_CTL_WEB_LINK_PAGE_CHARS];
        EXPECT_TRUE(UiCtlWebLinkPageName(c.type, c.id, c.guild, c.map, page, sizeof(page)));
        EXPECT_EQ(std::string(page), c.page);
        char url[URL_OPEN_CHARS];
        char wiki[URL_OPEN_CHARS];
        UrlGetPage(URL_ID_WIKI, c.page.c_str(), sizeof(wiki), wiki);
        EXPECT_TRUE(UiCtlWebLinkBuildUrl(c.type, c.id, c.guild, c.map, url, sizeof(url)));
        EXPECT_EQ(std::string(url), wiki);
    }
    char page[UI_CTL_WEB_LINK_PAGE_CHARS];
    UiCtlWebLinkPageName(UI_CTL_WEB_LINK_GUILD, 0, longName.c_str(), 0, page, sizeof(page));
    EXPECT_EQ(std::string(page).size(), UI_CTL_WEB_LINK_PAGE_CHARS - 1) << "capped";
    char url[URL_OPEN_CHARS];
    char table[URL_OPEN_CHARS];
    UrlGet(4, sizeof(table), table);
    EXPECT_TRUE(UiCtlWebLinkBuildUrl(UI_CTL_WEB_LINK_URL, 4, nullptr, 0, url, sizeof(url)));
    EXPECT_EQ(std::string(url), table);
    EXPECT_FALSE(UiCtlWebLinkBuildUrl(UI_CTL_WEB_LINK_NONE, 0, nullptr, 0, url, sizeof(url)));
    // The tooltip's host: "http://" skipped, a wiki address cut at its path.
    const std::pair<std::string, std::string> hosts[] = {
        {"http://wiki.example.com/wiki/Guild:A", "wiki.example.com"},
        {"HTTP://Wiki.example.com/x", "Wiki.example.com/x"},
        {"https://shop.example.com/a/b", "https://shop.example.com/a/b"},
    };
    for (const auto& [address, host] : hosts) {
        char out[URL_OPEN_CHARS];
        UiCtlWebLinkTipHost(address.c_str(), out);
        EXPECT_EQ(std::string(out), host);
    }
    row.kind[1] = 1;
    ConstMissionSetTestRow(100, &row);
    UiCtlWebLinkPageName(UI_CTL_WEB_LINK_MAP, 100, nullptr, 1, page, sizeof(page));
    EXPECT_EQ(std::string(page), "Game_link:Mission_100") << "any other type";
    ConstMissionSetTestRow(100, nullptr);
}

// The web link opens its address through the shell's launcher, only with a
// launcher installed; the link is a URL table link to entry 4 at first, and
// the setters refuse ids past their tables.
TEST_F(UiCtlHarness, WebLinkOpensThroughTheLauncher) {
    char url4[URL_OPEN_CHARS];
    UrlGet(4, sizeof(url4), url4);
    char skill[URL_OPEN_CHARS];
    UiCtlWebLinkBuildUrl(UI_CTL_WEB_LINK_SKILL, 312, nullptr, 0, skill, sizeof(skill));
    const FrameId link = Make(UiCtlWebLinkProc, 0, 1);
    Run([&] {
        const FrameId button = FrameGetChild(link, 0);
        ASSERT_TRUE(button);
        CLogCapture log;
        FrameSendMsg(button, CTLTEXTBTN_MSG_CLICK, 0, 0);
        EXPECT_EQ(log.DrainText().size(), 1u) << "no launcher yet";
        UiCtlWebLinkSetShell(UiLaunchUrl, nullptr);
        FrameSendMsg(button, CTLTEXTBTN_MSG_CLICK, 0, 0);
        FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_SKILL, 312, 0);
        FrameSendMsg(button, CTLTEXTBTN_MSG_CLICK, 0, 0);
        bool available = false;
        FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_GET_AVAILABLE,
                     reinterpret_cast<uintptr_t>(&available), 0);
        EXPECT_TRUE(available);
        {
            CLogCapture refused;
            FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_SKILL, SKILLS, 0);
            FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, reinterpret_cast<uintptr_t>(u""), 0);
            EXPECT_EQ(refused.DrainText().size(), 2u) << "outside values are logged, not taken";
        }
        FrameSendMsg(button, CTLTEXTBTN_MSG_CLICK, 0, 0);
        TextBuffer text;
        text.Add(u'x');
        FrameSendMsg(link, UI_CTL_WEB_LINK_MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&text), 0);
        EXPECT_EQ(text.Count(), 1u) << "a text not decoded yet is the terminator alone";
        EXPECT_EQ(text[0], 0);
        UiCtlWebLinkSetShell(nullptr, nullptr);
    });
    EXPECT_EQ(launched, (std::vector<std::string>{url4, skill, skill}))
        << "the refused values left the link as it was";
}

// A URL id of 0 or past the table is the caller's fault: it asserts before
// the link changes.
void UiCtlWebLinkSetUrl(uintptr_t urlId) {
    uintptr_t word = 0;
    const FrameMsgHdr hdr{7, UI_CTL_WEB_LINK_MSG_SET_URL, &word, 0, 0, 0};
    UiCtlWebLinkProc(&hdr, urlId, 0);
}

TEST(UiCtlWebLinkDeathTest, UrlIdsOutsideTheTable) {
    EXPECT_DEATH(UiCtlWebLinkSetUrl(URL_ID_NONE), Literal("urlId != URL_ID_NONE"));
    EXPECT_DEATH(UiCtlWebLinkSetUrl(URL_IDS), Literal("urlId < URL_IDS"));
}

// The game button measures its caption inside its face's margins (10, 11,
// 10, 9). A caption that lays out nothing (not decoded yet, a string missing
// from the files, an empty one) measures as none: a square of the font height
// in the margins, never below zero, even with no limit on the available size.
TEST_F(UiCtlHarness, ButtonMeasuresItsCaptionOrASquareInItsFace) {
    struct {
        const char* name;
        uint32_t textId;       // the coded caption, 0 for none
        const char16_t* text;  // a plain caption, or null
        float width;           // in font heights (the test font: half a height a character)
    } const cases[] = {
        {"decoded", 1, nullptr, 1.5f},
        {"not decoded yet", 1024, nullptr, 1},
        {"a string missing from the files", 999, nullptr, 1},
        {"an empty caption", 0, u"", 1},
    };
    // String 1024 is in a second file that never arrives: its decode waits.
    StringFiles().SetLanguage(0, 100, 2);
    StringFiles().Put(101, TextStringFile({{0, TextRecordPlain(u"Later")}}), false);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TextBuffer coded;
        const char16_t* param = test.textId ? TextEncodeIdBuf(&coded, test.textId) : nullptr;
        FrameId button = 0;
        Run([&] {
            button = FrameCreate(parent, UI_CTL_BTN_STYLE_FACE, 1, UiCtlBtnProc,
                                 reinterpret_cast<uintptr_t>(param), nullptr);
            if (test.text)
                CtlBtnSetDecodedText(button, test.text);
        });
        Tick(16);
        Run([&] {
            const float h = FrameTextStyleGetHeight(button, -1);
            ASSERT_GT(h, 0);
            for (const float limit : {0.0f, 600.0f}) {
                const float available[2] = {limit, limit};
                float size[2] = {0, 0};
                FrameCalcSize(button, available, size);
                EXPECT_FLOAT_EQ(size[0], test.width * h + 20) << limit;
                EXPECT_FLOAT_EQ(size[1], h + 20) << limit;
            }
            FrameDestroy(button);
        });
        Records();
    }
}

// The stat line's value: a signed number shows text 4 (not negative) or 5
// (negative) with its magnitude, a coded text as given; the plate is never
// narrower than 23 units.
TEST_F(UiCtlHarness, StatLineValueTextsAndPlate) {
    const FrameId stat = Make(UiCtlStatProc, 0, 1, 0, 200, 24);
    const FrameId plus = Make(UiCtlPlusButtonProc, 0, 2);
    Run([&] {
        const FrameId value = FrameGetChild(stat, UI_CTL_STAT_CHILD_VALUE);
        ASSERT_TRUE(value);
        const auto shown = [&] {
            std::u16string coded;
            FrameSendMsg(value, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            return CodedToText(coded.c_str());
        };
        const std::pair<int32_t, std::string> numbers[] = {
            {-7, "5(1=7)"}, {0, "4(1=0)"}, {12, "4(1=12)"}, {INT32_MIN, "5(1=2147483648)"}};
        for (const auto& [number, text] : numbers) {
            FrameSendMsg(stat, UI_CTL_STAT_MSG_SET_NUMBER, uintptr_t(uint32_t(number)), 0);
            EXPECT_EQ(shown(), text) << number;
        }
        TextBuffer coded;
        FrameSendMsg(stat, UI_CTL_STAT_MSG_SET_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, 2)), 0);
        EXPECT_EQ(shown(), "2");
        const float available[2] = {0, 0};
        float size[2] = {0, 0};
        FrameCalcSize(value, available, size);
        EXPECT_GE(size[0], UI_CTL_STAT_VALUE_MIN_WIDTH) << "a narrow text on a 23 plate";

        EXPECT_TRUE(FrameTestStyles(plus, 0x40000));
    });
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
