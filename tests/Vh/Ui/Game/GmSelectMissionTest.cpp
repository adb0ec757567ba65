// The select mission dialog on the frame harness under a parent that keeps
// its notifications: the random entries (the mission's chosen at first)
// resolve to offered missions and option values, a double click accepts,
// the panel follows the selection, the layout stacks buttons, panel and
// list, cancelling closes without a choice, and
// offers from outside that leave nothing to choose are refused or trimmed.
#include "Vh/Ui/Game/GmSelectMission.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Drives the dialog through the frame system and judges it by what reaches its parent and what its
// child frames show. The fixture creates a parent whose procedure appends the dialog's accept and
// destroy notifications to one static list, in order of arrival. Open puts a dialog under that
// parent from an offer; the tests then select entries, press buttons or double click, and read the
// list or the frames. The list outlives a fixture, so SetUp empties it, and the test that accepts
// once per seed also empties it after each dialog.
struct SmTestEvent {
    uint32_t notifyId;
    uint32_t mission;
    uint32_t value;
};
std::vector<SmTestEvent> s_smEvents;

// Ends every notification here with 0, recorded or not; all other messages go on to the default
// procedure.
uint32_t SmTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        // 43 is the child code Open creates the dialog with. The two must agree, or nothing is
        // recorded.
        if (n->childCode == 43) {
            // An acceptance carries two words, the mission and then the chosen option's value. The
            // destroy notification is recorded with zeros in their place.
            const auto* words = reinterpret_cast<const uint32_t*>(n->notifyData);
            if (n->notifyId == GM_SELECT_MISSION_NOTIFY_ACCEPT && words)
                s_smEvents.push_back({n->notifyId, words[0], words[1]});
            else if (n->notifyId == FRAME_NOTIFY_DESTROY)
                s_smEvents.push_back({n->notifyId, 0, 0});
        }
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The frame writes its coded string straight into the local, so the caller compares it with
// TextEncodeId results and no decoded text is needed. It does no Run of its own: call it inside
// one.
std::u16string SmCoded(FrameId text) {
    std::u16string coded;
    FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
    return coded;
}

class GmSelectMission : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_smEvents.clear();
        TestFont();
        // 900 to 903 are the texts m_options refers to; an option with other text ids needs its
        // strings added here.
        StringFiles().PutStrings({{24, u"Cancel"},
                                  {31436, u"Accept"},
                                  {836, u"Select mission"},
                                  {837, u"Foe:"},
                                  {838, u"Random foe"},
                                  {839, u"Any of them"},
                                  {840, u"One of the missions"},
                                  {841, u"Random mission"},
                                  {900, u"Wolves"},
                                  {901, u"Wolves hunt"},
                                  {902, u"Bears"},
                                  {903, u"Bears sleep"}});
        Run([&] {
            // The context current until now is kept aside and a new one put in its place, so a
            // test's properties stay out of it.
            m_props = PropContextCreate(0);
            m_oldProps = PropContextGet();
            PropContextSet(m_props);
            m_parent = FrameCreate(FrameRootId(), 0, 5, SmTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    // The order matters: the parent goes while the context it was created under is still current,
    // then the old context is restored, and only then is the test's own destroyed, so the current
    // context is never a destroyed one.
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_parent);
            PropContextSet(m_oldProps);
            PropContextDestroy(m_props);
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    // The offer goes in by address as the creation parameter, so it must be alive during the call.
    // Settle runs before the id is returned, so tests start from a settled dialog.
    FrameId Open(const PartyCliTables& offer) {
        FrameId dialog = 0;
        Run([&] {
            dialog = FrameCreate(m_parent, 0x20, 43, GmSelectMissionProc,
                                 reinterpret_cast<uintptr_t>(&offer), u"SelectMission");
            const float offset[2] = {100, 100}, size[2] = {500, 600};
            FrameSetRect(dialog, offset, size);
        });
        Settle();
        return dialog;
    }
    // The child is a view and the list is its page; the list calls need the page. Like Foe, this
    // must be called inside a Run.
    static FrameId List(FrameId dialog) {
        return CtlViewGetPage(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_LIST));
    }
    static FrameId Foe(FrameId dialog, uint32_t code) {
        return FrameGetChild(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_FOE), code);
    }
    // The rows are children of the list with their keys as child codes, so this gives the mission
    // ids and the random entry's key in sibling order.
    std::vector<uint32_t> Items(FrameId dialog) {
        std::vector<uint32_t> codes;
        Run([&] {
            const FrameId list = List(dialog);
            for (FrameId c = FrameGetFirstChild(list); c; c = FrameGetNextSibling(c))
                codes.push_back(FrameGetChildCode(c));
        });
        return codes;
    }
    // Accepting destroys the dialog, so its id must not be used afterwards except to ask whether
    // it is valid.
    void Accept(FrameId dialog) {
        Run([&] { CtlBtnPress(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_ACCEPT)); });
    }

    const uint32_t m_missions[3] = {5, 7, 9};
    // Each row is the value reported on acceptance, then the name's text id, then the
    // description's: the second reports 22 and is described by text 903.
    const PartyTableRow m_options[2] = {{{11, 900, 901}}, {{22, 902, 903}}};
    const PartyCliTables m_offer{3, m_missions, 2, m_options};
    PropContext* m_props = nullptr;
    PropContext* m_oldProps = nullptr;
    FrameId m_parent = 0;
};

TEST_F(GmSelectMission, TheRandomEntriesResolveToWhatWasOffered) {
    std::set<uint32_t> missions, values;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        // Seeded before the dialog opens, so that draws made at opening or at acceptance both
        // follow from the seed. If the draws are even, all 24 seeds miss a given mission with a
        // chance of (2/3)^24, about 0.00006.
        Run([&] { RandomSetSeed(seed, seed * 7); });
        const FrameId dialog = Open(m_offer);
        // The foe list is left as it opened, so the reported value comes from its own random
        // entry.
        Run([&] { CtlFrameListSelectItem(List(dialog), GM_SELECT_MISSION_RANDOM); });
        Accept(dialog);
        ASSERT_EQ(s_smEvents.size(), 2u) << "the choice, then the dialog's end";
        EXPECT_EQ(s_smEvents[0].notifyId, GM_SELECT_MISSION_NOTIFY_ACCEPT);
        EXPECT_EQ(s_smEvents[1].notifyId, uint32_t(FRAME_NOTIFY_DESTROY));
        missions.insert(s_smEvents[0].mission);
        values.insert(s_smEvents[0].value);
        // Starts as true, so the check below passes only if the frame system really reports the
        // dialog gone.
        bool valid = true;
        Run([&] { valid = FrameIsValid(dialog); });
        EXPECT_FALSE(valid);
        s_smEvents.clear();
    }
    EXPECT_EQ(missions, (std::set<uint32_t>{5, 7, 9})) << "never 0, every one in time";
    EXPECT_EQ(values, (std::set<uint32_t>{11, 22}));
}

TEST_F(GmSelectMission, TheRandomEntryIsChosenFirstAndCancelChoosesNothing) {
    const FrameId dialog = Open(m_offer);
    uint32_t selected = 99;
    Run([&] {
        // The selection has to be read before the press, which destroys the list along with the
        // dialog.
        EXPECT_TRUE(CtlFrameListGetSelection(List(dialog), &selected));
        CtlBtnPress(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_CANCEL));
    });
    EXPECT_EQ(selected, GM_SELECT_MISSION_RANDOM);
    ASSERT_EQ(s_smEvents.size(), 1u) << "cancelling ends it without a choice";
    EXPECT_EQ(s_smEvents[0].notifyId, uint32_t(FRAME_NOTIFY_DESTROY));
}

TEST_F(GmSelectMission, ADoubleClickSelectsAndAccepts) {
    const FrameId dialog = Open(m_offer);
    // Index 0 is the random entry, so index 2 is m_options[1], whose value is 22.
    Run([&] { CtlDropListSelect(Foe(dialog, GM_SELECT_MISSION_FOE_LIST), 2); });
    DoubleClickOn([&] { return CtlFrameListGetItemFrameId(List(dialog), 5); });
    // One acceptance and one destroy: the double click must not accept twice.
    ASSERT_EQ(s_smEvents.size(), 2u);
    EXPECT_EQ(s_smEvents[0].mission, 5u);
    EXPECT_EQ(s_smEvents[0].value, 22u) << "the second option";
}

TEST_F(GmSelectMission, ThePanelFollowsTheSelections) {
    const FrameId dialog = Open(m_offer);
    std::u16string name, random, descRandom, descBears, desc;
    Run([&] {
        const ConstMission* row = ConstMissionGetClientData(7);
        ASSERT_NE(row, nullptr);
        // The expected name comes from the mission's own row, so the test holds whatever text id
        // the row has.
        name = TextEncodeId(row->nameTextId);
        random = TextEncodeId(GM_SELECT_MISSION_TEXT_RANDOM_NAME);
        descRandom = TextEncodeId(GM_SELECT_MISSION_TEXT_FOE_RANDOM_DESC);
        descBears = TextEncodeId(903);
    });
    // This and foeDesc do their own Run, so they are called between the Run blocks.
    const auto missionText = [&] {
        std::u16string coded;
        Run([&] { coded = SmCoded(Foe(dialog, GM_SELECT_MISSION_FOE_MISSION)); });
        return coded;
    };
    const auto foeDesc = [&] {
        TArray<char16_t> coded;
        Run([&] {
            FrameSendMsg(CtlViewGetPage(Foe(dialog, GM_SELECT_MISSION_FOE_DESC)),
                         CTLML_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
        });
        // Drops a terminating zero if the array counts one, since the expected strings have none:
        // four units ending in zero give three. The test of Count() first keeps an empty array
        // from being indexed at -1.
        return std::u16string(coded.Ptr(), coded.Count() && !coded[coded.Count() - 1]
                                               ? coded.Count() - 1
                                               : coded.Count());
    };
    Run([&] { CtlFrameListSelectItem(List(dialog), 7); });
    EXPECT_EQ(missionText(), name);
    Run([&] { CtlFrameListSelectItem(List(dialog), GM_SELECT_MISSION_RANDOM); });
    EXPECT_EQ(missionText(), random);

    EXPECT_EQ(foeDesc(), descRandom);
    Run([&] {
        const FrameId drop = Foe(dialog, GM_SELECT_MISSION_FOE_LIST);
        EXPECT_EQ(CtlDropListGetCount(drop), 3u) << "the random entry and the two options";
        CtlDropListSelect(drop, 2);
        // The selection's notification is sent by hand to the drop list's parent, the foe panel.
        // It carries index 2, the second option, hence text 903.
        FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECTION, 2, 0);
    });
    EXPECT_EQ(foeDesc(), descBears);
    Run([&] {
        const FrameId drop = Foe(dialog, GM_SELECT_MISSION_FOE_LIST);
        CtlDropListSelect(drop, 0);
        FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECTION, 0, 0);
    });
    EXPECT_EQ(foeDesc(), descRandom);
}

TEST_F(GmSelectMission, ButtonsBelowThePanelBelowTheList) {
    const FrameId dialog = Open(m_offer);
    Tick(16);
    Run([&] {
        const auto rect = [](FrameId frame) {
            float r[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(frame, r, client, clip);
            return std::vector<float>{r[0], r[1], r[2], r[3]};
        };
        // The client rectangle, not the outer one, is what the children are measured against.
        const std::vector<float> box = [&] {
            float r[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(dialog, r, client, clip);
            return std::vector<float>{client[0], client[1], client[2], client[3]};
        }();
        const std::vector<float> accept =
            rect(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_ACCEPT));
        const std::vector<float> cancel =
            rect(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_CANCEL));
        const std::vector<float> foe = rect(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_FOE));
        const std::vector<float> list = rect(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_LIST));
        // y runs upwards: the buttons sit on the bottom edge, cancel rightmost.
        EXPECT_FLOAT_EQ(cancel[2], box[2]);
        EXPECT_FLOAT_EQ(cancel[1], box[1]);
        EXPECT_FLOAT_EQ(accept[2], cancel[0]);
        EXPECT_GE(accept[2] - accept[0], 100.0f);
        EXPECT_GE(cancel[2] - cancel[0], 100.0f);
        // The panel rests on the taller of the two buttons: with tops at 30 and 34 it would start
        // at 34.
        EXPECT_FLOAT_EQ(foe[1], std::max(accept[3], cancel[3]));
        EXPECT_FLOAT_EQ(foe[3] - foe[1], GM_SELECT_MISSION_FOE_HEIGHT);
        EXPECT_FLOAT_EQ(foe[2] - foe[0], box[2] - box[0]);
        // The list gets the height left over, from the panel's top to the top of the client area.
        EXPECT_FLOAT_EQ(list[1], foe[3]);
        EXPECT_FLOAT_EQ(list[3], box[3]);
        const FrameId item = CtlFrameListGetItemFrameId(List(dialog), 5);
        const std::vector<float> row = rect(item);
        EXPECT_FLOAT_EQ(row[3] - row[1], GM_SELECT_MISSION_ITEM_HEIGHT);
    });
}

TEST_F(GmSelectMission, OffersFromOutsideAreTrimmedOrRefused) {
    // MISSIONS itself is the first id out of range, and 0xffffffff is the largest a word can hold.
    const uint32_t outOfRange[2] = {MISSIONS, 0xffffffff};
    // 0 and MISSIONS are to be dropped, leaving 5 and 9 in their offered order.
    const uint32_t mixed[4] = {0, 5, MISSIONS, 9};
    struct Case {
        const char* what;
        PartyCliTables offer;
        bool usable;
    };
    // The last case must stay at index 4, where it is opened below, and the first at index 0.
    const Case cases[] = {
        {"no missions", {0, m_missions, 2, m_options}, false},
        {"missions out of range only", {2, outOfRange, 2, m_options}, false},
        {"no foe options", {3, m_missions, 0, m_options}, false},
        {"no option rows", {3, m_missions, 2, nullptr}, false},
        {"some missions out of range", {4, mixed, 2, m_options}, true},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(GmSelectMissionOfferIsUsable(&c.offer), c.usable) << c.what;
        // Drain empties the capture, so each case has to log something itself, the usable but
        // trimmed one included.
        EXPECT_FALSE(log.Drain().empty()) << c.what << ": logged";
    }
    EXPECT_FALSE(GmSelectMissionOfferIsUsable(nullptr));
    const FrameId dialog = Open(cases[4].offer);
    EXPECT_EQ(Items(dialog), (std::vector<uint32_t>{GM_SELECT_MISSION_RANDOM, 5, 9}))
        << "the random entry and the missions in range";
    // A dialog opened anyway with nothing to choose is empty and harmless.
    const FrameId empty = Open(cases[0].offer);
    Run([&] {
        EXPECT_TRUE(FrameIsValid(empty));
        // With no accept button there is no way to report a choice that was never offered.
        EXPECT_EQ(FrameGetChild(empty, GM_SELECT_MISSION_CHILD_ACCEPT), 0u);
    });
}

}  // namespace
