// The party search dialog on the party fixture: the party client fed with
// the server's listings (478), own listing (479), join requests (476) and
// party changes; the tabs by mission and by what there is to list, the
// reopening rule, the buttons of a selected listing, advertising, the
// categories' counts under the language filter, the listing order by join
// requests, the chat filter on descriptions, and the henchmen's markers.
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Party/Cli/PartySearch.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/Party/PtSearch.h"
#include "tests/TestUtil/Coded.h"

#include <string>
#include <vector>

namespace {

// Opens the party search dialog on a mission row that the tests own and feeds it server messages,
// then reads tabs, buttons, lists and header texts back from its controls. The fixture makes every
// mission lookup return this one row, so a test changes the mission by writing to its fields.
// Preferences, territory, district and the remembered tab are global state: SetUp gives them known
// values and TearDown clears or restores them. Where a test depends on the row or the remembered
// tab, it sets them before it opens the dialog.
ConstMission s_ptSearchRow{};
// Static because the spy below is a plain frame procedure with no way to the fixture. SetUp
// empties it, so names recorded by an earlier test cannot satisfy a later one.
std::vector<std::string> s_ptSearchHeaderTexts;

// Pushed over a category's group header: the names it is given.
uint32_t PtSearchHeaderSpyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The name is turned into text at once, so nothing here depends on how long the message's
    // pointer stays valid. The message is then passed on, and the header goes on working as usual.
    if (hdr->msgId == UI_CTL_GROUP_HEADER_MSG_SET_NAME)
        s_ptSearchHeaderTexts.push_back(CodedToText(reinterpret_cast<const char16_t*>(p1)));
    return FrameDefProc(hdr, p1, p2);
}

class PtSearch : public CPtFixture {
protected:
    void SetUp() override {
        CPtFixture::SetUp();
        s_ptSearchHeaderTexts.clear();
        Run([this] {
            // The tests choose the territory; the one found is given back.
            m_territory = GcApiGetTerritory();
            // Zero territory, instance and language are the neutral start; the tests on the
            // language filter and on the leader vote set their own values.
            GcApiSetTerritory(0);
            MissionCliGetContext()->m_districtInstance = 0;
            MissionCliGetContext()->m_districtLanguage = 0;
            // A copy of a real row keeps sensible values in the fields no test cares about. The
            // fields overwritten below are the ones that decide the tabs and the room in a party.
            s_ptSearchRow = *ConstMissionGetClientData(1);
            s_ptSearchRow.kind[0] = 0;
            s_ptSearchRow.maxParty = 4;
            s_ptSearchRow.maxLevel = 8;
            s_ptSearchRow.flags = 0;
            // The mission id is ignored and the address of the shared row is returned, so later
            // writes to the row are seen without registering the source again.
            PtSetMissionRowSource([](uint32_t) -> const ConstMission* { return &s_ptSearchRow; });
            // The path has to be set before the startup, which would otherwise use the regular
            // preferences. It names no existing file, so the tests run on defaults.
            PrefSetLocalPath(u"/nonexistent/vh-pt-search/Prefs.ini");
            PrefStartup();
            if (!GmContextExists())
                GmContextCreate();
            GmContextGet()->partySearchTab = PT_SEARCH_LIST_PARTIES;
        });
    }
    void TearDown() override {
        Run([this] {
            CharClient::CharCliGetContext()->flaggedAgentArray.SetCount(0);
            CharClient::CharCliGetContext()->heroes.Clear();
            MissionCliGetContext()->m_districtLanguage = 0;
            MissionCliGetContext()->m_districtInstance = 0;
            // The territory is kept unsigned and cast back here, so a negative value survives: -1
            // is held as 0xffffffff and returns as -1.
            GcApiSetTerritory(int32_t(m_territory));
            // The source hands out a pointer into the test's own static row, so it is taken back
            // before other tests look up missions.
            PtSetMissionRowSource(nullptr);
            GmContextDestroy();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CPtFixture::TearDown();
    }
    // The own party led by the local player, of `players` players.
    void OwnParty(uint32_t players = 1) {
        // The local player goes first and the others are numbered from 41, so OwnParty(2) builds
        // the local player and 41. A count of 0 still gives a party of one.
        std::vector<uint32_t> ids{PT_LOCAL_PLAYER};
        for (uint32_t n = 1; n < players; ++n)
            ids.push_back(40 + n);
        Run([&] { m_feed->Build(PT_OWN_PARTY, ids, true); });
        Settle();
    }
    // A listing: type, members, language, order key, description.
    void Listing(uint32_t searchId, uint32_t type, uint32_t members, uint32_t language = 0,
                 uint32_t key = 0, const std::u16string& description = u"", uint32_t flags = 0) {
        // The message has its own field order: language and members come before the type, and the
        // order key is last. Listing(10, 1, 1, 3, 50) therefore sends language 3, one member, type
        // 1 and key 50.
        Send(478, {searchId, 0u, language, members, 0u, type, flags, description,
                   std::u16string(u"Lead"), 1u, 0u, 10u, key});
    }
    FrameId Open() {
        return Make(PtSearchProc, 0);
    }
    static FrameId Pages(FrameId dialog) {
        return FrameGetChild(dialog, PT_SEARCH_CHILD_PAGES);
    }
    static FrameId Categories(FrameId dialog) {
        // The categories are not direct children of the page: the page holds a view, and the
        // view's page is the frame list with one item per party type.
        const FrameId list = CtlPageGetPageFrame(Pages(dialog), PT_SEARCH_LIST_PARTIES);
        return CtlViewGetPage(FrameGetChild(list, PT_SEARCH_LIST_CHILD_VIEW));
    }
    static FrameId Entries(FrameId dialog, uint32_t type) {
        // The category's item code is the party type, and inside it the entries are coded by
        // search id. That is why tests can address a listing by these two numbers alone.
        return FrameGetChild(CtlFrameListGetItemFrameId(Categories(dialog), type),
                             PT_SEARCH_CATEGORY_CHILD_LIST);
    }
    static std::vector<uint32_t> ShownEntries(FrameId entries) {
        std::vector<uint32_t> out;
        uint32_t code = 0;
        // Each step asks for the item after the last code found, and code serves as both input and
        // output. The result keeps the list's order, which the sorting tests rely on; filtered
        // entries are still in the list and are left out by the shown check.
        for (bool more = CtlFrameListFindItem(entries, CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
             more; more = CtlFrameListFindItem(entries, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
            if (CtlFrameListIsItemShown(entries, code))
                out.push_back(code);
        return out;
    }
    // The shown and enabled button children.
    static std::vector<uint32_t> Buttons(FrameId dialog, bool enabled) {
        std::vector<uint32_t> out;
        for (uint32_t code : PT_SEARCH_BUTTON_CHILD) {
            const FrameId button = FrameGetChild(dialog, code);
            // With enabled false a button counts as soon as it is shown, so comparing both calls
            // tells a greyed button from a hidden one. A child that does not exist is skipped.
            if (button && FrameIsShown(button) && (!enabled || FrameIsEnabled(button)))
                out.push_back(code);
        }
        return out;
    }
    void Select(FrameId dialog, uint32_t type, uint32_t searchId) {
        Run([&] { CtlFrameListSelectItem(Entries(dialog, type), searchId); });
        // Settling lets the dialog react to the selection before a test reads its buttons.
        Settle();
    }
    uint32_t m_territory = 0;

    // A hero of the pool: id and primary profession.
    void AddHero(uint32_t hero, uint32_t profession) {
        Run([&] {
            CharMsgArg a[14];
            // All fourteen arguments start at zero, so only those set below carry anything.
            // Arguments 7, 11 and 12 are pointer arguments and get an empty one in place of a
            // number.
            for (CharMsgArg& arg : a)
                arg = CharMsgArg::Value(0);
            a[0] = CharMsgArg::Value(hero);
            a[1] = CharMsgArg::Value(20);
            a[2] = CharMsgArg::Value(profession);
            a[7] = CharMsgArg::Ptr(nullptr, 0);
            a[11] = CharMsgArg::Ptr(nullptr, 0);
            a[12] = CharMsgArg::Ptr(nullptr, 0);
            CharClient::CharCliGetContext()->heroes.DataAdd(116, a);
        });
    }

    void AddHenchman(uint32_t agent) {
        Run([&] {
            // The agent enters the array before the broadcast, so a dialog that reads the array on
            // this message already finds it. Before Open the broadcast merely has no dialog to
            // reach.
            CharClient::CharCliGetContext()->flaggedAgentArray.Add(agent);
            const CharUiAgent msg{agent};
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_FLAGGED_ADDED,
                              reinterpret_cast<uintptr_t>(&msg), 0);
        });
    }
};

// --- Tabs -----------------------------------------------------------------------------

struct PtSearchTabCase {
    const char* name;
    uint32_t kind;
    uint32_t maxParty;
    uint32_t maxPlayers;
    bool henchmen;
    // The list remembered from the last time, written to the context before the dialog opens.
    uint32_t lastTab;
    bool partiesEnabled;
    // The list expected in front, which must also become the remembered one.
    uint32_t opens;
};
// The first three rows each disable the parties list by a different cause. The others leave it
// enabled and vary the remembered list: one that is still enabled is kept, otherwise the search
// moves on and wraps round. No hero exists in this test, so the heroes list gives way to the
// henchmen, and henchmen without any agent wrap to the parties.
const PtSearchTabCase kPtSearchTabCases[] = {
    {"MaxPartySizeOne", 0, 1, 8, true, PT_SEARCH_LIST_PARTIES, false, PT_SEARCH_LIST_HENCHMEN},
    {"MaxPlayersOne", 0, 4, 1, true, PT_SEARCH_LIST_PARTIES, false, PT_SEARCH_LIST_HENCHMEN},
    {"GuildHall", 4, 4, 8, true, PT_SEARCH_LIST_PARTIES, false, PT_SEARCH_LIST_HENCHMEN},
    {"LastTabStillEnabled", 0, 4, 8, true, PT_SEARCH_LIST_HENCHMEN, true, PT_SEARCH_LIST_HENCHMEN},
    {"HenchmenGoneWrapsToParties", 0, 4, 8, false, PT_SEARCH_LIST_HENCHMEN, true,
     PT_SEARCH_LIST_PARTIES},
    {"HeroesNoneGoesToHenchmen", 0, 4, 8, true, PT_SEARCH_LIST_HEROES, true,
     PT_SEARCH_LIST_HENCHMEN},
};

TEST_F(PtSearch, TabsFollowTheMissionAndReopenOnTheNextEnabledList) {
    for (const PtSearchTabCase& c : kPtSearchTabCases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            s_ptSearchRow.kind[0] = c.kind;
            s_ptSearchRow.maxParty = c.maxParty;
            // The table's maxPlayers goes into the row's maxLevel field; that is the field that
            // disables the parties list in the MaxPlayersOne case.
            s_ptSearchRow.maxLevel = c.maxPlayers;
            // The array outlives a round of the loop, so it is emptied before the case decides
            // whether there is a henchman.
            CharClient::CharCliGetContext()->flaggedAgentArray.SetCount(0);
            if (c.henchmen)
                CharClient::CharCliGetContext()->flaggedAgentArray.Add(300);
            GmContextGet()->partySearchTab = c.lastTab;
        });
        const FrameId dialog = Open();
        Run([&] {
            EXPECT_EQ(CtlPageIsPageEnabled(Pages(dialog), PT_SEARCH_LIST_PARTIES),
                      c.partiesEnabled);
            EXPECT_EQ(CtlPageGetCurrent(Pages(dialog)), c.opens);
            EXPECT_EQ(GmContextGet()->partySearchTab, c.opens);
            // Each case needs a fresh dialog, because the choice of the tab under test is made on
            // opening.
            FrameDestroy(dialog);
        });
    }
}

// --- The parties list's buttons -------------------------------------------------------

TEST_F(PtSearch, APartyThatWouldOverflowShowsJoinDisabled) {
    OwnParty(2);
    Listing(5, 1, 2);  // 2 + 2 = 4: exactly full
    Listing(6, 1, 3);  // 2 + 3 = 5 > 4
    const FrameId dialog = Open();
    Select(dialog, 1, 5);
    Run([&] {
        // The room class is 1 when both parties fit together and 2 when they do not; the own
        // listing gives 0 in the next test. The limit is the row's maxParty of 4.
        EXPECT_EQ(PtSearchPartyRoomClass(5), 1u);
        EXPECT_EQ(Buttons(dialog, false), (std::vector<uint32_t>{5, 8, 9}));
        EXPECT_EQ(Buttons(dialog, true), (std::vector<uint32_t>{5, 8, 9}));
    });
    Select(dialog, 1, 6);
    Run([&] {
        EXPECT_EQ(PtSearchPartyRoomClass(6), 2u);
        EXPECT_EQ(Buttons(dialog, false), (std::vector<uint32_t>{5, 8, 9})) << "join shown";
        EXPECT_EQ(Buttons(dialog, true), (std::vector<uint32_t>{8, 9})) << "but disabled";
        // In another district instance the vote about its leader is off.
        MissionCliGetContext()->m_districtInstance = 5;
        uint32_t shown = 0, disabled = 0;
        // The masks are asked for directly, since the dialog has not been told of the new
        // instance. Join stays disabled for lack of room, and the vote is added to it.
        PtSearchPartyButtons(6, &shown, &disabled);
        EXPECT_EQ(disabled, PT_SEARCH_MASK_JOIN | PT_SEARCH_MASK_VOTE);
    });
}

TEST_F(PtSearch, TheOwnListingSelectedWhileLeadingShowsOnlyWhisperDisabled) {
    OwnParty();
    Listing(7, 1, 1);
    // 479 names an existing listing as the own one by its search id, so the listing itself is sent
    // first.
    Send(479, {7u});
    const FrameId dialog = Open();
    Select(dialog, 1, 7);
    Run([&] {
        EXPECT_EQ(Buttons(dialog, false), std::vector<uint32_t>{PT_SEARCH_CHILD_WHISPER});
        EXPECT_TRUE(Buttons(dialog, true).empty());
        EXPECT_EQ(PtSearchPartyRoomClass(7), 0u) << "the own listing always fits";
    });
}

TEST_F(PtSearch, UncheckingWithdrawsAndATypeOnlyChangeGoesAlone) {
    OwnParty();
    Listing(7, 1, 1, 0, 0, u"farm run");
    Send(479, {7u});
    const FrameId dialog = Open();
    // Takes away whatever was sent while the dialog was being set up, so that the checks below see
    // only what the player's actions cause.
    Run([&] { m_feed->Sent(); });
    FrameId advertise = 0, types = 0;
    Run([&] {
        advertise = FrameGetChild(dialog, PT_SEARCH_CHILD_ADVERTISE);
        ASSERT_TRUE(FrameIsShown(advertise));
        EXPECT_TRUE(CtlBtnGetChecked(advertise)) << "an own listing exists";
        types = FrameGetChild(FrameGetChild(dialog, PT_SEARCH_CHILD_DESCRIPTION),
                              PT_SEARCH_DESCRIPTION_CHILD_TYPE);
        // The player picks type 2 (the drop list's second entry) and the
        // description stays as listed.
        CtlDropListSelect(types, 1);
        // The notification stands for the player's pick. It carries the index 1, while the message
        // to the server has to carry the type 2 stored at that entry.
        FrameNotifyParent(types, CTL_DROPLIST_NOTIFY_SELECTION, 1, 0);
    });
    Run([&] {
        // The whole list is compared, so a description sent along with the type would fail here.
        EXPECT_EQ(m_feed->Sent(), (std::vector<NetPeerMsg>{{174, {2u}}})) << "the type alone";
    });
    // The button is checked because of the own listing, so this press unchecks it, and the one
    // message expected is the withdrawal.
    Run([&] { FrameSendMsg(advertise, CTLBTN_MSG_PRESS, 0, 0); });
    Run([&] { EXPECT_EQ(m_feed->SentIds(), std::vector<uint32_t>{171}) << "withdrawn"; });
}

TEST_F(PtSearch, WithoutAnOwnListingTypeOneIsPreselectedAndAResetKeepsTheType) {
    OwnParty();
    const FrameId dialog = Open();
    FrameId description = 0, types = 0, edit = 0;
    Run([&] {
        description = FrameGetChild(dialog, PT_SEARCH_CHILD_DESCRIPTION);
        types = FrameGetChild(description, PT_SEARCH_DESCRIPTION_CHILD_TYPE);
        edit = FrameGetChild(description, PT_SEARCH_DESCRIPTION_CHILD_EDIT);
        EXPECT_TRUE(FrameIsShown(description)) << "the leader may advertise";
        EXPECT_EQ(CtlDropListGetItemData(types, CtlDropListGetSelection(types)), 1u);
        // The player types a text and picks type 2, then the control is reset.
        CtlEditSetText(edit, u"fast run");
        CtlDropListSelect(types, 1);
        // The first parameter selects the kind of reload: 1 empties the text, 0 takes it from the
        // own listing. Both keep to the own listing's type when there is one.
        FrameSendMsg(description, PT_SEARCH_DESCRIPTION_MSG_RELOAD, 1, 0);
        EXPECT_EQ(CtlEditGetTextLength(edit), 0u) << "the text emptied";
        EXPECT_EQ(CtlDropListGetItemData(types, CtlDropListGetSelection(types)), 1u)
            << "without an own listing a reset goes back to type 1";
    });
    // With an own listing of type 2, a reset empties the text and keeps its type.
    Listing(7, 2, 1, 0, 0, u"old text");
    Send(479, {7u});
    Run([&] {
        FrameSendMsg(description, PT_SEARCH_DESCRIPTION_MSG_RELOAD, 0, 0);
        // "old text" has 8 characters, so the length shows that the listing's text replaced the
        // empty one.
        EXPECT_EQ(CtlEditGetTextLength(edit), 8u) << "reloaded from the listing";
        FrameSendMsg(description, PT_SEARCH_DESCRIPTION_MSG_RELOAD, 1, 0);
        EXPECT_EQ(CtlEditGetTextLength(edit), 0u);
        EXPECT_EQ(CtlDropListGetItemData(types, CtlDropListGetSelection(types)), 2u);
    });
}

// --- Categories, filter and order -------------------------------------------------------

TEST_F(PtSearch, TheLanguageFilterCountsAndHidesAndAJoinRequestUnfilters) {
    Run([] {
        GcApiSetTerritory(2);
        MissionCliGetContext()->m_districtLanguage = 3;
    });
    OwnParty();
    // Type 1: two of five in the player's language 3; type 2: all filtered.
    Listing(10, 1, 1, 3, 50);
    // The type 1 listings arrive as 10 to 14 with the languages 3, 4, 3, 5, 4 and the keys 50, 10,
    // 40, 30, 20. Only 10 and 12 match the player's language, and 12 comes first because 40 is
    // below 50.
    Listing(11, 1, 1, 4, 10);
    Listing(12, 1, 1, 3, 40);
    Listing(13, 1, 1, 5, 30);
    Listing(14, 1, 1, 4, 20);
    Listing(20, 2, 1, 4, 1);
    Listing(30, 0, 1, 0, 1);  // the own listing
    Send(479, {30u});
    const FrameId dialog = Open();
    Run([&] {
        const FrameId categories = Categories(dialog);
        EXPECT_EQ(ShownEntries(Entries(dialog, 1)), (std::vector<uint32_t>{12, 10}))
            << "by the order key";
        EXPECT_FALSE(CtlFrameListIsItemShown(categories, 2)) << "every listing filtered";
        // The spy is pushed after opening and so has missed the names given until then. The
        // refilter message makes the list name its header again.
        FramePushClass(FrameGetChild(CtlFrameListGetItemFrameId(categories, 1),
                                     PT_SEARCH_CATEGORY_CHILD_HEADER),
                       PtSearchHeaderSpyProc, 0);
        FrameSendMsg(CtlPageGetPageFrame(Pages(dialog), PT_SEARCH_LIST_PARTIES),
                     PT_SEARCH_LIST_MSG_REFILTER, 0, 0);
        ASSERT_FALSE(s_ptSearchHeaderTexts.empty());
        const std::string name = std::to_string(PtUtilGetPartyTypeTextId(1));
        // The filtered text takes the type's name, the number shown and the total, here 2 of 5.
        // The plain text further down has another id and only the total.
        EXPECT_EQ(s_ptSearchHeaderTexts.back(), "57885(10=[" + name + "],1=2,2=5)");
    });
    // Listing 14 (another language) asks to join the own listing.
    Send(476, {14u, 30u});
    Run([&] {
        EXPECT_EQ(ShownEntries(Entries(dialog, 1)), (std::vector<uint32_t>{14, 12, 10}))
            << "unfiltered, in the top block";
        const std::string name = std::to_string(PtUtilGetPartyTypeTextId(1));
        EXPECT_EQ(s_ptSearchHeaderTexts.back(), "57885(10=[" + name + "],1=3,2=5)");
    });
    // All languages: every listing shows, the plain count.
    Run([&] { PrefSetFlag(PT_SEARCH_PREF_ALL_LANGUAGES, 1); });
    Settle();
    Run([&] {
        // The header loses its second number along with the filter, and the type 2 category
        // returns because its only listing is no longer hidden.
        EXPECT_EQ(ShownEntries(Entries(dialog, 1)).size(), 5u);
        EXPECT_TRUE(CtlFrameListIsItemShown(Categories(dialog), 2));
        const std::string name = std::to_string(PtUtilGetPartyTypeTextId(1));
        EXPECT_EQ(s_ptSearchHeaderTexts.back(), "57884(10=[" + name + "],1=5)");
    });
}

TEST_F(PtSearch, DescriptionsAreFilteredAtTheChatFilterLevelAndAgainWhenItRises) {
    std::u16string strict = u"shitty crap";
    // The filter works in place and may shorten the text, so the comparisons go through c_str and
    // stop at the terminator instead of using the string's old length.
    ChatFilterText(strict.data(), 2);
    std::u16string mild = u"shitty crap";
    ChatFilterText(mild.data(), 1);
    ASSERT_NE(std::u16string(strict.c_str()), std::u16string(mild.c_str()))
        << "a word only the strict level masks";
    Run([] { PrefSetChatFilterLevel(1); });
    Listing(10, 1, 1, 0, 0, u"shitty crap");
    const FrameId dialog = Open();
    const auto description = [&] {
        std::string text;
        Run([&] {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(CtlFrameListGetItemFrameId(Entries(dialog, 1), 10),
                                                PT_SEARCH_PARTY_CHILD_DESCRIPTION),
                                  &coded);
            // CodedToText gets a pointer without a length, so the terminator has to be added by
            // hand.
            coded.Add(0);
            text = CodedToText(coded.Ptr());
        });
        return text;
    };
    const auto literal = [](const std::u16string& text) {
        // Narrowing each character is enough here because the sample text is plain ASCII.
        return std::string(text.begin(), text.end());
    };
    // The text is searched, not compared whole, because the control's coded text may hold more
    // than the description.
    EXPECT_NE(description().find(literal(mild.c_str())), std::string::npos) << description();
    Run([] {
        // The listing is not sent again, so the stricter text can only come from filtering the
        // description anew after the broadcast.
        PrefSetChatFilterLevel(2);
        FrameBroadcastMsg(FRAME_MSG_GAME + 0x13f, 0, 0);
    });
    EXPECT_NE(description().find(literal(strict.c_str())), std::string::npos) << description();
}

// --- Heroes ---------------------------------------------------------------------------------

TEST_F(PtSearch, HeroesStandByProfessionAndOneAddedWhileOpenGoesLast) {
    OwnParty();
    // The heroes arrive as 5, 6, 7 with the professions 3, 1, 3. Sorting puts 6 in front and
    // leaves 5 before 7, as they came.
    AddHero(5, 3);
    AddHero(6, 1);
    AddHero(7, 3);
    Run([] { GmContextGet()->partySearchTab = PT_SEARCH_LIST_HEROES; });
    const FrameId dialog = Open();
    const auto order = [&] {
        std::vector<uint32_t> out;
        Run([&] {
            const FrameId list = CtlPageGetPageFrame(Pages(dialog), PT_SEARCH_LIST_HEROES);
            const FrameId rows = CtlViewGetPage(FrameGetChild(list, PT_SEARCH_ROSTER_CHILD_VIEW));
            uint32_t code = 0;
            for (bool more = CtlFrameListFindItem(rows, CTL_FRAME_LIST_FIRST, 0, nullptr, &code);
                 more;
                 more = CtlFrameListFindItem(rows, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
                out.push_back(code);
        });
        return out;
    };
    Run([&] { EXPECT_EQ(CtlPageGetCurrent(Pages(dialog)), PT_SEARCH_LIST_HEROES); });
    EXPECT_EQ(order(), (std::vector<uint32_t>{6, 5, 7})) << "profession 1 before 3";
    // Profession 1 would put this hero beside 6 if the open list were sorted again, so its place
    // at the end shows that it is only appended.
    AddHero(4, 1);
    EXPECT_EQ(order(), (std::vector<uint32_t>{6, 5, 7, 4})) << "a new hero goes to the end";
}

// --- Henchmen -------------------------------------------------------------------------------

TEST_F(PtSearch, AHiredHenchmanIsMarkedAndAnotherPartysChangeIsNot) {
    OwnParty();
    Run([] { GmContextGet()->partySearchTab = PT_SEARCH_LIST_HENCHMEN; });
    AddHenchman(300);
    AddHenchman(301);
    const FrameId dialog = Open();
    const auto marker = [&](uint32_t agent) {
        bool shown = false;
        Run([&] {
            const FrameId list = CtlPageGetPageFrame(Pages(dialog), PT_SEARCH_LIST_HENCHMEN);
            const FrameId rows = CtlViewGetPage(FrameGetChild(list, PT_SEARCH_ROSTER_CHILD_VIEW));
            shown = FrameIsShown(FrameGetChild(CtlFrameListGetItemFrameId(rows, agent),
                                               PT_SEARCH_MEMBER_CHILD_MARKER));
        });
        return shown;
    };
    EXPECT_FALSE(marker(300));
    Send(447, {PT_OWN_PARTY, 300u, std::u16string(u"Hench"), 1u, 1u});
    EXPECT_TRUE(marker(300)) << "hired by the own party";
    Send(466, {9u});
    // Agent 301 has a row in the list, so the check that follows is about the party: the marker
    // goes by membership in the own party, not in just any party.
    Send(447, {9u, 301u, std::u16string(u"Other"), 1u, 1u});
    EXPECT_FALSE(marker(301)) << "another party's henchman";
    Send(448, {PT_OWN_PARTY, 300u});
    EXPECT_FALSE(marker(300)) << "dismissed";
    // The henchman leaves the outpost: the row goes.
    Run([&] {
        const CharUiAgent msg{301};
        // Cutting the array to one element drops 301, which was added second, and keeps 300. The
        // array changes before the broadcast, as it does when an agent is added.
        CharClient::CharCliGetContext()->flaggedAgentArray.SetCount(1);
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_FLAGGED_REMOVED,
                          reinterpret_cast<uintptr_t>(&msg), 0);
        const FrameId list = CtlPageGetPageFrame(Pages(dialog), PT_SEARCH_LIST_HENCHMEN);
        const FrameId rows = CtlViewGetPage(FrameGetChild(list, PT_SEARCH_ROSTER_CHILD_VIEW));
        // A frame id of 0 means the list has no item for 301 any more, so the row is gone and not
        // just hidden.
        EXPECT_EQ(CtlFrameListGetItemFrameId(rows, 301), 0u);
    });
}

}  // namespace
