// The re-authentication notice: its button opens the re-authentication box
// and stays disabled until the box closes.
#include "Vh/Ui/UiReauth.h"

#include "Vh/Ui/Account/ActDlgAuth.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

namespace {

// Opens the notice under the fixture's parent and takes it through two rounds, closing the box
// once by its cancel button and once by a login reply posted as a network message. Both rounds use
// the same notice and button, so the second works only if the first has enabled the button again.
class UiReauthTest : public CActLoginFixture {};

TEST_F(UiReauthTest, TheButtonWaitsForTheBoxToClose) {
    FrameId notice = 0;
    Run([&] { notice = FrameCreate(m_parent, 0, 4, UiReauthProc, 0, nullptr); });
    ASSERT_NE(notice, 0u);
    const FrameId button = ChildOf(notice, UI_REAUTH_CHILD_BUTTON);
    ASSERT_NE(ChildOf(notice, UI_REAUTH_CHILD_TEXT), 0u);
    for (const uint32_t closing : {ACT_DLG_AUTH_CHILD_BTN_CANCEL, ACT_DLG_AUTH_CHILD_BTN_LOGIN}) {
        SCOPED_TRACE(closing);
        Run([&] { CtlBtnPress(button); });
        const FrameId box = ChildOf(notice, UI_REAUTH_CHILD_BOX);
        ASSERT_NE(box, 0u);
        EXPECT_FALSE(Enabled(button));
        // The button is disabled now, so this press must have no effect; comparing the ids shows
        // that the first box was not replaced by a new one.
        Run([&] { CtlBtnPress(button); });
        EXPECT_EQ(ChildOf(notice, UI_REAUTH_CHILD_BOX), box) << "one box at a time";
        const FrameId dialog = ChildOf(box, 0);
        if (closing == ACT_DLG_AUTH_CHILD_BTN_CANCEL) {
            Run([&] { CtlBtnPress(FrameGetChild(dialog, ACT_DLG_AUTH_CHILD_BTN_CANCEL)); });
        } else {
            const FrameId page = PageOf(ChildOf(dialog, ACT_DLG_AUTH_CHILD_LOGIN));
            Type(ChildOf(page, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD), u'x');
            Run([&] { CtlBtnPress(FrameGetChild(dialog, ACT_DLG_AUTH_CHILD_BTN_LOGIN)); });
            // Value initialisation sets the fields of the reply to zero, and the box is expected
            // to be gone once it is posted.
            GcLoginResult result{};
            Post(GC_NET_LOGIN, &result, sizeof(result));
        }
        EXPECT_EQ(ChildOf(notice, UI_REAUTH_CHILD_BOX), 0u);
        EXPECT_TRUE(Enabled(button));
    }
}

}  // namespace
