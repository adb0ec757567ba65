// The name step on the step harness: the key focus goes to the name
// creator's edit, every change re-evaluates the verdict into the context's ready
// flag, the root reads the name through the step, and once the character
// was created typing no longer reaches the entry. The camera help builds
// its text and picture.
#include "Vh/Ui/Game/CharCreate/CrName.h"

#include "Base/Os/Input.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/UiNameCreator.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/Ui/CrStepHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CrName : public CCrStepHarness {
protected:
    void MakeName() {
        Run([&] { m_context->SetState(CREATE_STATE_NAME); });
        Make(CrNameProc, CHAR_CREATE_CHILD_NAME, u"Name");
        Run([&] { FrameSetKeyFocus(m_step); });  // as the root gives it
    }
    FrameId Edit() {
        FrameId edit = 0;
        Run([&] {
            edit = FrameGetChild(FrameGetChild(m_step, CR_NAME_CHILD_ENTRY),
                                 UI_NAME_CREATOR_CHILD_EDIT);
        });
        return edit;
    }
    // The entry's text as typed (the edit tells the creator of the change).
    void Type(const std::u16string& text) {
        const FrameId edit = Edit();
        Run([&] {
            char16_t now[CHAR_CREATE_NAME_CHARS] = {};
            CtlEditGetText(edit, now, CHAR_CREATE_NAME_CHARS);
            TestUtilEditType(edit, (std::u16string(now) + text).c_str());
        });
        Tick(16);
    }
    bool Ready() {
        bool ready = false;
        Run([&] { ready = m_context->IsReady(); });
        return ready;
    }
    std::u16string Name() {
        char16_t name[CHAR_CREATE_NAME_CHARS] = {};
        Run([&] {
            FrameSendMsg(m_step, CHAR_CREATE_NAME_MSG_GET, CHAR_CREATE_NAME_CHARS,
                         reinterpret_cast<uintptr_t>(name));
        });
        return name;
    }
};

// An empty or rule-breaking name keeps the context unready (the create
// button disabled); the verdict follows each change.
TEST_F(CrName, TheVerdictFollowsEveryChange) {
    MakeName();
    EXPECT_FALSE(Ready()) << "empty";
    const FrameId edit = Edit();
    Run([&] { EXPECT_EQ(FrameGetKeyFocus(), edit); });
    struct Step {
        std::u16string typed;
        bool ready;
        std::u16string name;
    };
    const Step steps[] = {
        {u"Nova", false, u"Nova"},
        {u" Reyes", true, u"Nova Reyes"},
        {u"9", false, u"Nova Reyes9"},
    };
    for (const Step& s : steps) {
        Type(s.typed);
        EXPECT_EQ(Ready(), s.ready) << std::string(s.name.begin(), s.name.end());
        EXPECT_EQ(Name(), s.name);
    }
}

// After creation the root drops the key focus: the entry's edit no longer
// has it, so typing does not reach it; the name stays.
TEST_F(CrName, AfterCreationTypingStops) {
    MakeName();
    Type(u"Nova Reyes");
    const FrameId edit = Edit();
    Run([&] { EXPECT_EQ(FrameGetKeyFocus(), edit); });
    Run([&] { FrameSendMsg(m_step, CHAR_CREATE_NAME_MSG_DROP_FOCUS, 0, 0); });
    Key(OS_KEY_BACKSPACE);
    Tick(16);
    Run([&] { EXPECT_NE(FrameGetKeyFocus(), edit); });
    EXPECT_EQ(Name(), u"Nova Reyes");
}

TEST_F(CrName, TheCameraHelpHasItsTextAndPicture) {
    Make(CrCameraHelpProc, CHAR_CREATE_CHILD_CAMERA_HELP, u"CameraHelp");
    EXPECT_NE(Child(m_step, CR_CAMERA_HELP_CHILD_TEXT), 0u);
    EXPECT_NE(Child(m_step, CR_CAMERA_HELP_CHILD_PICTURE), 0u);
}

}  // namespace
