// The security matrix card dialog under the recording parent: the card's
// labels and challenged cells, the keypad that fills the hidden answer (31
// characters at most), shuffles its digits at every layout and clears, and
// the answer button that hands the answer up and empties the field.
#include "Vh/Ui/Account/ActMatrixCard.h"

#include "Engine/Frame/FrameForm.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class ActMatrixCardTest : public CActLoginFixture {
protected:
    void Open(const ActMatrixChallenge& challenge) {
        Run([&] {
            m_card = FrameCreate(m_parent, 0, 5, ActMatrixCardProc,
                                 reinterpret_cast<uintptr_t>(&challenge), nullptr);
        });
        ASSERT_NE(m_card, 0u);
        m_keypad = ChildOf(m_card, ACT_MATRIX_CHILD_KEYPAD);
        m_edit = ChildOf(m_card, ACT_MATRIX_CHILD_EDIT);
    }
    void Key(uint32_t code) {
        const FrameId button = ChildOf(m_keypad, code);
        Run([&] { CtlBtnPress(button); });
    }
    // The digits in slot order (by position: rows from the bottom).
    std::array<float, 20> KeyPlaces() {
        std::array<float, 20> places{};
        Run([&] { FrameInvalidateLayout(m_keypad); });
        Tick(16);
        Run([&] {
            for (uint32_t digit = 0; digit < 10; ++digit) {
                float frame[4], client[4], clip[4];
                FrameGetRects(FrameGetChild(m_keypad, digit), frame, client, clip);
                places[2 * digit] = frame[0];
                places[2 * digit + 1] = frame[1];
            }
        });
        return places;
    }

    FrameId m_card = 0;
    FrameId m_keypad = 0;
    FrameId m_edit = 0;
};

TEST_F(ActMatrixCardTest, TheCardLabelsRowsAndColumnsAndMarksTheChallenge) {
    Open({{0, 40, 80}});
    const FrameId grid = ChildOf(m_card, ACT_MATRIX_CHILD_CARD);
    struct Case {
        uint32_t code;
        EActMatrixCell type;
        char16_t ch;
    };
    for (const Case& c :
         {Case{0, ACT_MATRIX_CELL_PLAIN, 0}, Case{1, ACT_MATRIX_CELL_LABEL, u'A'},
          Case{9, ACT_MATRIX_CELL_LABEL, u'I'}, Case{10, ACT_MATRIX_CELL_LABEL, u'1'},
          Case{90, ACT_MATRIX_CELL_LABEL, u'9'}, Case{11, ACT_MATRIX_CELL_CHALLENGED, u'1'},
          Case{55, ACT_MATRIX_CELL_CHALLENGED, u'2'}, Case{99, ACT_MATRIX_CELL_CHALLENGED, u'3'},
          Case{12, ACT_MATRIX_CELL_PLAIN, 0}}) {
        SCOPED_TRACE(c.code);
        const FrameId cell = ChildOf(grid, c.code);
        ASSERT_NE(cell, 0u);
        EXPECT_EQ(Read<uint32_t>([&] { return uint32_t(ActMatrixCellGetType(cell)); }),
                  uint32_t(c.type));
        EXPECT_EQ(Read<char16_t>([&] { return ActMatrixCellGetChar(cell); }), c.ch);
    }
}

// The keypad types at most 31 characters, Clear empties the field, and the
// answer button is enabled exactly while the field holds something.
TEST_F(ActMatrixCardTest, TheKeypadFillsTheAnswerAndClears) {
    Open({{3, 4, 5}});
    const FrameId answer = ChildOf(m_card, ACT_MATRIX_CHILD_BTN_ANSWER);
    EXPECT_FALSE(Enabled(answer));
    for (uint32_t i = 0; i < 35; ++i)
        Key(i % 10);
    EXPECT_EQ(EditText(m_edit), u"0123456789012345678901234567890");
    EXPECT_TRUE(Enabled(answer));
    Key(ACT_MATRIX_KEYPAD_CLEAR);
    EXPECT_EQ(EditText(m_edit), u"");
    EXPECT_FALSE(Enabled(answer));
}

// Two layouts of one dialog place the digits in another order.
TEST_F(ActMatrixCardTest, TheDigitsMoveAtEveryLayout) {
    Open({{3, 4, 5}});
    const std::array<float, 20> first = KeyPlaces();
    const std::array<float, 20> second = KeyPlaces();
    EXPECT_NE(first, second);
}

// The answer goes up with notify 8 and the field is emptied.
TEST_F(ActMatrixCardTest, TheAnswerGoesUpAndTheFieldEmpties) {
    static std::u16string s_answer;
    s_answer.clear();
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                     uintptr_t, bool*) -> uint32_t {
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == ACT_MATRIX_NOTIFY_ANSWER)
            s_answer = reinterpret_cast<const char16_t*>(n->notifyData);
        return 0;
    };
    Open({{3, 4, 5}});
    for (uint32_t digit : {4u, 2u, 7u})
        Key(digit);
    const FrameId answer = ChildOf(m_card, ACT_MATRIX_CHILD_BTN_ANSWER);
    Run([&] { CtlBtnPress(answer); });
    EXPECT_EQ(s_answer, u"427");
    EXPECT_EQ(EditText(m_edit), u"");
    EXPECT_FALSE(Enabled(answer));
}

}  // namespace
