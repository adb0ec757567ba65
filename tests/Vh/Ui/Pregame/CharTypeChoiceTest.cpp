// The character type choice on the frame harness under a recording parent
// that stands for the pre-game screen: the cards by the account's chapter
// masks, the first open card selected, Next and a double click report the
// card, Back reports 7 and disables the panel, and resting on a closed card
// brings its restriction hint.
#include "Vh/Ui/Pregame/CharTypeChoice.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string>* s_charTypeNotes = nullptr;

class CharTypeChoiceTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_charTypeNotes = &m_notes;
        CFrameLog::Reset();
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                if (notify->childCode == 2 && notify->notifyId >= FRAME_NOTIFY_EX)
                    s_charTypeNotes->push_back(std::to_string(notify->notifyId) + " " +
                                               std::to_string(int32_t(notify->notifyData)));
            }
            return 0;
        };
        Run([this] {
            m_parent = FrameCreate(FrameRootId(), FRAME_STYLE_FILL_PARENT, 1, CFrameLog::ClassA(),
                                   0, u"Pregame");
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_parent);
            MissionCliResetChapterMasks();
        });
        CFrameLog::Reset();
        s_charTypeNotes = nullptr;
        CFrameHarness::TearDown();
    }
    void Open(uint32_t pvm, uint32_t pvp) {
        Run([&] {
            if (m_panel)
                FrameDestroy(m_panel);
            MissionCliGetContext()->m_chapterMasks[0] = pvm;
            MissionCliGetContext()->m_chapterMasks[1] = pvp;
            m_panel = FrameCreate(m_parent, 128, 2, CharTypeChoiceProc, 0, nullptr);
        });
        ASSERT_NE(m_panel, 0u);
        m_notes.clear();
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_panel, code); });
        return child;
    }
    int32_t Selected() {
        int32_t index = -2;
        Run([&] {
            FrameSendMsg(FrameGetChild(m_panel, CHAR_TYPE_CHILD_CARDS), CARDSELECT_MSG_GET_SELECTED,
                         0, reinterpret_cast<uintptr_t>(&index));
        });
        return index;
    }
    bool CardEnabled(uint32_t index) {
        CardSelectCardState state{};
        Run([&] {
            UiCardSelectGetCardState(FrameGetChild(m_panel, CHAR_TYPE_CHILD_CARDS), index, &state);
        });
        return (state.flags & CARDSELECT_CARD_ENABLED) != 0;
    }
    void Press(uint32_t code) {
        Run([&] { CtlBtnPress(FrameGetChild(m_panel, code)); });
    }

    FrameId m_parent = 0;
    FrameId m_panel = 0;
    std::vector<std::string> m_notes;
};

}  // namespace

// Each card is open while its chapter mask is not zero; the first open one
// is selected and Next reports it (-1 with none).
TEST_F(CharTypeChoiceTest, CardsByChapterMasksAndNext) {
    struct Case {
        uint32_t pvm;
        uint32_t pvp;
        int32_t selected;
    };
    for (const Case& c : {Case{5, 1, 0}, Case{0, 1, 1}, Case{5, 0, 0}, Case{0, 0, -1}}) {
        SCOPED_TRACE(std::to_string(c.pvm) + " " + std::to_string(c.pvp));
        Open(c.pvm, c.pvp);
        EXPECT_EQ(CardEnabled(0), c.pvm != 0);
        EXPECT_EQ(CardEnabled(1), c.pvp != 0);
        EXPECT_EQ(Selected(), c.selected);
        Press(CHAR_TYPE_CHILD_NEXT);
        EXPECT_EQ(m_notes, (std::vector<std::string>{"8 " + std::to_string(c.selected)}));
    }
}

// A double click on a card acts as Next; a plain pick does not. Back
// reports 7 and disables the panel.
TEST_F(CharTypeChoiceTest, DoubleClickAndBack) {
    Open(1, 1);
    Run([&] {
        const FrameId cards = FrameGetChild(m_panel, CHAR_TYPE_CHILD_CARDS);
        FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, 1, 0);
        CardSelectPick pick{0, 1};
        FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&pick), 0);
        pick.activate = 1;
        FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&pick), 0);
    });
    EXPECT_EQ(m_notes, (std::vector<std::string>{"8 1"}));
    m_notes.clear();
    Press(CHAR_TYPE_CHILD_BACK);
    EXPECT_EQ(m_notes, (std::vector<std::string>{"7 0"}));
    bool enabled = true;
    Run([&] { enabled = FrameIsEnabled(m_panel); });
    EXPECT_FALSE(enabled);
}

// Resting on a closed card makes its hint; an open card has none.
TEST_F(CharTypeChoiceTest, RestrictionHintOnAClosedCard) {
    Open(0, 1);
    const auto hover = [&](uint32_t index, uint32_t on) {
        Run([&] {
            const CardSelectHover h{on, index};
            FrameNotifyParent(FrameGetChild(m_panel, CHAR_TYPE_CHILD_CARDS),
                              CARDSELECT_NOTIFY_HOVER, reinterpret_cast<uintptr_t>(&h), 0);
        });
    };
    hover(1, 1);
    EXPECT_EQ(Child(CHAR_TYPE_CHILD_PVP_RESTRICT), 0u);
    EXPECT_EQ(Child(CHAR_TYPE_CHILD_PVM_RESTRICT), 0u);
    hover(0, 1);
    EXPECT_NE(Child(CHAR_TYPE_CHILD_PVM_RESTRICT), 0u);
    hover(0, 0);
    EXPECT_NE(Child(CHAR_TYPE_CHILD_PVM_RESTRICT), 0u) << "fades out, stays made";
    EXPECT_TRUE(m_notes.empty());
}
