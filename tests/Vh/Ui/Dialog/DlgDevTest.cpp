// The developer dialogs: the sound tuning dialog's texts and the distance
// parameters it hands the sound layer, and the text style viewer's
// descriptions.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Os/Io.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Sound/SndDeviceDouble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture for the sound dialog: a bare parent frame plus a sound device double that the one test
// using the sound system starts itself. The style test below needs no frames and runs without it.
class DlgDevDialogs : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        StringFiles().SetLanguage(0, 100, 1);
        StringFiles().Put(100, TextStringFile({{1, TextRecordPlain(u"-")}}));
        Run([this] { parent = CreateParent(u"P", 0, 0, 1024, 768); });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            // Still false if the initialization failed, in which case there is nothing to shut
            // down. The flag is read again further down for the I/O executive, after the game
            // thread has stopped.
            if (m_soundStarted)
                SndShutdown();
            // Takes back the device choice the test made, so it does not carry over to later
            // tests.
            SndSetDevicePref(SND_PREF_DEFAULT);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
        // The sound system started the I/O executive; later tests start
        // their own.
        if (m_soundStarted)
            IoShutdown();
    }
    // The displayed text of a dialog child, copied into a string on the game thread so that it can
    // be compared outside.
    std::string Text(FrameId dialog, uint32_t code) {
        std::string out;
        Run([&] { out = Narrow(CtlTextGetDecodedText(FrameGetChild(dialog, code))); });
        return out;
    }
    FrameId parent = 0;
    // The order of these members matters. The double takes the trace's address and the slot takes
    // the double's, and members are destroyed in reverse, so the slot goes before the double and
    // the double before the trace.
    std::vector<std::string> m_soundTrace;
    CSndDeviceDouble m_sound{"al", &m_soundTrace};
    CSndDeviceSlot m_soundSlot{SND_DEVICE_KIND_OPENAL, &m_sound};
    bool m_soundStarted = false;
};

TEST_F(DlgDevDialogs, SoundDistanceTextsAndTheDerivedDistances) {
    // The sound system on a device double that records the distance
    // parameters it is handed.
    bool started = false;
    Run([&] {
        // Chosen before the initialization, so that the system picks the OpenAL slot, where the
        // double sits.
        SndSetDevicePref(SND_PREF_OPENAL);
        started = m_soundStarted = SndInitialize(1);
    });
    ASSERT_TRUE(started);
    // Drops what the start of the sound system sent. The count of 1 after the first slider change
    // further down then also shows that opening the dialog sends nothing.
    m_sound.distanceParams.clear();
    FrameId dialog = 0;
    Run([&] { dialog = FrameCreate(parent, 0, DLG_DEV_SOUND_CHILD, DlgDevSoundProc, 0, u"Dev"); });
    Tick(16);
    const std::vector<std::string> before = {Text(dialog, 2), Text(dialog, 5), Text(dialog, 8),
                                             Text(dialog, 11)};
    // The text of a slider has the code after it: slider 1 shows in text 2, slider 10 in text 11.
    EXPECT_EQ(before, (std::vector<std::string>{"1.50", "30%", "400%", "40'"}));
    // Derived from the default distance of 40: 30% of it is 12, and 400% is 160.
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_CHILD_MIN_DIST), "DefMinDist: 12.00'");
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_CHILD_MAX_DIST), "DefMaxDist: 160.00'");
    // The default distance moves to 50.
    Run([&] { FrameNotifyParent(FrameGetChild(dialog, 10), CTL_SLIDER_NOTIFY_CHANGED, 50, 0); });
    EXPECT_EQ(Text(dialog, 11), "50'");
    // With 50 the same percentages give 15 and 200.
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_CHILD_MIN_DIST), "DefMinDist: 15.00'");
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_CHILD_MAX_DIST), "DefMaxDist: 200.00'");
    // Fall-off, minimum and maximum by 100, the default distance by 12.
    ASSERT_EQ(m_sound.distanceParams.size(), 1u);
    // From the sliders' numbers: 150 / 100 = 1.5, 30 / 100 = 0.3, 400 / 100 = 4 and 50 * 12 = 600.
    EXPECT_EQ(m_sound.distanceParams[0], (std::array<float, 4>{1.5f, 0.3f, 4.0f, 600.0f}));
    Run([&] { FrameNotifyParent(FrameGetChild(dialog, 1), CTL_SLIDER_NOTIFY_CHANGED, 275, 0); });
    ASSERT_EQ(m_sound.distanceParams.size(), 2u);
    // Just the fall-off changes, to 275 / 100. The other three are sent again as they stand, since
    // the device takes all four together.
    EXPECT_EQ(m_sound.distanceParams[1], (std::array<float, 4>{2.75f, 0.3f, 4.0f, 600.0f}));
    // Back to the starting 150. The default distance likewise returns to 40 before the dialog is
    // destroyed.
    Run([&] { FrameNotifyParent(FrameGetChild(dialog, 1), CTL_SLIDER_NOTIFY_CHANGED, 150, 0); });
    // A category row shows its value and touches nothing else.
    Run([&] {
        // Category rows take three codes each from 15 on, so row 22 has its slider at 81 and its
        // text at 82. The negative value passes through the unsigned parameter and has to come out
        // with its sign.
        FrameNotifyParent(FrameGetChild(dialog, 15 + 3 * 22), CTL_SLIDER_NOTIFY_CHANGED,
                          uintptr_t(int32_t(-1200)), 0);
    });
    EXPECT_EQ(Text(dialog, 16 + 3 * 22), "-1200");
    Run([&] {
        FrameNotifyParent(FrameGetChild(dialog, 10), CTL_SLIDER_NOTIFY_CHANGED, 40, 0);
        FrameDestroy(dialog);
    });
}

TEST(DlgDevText, StyleDescriptions) {
    // One style number with its description record and the exact text expected for them.
    struct Case {
        uint32_t style;
        DlgDevTextStyleInfo info;
        const char* text;
    };
    // The first row has known names and two known effect bits. The second has a style, a font and
    // an effect bit without names, which print as "?", while the known bit 0x1 is still named. The
    // third has no effects and prints a bare 0 without brackets. The top byte of the colour is
    // left out: 0xff10a0ff gives 0x10A0FF, or 16, 160 and 255.
    const Case cases[] = {
        {7,
         {3, 0x11, 0xff10a0ff, 18.0f},
         "    * Style: HEADER_1 (7)\n    * Font: HEADER_1 (3)\n    * Effects: 0x11 (Bold, Shadow)\n"
         "    * Color (RGB): 0x10A0FF (16, 160, 255)\n    * Height: 18.0\n\n"},
        {13,
         {9, 0x1001, 0xff000000, 12.5f},
         "    * Style: ? (13)\n    * Font: ? (9)\n    * Effects: 0x1001 (Bold, ?)\n"
         "    * Color (RGB): 0x000 (0, 0, 0)\n    * Height: 12.5\n\n"},
        {0,
         {0, 0, 0xffffffff, 10.0f},
         "    * Style: BODY (0)\n    * Font: BODY (0)\n    * Effects: 0\n"
         "    * Color (RGB): 0xFFFFFF (255, 255, 255)\n    * Height: 10.0\n\n"},
    };
    for (const Case& c : cases) {
        char out[512];
        // The function writes into the caller's buffer and is told its size.
        DlgDevTextDescribe(c.style, c.info, out, sizeof(out));
        EXPECT_EQ(std::string(out), c.text) << c.style;
    }
}

}  // namespace
