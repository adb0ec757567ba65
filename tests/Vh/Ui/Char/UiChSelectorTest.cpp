// The character selector on the frame harness, on a recorded device that
// supports render targets: cards added, cleared, selected, removed and
// renamed by name with the carousel's card count kept; picks relayed with
// the card's name; portraits rendered when a card comes on screen and not
// again on a frame without change (the recorder counts the switches to a
// render target); and the region pictures behind the portraits.
#include "Vh/Ui/Char/UiChSelector.h"

#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChSelectorRenderTargets = 0x100000;
std::vector<std::string>* s_chSelectorPicks = nullptr;

class UiChSelectorTest : public CFrameHarness {
protected:
    UiChSelectorTest() {
        extraCaps = kChSelectorRenderTargets;
    }
    void SetUp() override {
        CFrameHarness::SetUp();
        s_chSelectorPicks = &m_picks;
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId != CHSELECTOR_NOTIFY_PICK || !s_chSelectorPicks)
                return 0;
            const auto* pick = reinterpret_cast<const ChSelectorPick*>(notify->notifyData);
            std::string name = "-";
            if (pick->name) {
                name.clear();
                for (const char16_t* c = pick->name; *c; ++c)
                    name += char(*c);
            }
            s_chSelectorPicks->push_back(name + " " + std::to_string(pick->index) +
                                         (pick->activate ? " activate" : ""));
            return 0;
        };
        Run([this] {
            m_parent = FrameCreate(FrameRootId(), FRAME_STYLE_FILL_PARENT, 1, CFrameLog::ClassA(),
                                   0, u"Select");
            m_selector = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, CHSELECT_CHILD_SELECTOR,
                                     UiChSelectorProc, 0, u"Selector");
        });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(m_parent); });
        s_chSelectorPicks = nullptr;
        CFrameHarness::TearDown();
    }

    void AddCards(std::initializer_list<const char16_t*> names) {
        Run([&] {
            for (const char16_t* name : names) {
                GcCharacter record{};
                if (name)
                    StrCopy(record.name, name, 20);
                const ChSelectSlot slot{&record, nullptr};
                FrameSendMsg(m_selector, CHSELECTOR_MSG_ADD_CARD,
                             name ? reinterpret_cast<uintptr_t>(&slot) : 0, 0);
            }
        });
    }
    void Send(uint32_t msg, const void* p1) {
        Run([&] { FrameSendMsg(m_selector, msg, reinterpret_cast<uintptr_t>(p1), 0); });
    }
    int32_t Selected() {
        int32_t index = -2;
        Run([&] {
            FrameSendMsg(m_selector, CHSELECTOR_MSG_GET_SELECTED, 0,
                         reinterpret_cast<uintptr_t>(&index));
        });
        return index;
    }
    uint32_t Cards() {
        uint32_t count = 0;
        CardSelectCardState state{};
        Run([&] {
            while (UiCardSelectGetCardState(FrameGetChild(m_selector, 0), count, &state))
                ++count;
        });
        return count;
    }
    uint32_t Renders() {
        uint32_t renders = 0;
        Run([&] { renders = FrameSendMsg(m_selector, CHSELECTOR_MSG_RENDERS, 0, 0); });
        return renders;
    }
    size_t TargetSwitches() {
        size_t count = 0;
        for (size_t i = recorder.Find(DDI_CMD_SET_RENDER_TARGET); i < recorder.Count();
             i = recorder.Find(DDI_CMD_SET_RENDER_TARGET, i + 1))
            ++count;
        return count;
    }

    std::vector<std::string> m_picks;
    FrameId m_parent = 0, m_selector = 0;
};

TEST_F(UiChSelectorTest, CardsBySlotAndName) {
    AddCards({u"Ada", u"Bram", nullptr, u"Ada"});
    EXPECT_EQ(Cards(), 4u);
    EXPECT_EQ(Selected(), -1);
    Send(CHSELECTOR_MSG_SELECT, u"Bram");
    EXPECT_EQ(Selected(), 1);
    Send(CHSELECTOR_MSG_SELECT, u"Nobody");  // unknown: nothing changes
    EXPECT_EQ(Selected(), 1);
    Send(CHSELECTOR_MSG_SELECT, u"Ada");  // the first card of the name
    EXPECT_EQ(Selected(), 0);
    Send(CHSELECTOR_MSG_SELECT, nullptr);
    EXPECT_EQ(Selected(), -1);

    // Renaming changes only the first card of the old name.
    ChSelectRename rename{};
    StrCopy(rename.oldName, u"Ada", 20);
    StrCopy(rename.newName, u"Cora", 20);
    Send(CHSELECTOR_MSG_RENAME, &rename);
    Send(CHSELECTOR_MSG_SELECT, u"Ada");
    EXPECT_EQ(Selected(), 3);
    Send(CHSELECTOR_MSG_SELECT, u"Cora");
    EXPECT_EQ(Selected(), 0);

    // Removing leaves the slot empty; the carousel keeps its cards.
    Send(CHSELECTOR_MSG_REMOVE, u"Bram");
    EXPECT_EQ(Cards(), 4u);
    Send(CHSELECTOR_MSG_SELECT, u"Bram");
    EXPECT_EQ(Selected(), 0);
    Send(CHSELECTOR_MSG_CLEAR, nullptr);
    EXPECT_EQ(Cards(), 0u);
    EXPECT_EQ(Selected(), -1);
}

TEST_F(UiChSelectorTest, PicksCarryTheCardsName) {
    AddCards({u"Ada", nullptr});
    Tick(16);
    Run([&] { FrameSetKeyFocus(FrameGetChild(m_selector, 0)); });
    Key(OS_KEY_RIGHT);  // from none: the first card
    Tick(16);
    Key(OS_KEY_RIGHT);
    Tick(16);
    EXPECT_EQ(m_picks, (std::vector<std::string>{"Ada 0", "- 1"}));
}

// Each character's card is labelled with its name (laid out by the frame
// layer's text for the card); a rename labels it anew, a removed
// character's slot and an empty slot have no label.
TEST_F(UiChSelectorTest, CardsAreLabelledWithTheirCharactersNames) {
    CFrameTestFont& font = TestFont();
    StringFiles().PutStrings({{8, u"%str1%"}});
    const auto built = [&] {
        std::vector<std::string> out;
        Run([&] {
            for (const auto& layout : font.built) {
                std::string text;
                for (char16_t c : layout.text)
                    text += char(c);
                out.push_back(text);
            }
            font.built.clear();
        });
        return out;
    };
    const auto labelled = [&](uint32_t index) {
        CardSelectLabelPart part{0, {0, 0}};
        bool found = false;
        Run([&] { found = UiCardSelectGetLabelPart(FrameGetChild(m_selector, 0), index, &part); });
        return found;
    };
    Tick(16);
    built();
    AddCards({u"Ada Moss", nullptr, u"Bram Holt"});
    for (int i = 0; i < 3; ++i)
        Tick(16);
    EXPECT_EQ(built(), (std::vector<std::string>{"Ada Moss", "Bram Holt"}));
    EXPECT_TRUE(labelled(0));
    EXPECT_FALSE(labelled(1)) << "an empty slot";

    ChSelectRename rename{};
    StrCopy(rename.oldName, u"Ada Moss", 20);
    StrCopy(rename.newName, u"Cora Lind", 20);
    Send(CHSELECTOR_MSG_RENAME, &rename);
    for (int i = 0; i < 3; ++i)
        Tick(16);
    EXPECT_EQ(built(), (std::vector<std::string>{"Cora Lind"}));

    EXPECT_TRUE(labelled(2));
    Send(CHSELECTOR_MSG_REMOVE, u"Bram Holt");
    Tick(16);
    EXPECT_FALSE(labelled(2)) << "the removed character's name goes with it";
}

TEST_F(UiChSelectorTest, PortraitsRenderWhenACardComesOnScreen) {
    Tick(16);
    recorder.Clear();
    AddCards({u"Ada", nullptr, u"Bram"});
    Tick(16);
    // Two characters on screen, the empty slot has no portrait.
    EXPECT_EQ(Renders(), 2u);
    // Each portrait switches to its target and back.
    EXPECT_EQ(TargetSwitches(), 2u * 2);
    recorder.Clear();
    for (int i = 0; i < 3; ++i)
        Tick(16);
    EXPECT_EQ(Renders(), 2u);
    EXPECT_EQ(TargetSwitches(), 0u);
    // A removed card's target is given back; the next card takes one.
    Send(CHSELECTOR_MSG_REMOVE, u"Ada");
    AddCards({u"Cora"});
    Tick(16);
    EXPECT_EQ(Renders(), 3u);
}

TEST(UiChSelectorRegion, PicturesByRegionOfTheMap) {
    struct Case {
        uint32_t region;
        uint32_t mapId;
        bool usable;
        uint32_t art;
    };
    const Case cases[] = {
        {3, 50, true, 164418},  {11, 50, true, 164412}, {24, 50, true, 164412},
        {26, 50, true, 164400}, {21, 50, true, 293931}, {27, 50, true, 164404},
        {3, 883, true, 164404}, {3, 50, false, 164404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        ConstMission row = *ConstMissionGetClientData(0);
        row.kind[0] = c.region;
        const uint32_t rowId = c.mapId < 883 ? c.mapId : 50;  // past the table: never read
        ConstMissionSetTestRow(rowId, &row);
        CUiChSummary summary;
        summary.mapId = c.mapId;
        TArray<uint8_t> bytes;
        summary.Encode(&bytes);
        const uint32_t size = c.usable ? bytes.Count() : 3;
        EXPECT_EQ(UiChSelectorRegionArt(bytes.Ptr(), size), c.art);
        ConstMissionSetTestRow(rowId, nullptr);
    }
}

}  // namespace
