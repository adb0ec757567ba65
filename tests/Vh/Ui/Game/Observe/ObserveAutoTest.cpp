// The observer's switch strip over the party fixture's recording
// connection: the camera box starts checked only when the overview camera
// is requested and remembered, creation sends nothing, and each switch
// tells the server, the camera and the preferences.
#include "Vh/Ui/Game/Observe/ObserveAuto.h"

#include "Engine/Controls/CtlBtn.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmCam.h"
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

namespace {

// Builds the strip with ObserveAutoProc and checks what its boxes show and what a press changes:
// the messages recorded by m_feed, the observer camera mode and the stored preference flags. Both
// tests set the flags, and the first the mode too, before Make, because the strip takes its
// checked states from them when it is created. Mode and flags live outside the strip, so they
// survive its destruction and TearDown has to put them back.
class ObserveAutoTest : public CPtFixture {
protected:
    void SetUp() override {
        CPtFixture::SetUp();
        Run([] {
            PrefSetLocalPath(u"/nonexistent/vh-observe-auto/Prefs.ini");
            PrefStartup();
        });
    }
    void TearDown() override {
        Run([] {
            // The first test ends with the mode requested, so it is put back to 0 here.
            GmCamSetMode(OB_CAMERA_MODE_OBSERVER, 0);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CPtFixture::TearDown();
    }
    bool Checked(FrameId strip, uint32_t code) {
        bool checked = false;
        // Run has finished when it returns, so the result can leave through the captured local.
        Run([&] { checked = CtlBtnGetChecked(FrameGetChild(strip, code)); });
        return checked;
    }
};

TEST_F(ObserveAutoTest, TheCameraBoxNeedsTheModeRequestedAndThePreference) {
    struct Case {
        uint32_t modeRequested, prefSet;
        bool checked;
    };
    // The first row has only the preference and the last only the mode, so a strip that looked at
    // just one of them would fail.
    const Case cases[] = {{0, 1, false}, {1, 1, true}, {1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.modeRequested << " pref " << c.prefSet);
        Run([&] {
            GmCamSetMode(OB_CAMERA_MODE_OBSERVER, c.modeRequested);
            PrefSetFlag(OB_PREF_FLAG_OBSERVER_CAMERA, c.prefSet);
        });
        const FrameId strip = Make(ObserveAutoProc, 0);
        EXPECT_EQ(Checked(strip, OB_STRIP_CHILD_CAMERA), c.checked);
        Run([&] {
            EXPECT_EQ(PrefGetFlag(OB_PREF_FLAG_OBSERVER_CAMERA), c.prefSet) << "left as it was";
            FrameDestroy(strip);
        });
        EXPECT_TRUE(m_feed->SentIds().empty()) << "creation sends nothing";
    }
}

TEST_F(ObserveAutoTest, TheSwitchesTellTheServerTheCameraAndThePreferences) {
    Run([] { PrefSetFlag(OB_PREF_FLAG_HIDE_UI, 1); });
    const FrameId strip = Make(ObserveAutoProc, 0);
    EXPECT_TRUE(Checked(strip, OB_STRIP_CHILD_HIDE_UI)) << "the stored toggle";
    // The box starts unchecked, so the first press must give 1 and the second 0.
    for (const uint32_t on : {1u, 0u}) {
        SCOPED_TRACE(on);
        Run([&] { CtlBtnPress(FrameGetChild(strip, OB_STRIP_CHILD_CAMERA)); });
        Settle();
        // Sent hands out what came since the last call, so each round compares only its own
        // message.
        EXPECT_EQ(m_feed->Sent(), (std::vector<NetPeerMsg>{{32, {on}}}));
        Run([&] {
            EXPECT_EQ(GmCamGetMode(OB_CAMERA_MODE_OBSERVER), on);
            EXPECT_EQ(PrefGetFlag(OB_PREF_FLAG_OBSERVER_CAMERA), on);
        });
    }
    // The flag was stored as 1, so a single press must bring it to 0, and no message goes out for
    // it.
    Run([&] { CtlBtnPress(FrameGetChild(strip, OB_STRIP_CHILD_HIDE_UI)); });
    Run([&] { EXPECT_EQ(PrefGetFlag(OB_PREF_FLAG_HIDE_UI), 0u); });
    EXPECT_TRUE(m_feed->SentIds().empty());
}

}  // namespace
