// The account settings screen on the frame harness: its first state, the
// rows each state shows, the choices that lead to the account's web pages,
// and closing with the notification to the game frame.
#include "Vh/Ui/Account/ActEdit.h"

#include "Engine/Controls/CtlBtn.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ActEdit, InitialState) {
    struct Case {
        uint32_t styles, provider, kind, state;
    };
    for (const Case& c :
         {Case{ACT_EDIT_STYLE_PASSWORD_RESET, 2, 8, 13}, Case{0, 2, 8, 21}, Case{0, 0, 4, 19},
          Case{0, 0, 13, 19}, Case{0, 1, 8, 22}, Case{0, 0, 9, 18}, Case{0, 0, 10, 16},
          Case{0, 0, 12, 16}, Case{0, 0, 0, 15}, Case{0, 0, 11, 15}})
        EXPECT_EQ(ActEditInitialState(c.styles, c.provider, c.kind), c.state)
            << c.styles << "/" << c.provider << "/" << c.kind;
}

class ActEditTest : public CActLoginFixture {
protected:
    void Create(uint32_t styles) {
        Run([&] {
            m_broadcasts = std::make_unique<CBroadcastRecorder>();
            m_frame = FrameCreate(m_parent, styles, 2, ActEditProc, 0, u"AccountEdit");
        });
        ASSERT_NE(m_frame, 0u);
    }
    void TearDown() override {
        Run([&] {
            if (m_frame && FrameIsValid(m_frame))
                FrameDestroy(m_frame);
            m_broadcasts.reset();
        });
        CActLoginFixture::TearDown();
    }
    uint32_t State() {
        return Read<uint32_t>([&] {
            uint32_t state = 99;
            FrameSendMsg(m_frame, ACT_EDIT_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(&state));
            return state;
        });
    }
    // The codes of the rows shown.
    std::vector<uint32_t> ShownRows() {
        return Read<std::vector<uint32_t>>([&] {
            std::vector<uint32_t> codes;
            for (uint32_t code = 0; code < 32; ++code)
                if (const FrameId child = FrameGetChild(m_frame, code))
                    if (FrameIsShown(child))
                        codes.push_back(code);
            return codes;
        });
    }
    void Press(uint32_t code) {
        Run([&] { CtlBtnPress(FrameGetChild(m_frame, code)); });
    }
    bool RowEnabled(uint32_t code) {
        return Read<bool>([&] { return FrameIsEnabled(FrameGetChild(m_frame, code)); });
    }

    CTestClock m_clock{1000};
    std::unique_ptr<CBroadcastRecorder> m_broadcasts;
    FrameId m_frame = 0;
};

// The type menu of an ordinary account: its rows, a choice that enables
// Next, and Next sending the player to the account's web page.
TEST_F(ActEditTest, TypeMenuLeadsToTheWebPage) {
    Create(0);
    EXPECT_EQ(State(), 15u);
    EXPECT_EQ(ShownRows(),
              (std::vector<uint32_t>{ACT_EDIT_CHILD_BOTTOM_BAR, ACT_EDIT_CHILD_BTN_CANCEL,
                                     ACT_EDIT_CHILD_BTN_NEXT, ACT_EDIT_CHILD_TOP_BAR_TEXT,
                                     ACT_EDIT_CHILD_TYPE_EXPLAIN, ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME,
                                     ACT_EDIT_CHILD_TYPE_PASSWORD, ACT_EDIT_CHILD_TYPE_ADDRESS,
                                     ACT_EDIT_CHILD_BORDER}));
    EXPECT_FALSE(RowEnabled(ACT_EDIT_CHILD_BTN_NEXT)) << "no choice yet";
    Press(ACT_EDIT_CHILD_TYPE_PASSWORD);
    EXPECT_TRUE(RowEnabled(ACT_EDIT_CHILD_BTN_NEXT));
    Run([&] { m_broadcasts->TakeIds(); });
    Press(ACT_EDIT_CHILD_BTN_NEXT);
    EXPECT_EQ(Read<std::vector<uint32_t>>([&] { return m_broadcasts->TakeIds(); }),
              (std::vector<uint32_t>{UI_MSG_LAUNCH_URL - FRAME_MSG_GAME}));
    EXPECT_EQ(State(), 15u) << "the change is made on the web page";
    // Disabling and enabling the screen keeps Next as the choice left it.
    Run([&] {
        FrameEnable(m_frame, false);
        FrameEnable(m_frame, true);
    });
    EXPECT_TRUE(RowEnabled(ACT_EDIT_CHILD_BTN_NEXT));
}

// The password reset shows its web panel with Reset waiting for a next
// state; Cancel closes the screen: notify 7 once, then it fades and goes.
TEST_F(ActEditTest, PasswordResetAndCancel) {
    Create(ACT_EDIT_STYLE_PASSWORD_RESET);
    EXPECT_EQ(State(), 13u);
    EXPECT_EQ(ShownRows(),
              (std::vector<uint32_t>{ACT_EDIT_CHILD_BOTTOM_BAR, ACT_EDIT_CHILD_BTN_CANCEL,
                                     ACT_EDIT_CHILD_BTN_RESET, ACT_EDIT_CHILD_TOP_BAR_TEXT,
                                     ACT_EDIT_CHILD_PASSWORD_RESET}));
    EXPECT_FALSE(RowEnabled(ACT_EDIT_CHILD_BTN_RESET));
    EXPECT_NE(ChildOf(ChildOf(m_frame, ACT_EDIT_CHILD_PASSWORD_RESET), 1), 0u) << "its title";
    Press(ACT_EDIT_CHILD_BTN_CANCEL);
    Press(ACT_EDIT_CHILD_BTN_CANCEL);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_EDIT_NOTIFY_CLOSED);
    for (int i = 0; i < 8; ++i) {
        m_clock.Advance(100);
        Tick(100);
    }
    EXPECT_FALSE(Read<bool>([&] { return FrameIsValid(m_frame); }));
}

}  // namespace
