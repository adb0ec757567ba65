// The district chooser: the entries of its list by the counts, the account
// and the current district; reporting a choice with the number rule;
// travelling after the confirmation, never to the present district, and
// the travel wait; asking for unknown or stale counts when the list opens;
// the more-entry's selection dialog.
#include "Vh/Ui/Controls/UiCtlDistrict.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives a district chooser on the game thread against a scripted host. The host callbacks read
// and write one file-wide record, so a test fills that record first and then builds the chooser
// with Make, which also sends it the current district. Entries turns the drop list into short
// strings, and Pick plays the player's choice. Results come back by two routes: a notification to
// the parent, kept in s_chosen, and a travel broadcast, kept by a separate listener frame in the
// shared record.
constexpr uint32_t kDistrictMission = 10;

struct DistrictWorld {
    // A test that leaves this alone runs with unknown counts.
    uint32_t status = UI_CTL_DISTRICT_COUNTS_NONE;
    // A language without an entry reads as 0, the same as an entry holding 0.
    std::map<uint32_t, uint32_t> counts;  // by language
    uint32_t account = 0;
    uint32_t interfaceLanguage = 0;
    UiCtlDistrict present = UI_CTL_DISTRICT_NONE;
    // Mission and territory of each count request, in the order they were made.
    std::vector<std::pair<uint32_t, int32_t>> requests;
    std::vector<UiCtlDistrict> travels;
};
// At file scope because the host callbacks and the listener are plain functions without captures
// and cannot reach the fixture.
DistrictWorld s_districtWorld;

// The entries are matched to the struct's members by position, so they must stay in its
// declaration order.
const UiCtlDistrictHost kDistrictHost = {
    [](uint32_t, int32_t) { return s_districtWorld.status; },
    [](uint32_t, int32_t, uint32_t language) {
        // Looks up with find, since operator[] would insert a 0 entry while reading.
        const auto found = s_districtWorld.counts.find(language);
        return found == s_districtWorld.counts.end() ? 0u : found->second;
    },
    [](uint32_t mission, int32_t territory) {
        // The request is answered only by recording it and marking the counts current. No
        // broadcast follows, so a test that waits for counts must send UI_CTL_DISTRICT_MSG_COUNTS
        // itself.
        s_districtWorld.requests.emplace_back(mission, territory);
        s_districtWorld.status = UI_CTL_DISTRICT_COUNTS_CURRENT;
    },
    [] { return s_districtWorld.interfaceLanguage; },
    [] { return s_districtWorld.account; },
    [](UiCtlDistrict* out) { *out = s_districtWorld.present; },
    nullptr,
};

// Listens for the travel broadcast, as the game frame does.
uint32_t DistrictTravelListenerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Registration happens while the frame is being created, so the listener is ready before a
    // test can cause a travel. The create message still goes on to FrameDefProc.
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_CTL_DISTRICT_MSG_TRAVEL);
    if (hdr->msgId == UI_CTL_DISTRICT_MSG_TRAVEL) {
        // Copies the district, because p1 points at the sender's data and the tests look at it
        // after the broadcast has ended.
        s_districtWorld.travels.push_back(*reinterpret_cast<const UiCtlDistrict*>(p1));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Joins mission, territory, language and instance with spaces, so that one string comparison
// checks all four and a failure prints them: {10, -2, 0, 1} becomes "10 -2 0 1".
std::string DistrictText(const UiCtlDistrict& d) {
    return std::to_string(d.mission) + " " + std::to_string(d.territory) + " " +
           std::to_string(d.language) + " " + std::to_string(d.instance);
}

class UiCtlDistrictHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        // Replaces the whole record, so counts, requests and travels of an earlier test do not
        // leak into this one.
        s_districtWorld = DistrictWorld{};
        Run([this] {
            UiCtlDistrictSetHost(&kDistrictHost);
            // The path must be set before PrefStartup. TearDown undoes the two in reverse:
            // PrefReset first, then the path.
            PrefSetLocalPath(u"/nonexistent/vh-district-test/Prefs.ini");
            PrefStartup();
            ConstMission row{};
            // This is the value that EntriesFollowCountsAccountAndDistrict varies as missionType.
            // With 1 the list can offer the international district and the more-entry.
            row.kind[1] = 1;
            ConstMissionSetTestRow(kDistrictMission, &row);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            // Created without a parent frame, so destroying `parent` does not cover it and
            // TearDown destroys it by itself.
            listener = FrameCreate(0, 0, 2, DistrictTravelListenerProc, 0, nullptr);
        });
        SetParentReaction([](FrameId, uint32_t notifyId, uintptr_t p1) {
            if (notifyId == UI_CTL_DISTRICT_NOTIFY_CHOSEN)
                s_chosen.push_back(*reinterpret_cast<const UiCtlDistrict*>(p1));
        });
        // The vector is static and outlives each fixture object, so it has to be emptied for every
        // test.
        s_chosen.clear();
    }
    void TearDown() override {
        Run([this] {
            // The frames go first, while the host, the mission row and the preferences they may
            // use are still in place.
            FrameDestroy(parent);
            FrameDestroy(listener);
            UiCtlDistrictSetHost(nullptr);
            ConstMissionSetTestRow(kDistrictMission, nullptr);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // Creates, places and informs the chooser in a single Run, so it has its district before the
    // first Tick. The child code is fixed at 5, so tests that need a second chooser destroy the
    // first one beforehand.
    FrameId Make(uint32_t styles, const UiCtlDistrict& current) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, 5, UiCtlDistrictProc, 0, nullptr);
            const float offset[2] = {10, 10}, size[2] = {300, 30};
            FrameSetRect(id, offset, size);
            FrameSendMsg(id, UI_CTL_DISTRICT_MSG_SET_CURRENT, reinterpret_cast<uintptr_t>(&current),
                         0);
        });
        Tick(16);
        Records();
        return id;
    }
    static FrameId List(FrameId chooser) {
        return FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_LIST);
    }
    // The entries as "type territory/language[#number]", the selected one
    // marked with a star.
    std::vector<std::string> Entries(FrameId chooser) {
        std::vector<std::string> out;
        Run([&] {
            const FrameId list = List(chooser);
            const uint32_t selected = CtlDropListGetSelection(list);
            for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
                // The item data packs an entry into one word: territory in bits 24 to 31, language
                // in 16 to 23, type in 12 to 15 and number in 0 to 11.
                const uint32_t data = CtlDropListGetItemData(list, i);
                const uint32_t type = (data >> 12) & 0xf;
                std::string text = type == UI_CTL_DISTRICT_ENTRY_MORE
                                       ? "more"
                                       : std::to_string(int8_t(data >> 24)) + "/" +
                                             std::to_string(int8_t(data >> 16));
                // Other types get no number in the text, so "0/0" and "0/0#1" stay distinct
                // entries.
                if (type == UI_CTL_DISTRICT_ENTRY_NUMBERED)
                    text += "#" + std::to_string(data & 0xfff);
                out.push_back(text + (i == selected ? "*" : ""));
            }
        });
        return out;
    }
    // The player picks entry `index` of the list.
    void Pick(FrameId chooser, uint32_t index) {
        Run([&] {
            // The selection is set before the notification goes out, so the list already shows the
            // new entry when the chooser hears of it.
            CtlDropListSelect(List(chooser), index);
            FrameNotifyParent(List(chooser), CTL_DROPLIST_NOTIFY_SELECTION, index, 0);
        });
        Tick(16);
    }
    static uint32_t Wait(FrameId chooser) {
        return UiCtlDistrictGetWait(chooser);
    }

    // Static so that the captureless parent reaction can append to it.
    static std::vector<UiCtlDistrict> s_chosen;
    FrameId parent = 0;
    FrameId listener = 0;
    // As a member it is built before SetUp and destroyed after TearDown, so it spans both
    // PrefStartup and PrefReset.
    CPrefFakeHost prefHost;
};
std::vector<UiCtlDistrict> UiCtlDistrictHarness::s_chosen;

// The entries by the counts, the account's territory and the current
// district.
TEST_F(UiCtlDistrictHarness, EntriesFollowCountsAccountAndDistrict) {
    struct Case {
        const char* name;
        uint32_t account;
        uint32_t interfaceLanguage;
        UiCtlDistrict current;
        uint32_t status;
        std::map<uint32_t, uint32_t> counts;
        uint32_t missionType;
        std::vector<std::string> entries;
    };
    // Expected lists start with the current territory and language without a number, then its
    // numbered districts, then other places, then "more". A count of 3 with current number 7 gives
    // #1, #2, #3 and #7, with nothing for 4 to 6. A current number of 0 puts the star on the
    // unnumbered entry.
    const Case cases[] = {
        {"counts unknown: one numbered district",
         0,
         0,
         {kDistrictMission, 0, 0, 1},
         UI_CTL_DISTRICT_COUNTS_NONE,
         {},
         1,
         {"0/0", "0/0#1*", "-2/0", "more"}},
        {"a count of 0 still offers district 1",
         0,
         0,
         {kDistrictMission, 0, 0, 1},
         UI_CTL_DISTRICT_COUNTS_CURRENT,
         {{0, 0}},
         1,
         {"0/0", "0/0#1*", "-2/0", "more"}},
        {"the current number above the count keeps its entry",
         0,
         0,
         {kDistrictMission, 0, 0, 7},
         UI_CTL_DISTRICT_COUNTS_CURRENT,
         {{0, 3}},
         1,
         {"0/0", "0/0#1", "0/0#2", "0/0#3", "0/0#7*", "-2/0", "more"}},
        {"an account of territory 5 sees nothing international",
         5,
         0,
         {kDistrictMission, 5, 0, 0},
         UI_CTL_DISTRICT_COUNTS_NONE,
         {},
         1,
         {"5/0*", "5/0#1"}},
        {"an account of territory 6 sees nothing international",
         6,
         0,
         {kDistrictMission, 6, 0, 0},
         UI_CTL_DISTRICT_COUNTS_NONE,
         {},
         1,
         {"6/0*", "6/0#1"}},
        {"territory 2 offers English and the interface language",
         2,
         3,
         {kDistrictMission, 2, 4, 1},
         UI_CTL_DISTRICT_COUNTS_NONE,
         {},
         1,
         {"2/4", "2/4#1*", "2/0", "2/3", "-2/0", "more"}},
        {"from the international district back to the account's",
         1,
         0,
         {kDistrictMission, -2, 0, 1},
         UI_CTL_DISTRICT_COUNTS_NONE,
         {},
         1,
         {"-2/0", "-2/0#1*", "1/0", "more"}},
        {"an outpost open to international players offers no other place",
         0,
         0,
         {kDistrictMission, 0, 0, 1},
         UI_CTL_DISTRICT_COUNTS_NONE,
         {},
         19,
         {"0/0", "0/0#1*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record and the mission row must be complete before Make, as the chooser takes its
        // entries from them.
        s_districtWorld.account = c.account;
        s_districtWorld.interfaceLanguage = c.interfaceLanguage;
        s_districtWorld.status = c.status;
        s_districtWorld.counts = c.counts;
        Run([&] {
            ConstMission row{};
            // The last case differs from the first only in this value: 19 instead of 1 removes
            // both "-2/0" and "more".
            row.kind[1] = c.missionType;
            ConstMissionSetTestRow(kDistrictMission, &row);
        });
        const FrameId chooser = Make(0, c.current);
        std::vector<std::string> entries = Entries(chooser);
        EXPECT_EQ(entries, c.entries);
        Run([&] { FrameDestroy(chooser); });
    }
}

// The last non-international district comes from the preferences when the
// account may enter it and its district language is its own.
TEST_F(UiCtlDistrictHarness, InternationalOffersTheLastDistrict) {
    s_districtWorld.account = 0;
    Run([] {
        // Account territory 0 may enter territory 2, so the stored pair 2 and 4 shows up as "2/4"
        // in place of the account's own "0/0".
        PrefSetValue(UI_CTL_DISTRICT_PREF_LAST_TERRITORY, 2);
        PrefSetValue(UI_CTL_DISTRICT_PREF_LAST_LANGUAGE, 4);
    });
    const FrameId chooser = Make(0, {kDistrictMission, -2, 0, 0});
    EXPECT_EQ(Entries(chooser), (std::vector<std::string>{"-2/0*", "-2/0#1", "2/4", "more"}));
    Run([&] {
        FrameDestroy(chooser);
        PrefSetValue(UI_CTL_DISTRICT_PREF_LAST_LANGUAGE, 6);  // no district language of 2
    });
    // With the stored language rejected, the stored territory is dropped too: the entry falls back
    // to "0/0", not to territory 2 with another language.
    const FrameId again = Make(0, {kDistrictMission, -2, 0, 0});
    EXPECT_EQ(Entries(again), (std::vector<std::string>{"-2/0*", "-2/0#1", "0/0", "more"}));
}

// Outside travel mode a pick is reported to the parent; with the counts
// known and nobody in the district language, with number 0.
TEST_F(UiCtlDistrictHarness, PickIsReportedWithTheNumberRule) {
    s_districtWorld.status = UI_CTL_DISTRICT_COUNTS_CURRENT;
    // Language 0 has two districts and language 3 has nobody, so the two picks below cover both
    // sides of the number rule.
    s_districtWorld.counts = {{0, 2}, {3, 0}};
    s_districtWorld.account = 2;
    s_districtWorld.interfaceLanguage = 3;
    const FrameId chooser = Make(0, {kDistrictMission, 2, 0, 1});
    const std::vector<std::string> entries = Entries(chooser);
    ASSERT_EQ(entries, (std::vector<std::string>{"2/0", "2/0#1*", "2/0#2", "2/3", "-2/0", "more"}));
    // Index 2 is "2/0#2", whose number is reported as it stands.
    Pick(chooser, 2);
    // Index 3 is "2/3". Its count is 0, so the report carries number 0. The index still fits
    // because the first pick did not rearrange the list.
    Pick(chooser, 3);
    ASSERT_EQ(s_chosen.size(), 2u);
    EXPECT_EQ(DistrictText(s_chosen[0]), "10 2 0 2");
    EXPECT_EQ(DistrictText(s_chosen[1]), "10 2 3 0");
    EXPECT_TRUE(s_districtWorld.travels.empty());
}

// In travel mode a pick asks first; the confirmation broadcasts the travel
// and disables the list until the game answers; the present district is
// never travelled to; the same current district again changes nothing.
TEST_F(UiCtlDistrictHarness, TravelAfterConfirmationAndWait) {
    s_districtWorld.status = UI_CTL_DISTRICT_COUNTS_CURRENT;
    // Three districts make the list index equal the district number, since index 0 is the
    // unnumbered entry.
    s_districtWorld.counts = {{0, 3}};
    s_districtWorld.present = {kDistrictMission, 0, 0, 1};
    const FrameId chooser = Make(UI_CTL_DISTRICT_STYLE_TRAVEL, {kDistrictMission, 0, 0, 1});
    Pick(chooser, 1);  // the present district
    Run([&] { EXPECT_FALSE(FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_CONFIRM)); });
    EXPECT_EQ(Wait(chooser), 0u);

    Pick(chooser, 3);  // district 3
    FrameId confirm = 0;
    Run([&] { confirm = FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_CONFIRM); });
    ASSERT_TRUE(confirm);
    EXPECT_EQ(Wait(chooser), UI_CTL_DISTRICT_WAIT_CONFIRM);
    EXPECT_TRUE(s_districtWorld.travels.empty()) << "not before the confirmation";
    // In this dialog button 6 confirms, and button 4, used further down, declines.
    Run([&] { CtlBtnPress(FrameGetChild(confirm, DLG_MSG_CHILD_BTN_6)); });
    Tick(16);
    ASSERT_EQ(s_districtWorld.travels.size(), 1u);
    EXPECT_EQ(DistrictText(s_districtWorld.travels[0]), "10 0 0 3");
    EXPECT_EQ(Wait(chooser), UI_CTL_DISTRICT_WAIT_TRAVEL);
    Run([&] { EXPECT_FALSE(FrameIsEnabled(List(chooser))); });

    // The broadcast passes a pointer to one of these words. Its value ends the wait, not the mere
    // arrival of the message.
    const uint32_t refused = 1, accepted = 0;
    Run([&] {
        FrameBroadcastMsg(UI_CTL_DISTRICT_MSG_TRAVEL_RESULT, reinterpret_cast<uintptr_t>(&refused),
                          0);
    });
    EXPECT_EQ(Wait(chooser), UI_CTL_DISTRICT_WAIT_TRAVEL) << "a non-zero word keeps waiting";
    Run([&] {
        FrameBroadcastMsg(UI_CTL_DISTRICT_MSG_TRAVEL_RESULT, reinterpret_cast<uintptr_t>(&accepted),
                          0);
    });
    EXPECT_EQ(Wait(chooser), 0u);
    Run([&] { EXPECT_TRUE(FrameIsEnabled(List(chooser))); });
    // The pick had moved the selection to entry 3. No new current district was sent, so the star
    // returns to number 1.
    EXPECT_EQ(Entries(chooser).at(1), "0/0#1*") << "the current district shown again";

    // Declining shows the current district again and travels nowhere.
    Pick(chooser, 2);
    Run([&] {
        CtlBtnPress(FrameGetChild(FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_CONFIRM),
                                  DLG_MSG_CHILD_BTN_4));
    });
    Tick(16);
    // The one travel counted here is the confirmed trip from above.
    EXPECT_EQ(s_districtWorld.travels.size(), 1u);
    EXPECT_EQ(Wait(chooser), 0u);

    // The same district again: the open list stays open.
    Run([&] {
        CtlDropListOpen(List(chooser));
        const UiCtlDistrict same = {kDistrictMission, 0, 0, 1};
        FrameSendMsg(chooser, UI_CTL_DISTRICT_MSG_SET_CURRENT, reinterpret_cast<uintptr_t>(&same),
                     0);
        // Checked in the same Run as the message, so an immediate rebuild or close of the list
        // would show.
        EXPECT_TRUE(CtlDropListIsOpen(List(chooser)));
    });
}

// Opening the list with unknown or stale counts asks for them and keeps the
// list closed and disabled until the counts of this map and territory
// arrive; then it opens with them. Current counts refill and reopen.
TEST_F(UiCtlDistrictHarness, OpeningAsksForCounts) {
    for (uint32_t status : {UI_CTL_DISTRICT_COUNTS_NONE, UI_CTL_DISTRICT_COUNTS_STALE}) {
        SCOPED_TRACE(status);
        s_districtWorld.status = status;
        s_districtWorld.requests.clear();
        const FrameId chooser = Make(0, {kDistrictMission, 0, 0, 1});
        // Set again just before opening, because the request callback turns the status current and
        // the test needs the list to open with this one.
        s_districtWorld.status = status;
        Run([&] {
            CtlDropListOpen(List(chooser));
            FrameNotifyParent(List(chooser), CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
        });
        Tick(16);
        // The requests were cleared before Make, so exactly one also proves that creating the
        // chooser asks for nothing.
        ASSERT_EQ(s_districtWorld.requests.size(), 1u);
        EXPECT_EQ(s_districtWorld.requests[0], (std::pair<uint32_t, int32_t>{kDistrictMission, 0}));
        EXPECT_EQ(Wait(chooser), UI_CTL_DISTRICT_WAIT_COUNTS);
        Run([&] {
            EXPECT_FALSE(CtlDropListIsOpen(List(chooser)));
            EXPECT_FALSE(FrameIsEnabled(List(chooser)));
        });
        s_districtWorld.counts = {{0, 2}};
        // Each key is a mission followed by a territory. They differ only in the territory, so
        // matching the mission alone would end the wait too early.
        const uint32_t other[2] = {kDistrictMission, 1}, key[2] = {kDistrictMission, 0};
        Run([&] {
            FrameBroadcastMsg(UI_CTL_DISTRICT_MSG_COUNTS, reinterpret_cast<uintptr_t>(other), 0);
        });
        EXPECT_EQ(Wait(chooser), UI_CTL_DISTRICT_WAIT_COUNTS) << "another territory's counts";
        Run([&] {
            FrameBroadcastMsg(UI_CTL_DISTRICT_MSG_COUNTS, reinterpret_cast<uintptr_t>(key), 0);
        });
        EXPECT_EQ(Wait(chooser), 0u);
        Run([&] {
            EXPECT_TRUE(CtlDropListIsOpen(List(chooser)));
            EXPECT_TRUE(FrameIsEnabled(List(chooser)));
        });
        // The count of 2 was stored after the request, so "0/0#2" shows that the list was refilled
        // when the matching broadcast came.
        EXPECT_EQ(Entries(chooser),
                  (std::vector<std::string>{"0/0", "0/0#1*", "0/0#2", "-2/0", "more"}));
        Run([&] { FrameDestroy(chooser); });
    }
}

// The more-entry opens the modal selection dialog; it offers the regions the
// account may enter and, confirmed, the chooser reports its district.
TEST_F(UiCtlDistrictHarness, MoreEntryOpensTheSelectionDialog) {
    s_districtWorld.status = UI_CTL_DISTRICT_COUNTS_CURRENT;
    s_districtWorld.counts = {{0, 2}};
    s_districtWorld.present = {kDistrictMission, 0, 0, 1};
    const FrameId chooser = Make(0, {kDistrictMission, 0, 0, 2});
    const std::vector<std::string> entries = Entries(chooser);
    ASSERT_EQ(entries.back(), "more");
    // The more-entry is last, so its index is the list size minus one: 4 for "0/0", "0/0#1",
    // "0/0#2", "-2/0", "more".
    Pick(chooser, uint32_t(entries.size() - 1));
    FrameId dialog = 0;
    Run([&] { dialog = FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_SELECTION_DIALOG); });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Wait(chooser), UI_CTL_DISTRICT_WAIT_DIALOG);
    Run([&] {
        const FrameId regions = FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_REGIONS);
        std::vector<uint32_t> data;
        for (uint32_t i = 0; i < CtlDropListGetCount(regions); ++i)
            data.push_back(CtlDropListGetItemData(regions, i));
        // Comparing whole vectors checks the order of the regions as well as their presence.
        EXPECT_EQ(data, (std::vector<uint32_t>{0, 4, 3, 5})) << "regions of territories 0..4";
        const FrameId districts = FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_DISTRICTS);
        EXPECT_EQ(CtlDropListGetCount(districts), 3u) << "any, 1, 2";
        // The dialog starts on "any", with data 0, although the chooser's current district has
        // number 2.
        EXPECT_EQ(CtlDropListGetItemData(districts, CtlDropListGetSelection(districts)), 0u);
        // Index 2 is district 2, because "any" takes index 0. Unlike Pick, no notification is sent
        // by hand before the dialog's own confirm button is pressed.
        CtlDropListSelect(districts, 2);
        CtlBtnPress(FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_CONFIRM));
    });
    Tick(16);
    ASSERT_EQ(s_chosen.size(), 1u);
    // The confirmed district equals the chooser's current one and is still reported.
    EXPECT_EQ(DistrictText(s_chosen[0]), "10 0 0 2");
    EXPECT_EQ(Wait(chooser), 0u);
    Run([&] { EXPECT_FALSE(FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_SELECTION_DIALOG)); });
}

}  // namespace
