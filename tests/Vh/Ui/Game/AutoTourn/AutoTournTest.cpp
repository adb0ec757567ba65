// The automated tournament window on the frame harness with a scripted
// tournament source: it announces itself, answers whether it is shown, lists
// tournaments in their order and views the selected one, asks for the viewed
// instance's parties every 5 s of frame time and not in the list, marks the
// joined instance, lists parties by category paired or plain, shows unknown
// types with the generic text, and a vanished tournament sends it back to
// the list or closes it.
#include "Vh/Ui/Game/AutoTourn/AutoTourn.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Game/AutoTourn/AtnContext.h"
#include "Vh/Ui/Game/AutoTourn/AtnInt.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/AtnScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class AutoTourn : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings(
            {{63454, u"plain"}, {63060, u"joined"}, {63059, u"other"}, {ATN_TEXT_NONE, u""}});
        m_saved = AtnScriptInstall(&m_script);
        AtnContextCreate();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-auto-tourn/Prefs.ini");
            PrefStartup();
            FrameBroadcastRegister(Record, this);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameBroadcastUnregister(Record, this);
            if (m_window && FrameIsValid(m_window))
                FrameDestroy(m_window);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        AtnContextDestroy();
        AtnScriptRemove(m_saved);
        CFrameHarness::TearDown();
    }
    static void Record(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId == ATN_UI_SHOWN)
            static_cast<AutoTourn*>(user)->m_shown.push_back(uint32_t(p1));
    }
    void Open() {
        Run([this] {
            m_window = FrameCreate(0, 0, 9, AtnMainProc, 0, nullptr);
            const float at[2] = {0, 0}, size[2] = {800, 600};
            FrameSetRect(m_window, at, size);
        });
    }
    // Opens the window on one tournament, as the server's open message does.
    void View(uint32_t tournId) {
        Run([&] {
            FrameSendMsg(m_window, ATN_MSG_VIEW, reinterpret_cast<uintptr_t>(&tournId), 0);
        });
    }
    void Changed() {
        Run([] { FrameBroadcastMsg(ATN_UI_TOURN_CHANGED, 0, 0); });
    }
    bool Alive() {
        bool alive = false;
        Run([&] { alive = FrameIsValid(m_window); });
        return alive;
    }
    FrameId ListPage() const {
        return FrameGetChild(m_window, ATN_MAIN_CHILD_LIST_PAGE);
    }
    FrameId InstanceView() const {
        return FrameGetChild(m_window, ATN_MAIN_CHILD_VIEW);
    }
    FrameId ViewChild(uint32_t code) const {
        return FrameGetChild(InstanceView(), code);
    }
    bool Viewing() {
        bool viewing = false;
        Run([&] { viewing = FrameIsShown(InstanceView()) && !FrameIsShown(ListPage()); });
        return viewing;
    }
    // The tournament ids of the list's entries, top first.
    std::vector<uint32_t> Entries() {
        std::vector<uint32_t> ids;
        Run([&] {
            const FrameId list = FrameGetChild(ListPage(), ATN_LIST_PAGE_CHILD_LIST);
            const FrameId page = CtlViewGetPage(FrameGetChild(list, ATN_LIST_CHILD_VIEW));
            for (FrameId e = FrameGetFirstChild(page); e; e = FrameGetNextSibling(e))
                ids.push_back(FrameGetChildCode(e));
        });
        return ids;
    }
    void Click(FrameId parent, uint32_t code) {
        Run([&] { CtlBtnPress(FrameGetChild(parent, code)); });
    }
    static std::string Coded(FrameId text) {
        std::u16string coded;
        FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
        return CodedToText(coded.c_str());
    }
    static std::string CodedMl(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTLML_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
        return coded.Count() ? CodedToText(coded.Ptr()) : std::string();
    }
    // The party list: per shown category its code and its rows' name texts.
    std::vector<std::pair<uint32_t, std::vector<std::string>>> Parties() {
        std::vector<std::pair<uint32_t, std::vector<std::string>>> out;
        Run([&] {
            const FrameId list = ViewChild(ATN_VIEW_CHILD_PARTIES);
            const FrameId page = CtlViewGetPage(FrameGetChild(list, ATN_PARTIES_CHILD_VIEW));
            for (FrameId c = FrameGetFirstChild(page); c; c = FrameGetNextSibling(c)) {
                out.emplace_back(FrameGetChildCode(c), std::vector<std::string>());
                const FrameId rows = FrameGetChild(c, ATN_CATEGORY_CHILD_ROWS);
                for (FrameId r = FrameGetFirstChild(rows); r; r = FrameGetNextSibling(r))
                    out.back().second.push_back(Coded(FrameGetChild(r, ATN_ROW_CHILD_NAME)));
            }
        });
        return out;
    }

    // The rows' margins of the first category: "b" for a gap kept below
    // (first of a pair), "t" above (second of a pair), "-" for none.
    std::string PairMargins() {
        std::string out;
        Run([&] {
            const FrameId list = ViewChild(ATN_VIEW_CHILD_PARTIES);
            const FrameId page = CtlViewGetPage(FrameGetChild(list, ATN_PARTIES_CHILD_VIEW));
            const FrameId rows = FrameGetChild(FrameGetFirstChild(page), ATN_CATEGORY_CHILD_ROWS);
            for (FrameId r = FrameGetFirstChild(rows); r; r = FrameGetNextSibling(r)) {
                FrameMargins margins{};
                FrameGetMargins(r, &margins);
                out += margins.bottom > 0 ? 'b' : margins.top > 0 ? 't' : '-';
            }
        });
        return out;
    }

    // The pair markers of the first category's rows: per row, "-" without
    // one, else its quad against the row's frame (relative to the client):
    // "LEFT,BOTTOM,RIGHT,TOP" as offsets from the frame's left edge, the
    // bottom edge of the row below and the top edge, then the art columns (texel centres).
    std::vector<std::string> PairMarkers() {
        std::vector<std::string> out;
        Run([&] {
            const FrameId list = ViewChild(ATN_VIEW_CHILD_PARTIES);
            const FrameId page = CtlViewGetPage(FrameGetChild(list, ATN_PARTIES_CHILD_VIEW));
            const FrameId rows = FrameGetChild(FrameGetFirstChild(page), ATN_CATEGORY_CHILD_ROWS);
            for (FrameId r = FrameGetFirstChild(rows); r; r = FrameGetNextSibling(r)) {
                uint32_t count = 0;
                const HGrModel* models = FrameContentGetModels(r, 2, &count);
                if (count != 1) {
                    out.push_back(count ? std::to_string(count) + " models" : "-");
                    continue;
                }
                float frame[4], client[4];
                FrameGetRects(r, frame, client, nullptr);
                const float left = frame[0] - client[0], top = frame[3] - client[1];
                const float belowBottom = frame[1] - client[1] - (frame[3] - frame[1]);
                const GrSubmodel& sub = IGrModelFromHandle(models[0])->m_submodel[0];
                const auto* v =
                    reinterpret_cast<const FrameQuadVertex*>(sub.geoset->m_data->m_vertices.Ptr());
                float box[6] = {v[0].x, v[0].y, v[0].x, v[0].y, v[0].u, v[0].u};
                for (uint32_t i = 1; i < 4; ++i) {
                    box[0] = std::min(box[0], v[i].x);
                    box[1] = std::min(box[1], v[i].y);
                    box[2] = std::max(box[2], v[i].x);
                    box[3] = std::max(box[3], v[i].y);
                    box[4] = std::min(box[4], v[i].u);
                    box[5] = std::max(box[5], v[i].u);
                }
                char text[96];
                snprintf(text, sizeof(text), "%g,%g,%g,%g u%.1f-%.1f", box[0] - left,
                         box[1] - belowBottom, box[2] - left, box[3] - top, box[4] * 64,
                         box[5] * 64);
                out.push_back(text);
            }
        });
        return out;
    }

    AtnScript m_script;
    AtnServices m_saved{};
    FrameId m_window = 0;
    std::vector<uint32_t> m_shown;
};

using Requests = std::vector<std::pair<uint32_t, uint32_t>>;

AtnParty AtnTestParty(const char16_t* name, int32_t opponent, uint32_t status = 1) {
    AtnParty party = AtnPartyRec(opponent, status);
    for (unsigned i = 0; name[i] && i < 32; ++i)
        party.name[i] = name[i];
    return party;
}

TEST_F(AutoTourn, AnnouncesItselfAndAnswersWhetherShown) {
    Open();
    uint32_t shown = 0;
    Run([&] { FrameBroadcastMsg(ATN_UI_IS_SHOWN, 0, reinterpret_cast<uintptr_t>(&shown)); });
    EXPECT_EQ(shown, 1u);
    Run([this] { FrameDestroy(m_window); });
    EXPECT_EQ(m_shown, (std::vector<uint32_t>{1, 0}));
}

TEST_F(AutoTourn, ViewingRequestsPartiesEveryFiveSeconds) {
    m_script.tourns = {{3, AtnTourn(3, 0, 2)}};
    Open();
    Tick(6000);
    EXPECT_TRUE(m_script.requests.empty());  // the list asks for nothing
    View(3);
    EXPECT_EQ(m_script.requests, (Requests{{3, 1}}));
    Tick(4000);
    EXPECT_EQ(m_script.requests.size(), 1u);
    Tick(1100);
    Tick(5100);
    EXPECT_EQ(m_script.requests, (Requests{{3, 1}, {3, 1}, {3, 1}}));
    // Parties arriving for the instance shown restart the wait.
    Tick(4000);
    const uint32_t parties[2] = {3, 1};
    Run([&] { FrameBroadcastMsg(ATN_UI_TOURN_PARTIES, reinterpret_cast<uintptr_t>(parties), 0); });
    Tick(4000);
    EXPECT_EQ(m_script.requests.size(), 3u);
    // Opened on the tournament alone (no back button), its vanishing closes
    // the window, which asks for nothing more.
    m_script.tourns.clear();
    Changed();
    EXPECT_FALSE(Alive());
    Tick(6000);
    Tick(6000);
    EXPECT_EQ(m_script.requests.size(), 3u);
}

TEST_F(AutoTourn, ListsByStartThenIdAndViewsTheSelected) {
    m_script.tourns = {{9, AtnTourn(9, 100)}, {4, AtnTourn(4, 100)}, {6, AtnTourn(6, 50)}};
    Open();
    EXPECT_EQ(Entries(), (std::vector<uint32_t>{6, 4, 9}));
    // The first rebuild selected the first entry: the view button works.
    bool enabled = false;
    std::string title;
    Run([&] {
        enabled = FrameIsEnabled(FrameGetChild(ListPage(), ATN_LIST_PAGE_CHILD_VIEW));
        const FrameId list = FrameGetChild(ListPage(), ATN_LIST_PAGE_CHILD_LIST);
        title = Coded(
            FrameGetChild(FrameGetChild(list, ATN_LIST_CHILD_DETAIL), ATN_DETAIL_CHILD_TITLE));
    });
    EXPECT_TRUE(enabled);
    EXPECT_EQ(title.rfind("61756(", 0), 0u) << title;
    // A later start moves nothing; a new tournament is placed by the rule.
    m_script.tourns[9].startTime = 10;
    m_script.tourns[5] = AtnTourn(5, 40);
    Changed();
    EXPECT_EQ(Entries(), (std::vector<uint32_t>{5, 6, 4, 9}));
    // Entries mark the tournaments the local party joined.
    m_script.joined[4] = 2;
    Run([] { FrameBroadcastMsg(ATN_UI_PARTY_BATTLES_CHANGED, 0, 0); });
    std::vector<uint32_t> marked;
    Run([&] {
        const FrameId list = FrameGetChild(ListPage(), ATN_LIST_PAGE_CHILD_LIST);
        const FrameId page = CtlViewGetPage(FrameGetChild(list, ATN_LIST_CHILD_VIEW));
        for (FrameId e = FrameGetFirstChild(page); e; e = FrameGetNextSibling(e))
            if (FrameGetChild(e, ATN_ENTRY_CHILD_JOINED))
                marked.push_back(FrameGetChildCode(e));
    });
    EXPECT_EQ(marked, (std::vector<uint32_t>{4}));
    Click(ListPage(), ATN_LIST_PAGE_CHILD_VIEW);
    EXPECT_TRUE(Viewing());
    EXPECT_EQ(m_script.requests, (Requests{{6, 1}}));
    // Viewed from the list, the back button returns there, and so does the
    // tournament's vanishing.
    Click(InstanceView(), ATN_VIEW_CHILD_BACK);
    EXPECT_FALSE(Viewing());
    Click(ListPage(), ATN_LIST_PAGE_CHILD_VIEW);
    EXPECT_TRUE(Viewing());
    Changed();  // a change that keeps the tournament keeps the view
    EXPECT_TRUE(Viewing());
    m_script.tourns.erase(6);
    Changed();
    EXPECT_TRUE(Alive());
    EXPECT_FALSE(Viewing());
    EXPECT_EQ(Entries(), (std::vector<uint32_t>{5, 4, 9}));
    // With every tournament gone the detail shows none of the last one.
    m_script.tourns.clear();
    Changed();
    EXPECT_TRUE(Entries().empty());
    bool titleShown = true;
    Run([&] {
        const FrameId list = FrameGetChild(ListPage(), ATN_LIST_PAGE_CHILD_LIST);
        titleShown = FrameIsShown(
            FrameGetChild(FrameGetChild(list, ATN_LIST_CHILD_DETAIL), ATN_DETAIL_CHILD_TITLE));
        enabled = FrameIsEnabled(FrameGetChild(ListPage(), ATN_LIST_PAGE_CHILD_VIEW));
    });
    EXPECT_FALSE(titleShown);
    EXPECT_FALSE(enabled);
}

TEST_F(AutoTourn, DropListMarksTheJoinedInstanceOutsideListModeZero) {
    struct Case {
        uint32_t period;
        std::vector<std::u16string> texts;
        bool filterShown;
    } const cases[] = {
        {1, {u"plain", u"plain", u"plain"}, false},  // list mode 0
        {2, {u"other", u"joined", u"other"}, true},  // before the first round: mode 1
    };
    for (const Case& c : cases) {
        AtnTournament tourn = AtnTourn(3, 0, 3);
        tourn.period = c.period;
        m_script.tourns = {{3, tourn}};
        m_script.joined[3] = 2;
        Open();
        View(3);
        Tick(0);
        std::vector<std::u16string> texts;
        uint32_t selected = 0;
        bool filterShown = false;
        Run([&] {
            const FrameId drop = ViewChild(ATN_VIEW_CHILD_INSTANCES);
            for (uint32_t i = 0; i < CtlDropListGetCount(drop); ++i) {
                char16_t text[32] = {};
                CtlDropListGetText(drop, i, text, 32);
                texts.emplace_back(text);
            }
            selected = CtlDropListGetSelection(drop);
            filterShown = FrameIsShown(ViewChild(ATN_VIEW_CHILD_FILTER));
        });
        EXPECT_EQ(texts, c.texts) << c.period;
        EXPECT_EQ(selected, 1u) << "the joined instance is viewed";
        EXPECT_EQ(filterShown, c.filterShown) << c.period;
        // Picking another instance views it.
        Run([&] { FrameNotifyParent(ViewChild(ATN_VIEW_CHILD_INSTANCES), 7, 2, 0); });
        EXPECT_EQ(m_script.requests.back(), (std::pair<uint32_t, uint32_t>{3, 3}));
        Run([this] { FrameDestroy(m_window); });
        AtnContextReset();
        m_script.requests.clear();
    }
}

TEST_F(AutoTourn, PartiesPairedByCategoryOrPlainWithAFilter) {
    AtnTournament tourn = AtnTourn(3, 0, 1);
    tourn.currentRound = 1;  // between rounds: pairs in category 1, everyone in 2
    m_script.tourns = {{3, tourn}};
    m_script.parties = {AtnTestParty(u"C", 2), AtnTestParty(u"A", 2), AtnTestParty(u"B", 1),
                        AtnTestParty(u"D", 4, 5), AtnTestParty(u"E", 3, 5)};
    Open();
    View(3);
    auto name = [](const char* n) { return std::string("64873(10=[8(7=\"") + n + "\")])"; };
    using Categories = std::vector<std::pair<uint32_t, std::vector<std::string>>>;
    const std::vector<std::string> all = {name("C"), name("A"), name("B"), name("D"), name("E")};
    // A and B pair; C names B, who does not name it back; D and E are both
    // at status 5: the unpaired follow in index order.
    EXPECT_EQ(Parties(),
              (Categories{{1, {name("A"), name("B"), name("C"), name("D"), name("E")}}, {2, all}}));
    EXPECT_EQ(PairMargins(), "bt---");
    // The first row of the pair marks both rows on layer 2: 48 wide at the
    // left edge, from 3 above the second row's bottom to 3 below the first
    // row's top, with the right 48 of the art's 64 columns.
    Tick(16);
    const std::string marker = "0,3,48,-3 u16.5-63.5";
    EXPECT_EQ(PairMarkers(), (std::vector<std::string>{marker, "-", "-", "-", "-"}));
    // The filter menu offers plain order (1) and pairs (0); picking plain
    // order lists plain rows in index order, and is remembered.
    std::vector<uint32_t> offered;
    Run([&] {
        const FrameId menu = ViewChild(ATN_VIEW_CHILD_FILTER);
        FrameNotifyParent(FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_BUTTON), 8, 0, 0);
        const FrameId list = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST);
        for (FrameId e = FrameGetFirstChild(list); e; e = FrameGetNextSibling(e))
            offered.push_back(uint32_t(FrameGetUserData(e)));
        FrameNotifyParent(FrameGetFirstChild(list), UI_CTL_DROP_MENU_ENTRY_NOTIFY_CLICK, 0, 0);
    });
    EXPECT_EQ(offered, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Parties(), (Categories{{1, all}, {2, all}}));
    EXPECT_EQ(PairMargins(), "-----");
    Tick(16);
    EXPECT_EQ(PairMarkers(), (std::vector<std::string>(5, "-")));
    uint32_t filter = 0;
    Run([&] { filter = PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT); });
    EXPECT_EQ(filter, 1u);
}

TEST_F(AutoTourn, ScheduleAndStateLineByPeriod) {
    struct Case {
        uint32_t period;
        const char* schedule;  // the start of the coded schedule text
        const char* state;     // the start of the coded state line
    } const cases[] = {
        {0, "62465(10=[59861(10=", "59860"},
        {1, "62465(10=[59862(10=", "59858"},
        {2, "62465(10=[73510(10=[73504(1=4", "73505(10=[73504(1=4"},
        {4, "62465(10=[73511(10=[73504(1=4", "73505(10=[73504(1=4"},
        {5, "62465(10=[59879])", "59860"},
        {9, "62465(10=[100298])", "73505(10=[73504(1=4"},  // the server's: generic
    };
    Open();
    uint32_t id = 1;
    for (const Case& c : cases) {
        AtnTournament tourn = AtnTourn(id, 0);
        tourn.period = c.period;
        m_script.tourns[id] = tourn;
        View(id++);
        std::string schedule, state;
        Run([&] {
            schedule =
                CodedMl(FrameGetChild(ViewChild(ATN_VIEW_CHILD_DETAIL), ATN_DETAIL_CHILD_SCHEDULE));
            state = Coded(ViewChild(ATN_VIEW_CHILD_HEADER));
        });
        EXPECT_EQ(schedule.rfind(c.schedule, 0), 0u) << c.period << ": " << schedule;
        EXPECT_EQ(state.rfind(c.state, 0), 0u) << c.period << ": " << state;
    }
}

TEST_F(AutoTourn, UnknownTypeShowsTheGenericTextWithOneLogLine) {
    CLogCapture log;
    AtnTournament tourn = AtnTourn(8, 0);
    tourn.type = 2;
    m_script.tourns = {{8, tourn}};
    Open();
    View(8);
    Changed();
    Changed();
    std::string type;
    Run([&] {
        type = CodedMl(FrameGetChild(ViewChild(ATN_VIEW_CHILD_DETAIL), ATN_DETAIL_CHILD_TYPE));
    });
    EXPECT_EQ(type.rfind("100298(", 0), 0u) << type;
    size_t lines = 0;
    for (const auto& [severity, text] : log.Drain())
        lines += text.find(u"unknown type") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
}

TEST(AtnFilterFace, ImagesByElementAndState) {
    struct Case {
        uint32_t element, state, list, image;
    } const cases[] = {
        {UI_CTL_TOGGLE_BTN_ELEMENT_BACK_DOWN, 0, ATN_FILTER_LIST_BACKGROUND, 2},
        {UI_CTL_TOGGLE_BTN_ELEMENT_BACK, 1, ATN_FILTER_LIST_BACKGROUND, 1},
        {UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT, 0, ATN_FILTER_LIST_HIGHLIGHT, 0},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE, 0, ATN_FILTER_LIST_ICONS, 2},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN, 0, ATN_FILTER_LIST_ICONS, 3},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE, 1, ATN_FILTER_LIST_ICONS, 0},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN, 1, ATN_FILTER_LIST_ICONS, 1},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE, 2, ATN_FILTER_LIST_ICONS, ATN_FILTER_NO_IMAGE},
        {9, 0, ATN_FILTER_LIST_ICONS, ATN_FILTER_NO_IMAGE},
    };
    for (const Case& c : cases) {
        const AtnFilterImage image = AtnFilterFaceImage(c.element, c.state);
        if (c.image != ATN_FILTER_NO_IMAGE) {
            EXPECT_EQ(image.list, c.list) << c.element << "/" << c.state;
        }
        EXPECT_EQ(image.image, c.image) << c.element << "/" << c.state;
    }
}

}  // namespace
