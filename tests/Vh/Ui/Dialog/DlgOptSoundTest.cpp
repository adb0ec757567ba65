// The sound page on the controls' harness over the sound system's own state
// (the no-sound device) and the preferences on a scratch file: the sliders
// reach the type volumes, the background box stores focus 0, the audio-kit
// switch and Defaults.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndMusicPlugin.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Sound/SndToneGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// Fixture for the sound page. The sound settings belong to the process rather than to the page, so
// SetUp copies them and TearDown writes them back; a test may then change volumes, quality or
// focus freely. The preferences live in a folder made for the one test.
class DlgOptSoundPage : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        StringFiles().SetLanguage(0, 100, 1);
        StringFiles().Put(100, TextStringFile({{1, TextRecordPlain(u"-")}}));
        // mkdtemp writes the folder's real name over the six X characters, so the pattern has to
        // be a writable array and not a pointer to a literal.
        char pattern[] = "/tmp/vhdlgoptsoundXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        Run([this] {
            // The path comes before PrefStartup so that the startup already works on the scratch
            // file.
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            m_openAL = SndGetOpenAL();
            m_stereo = SndGetForceStereo();
            m_quality = SndGetQuality();
            m_focus = SndGetGlobalFocus();
            // Sound types run from 0 to 4, which is also the size of m_volumes.
            for (uint32_t type = 0; type < 5; ++type)
                m_volumes[type] = SndGetTypeVolume(type);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
        });
    }
    void TearDown() override {
        Run([this] {
            // Two tests leave their page open; it is a child of parent and goes with it here,
            // before the sound settings are put back.
            FrameDestroy(parent);
            SndSetOpenAL(m_openAL);
            SndSetForceStereo(m_stereo);
            SndSetQuality(m_quality);
            SndSetGlobalFocus(m_focus);
            for (uint32_t type = 0; type < 5; ++type)
                SndSetTypeVolume(type, m_volumes[type]);
            // The fixture keeps no copy of the master scale, which the master slider may have
            // moved, so it goes back to full instead of to a saved value.
            SndSetMasterScale(1.0f);
            ParamReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        // The folder is removed only after the preferences have been reset and pointed away from
        // it.
        std::filesystem::remove_all(m_folder);
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // Creates the page under parent with code 3 and lets one tick pass before a test looks at it.
    // The page shows the settings it finds at this moment, so a test sets them first. A test that
    // opens it again destroys the previous page beforehand, since the page member holds one id
    // only.
    void Open() {
        Run([&] {
            page = FrameCreate(parent, 0, 3, DlgOptSoundProc, 0, u"Sound");
            const float offset[2] = {0, 0}, size[2] = {700, 760};
            FrameSetRect(page, offset, size);
        });
        Tick(16);
    }
    FrameId Child(uint32_t code) {
        FrameId id = 0;
        Run([&] { id = FrameGetChild(page, code); });
        return id;
    }
    // Setting the value and telling the page are separate steps: the notification a drag would
    // cause is sent by hand, carrying the same number the slider now holds.
    void Slide(uint32_t code, int32_t value) {
        const FrameId slider = Child(code);
        Run([&] {
            CtlSliderSetValue(slider, value);
            FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(value), 0);
        });
    }
    // Flips the box from its present state and sends the matching notification by hand, so two
    // calls in a row bring the setting back.
    void Toggle(uint32_t code) {
        const FrameId box = Child(code);
        Run([&] {
            const bool checked = !CtlBtnGetChecked(box);
            CtlBtnSetChecked(box, checked);
            FrameNotifyParent(box, checked ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, 0, 0);
        });
    }
    bool Checked(uint32_t code) {
        bool checked = false;
        Run([&] { checked = CtlBtnGetChecked(FrameGetChild(page, code)); });
        return checked;
    }
    int32_t Value(uint32_t code) {
        int32_t value = -1;
        Run([&] { value = CtlSliderGetValue(FrameGetChild(page, code)); });
        return value;
    }

    std::filesystem::path m_folder;
    FrameId parent = 0;
    FrameId page = 0;
    // The sound settings as SetUp found them, for TearDown to restore.
    uint32_t m_openAL = 0, m_stereo = 0, m_quality = 0, m_focus = 0;
    float m_volumes[5] = {};
};

TEST_F(DlgOptSoundPage, EachVolumeSliderReachesItsTypeAndItsPreference) {
    struct Case {
        uint32_t slider;
        uint32_t type;
        uint32_t pref;
    };
    // The type numbers do not follow the order of the sliders: music is type 3, background type 0.
    // The table pins each slider to its type and its preference.
    const Case cases[] = {
        {DLG_SOUND_CHILD_MUSIC, 3, PREF_VALUE_VOL_MUSIC},
        {DLG_SOUND_CHILD_BACKGROUND, 0, PREF_VALUE_VOL_BACKGROUND},
        {DLG_SOUND_CHILD_EFFECTS, 1, PREF_VALUE_VOL_EFFECT},
        {DLG_SOUND_CHILD_DIALOG, 4, PREF_VALUE_VOL_DIALOG},
        {DLG_SOUND_CHILD_INTERFACE, 2, PREF_VALUE_VOL_UI},
    };
    Open();
    // The sliders get 30, 40, 50, 60 and 70 in turn; with a different number for each, a value
    // stored under the wrong preference cannot pass for the right one.
    int32_t value = 30;
    for (const Case& c : cases) {
        Slide(c.slider, value);
        Run([&] {
            for (const Case& other : cases) {
                const float expected =
                    other.slider == c.slider ? float(value) / 100.0f : SndGetTypeVolume(other.type);
                EXPECT_NEAR(SndGetTypeVolume(other.type), expected, 0.01f) << c.slider;
            }
            // The preference holds the slider's whole percent while the type volume is a hundredth
            // of it: 30 is stored as 30 and heard as 0.30.
            EXPECT_EQ(PrefGetValue(c.pref), uint32_t(value)) << c.slider;
        });
        value += 10;
    }
    Slide(DLG_SOUND_CHILD_MASTER, 40);
    Run([] { EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 40u); });
    // Quality is a step and not a percent, so 4 reaches both the sound system and the preference
    // unscaled.
    Slide(DLG_SOUND_CHILD_QUALITY, 4);
    Run([] {
        EXPECT_EQ(SndGetQuality(), 4u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 4u);
    });
}

TEST_F(DlgOptSoundPage, CheckingTheBackgroundBoxStoresFocusZero) {
    // Focus 1 has to stand before the page opens, because the box takes its first state from it.
    // The box is the inverse of the value: focus 1 shows unchecked, checking it stores 0.
    Run([] { SndSetGlobalFocus(1); });
    Open();
    EXPECT_FALSE(Checked(DLG_SOUND_CHILD_BACKGROUND_STOP)) << "plays in the background";
    Toggle(DLG_SOUND_CHILD_BACKGROUND_STOP);
    Run([] {
        EXPECT_EQ(SndGetGlobalFocus(), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
    });
    Toggle(DLG_SOUND_CHILD_BACKGROUND_STOP);
    Run([] {
        EXPECT_EQ(SndGetGlobalFocus(), 1u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 1u);
    });
}

TEST_F(DlgOptSoundPage, DefaultsStoreTheSoundLayersStateAndTheAudioKitSwitchKeepsSoftware3dOff) {
    for (const bool kit : {false, true}) {
        Run([&] {
            // Everything is set again in each pass, since the Defaults button of the pass before
            // has changed it. The values differ from the defaults expected below, apart from the
            // software 3D switch without the audio kit, which stays at 1.
            ParamSetFlag(PARAM_FLAG_FMOD, kit);
            SndSetOpenAL(1);
            SndSetForceStereo(1);
            SndSetQuality(0);
            SndSetTypeVolume(3, 0.25f);
            PrefSetValue(PREF_VALUE_VOL_MASTER, 10);
        });
        Open();
        bool enabled = true;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(page, DLG_SOUND_CHILD_SOFTWARE_3D)); });
        EXPECT_EQ(enabled, !kit);
        EXPECT_TRUE(Checked(DLG_SOUND_CHILD_STEREO));
        // The music slider shows the type volume, 0.25 as 25, whereas the master slider shows its
        // preference, 10.
        EXPECT_EQ(Value(DLG_SOUND_CHILD_MUSIC), 25);
        EXPECT_EQ(Value(DLG_SOUND_CHILD_MASTER), 10);
        Run([&] { CtlBtnPress(FrameGetChild(page, DLG_SOUND_CHILD_DEFAULTS)); });
        Run([&] {
            // With the audio kit flag set, Defaults leaves software 3D off in the sound system and
            // in the preference; without the flag both are 1.
            EXPECT_EQ(SndGetOpenAL(), kit ? 0u : 1u) << kit;
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE_3D), kit ? 0u : 1u) << kit;
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO), SndGetForceStereo());
            EXPECT_EQ(SndGetForceStereo(), 0u);
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), SndGetGlobalFocus());
            EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), SndGetQuality());
            EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100u);
            // The product is rounded and not cut, because a volume such as 0.29 has no exact float
            // and could come out just below its whole percent.
            EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC),
                      uint32_t(std::lround(SndGetTypeVolume(3) * 100)));
        });
        EXPECT_EQ(Value(DLG_SOUND_CHILD_MASTER), 100) << "refreshed";
        EXPECT_EQ(Value(DLG_SOUND_CHILD_QUALITY), 2);
        EXPECT_EQ(Checked(DLG_SOUND_CHILD_SOFTWARE_3D), !kit);
        // The next pass opens a page of its own under the same parent, so this one has to go
        // first.
        Run([&] { FrameDestroy(page); });
    }
}

// The music plug-in icon shows the plug-in's state with a tooltip; with no
// plug-in configured it shows nothing and has no tip.
TEST_F(DlgOptSoundPage, ThePluginIconShowsItsStateWithATip) {
    // The generator and its record are declared outside the loop, as the table keeps a pointer to
    // the record for the ready case.
    CSndToneGenerator tone;
    const SndMusicPlugin record = tone.Record();
    // The failed case has a folder but no plug-in record, and the icon is still expected: what
    // hides it is an empty folder, not a load that did not succeed.
    const struct {
        const char* name;
        const char16_t* folder;
        const SndMusicPlugin* plugin;
        bool shown;
    } cases[] = {
        {"no plug-in", u"", nullptr, false},
        {"failed", u"/opt/songs", nullptr, true},
        {"ready", u"/opt/songs", &record, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSndPluginFolder folder(c.folder);
        SndSetMusicPlugin(c.plugin);
        // The load comes after the folder and the record are set and before Open, so that the page
        // finds the finished state.
        SndMusicPluginLoad();
        Open();
        const FrameId icon = Child(DLG_SOUND_CHILD_PLUGIN);
        ASSERT_NE(icon, 0u);
        bool tip = false, picture = false;
        Run([&] {
            tip = FrameHasTip(icon);
            // The icon frame exists in every case; the picture is its child 0, and only that child
            // tells whether something is shown.
            picture = FrameGetChild(icon, 0) != 0;
            FrameDestroy(page);
        });
        EXPECT_EQ(tip, c.shown);
        EXPECT_EQ(picture, c.shown);
        // The record is withdrawn after the unload, and the load that follows runs without one, so
        // the next case does not start from this plug-in.
        SndMusicPluginUnload();
        SndSetMusicPlugin(nullptr);
        SndMusicPluginLoad();
    }
}

}  // namespace
