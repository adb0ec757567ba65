// The group header on the controls' harness, its children placed by a form
// of that name the test registers: the open state set and read back, the
// expand button and the name toggling the group, the static header, the
// name read and replaced.
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every header made here is a child of the one parent and carries code 4, which is the first
// number in the "notify 4 ..." records the tests compare.
class UiCtlGroupHeaderTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        // Make creates each header with text 1, Alpha; the rename test switches to text 2, Beta.
        files.Put(100,
                  TextStringFile({{1, TextRecordPlain(u"Alpha")}, {2, TextRecordPlain(u"Beta")}}));
        Run([this] {
            FrameEnableGamepad(true);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            // The archive's form places the button at the left and the name
            // beside it.
            static const uint32_t s_rows[2][8] = {
                {UI_CTL_GROUP_HEADER_CHILD_EXPAND, 0, 0, 16, 16, FRAME_FORM_LEFT | FRAME_FORM_TOP,
                 0, 0},
                {UI_CTL_GROUP_HEADER_CHILD_NAME, 20, 0, 120, 16, FRAME_FORM_LEFT | FRAME_FORM_TOP,
                 0, 0},
            };
            const uint32_t size[2] = {200, 16};
            // Registered on the parent before any header exists, so the form is there to be found
            // when Make creates one.
            FrameRegisterForm(parent, u"UiCtlGroupHeader", size, 2, s_rows);
        });
    }
    void TearDown() override {
        Run([this] {
            // The tests never destroy their headers; they go with the parent here. The gamepad
            // setting is not tied to the parent, so it is switched back separately.
            FrameDestroy(parent);
            FrameEnableGamepad(false);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Make(uint32_t styles) {
        FrameId header = 0;
        Run([&] {
            static const char16_t* s_name = nullptr;
            s_name = TextEncodeId(1);
            // The create parameter is the address of this one-word array, which in turn holds the
            // pointer to the coded name. Being static, the array outlives the lambda, and each
            // Make overwrites its word.
            static uintptr_t s_param[1];
            s_param[0] = reinterpret_cast<uintptr_t>(s_name);
            header = FrameCreate(parent, styles, 4, UiCtlGroupHeaderProc,
                                 reinterpret_cast<uintptr_t>(s_param), u"Header");
            const float offset[2] = {100, 400}, size[2] = {200, 16};
            FrameSetRect(header, offset, size);
        });
        // Two frames pass and the records are then emptied, so notices from creating and placing
        // the header do not show up in a test's own checks.
        Tick(16);
        Tick(16);
        Records();
        return header;
    }
    // The header writes its answer through the pointer in the second parameter. The value starts
    // as false, so a header that did not answer would read as closed.
    bool IsOpen(FrameId header) {
        bool open = false;
        Run([&] { FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_OPEN, 0, uintptr_t(&open)); });
        return open;
    }
    std::u16string Name(FrameId header) {
        std::u16string name;
        Run([&] {
            TArray<char16_t> out;
            // The header fills the array, and the copy into the string reads up to the terminator
            // while the array is still alive.
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, 0, uintptr_t(&out));
            name = out.Ptr();
        });
        return name;
    }

    FrameId parent = 0;
};

TEST_F(UiCtlGroupHeaderTest, OpenStateSetIsReadBackWithoutANotice) {
    const FrameId header = Make(0);
    for (const bool open : {true, false, true}) {
        Run([&] { FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open, 0); });
        EXPECT_EQ(IsOpen(header), open);
    }
    // The filter names no notification number, so a notice of whatever kind from the header would
    // fail this: setting the state by message is silent, unlike a click.
    EXPECT_TRUE(Records("notify 4").empty());
}

TEST_F(UiCtlGroupHeaderTest, ButtonAndNameToggleTheGroup) {
    const FrameId header = Make(0);
    // Both bits of the mask must be set; the static header below must have neither.
    Run([&] { EXPECT_EQ(FrameGetGamepadFlags(header) & 0x30, 0x30u) << "the pad reaches it"; });
    Script("click CheckOpen");
    EXPECT_TRUE(IsOpen(header));
    // The record reads as header code 4, notification 7, then the new open state: 1 after opening,
    // 0 after closing.
    EXPECT_EQ(Records("notify 4 7"), std::vector<std::string>{"notify 4 7 1"});
    Script("click TxtName");
    EXPECT_FALSE(IsOpen(header));
    // Only the closing notice is left, because the earlier Records call already took the opening
    // one.
    EXPECT_EQ(Records("notify 4 7"), std::vector<std::string>{"notify 4 7 0"});
}

TEST_F(UiCtlGroupHeaderTest, StaticHeaderIsNotToggledByItsName) {
    const FrameId header = Make(UI_CTL_GROUP_HEADER_STYLE_STATIC);
    Run([&] {
        EXPECT_FALSE(FrameIsShown(FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_EXPAND)));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_NAME)));
        EXPECT_EQ(FrameGetGamepadFlags(header) & 0x30, 0u);
    });
    // The extra frame gives a delayed toggle the chance to show before the state is checked.
    Script("click TxtName; tick 16");
    EXPECT_FALSE(IsOpen(header));
    EXPECT_TRUE(Records("notify 4 7").empty());
    // The static style blocks only the user's clicks; the message still opens the group.
    Run([&] { FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 1, 0); });
    EXPECT_TRUE(IsOpen(header)) << "the owner still sets it";
}

TEST_F(UiCtlGroupHeaderTest, NameIsReadAndReplaced) {
    const FrameId header = Make(0);
    EXPECT_EQ(Name(header), u"Alpha");
    Run([&] {
        // Here the coded text pointer is passed directly, not through a one-word array as at
        // creation.
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                     reinterpret_cast<uintptr_t>(TextEncodeId(2)), 0);
    });
    Tick(16);
    Tick(16);
    EXPECT_EQ(Name(header), u"Beta");
    // Replacing the name sends exactly one notification 8 with value 0, distinct from the toggle's
    // 7.
    EXPECT_EQ(Records("notify 4 8"), std::vector<std::string>{"notify 4 8 0"});
}

}  // namespace
