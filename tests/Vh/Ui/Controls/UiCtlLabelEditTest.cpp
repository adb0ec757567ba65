// The labelled edit box: it stands in for its edit box towards its parent
// and measures its label.
#include "Vh/Ui/Controls/UiCtlLabelEdit.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Text/TextEchoDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class UiCtlLabelEditTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] { parent = CreateParent(u"P", 0, 0, 800, 600); });
    }
    void TearDown() override {
        Run([this] {
            // The focus is cleared first, so that no edit box still holds it while the parent and
            // its children are destroyed.
            FrameSetKeyFocus(0);
            FrameDestroy(parent);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // As a member it exists before SetUp and until after TearDown, so it covers every frame in
    // which a label's text is decoded.
    CTextEchoDecoder m_decoder;
    // label: any text for the label (shown as text 34888), or null for none.
    FrameId Make(const char16_t* label, uint32_t code = 3) {
        FrameId id = 0;
        // A text id, so that the echo decoder shows it as its number.
        const std::u16string coded = label ? CCodedBuilder().Id(34888).Final() : u"";
        Run([&] {
            // The parameter block lasts only until the lambda ends, so the control can use it only
            // during creation. The coded text it points to lives on until Make returns, through
            // the tick below.
            const UiCtlLabelEditParam param{0, label ? coded.c_str() : nullptr};
            id = FrameCreate(parent, 0, code, UiCtlLabelEditProc,
                             reinterpret_cast<uintptr_t>(&param), nullptr);
            const float offset[2] = {10, 10}, size[2] = {300, 30};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        Records();
        return id;
    }
    FrameId parent = 0;
};

TEST_F(UiCtlLabelEditTest, PassesOnTheEditBoxNotificationsSevenToTwelveOnly) {
    const FrameId box = Make(u"Count");
    FrameId edit = 0;
    FrameId label = 0;
    Run([&] {
        edit = FrameGetChild(box, UI_LABEL_EDIT_CHILD_EDIT);
        label = FrameGetChild(box, UI_LABEL_EDIT_CHILD_LABEL);
    });
    ASSERT_NE(edit, 0u);
    ASSERT_NE(label, 0u);
    // The notices are sent as if by the children: 12 and 7 are the ends of the range passed on, 13
    // lies just above it, and 8 is within it but comes from the label, not the edit box.
    Run([&] {
        FrameNotifyParent(edit, 12, 5, 0);
        FrameNotifyParent(edit, 13, 6, 0);
        FrameNotifyParent(edit, 7, 8, 0);
        FrameNotifyParent(label, 8, 9, 0);
    });
    // The parent sees the control's code 3 as the sender, with numbers and values unchanged and in
    // the order sent.
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 3 12 5", "notify 3 7 8"}));
}

TEST_F(UiCtlLabelEditTest, EditBoxMessagesAndEnablingReachTheEditBox) {
    const FrameId box = Make(u"Count");
    FrameId edit = 0;
    char16_t text[16] = {};
    Run([&] {
        edit = FrameGetChild(box, UI_LABEL_EDIT_CHILD_EDIT);
        // The text is sent to the control but read back from the edit box, so it matches only if
        // the message was handed on.
        FrameSendMsg(box, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(u"42"), 0);
        CtlEditGetText(edit, text, 16);
        FrameEnable(box, false);
    });
    EXPECT_EQ(std::u16string(text), u"42");
    // Starts as true, so the check passes only if the edit box really reports itself disabled.
    bool enabled = true;
    Run([&] { enabled = FrameIsEnabled(edit); });
    EXPECT_FALSE(enabled);
}

TEST_F(UiCtlLabelEditTest, TheLabelSizeIsZeroWithoutALabel) {
    const FrameId empty = Make(nullptr, 3);
    // Starts at -1, so a zero width must have been written by the call.
    float size[2] = {-1, -1};
    Run([&] { UiCtlLabelEditGetLabelSize(empty, size); });
    EXPECT_EQ(size[0], 0.0f);
    // Code 4 keeps this control apart from the first one, which is still alive under the same
    // parent with code 3.
    const FrameId labelled = Make(u"Count", 4);
    float labelledSize[2] = {0, 0};
    Run([&] { UiCtlLabelEditGetLabelSize(labelled, labelledSize); });
    EXPECT_GT(labelledSize[0], 0.0f);
    EXPECT_GT(labelledSize[1], 0.0f);
    // Without a label the edit box takes the control's width but the gap.
    float frame[4], client[4], clip[4];
    Run([&] {
        FrameGetRects(FrameGetChild(empty, UI_LABEL_EDIT_CHILD_EDIT), frame, client, clip);
    });
    // Right minus left gives the width. The control is 300 wide, so at most 20 may go to the gap.
    EXPECT_GE(frame[2] - frame[0], 280.0f);
}

}  // namespace
