// The sound page of the options window: master and category volumes,
// background play, quality, stereo optimisation and software 3-D sound, the
// speaker mode and the music plug-in's state; every change goes to the sound
// layer at once and into the preferences. See Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndMusicPlugin.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiTip.h"

namespace {

constexpr uint32_t OPTSND_STYLE = 768;
constexpr uint32_t OPTSND_CHECK_STYLE = 0x10300;
constexpr uint32_t OPTSND_BUTTON_STYLE = 0x440300;
constexpr int32_t OPTSND_HEADER_STYLE = 8;
constexpr uint32_t OPTSND_HEADER_TEXT = 1410;
constexpr uint32_t OPTSND_SPEAKER_TEXT = 83470;
constexpr uint32_t OPTSND_DEFAULTS_TEXT = 22;
constexpr float OPTSND_ROW_GAP = 8.0f;  // half a font height
constexpr float OPTSND_MOBILE_MARGIN = 24.0f;
constexpr float OPTSND_PERCENT = 100.0f;
constexpr uint32_t OPTSND_PLUGIN_ART = 153578;
constexpr uint32_t OPTSND_PLUGIN_IMAGE = 64;
// A 128 by 128 sheet of 64 by 64 cells holds two columns and two rows, so image indices run from 0
// to 3.
constexpr uint32_t OPTSND_PLUGIN_ART_SIZE = 128;
constexpr uint32_t OPTSND_PLUGIN_STYLE = 640;

// Category sliders: the label, the slider, the sound type and the
// preference.
struct OptSndVolume {
    uint32_t label;
    uint32_t slider;
    uint32_t text;
    uint32_t type;
    uint32_t pref;
};
// Drives creation, refresh, defaults and change handling of the category sliders. The type column
// is passed to the sound layer as it stands and doesn't follow the row order. The labels have odd
// codes, and OnLayout recognises the sliders by their even codes between music and interface, so a
// new row must fit that pattern for its slider to stretch.
constexpr OptSndVolume OPTSND_VOLUMES[] = {
    {3, DLG_SOUND_CHILD_MUSIC, 1413, 3, PREF_VALUE_VOL_MUSIC},
    {5, DLG_SOUND_CHILD_BACKGROUND, 1411, 0, PREF_VALUE_VOL_BACKGROUND},
    {7, DLG_SOUND_CHILD_EFFECTS, 1412, 1, PREF_VALUE_VOL_EFFECT},
    {9, DLG_SOUND_CHILD_DIALOG, 38705, 4, PREF_VALUE_VOL_DIALOG},
    {11, DLG_SOUND_CHILD_INTERFACE, 38706, 2, PREF_VALUE_VOL_UI},
};
// Entry 0 is the fallback text; entries 1 to 4 belong to speaker modes 1 to 4.
constexpr uint32_t OPTSND_SPEAKER_TEXTS[] = {83471, 83472, 83473, 83474, 83475};

// The plug-in's state -> the image and tooltip text shown (none for other
// states).
bool OptSndPluginImage(uint32_t state, uint32_t* image, uint32_t* tip) {
    // In the default case neither output is written, so a caller must check the return value
    // before using them.
    switch (state) {
        case SND_PLUGIN_FAILED:
            *image = 1;
            *tip = 481;
            return true;
        case SND_PLUGIN_READY:
            *image = 3;
            *tip = 482;
            return true;
        case SND_PLUGIN_PLAYING:
            *image = 0;
            *tip = 483;
            return true;
        default:
            return false;
    }
}

// Turns the sound layer's fraction into slider and preference units, for example 0.55 into 55.
// Rounding matters because a float can lie just below its hundredth, and truncation would then
// show one percent less than was set.
uint32_t OptSndPercent(float volume) {
    return MathRoundUnsigned(volume * OPTSND_PERCENT);
}

// Builds the page's controls in Create and copies the current settings into them with Refresh.
// Afterwards each notification from a child arrives through OnMessage and is matched by child code
// in OnNotify, which updates the sound layer and then the preference. The child codes also fix the
// order on screen, since OnLayout walks them from 0 upwards.
class CDlgOptSound : public CCtlInstance {
public:
    // Wraps one column of children in a row, so that the mobile layout can put a margin on both
    // sides of the column. Each begin call needs its matching end, the column's before the row's.
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const bool mobile = ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        if (mobile)
            layout->AddSpace(OPTSND_MOBILE_MARGIN, L::PLACE_START, L::PLACE_START);
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        // Child codes double as the top-to-bottom order, with the plug-in status last. Renumbering
        // a child moves it on the page. The gap is added before every child but the first, so none
        // trails the column.
        for (uint32_t code = 0; code <= DLG_SOUND_CHILD_PLUGIN; ++code) {
            if (code)
                layout->AddSpace(OPTSND_ROW_GAP, L::PLACE_START, L::PLACE_START);
            // Sliders fill the width while labels, check boxes and the button keep to the start.
            // Within the category range parity tells them apart: labels such as 5 and 7 are odd,
            // sliders are even.
            const bool slider = code == DLG_SOUND_CHILD_MASTER || code == DLG_SOUND_CHILD_QUALITY ||
                                (code >= DLG_SOUND_CHILD_MUSIC &&
                                 code <= DLG_SOUND_CHILD_INTERFACE && code % 2 == 0);
            layout->AddChild(code, slider ? L::PLACE_FILL : L::PLACE_START, L::PLACE_START, true);
        }
        layout->End();
        if (mobile)
            layout->AddSpace(OPTSND_MOBILE_MARGIN, L::PLACE_START, L::PLACE_START);
        layout->End();
    }

    // Only notifications are handled here. The result is zeroed before OnNotify runs, and its
    // return value says whether the notification was used.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return false;
        *result = 0;
        return OnNotify(*reinterpret_cast<const FrameMsgNotify*>(p1));
    }

    // Runs once the frame and this instance exist. Refresh comes last because it looks up the
    // controls by code and sets values within the ranges given to the sliders here.
    void Create() {
        const FrameId frame = m_frameId;
        const FrameId header = Label(0, OPTSND_HEADER_TEXT);
        FrameSetTextStyle(header, OPTSND_HEADER_STYLE);
        Label(1, 78870);
        Slider(DLG_SOUND_CHILD_MASTER, 100);
        for (const OptSndVolume& volume : OPTSND_VOLUMES) {
            Label(volume.label, volume.text);
            Slider(volume.slider, 100);
        }
        Check(DLG_SOUND_CHILD_BACKGROUND_STOP, 50543);
        Label(14, 1414);
        Label(15, 50541);
        Label(16, 50542);
        // Quality uses steps 0 to 4, not percent, and is passed on unscaled in both directions.
        Slider(DLG_SOUND_CHILD_QUALITY, 4);
        Check(DLG_SOUND_CHILD_STEREO, 83476);
        const uint32_t mode = SndGetSpeakerMode();
        // Modes outside 1 to 4 fall back to the first text: mode 2 picks 83473, while mode 7 picks
        // 83471.
        const uint32_t speaker = OPTSND_SPEAKER_TEXTS[mode >= 1 && mode <= 4 ? mode : 0];
        // The mode's name is encoded into a buffer of its own because it becomes a parameter of
        // the line encoded next. Both buffers must live until FrameCreate has returned.
        TextBuffer speakerText;
        TextEncodeIdBuf(&speakerText, speaker);
        TextBuffer line;
        FrameCreate(
            frame, OPTSND_STYLE, DLG_SOUND_CHILD_SPEAKER, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeFormatBuf(
                &line, OPTSND_SPEAKER_TEXT, {TextCoded(TEXT_PARAM_CODED1, speakerText.Ptr())})),
            nullptr);
        Check(DLG_SOUND_CHILD_SOFTWARE_3D, 79620);
        FrameCreate(frame, OPTSND_BUTTON_STYLE, DLG_SOUND_CHILD_DEFAULTS, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(OPTSND_DEFAULTS_TEXT)), nullptr);
        FrameCreate(frame, 0, DLG_SOUND_CHILD_PLUGIN, DlgOptSoundPluginProc, 0,
                    u"SongPluginStatus");
        Refresh();
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId Label(uint32_t code, uint32_t text) {
        return FrameCreate(m_frameId, OPTSND_STYLE, code, CtlTextProc,
                           reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr);
    }
    // The range is a local passed by address, so it's valid only for the duration of the
    // FrameCreate call.
    void Slider(uint32_t code, int32_t max) {
        const CtlSliderRange range = {0, max};
        FrameCreate(m_frameId, OPTSND_STYLE, code, UiCtlSliderProc,
                    reinterpret_cast<uintptr_t>(&range), nullptr);
    }
    void Check(uint32_t code, uint32_t text) {
        FrameCreate(m_frameId, OPTSND_CHECK_STYLE, code, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr);
    }

    // Loads the controls from the sound layer, except for the master volume, which is read from
    // its preference. Code that changes the master volume must therefore write the preference
    // before calling this.
    void Refresh() {
        uint32_t master = PrefGetValue(PREF_VALUE_VOL_MASTER);
        // The clamp is done while the value is still unsigned, so an oversized preference ends up
        // at 100 and can't turn negative in the cast.
        CtlSliderSetValue(Child(DLG_SOUND_CHILD_MASTER), int32_t(master > 100 ? 100 : master));
        for (const OptSndVolume& volume : OPTSND_VOLUMES)
            CtlSliderSetValue(Child(volume.slider),
                              int32_t(OptSndPercent(SndGetTypeVolume(volume.type))));
        // The meaning is inverted: the box is checked when global focus is off. OnNotify applies
        // the same inversion when storing.
        CtlBtnSetChecked(Child(DLG_SOUND_CHILD_BACKGROUND_STOP), SndGetGlobalFocus() == 0);
        CtlSliderSetValue(Child(DLG_SOUND_CHILD_QUALITY), int32_t(SndGetQuality()));
        const FrameId software = Child(DLG_SOUND_CHILD_SOFTWARE_3D);
        // With the FMOD flag set the box is disabled, matching Defaults, which turns OpenAL off in
        // that case.
        FrameEnable(software, ParamGetFlag(PARAM_FLAG_FMOD) == 0);
        CtlBtnSetChecked(software, SndGetOpenAL() != 0);
        const FrameId stereo = Child(DLG_SOUND_CHILD_STEREO);
        FrameEnable(stereo, true);
        CtlBtnSetChecked(stereo, SndGetForceStereo() != 0);
    }

    // Resets the sound layer first, then reads most values back from it to fill the preferences,
    // so both agree on what is in force. The OpenAL choice and master scale are set after the
    // reset and before the read-back. The hardware 3-D and EAX preferences are saved too, although
    // the page has no control for them.
    void Defaults() {
        SndResetOptions();
        SndSetOpenAL(ParamGetFlag(PARAM_FLAG_FMOD) ? 0 : 1);
        SndSetMasterScale(1.0f);
        PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, SndGetForceStereo());
        PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, SndGetHardware3d());
        PrefSetFlag(PREF_FLAG_SOUND_EAX, SndGetEax());
        PrefSetFlag(PREF_FLAG_SOUND_SOFTWARE_3D, SndGetOpenAL());
        PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetGlobalFocus());
        // Written as a constant to match the scale of 1.0 set above; Refresh then reads it for the
        // slider.
        PrefSetValue(PREF_VALUE_VOL_MASTER, 100);
        for (const OptSndVolume& volume : OPTSND_VOLUMES)
            PrefSetValue(volume.pref, OptSndPercent(SndGetTypeVolume(volume.type)));
        PrefSetValue(PREF_VALUE_SOUND_QUALITY, SndGetQuality());
        Refresh();
    }

    // Accepts only the checked and unchecked notifications. For others it returns false and leaves
    // the output alone.
    static bool Toggled(const FrameMsgNotify& notify, bool* checked) {
        if (notify.notifyId != CTLBTN_NOTIFY_CHECKED && notify.notifyId != CTLBTN_NOTIFY_UNCHECKED)
            return false;
        *checked = notify.notifyId == CTLBTN_NOTIFY_CHECKED;
        return true;
    }

    // Returns true only when a setting was changed or the defaults were applied. Unknown codes,
    // and other notifications from known controls, return false.
    bool OnNotify(const FrameMsgNotify& notify) {
        const uint32_t code = notify.childCode;
        const auto value = uint32_t(notify.notifyData);
        bool checked = false;
        if (code == DLG_SOUND_CHILD_MASTER) {
            if (notify.notifyId != CTL_SLIDER_NOTIFY_CHANGED)
                return false;
            // The sound layer takes a fraction and the preference keeps the percent: a slider at
            // 75 sets 0.75 and stores 75.
            SndSetMasterScale(float(value) / OPTSND_PERCENT);
            PrefSetValue(PREF_VALUE_VOL_MASTER, value);
            return true;
        }
        for (const OptSndVolume& volume : OPTSND_VOLUMES) {
            if (code != volume.slider)
                continue;
            if (notify.notifyId != CTL_SLIDER_NOTIFY_CHANGED)
                return false;
            SndSetTypeVolume(volume.type, float(value) / OPTSND_PERCENT);
            PrefSetValue(volume.pref, value);
            return true;
        }
        switch (code) {
            case DLG_SOUND_CHILD_BACKGROUND_STOP: {
                if (!Toggled(notify, &checked))
                    return false;
                // Checked means sound stops in the background, so global focus becomes 0.
                const uint32_t focus = checked ? 0 : 1;
                SndSetGlobalFocus(focus);
                PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, focus);
                return true;
            }
            case DLG_SOUND_CHILD_QUALITY:
                if (notify.notifyId != CTL_SLIDER_NOTIFY_CHANGED)
                    return false;
                SndSetQuality(value);
                PrefSetValue(PREF_VALUE_SOUND_QUALITY, value);
                return true;
            case DLG_SOUND_CHILD_STEREO:
                if (!Toggled(notify, &checked))
                    return false;
                SndSetForceStereo(checked ? 1 : 0);
                PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, checked ? 1 : 0);
                return true;
            case DLG_SOUND_CHILD_SOFTWARE_3D:
                if (!Toggled(notify, &checked))
                    return false;
                SndSetOpenAL(checked ? 1 : 0);
                PrefSetFlag(PREF_FLAG_SOUND_SOFTWARE_3D, checked ? 1 : 0);
                return true;
            case DLG_SOUND_CHILD_DEFAULTS:
                if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
                    return false;
                Defaults();
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

// Shows the plug-in state as a picture with a tooltip. The state is read once, during creation,
// and child 0 exists only if that state has an image.
uint32_t DlgOptSoundPluginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            uint32_t image = 0;
            uint32_t tip = 0;
            // Without an image there is neither tooltip nor child, and the size calculation keeps
            // the default size.
            if (!OptSndPluginImage(SndMusicPluginGetState(), &image, &tip))
                return result;
            // The tip window keeps its own copy of the coded text.
            const char16_t* tipText = TextEncodeId(tip);
            // The size is in bytes and includes the terminator, so ten characters give 22 bytes.
            FrameSetTip(hdr->frameId, 0, UiTipTextProc, tipText,
                        uint32_t((StrLen(tipText) + 1) * sizeof(char16_t)));
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(OPTSND_PLUGIN_ART, path);
            HFrameImageList list = FrameImageListCreateFromArt(
                GR_FORMAT_ARGB8888, 0, 0, Coord2u{OPTSND_PLUGIN_IMAGE, OPTSND_PLUGIN_IMAGE},
                Coord2u{OPTSND_PLUGIN_ART_SIZE, OPTSND_PLUGIN_ART_SIZE}, path, 4);
            const FrameId picture =
                FrameCreate(hdr->frameId, OPTSND_PLUGIN_STYLE, 0, CtlImageListProc, 0, nullptr);
            if (picture && FrameIsValid(picture))
                CtlImageListSetImage(picture, list, image);
            // The local list handle is released whether or not the picture was created, but only
            // after the picture has been given the list.
            if (list)
                HandleClose(HandleFrom(list));
            return result;
        }
        case FRAME_MSG_CALC_SIZE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            float* size = reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize;
            // The default size is replaced only after FrameDefProc has run, and only when the
            // picture exists; it then becomes 64 by 64.
            if (FrameGetChild(hdr->frameId, 0)) {
                size[0] = float(OPTSND_PLUGIN_IMAGE);
                size[1] = float(OPTSND_PLUGIN_IMAGE);
            }
            return result;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// The instance handler must see the create message first, since Create is called on the object it
// sets up. The validity check skips building the page if the frame didn't survive that step.
uint32_t DlgOptSoundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CDlgOptSound>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CDlgOptSound>(*hdr)->Create();
    return result;
}
