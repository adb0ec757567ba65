// The skill place dialog on the frame harness with the character client's
// skill bars from scripted server messages: a pick marks its slot, enables
// Equip and shows the new skill above it, the picked slot pressed again
// changes nothing, a bar change keeps the pick, the texts follow the owned
// flag. (Its answers to the server: GmViewMsgConnTest, with a live
// character.)
#include "Vh/Ui/Game/GmSkillPlace.h"

#include "Engine/Frame/FrameInt.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "tests/Vh/Ui/Game/Templates/TemplatesDialogFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kSkpSkill = 12;

class GmSkillPlaceFrame : public CTemplatesDialogFrame {
protected:
    void SetUp() override {
        CTemplatesDialogFrame::SetUp();
        Run([&] {
            CharCliInstall();
            Bar({3u, 4u, 0u, 0u, 0u, 0u, 0u, 0u});
        });
    }
    void TearDown() override {
        Run([] { CharCliUninstall(); });
        CTemplatesDialogFrame::TearDown();
    }
    // The server's bar of the character (on the game thread).
    void Bar(std::vector<uint32_t> skills) {
        ASSERT_EQ(
            m_conn.Deliver(218, {kTdAgent, NetPeerWordArray(skills),
                                 NetPeerWordArray(std::vector<uint32_t>(skills.size(), 0)), 1u}),
            1u);
    }
    void Make(uint32_t known) {
        const CharUiSkillShown shown{kTdAgent, kSkpSkill, known};
        MakeDialog(DlgSkillPlaceProc, shown, u"DlgSkillPlace");
    }
    // A press on a slot as the framework reports it to the dialog.
    void PressSlot(uint32_t hotKey) {
        Run([&] {
            const uint32_t code = GM_SKILL_PLACE_CHILD_SLOT + hotKey;
            const FrameMsgNotify n{FrameGetChild(m_dialog, code), code, FRAME_NOTIFY_MOUSE_DOWN, 0,
                                   0};
            FrameSendTop(FrameGet(m_dialog), FRAME_MSG_NOTIFY, reinterpret_cast<uintptr_t>(&n), 0);
        });
        Tick(16);
    }
    // The marked slots' hot keys.
    std::vector<uint32_t> Marked() {
        std::vector<uint32_t> marked;
        Run([&] {
            for (uint32_t k = 0; k < GM_SKILL_PLACE_SLOTS; ++k)
                if (FrameGetChild(FrameGetChild(m_dialog, GM_SKILL_PLACE_CHILD_SLOT + k),
                                  GM_CTL_SK_CHILD_MARK))
                    marked.push_back(k);
        });
        return marked;
    }
};

TEST_F(GmSkillPlaceFrame, APickedSlotIsMarkedAndSurvivesABarChange) {
    Make(0);
    EXPECT_EQ(State(GM_SKILL_PLACE_CHILD_EQUIP), "shown/off");
    EXPECT_EQ(State(GM_SKILL_PLACE_CHILD_NEW_SKILL), "hidden/on");
    EXPECT_EQ(State(GM_SKILL_PLACE_CHILD_LATER), "-") << "only for an owned skill";
    PressSlot(2);
    EXPECT_EQ(Marked(), std::vector<uint32_t>{2});
    EXPECT_EQ(State(GM_SKILL_PLACE_CHILD_EQUIP), "shown/on");
    EXPECT_EQ(State(GM_SKILL_PLACE_CHILD_NEW_SKILL), "shown/on");
    PressSlot(2);
    EXPECT_EQ(Marked(), std::vector<uint32_t>{2}) << "the picked slot again changes nothing";
    PressSlot(5);
    EXPECT_EQ(Marked(), std::vector<uint32_t>{5});
    // The bar changes meanwhile: the slots follow, the pick stays.
    Run([&] { Bar({7u, 0u, 0u, 0u, 0u, 9u, 0u, 0u}); });
    Tick(16);
    EXPECT_EQ(Marked(), std::vector<uint32_t>{5});
    EXPECT_EQ(State(GM_SKILL_PLACE_CHILD_EQUIP), "shown/on");
}

TEST_F(GmSkillPlaceFrame, AnOwnedSkillMayBePlacedLater) {
    Make(1);
    EXPECT_EQ(State(GM_SKILL_PLACE_CHILD_LATER), "shown/on");
    Press(GM_SKILL_PLACE_CHILD_CANCEL);
    EXPECT_FALSE(Alive()) << "Cancel closes";
}

}  // namespace
