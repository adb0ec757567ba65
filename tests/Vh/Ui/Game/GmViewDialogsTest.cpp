// The game view's floating dialogs on the controls' harness: a stand-in game
// view that hands the dialogs' notices to the dialog operations, the least
// dialog procedures (or a recording one that keeps each creation's
// parameter), the preferences on a path that does not exist, string files
// that name every title and key.
#include "Vh/Ui/Game/GmPetCommander.h"
#include "Vh/Ui/Game/GmViewDialogs.h"

#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmNpc.h"
#include "Vh/Ui/Game/GmPartyContext.h"
#include "Vh/Ui/Game/GmTrade.h"
#include "Vh/Ui/Game/GmVote.h"
#include "Vh/Ui/Game/Inventory/InvAccount.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Platform/PlatformClientFake.h"
#include "tests/TestUtil/Ui/GmHeroCommanderFake.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/TestUtil/Ui/PtBattleHall.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Each creation of a recorded dialog: its child code and create parameter.
struct GmDlgCreation {
    // The code is the row's index plus 19, so GM_DLG_ATTRIBUTES, index 8, is recorded as 27.
    uint32_t code;
    uintptr_t param;
    // Whole-record equality lets a test compare the entire vector, which pins the number of
    // creations, their order and their parameters at once.
    bool operator==(const GmDlgCreation&) const = default;
};
// Kept at namespace scope because a frame procedure is a plain function with no access to the
// fixture. SetUp clears it, since it outlives a single test.
std::vector<GmDlgCreation> s_gmDlgCreations;

// A least dialog that records its creations and answers the pet
// commanders' agent question with its create parameter.
uint32_t GmDlgRecordingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // p1 points at the create parameter, and a null p1 counts as 0. The value goes into the
    // frame's own slot first, because the record below and the later agent answer both read it
    // from there.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *hdr->param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
        s_gmDlgCreations.push_back({FrameGetChildCode(hdr->frameId), uintptr_t(*hdr->param)});
    }
    // A commander created with parameter 71 answers 71 here, so its pet can be told from the frame
    // alone.
    if (hdr->msgId == GM_DLG_PET_COMMANDER_MSG_GET_AGENT)
        return uint32_t(*hdr->param);
    // The slot holds a plain number, so there is nothing to free. It is zeroed before GmLeastProc
    // gets the same message.
    if (hdr->msgId == FRAME_MSG_DESTROY)
        *hdr->param = 0;
    return GmLeastProc(hdr, p1, p2);
}

// The stand-in game view: the dialogs' placement notices and the key
// bindings go to the dialog operations, as the game view hands them on.
uint32_t GmDlgViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(hdr->frameId, UI_MSG_DLG_PLACED);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_KEY_BINDINGS);
            break;
        case UI_MSG_DLG_PLACED:
            // p1 points at the id of the placed frame. A notice that was handled ends here; one
            // that was refused, such as a child with code 5, goes on to FrameDefProc.
            if (GmViewStorePlacedDialog(hdr->frameId, *reinterpret_cast<const FrameId*>(p1)))
                return 0;
            break;
        case FRAME_MSG_KEY_BINDINGS:
            GmViewRefreshDialogKeys(hdr->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The start menu query is a plain function pointer without a context argument, so the tests steer
// it through this set. An empty set means that no item is available.
std::set<uint32_t> s_gmDlgEnabledItems;
bool GmDlgStartItemEnabled(uint32_t item) {
    return s_gmDlgEnabledItems.count(item) != 0;
}

// The first OS key this test binds; command c of the table's commands goes
// to key kGmDlgFirstOsKey + its index.
constexpr uint32_t kGmDlgFirstOsKey = 10;
// The strings: title id n reads "T<n>", a key name "K<os key>".
constexpr uint32_t kGmDlgStringFiles = 92;

// Show, DlgFrame, Open and Rect enter Run themselves and hand back plain values, so tests call
// them from outside a Run. DialogStyle, FocusAsked and WindowAt do not, and must be called from
// inside one. Keep that split when adding helpers.
class GmViewDialogs : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        s_gmDlgCreations.clear();
        s_gmDlgEnabledItems.clear();
        Run([this] {
            // Set before PrefStartup, so that the startup looks at this path and not at a real
            // preference file.
            PrefSetLocalPath(u"/nonexistent/vh-gm-view-dialogs/Prefs.ini");
            PrefStartup();
            // With this flag off the dialogs lose their collapse style, and the row-by-row
            // comparison with the table would fail.
            PrefSetFlag(GM_VIEW_PREF_FLAG_DIALOG_COLLAPSE, 1);
            ConstKeySetCharProc([](uint32_t) { return char16_t(0); });
            FrameEnableGamepad(true);
            m_savedKeys.resize(FRAME_KEYS);
            // A copy of the key table as it was, put back by TearDown. The vector is sized first
            // because the call writes FRAME_KEYS entries into it.
            FrameGetKeyRemap(FRAME_KEYS, m_savedKeys.data());
            view = FrameCreate(0, 0, 2, GmDlgViewProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            // This size gives the centre (512, 384) that the dialogue window's test expects.
            FrameSetRect(view, offset, size);
            GmViewSetStartMenuQuery(GmDlgStartItemEnabled);
        });
        // Must come after the old key table is saved above, or TearDown would restore this test's
        // bindings instead.
        BindKeys();
        LoadStrings();
        Tick(16);
    }
    void TearDown() override {
        Run([this] {
            // The view goes first, and its dialogs with it, while the procedures and hooks they
            // were opened with are still in place.
            FrameDestroy(view);
            // Clears the replacement for each row, so a test that calls Record has no cleanup of
            // its own to do.
            for (uint32_t d = 0; d < GM_DLG_COUNT; ++d)
                GmViewSetDialogProc(d, nullptr);
            GmViewSetStartMenuQuery(nullptr);
            GmViewSetMobileLayout(false);
            GmViewResetShown();
            FrameSetKeyRemap(FRAME_KEYS, m_savedKeys.data());
            FrameEnableGamepad(false);
            ConstKeySetCharProc(nullptr);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }

    // Every distinct key command of the table on its own OS key.
    void BindKeys() {
        Run([this] {
            // Starts with no command on any OS key, so the bindings made below are the whole
            // table.
            std::vector<uint32_t> table(FRAME_KEYS, CONST_KEY_NONE);
            uint32_t osKey = kGmDlgFirstOsKey;
            for (uint32_t d = 0; d < GM_DLG_COUNT; ++d) {
                const uint32_t key = GmViewGetDialogRow(d).key;
                // Rows that share a command share one OS key: the first distinct command gets 10,
                // the next 11, and a repeated one is skipped without using up a number.
                if (key != GM_DLG_KEY_NONE && !m_osKeyOf.count(key)) {
                    m_osKeyOf[key] = osKey;
                    table[osKey++] = key;
                }
            }
            FrameSetKeyRemap(FRAME_KEYS, table.data());
        });
    }
    void LoadStrings() {
        // Outer key is the string file, inner key the place within it: an id is split by
        // TEXT_STRINGS_PER_FILE into quotient and remainder. Grouping first means that each file
        // is put once with its full set of records.
        std::map<uint32_t, std::map<unsigned, TextBytes>> files;
        auto put = [&](uint32_t id, const std::u16string& text) {
            files[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
        };
        for (uint32_t d = 0; d < GM_DLG_COUNT; ++d) {
            const uint32_t title = GmViewGetDialogRow(d).title;
            if (title != GM_DLG_TITLE_NONE)
                put(title, u"T" + Utf16(std::to_string(title)));
        }
        Run([&] {
            // ConstKeyGetName returns a coded string, which CodedToText turns into the digits of a
            // string id for stoul. OS keys 10 to 69 are covered, which includes key 60 used by the
            // rebinding test; key 10 reads "K10".
            for (uint32_t osKey = kGmDlgFirstOsKey; osKey < kGmDlgFirstOsKey + 60; ++osKey)
                put(uint32_t(std::stoul(CodedToText(ConstKeyGetName(osKey)))),
                    u"K" + Utf16(std::to_string(osKey)));
        });
        // The 100 here and the 100 added in the loop below have to agree, since string file n is
        // stored as 100 + n.
        StringFiles().SetLanguage(0, 100, kGmDlgStringFiles);
        for (const auto& [file, records] : files)
            StringFiles().Put(100 + file, TextStringFile(records));
    }
    // Widens byte by byte, which is right for ASCII alone; the callers pass decimal digits.
    static std::u16string Utf16(const std::string& text) {
        return std::u16string(text.begin(), text.end());
    }
    // Dialogs made by the recording procedure.
    void Record(std::initializer_list<uint32_t> dialogs) {
        Run([&] {
            for (uint32_t d : dialogs)
                GmViewSetDialogProc(d, GmDlgRecordingProc);
        });
    }
    // Closing returns 0. Opening returns the dialog's frame, which is the existing one when the
    // dialog is already open and param is 0.
    FrameId Show(uint32_t dialog, bool show, uintptr_t param = 0) {
        FrameId frame = 0;
        Run([&] { frame = GmViewShowDialog(view, dialog, show, param); });
        return frame;
    }
    FrameId DlgFrame(uint32_t dialog) {
        FrameId frame = 0;
        Run([&] { frame = DialogGetFrame(view, dialog); });
        return frame;
    }
    // Holds row indices, not child codes, so it compares directly with GM_DLG_ values.
    std::set<uint32_t> Open() {
        std::set<uint32_t> open;
        Run([&] {
            for (uint32_t d = 0; d < GM_DLG_COUNT; ++d)
                if (DialogGetFrame(view, d))
                    open.insert(d);
        });
        return open;
    }
    static uint32_t DialogStyle(FrameId frame) {
        const Frame* record = FrameGet(frame);
        // A frame can carry several classes, so the style is taken from the entry whose procedure
        // is UiCtlDlgProc. The top bit is masked off because it is not part of the style compared
        // with the table.
        for (unsigned i = 0; i < record->msg.m_classes.Count(); ++i)
            if (record->msg.m_classes[i].proc == UiCtlDlgProc)
                return record->msg.m_classes[i].flags & 0x7fffffff;
        // Marks a frame without the dialog class. It cannot be mistaken for a style, since a
        // masked value is at most 0x7fffffff.
        return 0xffffffff;
    }
    // Whether the frame asked for the gamepad focus (served in cursor mode).
    static bool FocusAsked(FrameId frame) {
        return FrameGet(frame)->gamepad.cursorRequest;
    }
    static PrefWindow WindowAt(uint32_t pref, float x0, float y0, float x1, float y1) {
        // The four numbers are edges, not a position and a size, and y counts upward from the
        // bottom: 100, 100, 400, 300 is a window 300 wide and 200 high.
        const PrefFramePosition position = {FRAME_POS_LEFT | FRAME_POS_BOTTOM, {x0, y0, x1, y1}};
        PrefWindow window;
        PrefWindowFromPosition(pref, position, &window);
        return window;
    }
    std::vector<float> Rect(FrameId frame) {
        // client and clip are there because the call fills three rectangles; the frame's own is
        // returned as left, bottom, right, top.
        float rect[4] = {}, client[4], clip[4];
        Run([&] { FrameGetRects(frame, rect, client, clip); });
        return {rect[0], rect[1], rect[2], rect[3]};
    }

    FrameId view = 0;
    std::map<uint32_t, uint32_t> m_osKeyOf;  // command -> OS key
    std::vector<uint32_t> m_savedKeys;
};

// The rows whose dialog needs its create record (their callers always give
// one): the party context menu, the vote, trade and storage; the pet commanders need a pet
// with a record (GmDlgPetHost).
uintptr_t GmDlgRequiredParam(uint32_t dialog) {
    // The records are static because their addresses are passed on as create parameters and must
    // stay valid after this function returns.
    static const GmPartyContextOptions s_options{u"", u"", u"", {1, 2, 3}};
    static const GmVoteCreate s_vote{1, u"Someone"};
    if (dialog == GM_DLG_PARTY_CONTEXT_MENU)
        return reinterpret_cast<uintptr_t>(&s_options);
    if (dialog == GM_DLG_VOTE)
        return reinterpret_cast<uintptr_t>(&s_vote);
    static const GmTradeCreate s_trade{0, 2};
    if (dialog == GM_DLG_TRADE)
        return reinterpret_cast<uintptr_t>(&s_trade);
    static const InvAccountCreate s_storage{0, 1};
    if (dialog == GM_DLG_INV_ACCOUNT)
        return reinterpret_cast<uintptr_t>(&s_storage);
    // Gives the eight commander rows different pets that are not 0: row 31 gets pet 931, row 38
    // pet 938. The host below reports no record for pet 0.
    if (dialog >= GM_DLG_PET_COMMANDER_PLAYER && dialog <= GM_DLG_PET_COMMANDER_PLAYER + 7)
        return 900 + dialog;
    return 0;
}

// Every pet has a record and no parts while it is installed.
struct GmDlgPetHost {
    // The host is static because GmPetCommanderSetHost takes its address. Its lambdas capture
    // nothing, which is what lets them become plain function pointers.
    GmDlgPetHost() {
        static const GmPetCommanderHost s_host = {
            [](uint32_t pet, CharPetData* out) {
                *out = CharPetData{pet, 1, u"", 0, 0, 1, 0};
                return pet != 0;
            },
            [](uint32_t, uint32_t) {},
            [](uint32_t, uint32_t) {},
            [] { return 0u; },
            [](uint32_t) { return false; },
            [](FrameId, uint32_t) {},
        };
        GmPetCommanderSetHost(&s_host);
    }
    // Runs at the end of the test body, before TearDown destroys the view. The test that uses the
    // host closes its dialogs earlier, so no commander is left open without one.
    ~GmDlgPetHost() {
        GmPetCommanderSetHost(nullptr);
    }
};

TEST_F(GmViewDialogs, EveryRowOpensAsItsTableSays) {
    const GmDlgPetHost pets;
    const CPtBattleHall hall;  // where the battle guide opens
    // The rows are opened together and checked afterwards, so a row whose opening closed another
    // would fail as well.
    for (uint32_t d = 0; d < GM_DLG_COUNT; ++d)
        Show(d, true, GmDlgRequiredParam(d));
    Tick(1000);
    Run([&] {
        for (uint32_t d = 0; d < GM_DLG_COUNT; ++d) {
            SCOPED_TRACE("dialog " + std::to_string(d));
            const GmFloatingDialog& row = GmViewGetDialogRow(d);
            const FrameId frame = DialogGetFrame(view, d);
            // A failed ASSERT leaves just this lambda: the remaining rows go unchecked, but the
            // closing loop below still runs.
            ASSERT_NE(frame, 0u);
            EXPECT_EQ(FrameGetChildCode(frame), d + 19);
            EXPECT_EQ(std::u16string(FrameGetName(frame)), row.name);
            EXPECT_TRUE(FrameHasClass(frame, row.proc));
            // Compares the popup and modal bits alone; other frame styles are free to differ from
            // the row.
            EXPECT_EQ(FrameTestStyles(frame, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL),
                      row.frameStyles);
            // A row without a placement loses the collapse bit even if its table style has it, so
            // the expected value drops it too.
            const uint32_t style = row.placement == GM_DLG_PLACEMENT_NONE
                                       ? row.dialogStyle & ~UI_CTL_DLG_STYLE_COLLAPSE
                                       : row.dialogStyle;
            EXPECT_EQ(DialogStyle(frame), style);
            EXPECT_EQ(
                std::u16string(FrameGetTitle(frame)),
                row.title == GM_DLG_TITLE_NONE ? u"" : u"T" + Utf16(std::to_string(row.title)));
            EXPECT_EQ(std::u16string(FrameGetHotkeyText(frame)),
                      row.key == GM_DLG_KEY_NONE
                          ? u""
                          : u"K" + Utf16(std::to_string(m_osKeyOf[row.key])));
            // Open rows with the shown flag keep that in their preference.
            if (row.flags & GM_DLG_FLAG_SHOWN_PREF) {
                // A row's placement is also the index of its window preference, which holds the
                // visible bit next to the position.
                EXPECT_TRUE(PrefGetWindowVisible(row.placement));
            }
        }
    });
    // Closing has to clear the visible bit again, which the loop after this one checks for the
    // rows that keep it.
    for (uint32_t d = 0; d < GM_DLG_COUNT; ++d)
        EXPECT_EQ(Show(d, false), 0u);
    EXPECT_TRUE(Open().empty());
    Run([] {
        for (uint32_t d = 0; d < GM_DLG_COUNT; ++d)
            if (GmViewGetDialogRow(d).flags & GM_DLG_FLAG_SHOWN_PREF) {
                EXPECT_FALSE(PrefGetWindowVisible(GmViewGetDialogRow(d).placement)) << d;
            }
    });
}

TEST_F(GmViewDialogs, AnOpenDialogIsRaisedByParameterZeroAndRebuiltByAnother) {
    Record({GM_DLG_ATTRIBUTES});
    Run([] { PrefSetWindow(58, WindowAt(58, 100, 100, 400, 300)); });
    const FrameId first = Show(GM_DLG_ATTRIBUTES, true, 0);
    Tick(16);
    EXPECT_EQ(Rect(first), (std::vector<float>{100, 100, 400, 300}));
    EXPECT_EQ(Show(GM_DLG_ATTRIBUTES, true, 0), first);
    // Still one creation after two calls to Show: the second call, with parameter 0, found the
    // open dialog and returned the same frame.
    EXPECT_EQ(s_gmDlgCreations, (std::vector<GmDlgCreation>{{27, 0}}));
    // Another parameter: built anew, placed by the record as it is now.
    Run([] { PrefSetWindow(58, WindowAt(58, 200, 150, 500, 350)); });
    // The record was changed while the first dialog stood open, so a rectangle at 200, 150 shows
    // that it is read again when the dialog is rebuilt and not carried over from the old frame.
    const FrameId second = Show(GM_DLG_ATTRIBUTES, true, 5);
    Tick(16);
    EXPECT_NE(second, first);
    EXPECT_EQ(s_gmDlgCreations, (std::vector<GmDlgCreation>{{27, 0}, {27, 5}}));
    EXPECT_EQ(Rect(second), (std::vector<float>{200, 150, 500, 350}));
}

TEST_F(GmViewDialogs, TheHandheldOpensAndClosesTheInventoryWithTheAggregateOne) {
    Record({GM_DLG_INVENTORY, GM_DLG_INV_AGGREGATE});
    CPlatformClientFake platform;
    platform.handheld = true;
    Run([&] {
        GcPlatformSetClient(&platform);
        GcPlatformInitialize(nullptr, 0);
    });
    Show(GM_DLG_INVENTORY, true, 0);
    // Codes 38 and 36 are rows 19 and 17. Both dialogs receive 1 although Show passed 0, and the
    // inventory is created first.
    EXPECT_EQ(s_gmDlgCreations, (std::vector<GmDlgCreation>{{38, 1}, {36, 1}}));
    EXPECT_EQ(Open(), (std::set<uint32_t>{GM_DLG_INVENTORY, GM_DLG_INV_AGGREGATE}));
    Show(GM_DLG_INVENTORY, false);
    EXPECT_TRUE(Open().empty());
    Run([] {
        EXPECT_FALSE(PrefGetWindowVisible(66));
        EXPECT_FALSE(PrefGetWindowVisible(68));
        // The fake client lives on this test's stack, so the platform is shut down and the pointer
        // cleared before the body ends. The checks above are EXPECTs, so a failing one does not
        // skip this.
        GcPlatformShutdown();
        GcPlatformSetClient(nullptr);
    });
}

TEST_F(GmViewDialogs, TheCollapseButtonNeedsAPlacementAndThePreference) {
    struct Case {
        uint32_t dialog;
        uint32_t flag;
        bool collapse;
    };
    // Attributes appears twice with nothing but the flag changed, which shows that the preference
    // counts. The three false cases with flag 1 show that the preference alone is not enough.
    const Case cases[] = {
        {GM_DLG_HAIR_STYLE, 1, true},
        {GM_DLG_MERCENARY_ROSTER, 1, false},
        {GM_DLG_TEMPLATES_CODE_EQUIP, 1, false},
        {GM_DLG_TEMPLATES_CODE_SKILL, 1, false},
        {GM_DLG_ATTRIBUTES, 1, true},
        {GM_DLG_ATTRIBUTES, 0, false},
    };
    for (const Case& c : cases) {
        Run([&] { PrefSetFlag(GM_VIEW_PREF_FLAG_DIALOG_COLLAPSE, c.flag); });
        const FrameId frame = Show(c.dialog, true);
        Run([&] {
            EXPECT_EQ((DialogStyle(frame) & UI_CTL_DLG_STYLE_COLLAPSE) != 0, c.collapse)
                << "dialog " << c.dialog << " flag " << c.flag;
        });
        // Closed after each case because opening with parameter 0 would return the dialog still
        // open, with the style from the earlier flag.
        Show(c.dialog, false);
    }
}

TEST_F(GmViewDialogs, TheMobileLayoutUsesTabsAndNoPlacement) {
    Run([] {
        GmViewSetMobileLayout(true);
        PrefSetWindow(97, WindowAt(97, 100, 100, 400, 300));
    });
    // A dialog of the tab table toggles the menu on its tab.
    Run([&] { GmViewToggleDialog(view, GM_DLG_INVENTORY, 0); });
    FrameId menu = 0;
    Run([&] {
        menu = FrameGetChild(view, GM_VIEW_CODE_MOBILE_MENU);
        ASSERT_NE(menu, 0u);
        EXPECT_EQ(std::u16string(FrameGetName(menu)), u"MobileMenu");
        EXPECT_EQ(FrameGetLayer(menu), 7);
        EXPECT_TRUE(FocusAsked(menu));
    });
    EXPECT_TRUE(Open().empty());
    // The menu is open on the inventory's tab, and toggling a dialog of another tab closes it
    // instead of switching tabs.
    Run([&] { GmViewToggleDialog(view, GM_DLG_QUEST, 0); });
    Run([&] { EXPECT_EQ(FrameGetChild(view, GM_VIEW_CODE_MOBILE_MENU), 0u); });
    // Others open as dialogs, neither placed from nor stored to their record.
    Record({GM_DLG_PARTY_MINIONS});
    Run([&] { GmViewToggleDialog(view, GM_DLG_PARTY_MINIONS, 0); });
    const FrameId minions = DlgFrame(GM_DLG_PARTY_MINIONS);
    ASSERT_NE(minions, 0u);
    Tick(16);
    EXPECT_NE(Rect(minions), (std::vector<float>{100, 100, 400, 300}));
    Run([&] {
        // Moved away from the record on purpose: had the place been stored, the left edge checked
        // below would read 10 and not 100.
        const float offset[2] = {10, 10}, size[2] = {300, 200};
        FrameSetRect(minions, offset, size);
    });
    Tick(16);
    Run([&] {
        // True means that the notice was dealt with, not that anything was written.
        EXPECT_TRUE(GmViewStorePlacedDialog(view, minions));
        PrefWindow window;
        PrefGetWindow(97, &window);
        EXPECT_EQ(window.v[0], 100.0f);
    });
}

TEST_F(GmViewDialogs, RebindingAKeyChangesTheHotkeyAtOnce) {
    const FrameId frame = Show(GM_DLG_ATTRIBUTES, true);
    Tick(1000);
    auto hotkey = [&] {
        std::u16string text;
        Run([&] { text = FrameGetHotkeyText(frame); });
        return text;
    };
    // Command 138 is the one in the Attributes row, so this is the OS key that BindKeys gave it.
    const uint32_t first = m_osKeyOf[138];
    EXPECT_EQ(hotkey(), u"K" + Utf16(std::to_string(first)));
    // OS key 60, inside the range LoadStrings names, so the new hotkey can be read as "K60".
    const uint32_t other = kGmDlgFirstOsKey + 50;
    Run([&] {
        std::vector<uint32_t> table(FRAME_KEYS);
        FrameGetKeyRemap(FRAME_KEYS, table.data());
        // The old key is released in the same table that binds the new one, so the command is not
        // on two keys and the expected text is unambiguous.
        table[first] = CONST_KEY_NONE;
        table[other] = 138;
        FrameSetKeyRemap(FRAME_KEYS, table.data());
    });
    Tick(1000);
    EXPECT_EQ(hotkey(), u"K" + Utf16(std::to_string(other)));
    // A command left without a key shows none.
    Run([&] {
        std::vector<uint32_t> table(FRAME_KEYS);
        FrameGetKeyRemap(FRAME_KEYS, table.data());
        table[other] = CONST_KEY_NONE;
        FrameSetKeyRemap(FRAME_KEYS, table.data());
    });
    Tick(1000);
    EXPECT_EQ(hotkey(), u"");
}

TEST_F(GmViewDialogs, AHiddenCodeOrTheNoFocusFlagKeepsTheGamepadFocusAway) {
    struct Case {
        uint32_t dialog;
        bool hidden;
        bool shown;
        bool focus;
    };
    const Case cases[] = {
        {GM_DLG_ATTRIBUTES, false, true, true},
        {GM_DLG_ATTRIBUTES, true, false, false},
        {GM_DLG_PARTY_MINIONS, false, true, false},
    };
    for (const Case& c : cases) {
        Run([&] {
            // Clears the hidden code left over from an earlier case, so that the order of the
            // cases does not matter.
            GmViewResetShown();
            // The code is hidden before its dialog exists; the state belongs to the code and is
            // applied when the frame is created.
            if (c.hidden)
                GmViewSetShown(view, c.dialog + 19, false, 1);
            const FrameId frame = GmViewShowDialog(view, c.dialog, true, 0);
            EXPECT_EQ(FrameIsShown(frame), c.shown) << c.dialog << " hidden " << c.hidden;
            // Read before the code is shown again below, so it tells what the opening itself asked
            // for.
            EXPECT_EQ(FocusAsked(frame), c.focus) << c.dialog << " hidden " << c.hidden;
            // Shown again once its code is.
            GmViewSetShown(view, c.dialog + 19, true, 1);
            EXPECT_TRUE(FrameIsShown(frame));
            GmViewShowDialog(view, c.dialog, false, 0);
        });
    }
}

TEST_F(GmViewDialogs, ReopeningFollowsShownBitsStartItemsAndTheReopenFlag) {
    Run([] {
        // Agent commander 0: shown flag, no start item, no reopen flag.
        PrefSetWindowVisible(55, true);
        // Party minions: no start item but the reopen flag.
        PrefSetWindowVisible(97, true);
        // Attributes (item 1, available) and friends (item 4, not).
        PrefSetWindowVisible(58, true);
        PrefSetWindowVisible(62, true);
        // Dye keeps no open state.
        PrefSetWindowVisible(61, true);
    });
    s_gmDlgEnabledItems = {1};
    Run([&] { GmViewReopenDialogs(view); });
    // Attributes comes back through its available item 1 and the party minions through their
    // reopen flag. The other three had their visible bits set too, but that is not sufficient.
    EXPECT_EQ(Open(), (std::set<uint32_t>{GM_DLG_ATTRIBUTES, GM_DLG_PARTY_MINIONS}));
    Run([] { EXPECT_TRUE(PrefGetWindowVisible(62)) << "a closed dialog keeps its bit"; });
}

TEST_F(GmViewDialogs, StartMenuItemsToggleTheirDialogsOnlyWhenAvailable) {
    struct Case {
        uint32_t item;
        uint32_t dialog;
    };
    // Pairs of start item and row index: item 0 opens row 19, the inventory, and item 1 opens row
    // 8, Attributes.
    const Case cases[] = {{0, 19}, {1, 8},  {2, 10},  {4, 13},  {5, 14},  {6, 16},
                          {7, 17}, {9, 23}, {10, 26}, {14, 30}, {15, 40}, {16, 42}};
    for (const Case& c : cases) {
        s_gmDlgEnabledItems.clear();
        Run([&] { GmViewStartMenuItem(view, c.item); });
        EXPECT_TRUE(Open().empty()) << "item " << c.item << " not available";
        s_gmDlgEnabledItems = {c.item};
        Run([&] { GmViewStartMenuItem(view, c.item); });
        EXPECT_EQ(Open(), std::set<uint32_t>{c.dialog}) << "item " << c.item;
        // The same call a second time closes the dialog, which also leaves the view empty for the
        // next case.
        Run([&] { GmViewStartMenuItem(view, c.item); });
        EXPECT_TRUE(Open().empty()) << "item " << c.item << " again";
    }
    // The items without a dialog.
    s_gmDlgEnabledItems = {3, 11, 12};
    Run([&] {
        CBroadcastRecorder broadcasts;
        GmViewStartMenuItem(view, 3);
        GmViewStartMenuItem(view, 12);
        GmViewStartMenuItem(view, 11);
        // Three items give two broadcasts, in this order, and one message dialog under its own
        // child code. The recorder exists inside this Run alone, so earlier broadcasts are not
        // counted.
        EXPECT_EQ(broadcasts.TakeIds(), (std::vector<uint32_t>{0x171, 0x172}));
        EXPECT_NE(FrameGetChild(view, GM_VIEW_CODE_START_MENU_MESSAGE), 0u);
        EXPECT_TRUE(
            FrameHasClass(FrameGetChild(view, GM_VIEW_CODE_START_MENU_MESSAGE), UiCtlDlgProc));
    });
}

// The pet names its commander by its owner: the player's own, or a hero's
// by its command slot; a pet of nobody there opens nothing.
TEST_F(GmViewDialogs, PetCommandersOpenByOwnerAndCloseByPet) {
    // The eight pet commander rows, with codes 50 to 57. Recording them shows which pet each was
    // created for.
    Record({31, 32, 33, 34, 35, 36, 37, 38});
    CGmPlayerFake player;
    CGmHeroCommanderFake heroes;
    bool created = false;
    Run([&] {
        player.SetLocal(5, 50);
        // Remembers whether the context was made here: one made by this test is destroyed at the
        // end, while one found in place is reset and left.
        created = !GmContextExists();
        if (created)
            GmContextCreate();
        // Heroes 11 and 12 take command slots 0 and 1, so hero 13, with agent 70, lands in slot 2.
        // The player's row is 31 and the heroes' rows follow it, so slot 2 is row 31 + 1 + 2 = 34,
        // with code 53.
        for (const uint32_t hero : {11u, 12u})
            heroes.Put(hero, 0);
        ASSERT_EQ(heroes.Put(13, 70), 2u);
        CharClient::CPetTable& pets = CharClient::CharCliGetContext()->pets;
        // A pet's id is its owner's plus 1, so owners 50, 70 and 90 have pets 51, 71 and 91.
        for (const uint32_t owner : {50u, 70u, 90u})
            pets.Add(owner + 1, owner, CharMsgArg::Ptr(u"Rex", 8), 0, 0, 1);
        GmViewOpenPetCommander(view, 51);
        GmViewOpenPetCommander(view, 71);
        GmViewOpenPetCommander(view, 91);  // its owner commands nothing here
        GmViewOpenPetCommander(view, 70);  // no pet
    });
    // Pet 51 belongs to the player and opens code 50; pet 71 belongs to the hero in slot 2 and
    // opens code 53. The calls with 91 and 70 add nothing.
    EXPECT_EQ(s_gmDlgCreations, (std::vector<GmDlgCreation>{{50, 51}, {53, 71}}));
    Run([&] { GmViewClosePetCommander(view, 71); });
    EXPECT_EQ(Open(), std::set<uint32_t>{GM_DLG_PET_COMMANDER_PLAYER});
    Run([&] {
        // Pet 0 matches no commander, so the player's has to be open still at the end.
        GmViewClosePetCommander(view, 0);
        CharClient::CharCliGetContext()->pets.Clear();
        if (created)
            GmContextDestroy();
        else
            GmContextReset();
    });
    EXPECT_EQ(Open(), std::set<uint32_t>{GM_DLG_PET_COMMANDER_PLAYER});
}

TEST_F(GmViewDialogs, InteractionDialogsCloseTogether) {
    for (uint32_t d : {25u, 28u, 55u, 56u})
        Show(d, true, GmDlgRequiredParam(d));
    Run([&] { GmViewCloseInteractionDialogs(view); });
    // The vendor is one of the four rows opened and the one that stays.
    EXPECT_EQ(Open(), std::set<uint32_t>{GM_DLG_VENDOR});
}

TEST_F(GmViewDialogs, ADraggedDialogKeepsItsPlaceForTheNextOpening) {
    Run([] { PrefSetWindow(58, WindowAt(58, 100, 100, 400, 300)); });
    FrameId frame = Show(GM_DLG_ATTRIBUTES, true);
    Tick(16);
    // Its title bar, 5 below the top, dragged 60 right and 40 down.
    Script(
        "press Attributes 150 195\ndrag Attributes 180 180\ndrag Attributes 210 155\n"
        "release Attributes 210 155\ntick 16");
    const std::vector<float> moved = Rect(frame);
    EXPECT_NE(moved, (std::vector<float>{100, 100, 400, 300}));
    // The width shows that the dialog was moved and not resized.
    EXPECT_EQ(moved[2] - moved[0], 300.0f);
    Show(GM_DLG_ATTRIBUTES, false);
    frame = Show(GM_DLG_ATTRIBUTES, true);
    Tick(16);
    // The place survives closing because the view procedure passes the placement notice to
    // GmViewStorePlacedDialog, which writes window record 58. The new frame is then placed from
    // it.
    EXPECT_EQ(Rect(frame), moved);
}

TEST_F(GmViewDialogs, TheDialogueWindowOpensCentredOverTheWorldAndStaysSoAsItGrows) {
    const auto centre = [](const std::vector<float>& r) {
        return std::vector<float>{(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    };
    const FrameId frame = Show(GM_DLG_NPC_INTERACT, true);
    Tick(16);
    const std::vector<float> opened = Rect(frame);
    EXPECT_GE(opened[2] - opened[0], GM_NPC_DIALOG_MIN_WIDTH);
    EXPECT_EQ(centre(opened), (std::vector<float>{512, 384}));
    // An answer the server adds makes it taller; it grows about its centre.
    Run([] {
        const std::u16string label = TextEncodeId(GM_DLG_TITLE_NONE);
        // The record holds a bare pointer into label, so label has to outlive the broadcast.
        const CharMsgTextRecord entry{11, label.c_str(), 42, 0};
        FrameBroadcastMsg(GM_NPC_UI_ENTRY, reinterpret_cast<uintptr_t>(&entry), 0);
    });
    Tick(16);
    Tick(16);
    const std::vector<float> grown = Rect(frame);
    EXPECT_GT(grown[3] - grown[1], opened[3] - opened[1]);
    // A tolerance of 1 because a change in size by an odd amount can move the midpoint by half a
    // unit.
    EXPECT_NEAR(centre(grown)[0], 512, 1);
    EXPECT_NEAR(centre(grown)[1], 384, 1);
    // A dialog with a stored place keeps it (its row's preference).
    Run([] { PrefSetWindow(58, WindowAt(58, 100, 100, 400, 300)); });
    const FrameId stored = Show(GM_DLG_ATTRIBUTES, true);
    Tick(16);
    EXPECT_EQ(Rect(stored), (std::vector<float>{100, 100, 400, 300}));
}

TEST_F(GmViewDialogs, PlacementNoticesStoreByRowVendorAndPartyWindow) {
    struct Case {
        uint32_t code;
        uint32_t pref;  // GM_DLG_PLACEMENT_NONE: nothing stored
        bool mobile;
        bool handled;
    };
    // Handled and stored are separate results: the feat board is handled with nothing written, and
    // in the mobile layout the friends dialog is handled while the party window is not.
    const Case cases[] = {
        {19 + GM_DLG_GUILD, 63, false, true},
        {19 + GM_DLG_VENDOR, 96, false, true},
        {19 + GM_DLG_FEAT_BOARD, GM_DLG_PLACEMENT_NONE, false, true},
        {GM_VIEW_CODE_PARTY, 76, false, true},
        {GM_VIEW_CODE_PARTY, GM_DLG_PLACEMENT_NONE, true, false},
        {19 + GM_DLG_FRIENDS, GM_DLG_PLACEMENT_NONE, true, true},
        {5, GM_DLG_PLACEMENT_NONE, false, false},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> written;
        Run([&] {
            GmViewSetMobileLayout(c.mobile);
            // A bare frame with the right child code is enough, because the operation picks the
            // record by code and not by the dialog's class.
            const FrameId frame = FrameCreate(view, 0x20, c.code, FrameDefProc, 0, nullptr);
            const float offset[2] = {30, 40}, size[2] = {200, 100};
            FrameSetRect(frame, offset, size);
        });
        Tick(16);
        Run([&] {
            // Takes a copy of every window record, so that a write to a wrong or an additional
            // record is caught as well as a missing one.
            std::vector<PrefWindow> before(PREF_WINDOWS);
            for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
                PrefGetWindow(pref, &before[pref]);
            const FrameId frame = FrameGetChild(view, c.code);
            EXPECT_EQ(GmViewStorePlacedDialog(view, frame), c.handled) << c.code;
            for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
                PrefWindow after;
                PrefGetWindow(pref, &after);
                if (!PrefWindowEqual(after, before[pref]))
                    written.push_back(pref);
            }
            // Destroyed within the case, because two later cases reuse the party window's code and
            // look it up through FrameGetChild.
            FrameDestroy(frame);
        });
        if (c.pref == GM_DLG_PLACEMENT_NONE)
            EXPECT_TRUE(written.empty()) << c.code;
        else
            EXPECT_EQ(written, std::vector<uint32_t>{c.pref}) << c.code;
    }
}

}  // namespace
