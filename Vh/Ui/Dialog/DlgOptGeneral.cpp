// The general and gamepad option pages: every control writes its
// preference at once. See Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiTuning.h"

namespace {

// ---------------------------------------------------------------------------
// General page

constexpr uint32_t GENERAL_CHECK_STYLE = CTLBTN_STYLE_CHECK;
constexpr int32_t GENERAL_HEADER_STYLE = 8;
// The page's only timer; OnNotify sets it with no delay to gather several size changes into one
// relayout.
constexpr uint32_t GENERAL_RELAYOUT_TIMER = 0;
constexpr float GENERAL_LABEL_EXTRA = 10.0f;
constexpr float GENERAL_ROW_GAP = 3.0f;
constexpr float GENERAL_END_GAP = 16.0f;
constexpr uint32_t GENERAL_TEXT_RESTRICTED_WRAP = 2573;
constexpr uint32_t GENERAL_TEXT_NATIVE_NAME = 71289;
constexpr uint32_t GENERAL_TEXT_AUDIO_MATCH = 56291;
constexpr uint32_t GENERAL_HEADER_TEXT = 38702;
constexpr uint32_t GENERAL_KOREAN_TERRITORY = 1;

// One check box bound to one preference flag. Create reads the flag into the box and OnNotify
// writes it back, both through this row, so the two directions cannot drift apart.
struct GeneralCheck {
    uint32_t code;
    const char16_t* name;
    uint32_t text;
    uint32_t flag;
    // True where the box says the opposite of the flag: box 9 is checked while flag 21 is 0.
    bool inverted;
};
constexpr GeneralCheck GENERAL_CHECKS[] = {
    {7, u"CheckHideAccountName", 79621, PREF_FLAG_HIDE_ACCOUNT_NAME, false},
    {8, u"CheckCompassLock", 78871, 92, false},
    {9, u"CheckMouseDisableAction", 1392, 21, true},
    {10, u"CheckMouseDisableWalk", 1393, 23, true},
    {11, u"CheckMouseInvertVertical", 1394, 22, false},
    {12, u"CheckShowKoreanRatings", 73953, PREF_FLAG_RATING_NOTICE, false},
    {13, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {14, u"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {15, u"CheckChatTimestamps", 100271, 86, false},
    {16, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {17, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {18, u"CheckInventoryCollapseBags", 100286, 87, false},
    {19, u"CheckInventoryShowRarity", 100287, 88, false},
    {20, u"CheckNameplatesShowOther", 1476, 89, false},
    {21, u"CheckNameplatesShowTargets", 1478, 90, false},
    {22, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {23, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {24, u"CheckTargetHighlight", 1405, 59, false},
    {25, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {26, u"CheckWalkDoubleTap", 1415, 66, false},
    {27, u"CheckWindowDisableClose", 55111, 69, false},
    {28, u"CheckFloaterSkillShowText", 56289, 17, false},
    {29, u"CheckDialogPinning", 79622, 103, false},
    {30, u"CheckStartMenuDragging", 79623, 105, false},
};
// Codes 7 to 30 give 24 rows. Only the number of rows is compared, so a duplicate or skipped code
// would still compile; a new box also needs a place in GENERAL_CHECK_ROWS to be laid out.
static_assert(sizeof(GENERAL_CHECKS) / sizeof(GENERAL_CHECKS[0]) ==
              DLG_GENERAL_LAST_CHECK - DLG_GENERAL_FIRST_CHECK + 1);

// Label / control pairs.
struct GeneralPair {
    // Child code of the label. Labels, controls and check boxes share one range of codes under the
    // page, so a new one must not collide with any of them.
    uint32_t label;
    uint32_t control;
    const char16_t* labelName;
    const char16_t* controlName;
    uint32_t text;
};
// The order here is the order of the rows on the page, and the label column takes its width from
// the widest of these labels.
constexpr GeneralPair GENERAL_PAIRS[] = {
    {0, DLG_GENERAL_CHILD_LANGUAGE_LIST, u"LanguagesText", u"LanguagesDropList", 1377},
    {1, DLG_GENERAL_CHILD_AUDIO_LIST, u"LanguagesAudioText", u"LanguagesAudioDropList", 56290},
    {2, DLG_GENERAL_CHILD_FILTER_LIST, u"FilterText", u"FilterDropList", 1378},
    {3, DLG_GENERAL_CHILD_CLOCK_LIST, u"ClockText", u"ClockDropList", 78873},
    {5, DLG_GENERAL_CHILD_SCENE_LIST, u"PregameSceneText", u"PregameSceneDropList", 79794},
    {31, DLG_GENERAL_CHILD_FLOATER_SLIDER, u"FloaterScaleLabel", u"FloaterScaleSlider", 31686},
    {32, DLG_GENERAL_CHILD_FOV_SLIDER, u"CameraFovLabel", u"CameraFovSlider", 100272},
    {33, DLG_GENERAL_CHILD_ROTATE_SLIDER, u"CameraRotateLabel", u"CameraRotateSlider", 100273},
};

// Binds a slider to the preference value it edits, with the inclusive bounds that Create uses both
// for the control's range and to clamp the stored value.
struct GeneralSlider {
    uint32_t code;
    uint32_t pref;
    int32_t min;
    int32_t max;
};
constexpr GeneralSlider GENERAL_SLIDERS[] = {
    {DLG_GENERAL_CHILD_FLOATER_SLIDER, DLG_PREF_VALUE_FLOATER_SCALE, 0, 100},
    {DLG_GENERAL_CHILD_FOV_SLIDER, PREF_VALUE_CAMERA_FOV, 50, 100},
    {DLG_GENERAL_CHILD_ROTATE_SLIDER, PREF_VALUE_CAMERA_ROTATION_SPEED, 25, 175},
};

// In this table and the two after it, the position of a text is the value stored in the
// preference, so reordering entries would change the meaning of saved settings.
constexpr uint32_t GENERAL_FILTER_TEXTS[] = {1379, 1380, 1381};
constexpr uint32_t GENERAL_CLOCK_TEXTS[] = {78874, 78875, 78876};
constexpr uint32_t GENERAL_SCENE_TEXTS[] = {91, 92, 51763, 57877};

// The check box rows after the pairs (0: none).
constexpr uint32_t GENERAL_CHECK_ROWS[][2] = {{7, 0},   {8, 10},  {11, 26}, {9, 24},  {27, 17},
                                              {16, 28}, {22, 23}, {25, 13}, {14, 15}, {18, 19},
                                              {20, 21}, {12, 29}, {30, 0}};

// The chat takes every language but the restricted one.
bool ChatAcceptsLanguage(uint32_t language) {
    return language != UI_LANGUAGE_RESTRICTED;
}

// Null tells OnNotify that the code is no check box, and it then goes on to the sliders and the
// lists.
const GeneralCheck* FindCheck(uint32_t code) {
    for (const GeneralCheck& check : GENERAL_CHECKS)
        if (check.code == code)
            return &check;
    return nullptr;
}

FrameId CreateLabel(FrameId parent, uint32_t code, const char16_t* name, uint32_t text) {
    return FrameCreate(parent, 0, code, CtlTextProc,
                       reinterpret_cast<uintptr_t>(TextEncodeId(text)), name);
}

// Each entry's data is its own index, so for these fixed lists the selected index can be stored as
// it is. The language lists are filled elsewhere and carry language codes instead.
FrameId CreateDropList(FrameId parent, uint32_t code, const char16_t* name, uint32_t styles,
                       const uint32_t* texts, uint32_t count) {
    const FrameId list = FrameCreate(parent, styles, code, UiCtlDropListProc, 0, name);
    for (uint32_t i = 0; i < count; ++i)
        CtlDropListAddItem(list, TextEncodeId(texts[i]), i);
    return list;
}

// The entry whose data is the code, or CTL_DROPLIST_INDEX_NULL.
uint32_t FindEntry(FrameId list, uint32_t data) {
    // Needed because a language's place in a list differs from its code: languages that may not be
    // used are left out, and the audio list has one more entry at the front.
    const uint32_t count = CtlDropListGetCount(list);
    for (uint32_t i = 0; i < count; ++i)
        if (CtlDropListGetItemData(list, i) == data)
            return i;
    return CTL_DROPLIST_INDEX_NULL;
}

// The frame the refusal boxes go under: the top of the tree.
FrameId BoxParent(FrameId frame) {
    // A frame without a parent is its own top, so the result is the frame passed in or one of its
    // ancestors.
    FrameId top = frame;
    while (FrameId parent = FrameGetParent(top))
        top = parent;
    return top;
}

// Explains a refused language change. Two reasons have a text of their own, and only the first
// names the language.
void ShowRefusal(FrameId frame, uint32_t reason, uint32_t language) {
    TextBuffer text;
    if (reason == UI_LANGUAGE_REFUSED_RESTRICTED) {
        TextEncodeFormatBuf(&text, DLG_GENERAL_TEXT_RESTRICTED,
                            {TextNum(TEXT_PARAM_ID1, LangGetNameTextId(language))});
    } else if (reason == UI_LANGUAGE_REFUSED_STORE) {
        TextEncodeIdBuf(&text, DLG_GENERAL_TEXT_STORE);
    } else {
        // Any other reason, UI_LANGUAGE_ALLOWED included, ends without a box; the caller has
        // already put the list's selection back by then.
        return;
    }
    UiErrorCreateBox(BoxParent(frame), DLG_GENERAL_CHILD_ERROR, text.Ptr(), false, false);
}

// The general page. Create builds the children and loads them from the preferences; afterwards
// OnNotify carries each change straight back, so there is no apply step and nothing to undo on
// closing. The native language names arrive separately as decoded text messages, and the two
// language lists stay disabled until all of them are there.
class CGeneral : public CCtlInstance {
public:
    CGeneral() {
        for (TArray<char16_t>& name : m_nativeNames)
            name.SetChunkSize(128);
    }

    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        // With the mobile HUD feature the pairs and the check boxes stand side by side in a row;
        // otherwise they are stacked in the outer column. The answer is kept in a local so that
        // the BeginRow here and its End further down always agree.
        const bool halves = ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD);
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(DLG_GENERAL_CHILD_HEADER, L::PLACE_START, L::PLACE_START, true);
        if (halves)
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        // Measured once ahead of the loop, since every call walks all the labels.
        const float labelWidth = LabelWidth();
        for (const GeneralPair& pair : GENERAL_PAIRS) {
            layout->AddSpace(GENERAL_ROW_GAP, L::PLACE_START, L::PLACE_START);
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            L::SizeNode* label =
                layout->AddChild(pair.label, L::PLACE_START, L::PLACE_CENTER, true);
            // The widest label's width is the minimum for each label, so the controls all start at
            // the same x. The zero height sets no minimum of its own.
            const float width[2] = {labelWidth, 0.0f};
            label->SetDims(width, L::DIMS_MIN);
            layout->AddChild(pair.control, L::PLACE_FILL, L::PLACE_CENTER, true);
            layout->End();
        }
        layout->End();
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        for (const auto& row : GENERAL_CHECK_ROWS) {
            layout->AddSpace(GENERAL_ROW_GAP, L::PLACE_START, L::PLACE_START);
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            // A zero fills the empty half of a row, so boxes 7 and 30 stand alone. Box 12 is added
            // even when Create left it out for the territory.
            for (uint32_t code : row)
                if (code)
                    layout->AddChild(code, L::PLACE_FILL, L::PLACE_START, true);
            layout->End();
        }
        layout->AddSpace(GENERAL_END_GAP, L::PLACE_START, L::PLACE_START);
        layout->End();
        // Closes the row opened only for the side by side form; an End too many or too few would
        // unbalance the nesting.
        if (halves)
            layout->End();
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY:
                *result = 0;
                // The result is set to 0 either way; the returned bool alone says whether the
                // notification was handled.
                return OnNotify(reinterpret_cast<const FrameMsgNotify*>(p1));
            case FRAME_MSG_TEXT_DECODED:
                OnNativeName(*reinterpret_cast<const FrameMsgTextDecoded*>(p1));
                *result = 0;
                return true;
            case FRAME_MSG_TIMER:
                if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != GENERAL_RELAYOUT_TIMER)
                    return false;
                // Cleared before the relayout, so that a size change reported while it runs can
                // set the timer again instead of being swallowed.
                m_relayoutPending = false;
                Relayout();
                *result = 0;
                return true;
            case FRAME_MSG_LANGUAGE:
                // A new text language changes which entry goes without its native name and how
                // wide the labels are, so both the lists and the layout are redone. Returning
                // false leaves the message open to further handling.
                FillLanguageLists();
                Relayout();
                return false;
            default:
                return false;
        }
    }

    // Builds the page once the instance exists. A nonzero param disables the chat filter list. The
    // children must be there before the values are selected, and the language lists before
    // FillLanguageLists looks them up by code.
    void Create(uintptr_t param) {
        const FrameId frame = m_frameId;
        const FrameId header =
            CreateLabel(frame, DLG_GENERAL_CHILD_HEADER, u"HeaderText", GENERAL_HEADER_TEXT);
        FrameSetTextStyle(header, GENERAL_HEADER_STYLE);
        // Decides two things below: whether the filter can be changed and whether box 12 exists.
        const uint32_t territory = UiLanguageGetAccountTerritory();
        for (const GeneralPair& pair : GENERAL_PAIRS)
            CreateLabel(frame, pair.label, pair.labelName, pair.text);
        // Both language lists start disabled and empty; OnNativeName enables them when the last
        // native name has come in.
        FrameCreate(frame, FRAME_STYLE_DISABLED, DLG_GENERAL_CHILD_LANGUAGE_LIST, UiCtlDropListProc,
                    0, u"LanguagesDropList");
        FrameCreate(frame, FRAME_STYLE_DISABLED, DLG_GENERAL_CHILD_AUDIO_LIST, UiCtlDropListProc, 0,
                    u"LanguagesAudioDropList");
        // The filter list is still created and shows the stored level when it is off; it just
        // takes no input.
        const bool filterOff = param || territory == 5 || territory == 6;
        const FrameId filter =
            CreateDropList(frame, DLG_GENERAL_CHILD_FILTER_LIST, u"FilterDropList",
                           filterOff ? FRAME_STYLE_DISABLED : 0, GENERAL_FILTER_TEXTS, 3);
        const FrameId clock = CreateDropList(frame, DLG_GENERAL_CHILD_CLOCK_LIST, u"ClockDropList",
                                             0, GENERAL_CLOCK_TEXTS, 3);
        const FrameId scene = CreateDropList(frame, DLG_GENERAL_CHILD_SCENE_LIST,
                                             u"PregameSceneDropList", 0, GENERAL_SCENE_TEXTS, 4);
        for (const GeneralSlider& slider : GENERAL_SLIDERS) {
            const CtlSliderRange range = {slider.min, slider.max};
            const FrameId control = FrameCreate(frame, 0, slider.code, UiCtlSliderProc,
                                                reinterpret_cast<uintptr_t>(&range), nullptr);
            // A stored value outside the bounds is clamped for display only: a field of view of
            // 120 shows as 100, while the preference keeps 120 until the slider is released. A
            // stored 0xffffffff turns into -1 and ends at the minimum.
            int32_t value = int32_t(PrefGetValue(slider.pref));
            value = value < slider.min ? slider.min : value > slider.max ? slider.max : value;
            CtlSliderSetValue(control, value);
        }
        for (const GeneralCheck& check : GENERAL_CHECKS) {
            // Without this box OnNotify gets no message for code 12, so its flag stays untouched
            // in other territories.
            if (check.code == 12 && territory != GENERAL_KOREAN_TERRITORY)
                continue;
            const FrameId box =
                FrameCreate(frame, GENERAL_CHECK_STYLE, check.code, UiCtlBtnProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(check.text)), check.name);
            // The reverse of the mapping in OnNotify: flag 21 set to 1 leaves the inverted box 9
            // unchecked, flag 92 set to 1 checks box 8.
            const bool on = PrefGetFlag(check.flag) != 0;
            CtlBtnSetChecked(box, check.inverted ? !on : on);
        }
        // Every language's name in its own language.
        const uint32_t textLanguage = TextGetLanguage();
        // Counts down to 0 inclusive; the test happens before the decrement, so the unsigned
        // counter never gets used after wrapping. The index goes along as the tag, which is how
        // OnNativeName knows whose name it received.
        for (uint32_t n = DLG_GENERAL_NATIVE_NAMES; n-- > 0;) {
            // The name is decoded under the language it belongs to, which means switching the text
            // language shared with the rest of the program for each request.
            TextSetLanguage(n);
            FrameDecodeText(frame, TextEncodeId(LangGetNameTextId(n)), n);
        }
        // Puts the shared text language back; without this, later texts would be decoded in
        // language 0, the last one of the loop.
        TextSetLanguage(textLanguage);
        const uint32_t clockMode = PrefGetValue(DLG_PREF_VALUE_CLOCK_MODE);
        // A mode past the end selects the last entry, so a stored 5 shows as entry 2. The filter
        // and the scene below are limited the same way, the scene at 3.
        CtlDropListSelect(clock, clockMode < 2 ? clockMode : 2);
        const uint32_t level = PrefGetChatFilterLevel();
        CtlDropListSelect(filter, level < 2 ? level : 2);
        // Fills the lists with what is known so far; a language whose native name is still missing
        // gets its plain name.
        FillLanguageLists();
        const uint32_t sceneIndex = PrefGetValue(PREF_VALUE_PREGAME_SCENE);
        CtlDropListSelect(scene, sceneIndex < 3 ? sceneIndex : 3);
        // Subscribes the page to language changes, which OnMessage answers by refilling the lists.
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    }

private:
    // The widest natural label width plus 10: labels of 80 and 120 give 130. Labels that do not
    // exist are skipped, so a call before Create returns just 10.
    float LabelWidth() const {
        float widest = 0.0f;
        for (const GeneralPair& pair : GENERAL_PAIRS) {
            const FrameId label = FrameGetChild(m_frameId, pair.label);
            if (!label)
                continue;
            float size[2] = {};
            FrameCalcNaturalSize(label, size);
            widest = size[0] > widest ? size[0] : widest;
        }
        return widest + GENERAL_LABEL_EXTRA;
    }

    // OnLayout only ever adds nodes and fixes the label width while doing so. The old tree is
    // therefore cleared first, or every child would be in it twice, and then the frame is told
    // that its layout is stale.
    void Relayout() {
        m_layout.Clear();
        OnLayout(&m_layout);
        FrameInvalidateLayout(m_frameId);
        FrameRequestLayout(m_frameId);
    }

    // The counts include the closing zero, so a count of 0 is a name not yet received and 1 is an
    // empty one; both count as unknown.
    bool NativeNamesKnown() const {
        for (const TArray<char16_t>& name : m_nativeNames)
            if (name.Count() < 2)
                return false;
        return true;
    }

    void OnNativeName(const FrameMsgTextDecoded& decoded) {
        ASSERT_TEXT(decoded.tag < DLG_GENERAL_NATIVE_NAMES,
                    "language < arrsize(m_decodedNativeLanguageNames)");
        // Missing text is taken as an empty string, which leaves the name unknown and the lists
        // disabled.
        const char16_t* text = decoded.text ? decoded.text : u"";
        TArray<char16_t>& name = m_nativeNames[decoded.tag];
        // Emptied first so that a name decoded again replaces the old one instead of being
        // appended to it.
        name.SetCount(0);
        // The closing zero is stored too, because Label passes the array on as a plain string: a
        // name of 6 characters gives a count of 7.
        name.Append(text, StrLen(text) + 1);
        // The names may come in any order; whichever completes the set enables the lists and
        // refills them with the native names.
        if (!NativeNamesKnown())
            return;
        FrameEnable(FrameGetChild(m_frameId, DLG_GENERAL_CHILD_LANGUAGE_LIST), true);
        FrameEnable(FrameGetChild(m_frameId, DLG_GENERAL_CHILD_AUDIO_LIST), true);
        FillLanguageLists();
    }

    // The entry's label: the name, wrapped for the restricted language, and
    // with the native name for another language than the text's.
    void Label(uint32_t language, uint32_t current, TextBuffer* out) const {
        const uint32_t nameId = LangGetNameTextId(language);
        if (language == UI_LANGUAGE_RESTRICTED) {
            TextEncodeFormatBuf(out, GENERAL_TEXT_RESTRICTED_WRAP,
                                {TextNum(TEXT_PARAM_ID1, nameId)});
            return;
        }
        // The native name is added only where it says something new and exists: not for the
        // current text language, not for a code past the end of the array, and not while the name
        // is missing or empty.
        if (language != current && language < DLG_GENERAL_NATIVE_NAMES &&
            m_nativeNames[language].Count() > 1) {
            TextEncodeFormatBuf(out, GENERAL_TEXT_NATIVE_NAME,
                                {TextNum(TEXT_PARAM_ID1, nameId),
                                 TextStr(TEXT_PARAM_STR1, m_nativeNames[language].Ptr())});
            return;
        }
        TextEncodeIdBuf(out, nameId);
    }

    // Rebuilds both lists from scratch and then restores their selections from the current
    // settings, so it can be called again at any time after Create has made the lists.
    void FillLanguageLists() {
        const FrameId text = FrameGetChild(m_frameId, DLG_GENERAL_CHILD_LANGUAGE_LIST);
        const FrameId audio = FrameGetChild(m_frameId, DLG_GENERAL_CHILD_AUDIO_LIST);
        const uint32_t current = UiLanguageGetPrimary(UI_LANGUAGE_TEXT);
        CtlDropListClear(text);
        CtlDropListClear(audio);
        // Must stay the first entry: SelectAudio and OnAudioLanguage pick it by index 0.
        CtlDropListAddItem(audio, TextEncodeId(GENERAL_TEXT_AUDIO_MATCH), DLG_GENERAL_AUDIO_MATCH);
        TextBuffer label;
        for (unsigned i = 0; i < LangGetCount(); ++i) {
            // The loop counter is only a position; the language code is what goes into the entry's
            // data.
            const uint32_t language = LangGetCode(i);
            if (!ChatAcceptsLanguage(language))
                continue;
            Label(language, current, &label);
            // The two lists are filtered separately, so a language can be offered for text but not
            // for audio, or the other way round, and its index may differ between them.
            if (UiLanguageCanUse(language, UI_LANGUAGE_TEXT, nullptr))
                CtlDropListAddItem(text, label.Ptr(), language);
            if (LangIsValid(language) && UiLanguageCanUse(language, UI_LANGUAGE_AUDIO, nullptr))
                CtlDropListAddItem(audio, label.Ptr(), language);
        }
        // If the current language is not offered, FindEntry yields CTL_DROPLIST_INDEX_NULL and
        // that is what gets selected.
        CtlDropListSelect(text, FindEntry(text, current));
        SelectAudio();
    }

    // While audio follows the text, the match entry is selected even though a concrete audio
    // language is set underneath; only without the flag is that language looked up.
    void SelectAudio() {
        const FrameId audio = FrameGetChild(m_frameId, DLG_GENERAL_CHILD_AUDIO_LIST);
        if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
            CtlDropListSelect(audio, 0);
        else
            CtlDropListSelect(audio, FindEntry(audio, UiLanguageGetPrimary(UI_LANGUAGE_AUDIO)));
    }

    // Handles a choice in the text list. The change is tried first, and on refusal the list goes
    // back to the language still in force.
    void OnTextLanguage(FrameId list, uint32_t index) {
        const uint32_t language = CtlDropListGetItemData(list, index);
        const uint32_t previous = UiLanguageGetPrimary(UI_LANGUAGE_TEXT);
        // Choosing the current language again ends here, with no set call and no box.
        if (language == previous)
            return;
        uint32_t reason = UI_LANGUAGE_ALLOWED;
        if (!UiLanguageSet(language, UI_LANGUAGE_TEXT, &reason)) {
            CtlDropListSelect(list, FindEntry(list, previous));
            ShowRefusal(m_frameId, reason, language);
            return;
        }
        // In match mode the audio language is moved along. No reason is asked for, so a refusal of
        // the audio change brings up no box.
        if (PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT))
            UiLanguageSet(language, UI_LANGUAGE_AUDIO, nullptr);
    }

    // Handles a choice in the audio list, which mixes one mode entry with real languages: the mode
    // goes into a flag, the language through UiLanguageSet.
    void OnAudioLanguage(FrameId list, uint32_t index) {
        const uint32_t data = CtlDropListGetItemData(list, index);
        const bool match = data == DLG_GENERAL_AUDIO_MATCH;
        const bool wasMatch = PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) != 0;
        if (wasMatch && match)
            return;
        const uint32_t previous = UiLanguageGetPrimary(UI_LANGUAGE_AUDIO);
        PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, match ? 1 : 0);
        // The match entry's data is no language code, so it is replaced by the text language
        // before it can be set.
        const uint32_t target = match ? UiLanguageGetPrimary(UI_LANGUAGE_TEXT) : data;
        uint32_t reason = UI_LANGUAGE_ALLOWED;
        // When the wanted language is already in use there is nothing to set: turning match on
        // while audio and text agree changes just the flag.
        if (target == previous || UiLanguageSet(target, UI_LANGUAGE_AUDIO, &reason))
            return;
        // Leaving match mode for a refused language turns the mode on again and reselects its
        // entry at index 0.
        if (wasMatch) {
            PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
            CtlDropListSelect(list, 0);
        } else {
            const uint32_t entry = FindEntry(list, previous);
            if (entry != CTL_DROPLIST_INDEX_NULL)
                CtlDropListSelect(list, entry);
        }
        ShowRefusal(m_frameId, reason, target);
    }

    void OnSlider(uint32_t code, int32_t value) {
        for (const GeneralSlider& slider : GENERAL_SLIDERS) {
            if (slider.code != code)
                continue;
            // The sliders' ranges have no negative values, so the cast to unsigned keeps the
            // number.
            PrefSetValue(slider.pref, uint32_t(value));
            // Field of view and rotation speed also reach the running game at once; the floater
            // scale is just stored here. The rotation is kept in percent, so 150 is passed on as
            // 1.5.
            if (code == DLG_GENERAL_CHILD_FOV_SLIDER)
                UiGameSetCameraFov(float(value));
            if (code == DLG_GENERAL_CHILD_ROTATE_SLIDER)
                UiGameSetCameraRotationSpeed(float(value) / 100.0f);
        }
    }

    // Sorts notifications in a fixed order: size changes, check boxes, sliders, lists. Each stage
    // relies on the earlier ones having taken their codes, so the final switch has only the lists
    // left.
    bool OnNotify(const FrameMsgNotify* notify) {
        const uint32_t code = notify->childCode;
        const FrameId child = notify->childFrameId;
        // Children below the header's code can alter the label column when they change size. The
        // first report sets the timer and later ones find the flag set, so a burst of them costs
        // one relayout.
        if (notify->notifyId == FRAME_NOTIFY_RECT_CHANGED && code < DLG_GENERAL_CHILD_HEADER) {
            if (!m_relayoutPending) {
                m_relayoutPending = true;
                FrameSetTimer(m_frameId, GENERAL_RELAYOUT_TIMER, 0.0f);
            }
            return true;
        }
        if (const GeneralCheck* check = FindCheck(code)) {
            if (notify->notifyId != CTLBTN_NOTIFY_CHECKED &&
                notify->notifyId != CTLBTN_NOTIFY_UNCHECKED)
                return false;
            const bool checked = notify->notifyId == CTLBTN_NOTIFY_CHECKED;
            // Unequal means 1: box 8 checked gives 1, while the inverted box 9 checked gives 0 and
            // unchecked gives 1.
            PrefSetFlag(check->flag, checked != check->inverted ? 1 : 0);
            return true;
        }
        // The range test needs the three slider codes to stay consecutive. Only the release stores
        // a value; other slider notifications are taken without effect, so dragging does not write
        // the preference at every step.
        if (code >= DLG_GENERAL_CHILD_FLOATER_SLIDER && code <= DLG_GENERAL_CHILD_ROTATE_SLIDER) {
            if (notify->notifyId == CTL_SLIDER_NOTIFY_RELEASED)
                OnSlider(code, int32_t(notify->notifyData));
            return true;
        }
        if (notify->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
            return false;
        // An index into the list. Clock, scene and filter store it directly, while the two
        // language handlers first turn it into the entry's data.
        const uint32_t index = uint32_t(notify->notifyData);
        switch (code) {
            case DLG_GENERAL_CHILD_CLOCK_LIST:
                PrefSetValue(DLG_PREF_VALUE_CLOCK_MODE, index);
                return true;
            case DLG_GENERAL_CHILD_SCENE_LIST:
                PrefSetValue(PREF_VALUE_PREGAME_SCENE, index);
                return true;
            case DLG_GENERAL_CHILD_FILTER_LIST: {
                PrefSetChatFilterLevel(index);
                const uint32_t level = index;
                // Sent after the preference is written, so a receiver that reads the stored level
                // finds the new one. The message carries the address of a local, which is valid
                // only until this call returns.
                FrameBroadcastMsg(DLG_MSG_CHAT_FILTER, reinterpret_cast<uintptr_t>(&level), 0);
                return true;
            }
            case DLG_GENERAL_CHILD_LANGUAGE_LIST:
                OnTextLanguage(child, index);
                return true;
            case DLG_GENERAL_CHILD_AUDIO_LIST:
                OnAudioLanguage(child, index);
                return true;
            default:
                return false;
        }
    }

    // Indexed by language code and filled by OnNativeName. An array stays at count 0 until its
    // name arrives, and then holds the name with its closing zero.
    TArray<char16_t> m_nativeNames[DLG_GENERAL_NATIVE_NAMES];
    // True from setting the relayout timer until it fires.
    bool m_relayoutPending = false;
};

// ---------------------------------------------------------------------------
// Gamepad page

constexpr uint32_t GAMEPAD_COLOR = 0xffffeab8;
constexpr int32_t GAMEPAD_HEADER_STYLE = 8;
constexpr uint32_t GAMEPAD_HEADER_TEXT = 79606;
constexpr uint32_t GAMEPAD_ENABLE_TEXT = 79571;
constexpr uint32_t GAMEPAD_SPEED_TEXT = 79616;
constexpr uint32_t GAMEPAD_DYNAMIC_TEXT = 79612;
// The position is the meaning: entry 0 is off and entry 1 is on, as OnMessage and Create both
// assume.
constexpr uint32_t GAMEPAD_ENABLE_TEXTS[] = {79555, 79556};
constexpr uint32_t GAMEPAD_PRESET_TEXTS[] = {79615, 79613, 79614, 79554};
constexpr float GAMEPAD_LABEL_WIDTH = 180.0f;
constexpr float GAMEPAD_VALUE_WIDTH = 60.0f;
constexpr float GAMEPAD_ROW_GAP = 6.0f;

// Turns a preset's speed into the integer form that the slider and the preference use. The index
// goes straight into the tuning table, so callers keep it below DLG_GAMEPAD_PRESET_CUSTOM.
uint32_t PresetPref(uint32_t preset) {
    return UiGamepadCursorSpeedToPref(UiGetTuning().cursorSpeeds[preset]);
}

// The gamepad page. The cursor speed appears in three controls at once: preset list, slider and
// value text. Show keeps the three in step, and Apply also stores the speed and puts it into
// effect.
class CGamepad : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(0, L::PLACE_START, L::PLACE_START, true);
        const uint32_t pairs[2][2] = {{1, DLG_GAMEPAD_CHILD_ENABLE_LIST},
                                      {3, DLG_GAMEPAD_CHILD_PRESET_LIST}};
        const float labelWidth[2] = {GAMEPAD_LABEL_WIDTH, 0.0f};
        for (const auto& pair : pairs) {
            layout->AddSpace(GAMEPAD_ROW_GAP, L::PLACE_START, L::PLACE_START);
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            // A fixed width of 180 lines up both controls without measuring the labels, so this
            // page needs no relayout when texts change.
            layout->AddChild(pair[0], L::PLACE_START, L::PLACE_CENTER, true)
                ->SetDims(labelWidth, L::DIMS_EXACT);
            layout->AddChild(pair[1], L::PLACE_FILL, L::PLACE_CENTER, true);
            layout->End();
        }
        layout->AddSpace(GAMEPAD_ROW_GAP, L::PLACE_START, L::PLACE_START);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(DLG_GAMEPAD_CHILD_SLIDER, L::PLACE_FILL, L::PLACE_CENTER, true);
        // The fixed width keeps the slider from changing size as the digits next to it change.
        const float valueWidth[2] = {GAMEPAD_VALUE_WIDTH, 0.0f};
        layout->AddChild(DLG_GAMEPAD_CHILD_VALUE, L::PLACE_END, L::PLACE_CENTER, true)
            ->SetDims(valueWidth, L::DIMS_EXACT);
        layout->End();
        layout->AddSpace(GAMEPAD_ROW_GAP, L::PLACE_START, L::PLACE_START);
        layout->AddChild(DLG_GAMEPAD_CHILD_DYNAMIC, L::PLACE_START, L::PLACE_START, true);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        *result = 0;
        switch (notify->childCode) {
            case DLG_GAMEPAD_CHILD_ENABLE_LIST:
                if (notify->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                    return false;
                // The switch takes effect at once and is then stored for the next time.
                FrameEnableGamepad(notify->notifyData == 1);
                PrefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, notify->notifyData == 1 ? 1 : 0);
                return true;
            case DLG_GAMEPAD_CHILD_PRESET_LIST:
                if (notify->notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                    return false;
                // Choosing the custom entry changes nothing, because it has no speed of its own;
                // the slider keeps its value.
                if (notify->notifyData < DLG_GAMEPAD_PRESET_CUSTOM) {
                    const uint32_t value = PresetPref(uint32_t(notify->notifyData));
                    // The slider is moved here because Show, which Apply calls, updates only the
                    // list and the text.
                    CtlSliderSetValue(Child(DLG_GAMEPAD_CHILD_SLIDER), int32_t(value));
                    Apply(value);
                }
                return true;
            case DLG_GAMEPAD_CHILD_SLIDER:
                if (notify->notifyId == CTL_SLIDER_NOTIFY_CHANGED) {
                    // While the slider is being dragged only the display follows; the preference
                    // and the live speed wait for the release.
                    Show(uint32_t(notify->notifyData));
                } else if (notify->notifyId == CTL_SLIDER_NOTIFY_RELEASED) {
                    Apply(uint32_t(notify->notifyData));
                }
                return true;
            case DLG_GAMEPAD_CHILD_DYNAMIC:
                if (notify->notifyId == CTLBTN_NOTIFY_CHECKED ||
                    notify->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                    PrefSetFlag(DLG_PREF_FLAG_GAMEPAD_DYNAMIC_TARGETING,
                                notify->notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0);
                return true;
            default:
                return false;
        }
    }

    void Create() {
        const FrameId frame = m_frameId;
        const FrameId header = CreateLabel(frame, 0, u"TxtHeader", GAMEPAD_HEADER_TEXT);
        FrameSetTextStyle(header, GAMEPAD_HEADER_STYLE);
        CtlTextSetColor(header, GAMEPAD_COLOR);
        CtlTextSetColor(CreateLabel(frame, 1, nullptr, GAMEPAD_ENABLE_TEXT), GAMEPAD_COLOR);
        const FrameId enable = CreateDropList(frame, DLG_GAMEPAD_CHILD_ENABLE_LIST, nullptr, 0,
                                              GAMEPAD_ENABLE_TEXTS, 2);
        CtlDropListSelect(enable, PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD) ? 1 : 0);
        CtlTextSetColor(CreateLabel(frame, 3, nullptr, GAMEPAD_SPEED_TEXT), GAMEPAD_COLOR);
        CreateDropList(frame, DLG_GAMEPAD_CHILD_PRESET_LIST, nullptr, 0, GAMEPAD_PRESET_TEXTS, 4);
        // The slider spans the first to the third preset. Should the third be the slower one, the
        // maximum is raised to the minimum, so that the range is never reversed: 40 and 30 would
        // give 40 to 40.
        const uint32_t slowest = PresetPref(0);
        const uint32_t fastest = PresetPref(2);
        const CtlSliderRange range = {int32_t(slowest),
                                      int32_t(fastest > slowest ? fastest : slowest)};
        const FrameId slider = FrameCreate(frame, 0, DLG_GAMEPAD_CHILD_SLIDER, UiCtlSliderProc,
                                           reinterpret_cast<uintptr_t>(&range), nullptr);
        // Show finds the preset list and this text by their codes, so both must be created before
        // it is called below.
        FrameCreate(frame, 0, DLG_GAMEPAD_CHILD_VALUE, CtlTextProc, 0, nullptr);
        uint32_t value = PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED);
        if (value > uint32_t(range.max))
            value = uint32_t(range.max);
        // Zero stands for a speed never chosen: the default is converted, used and also stored, so
        // the next opening finds a real value.
        if (!value) {
            value = UiGamepadCursorSpeedToPref(UiGetDefaultGamepadCursorSpeed());
            PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, value);
        }
        CtlSliderSetValue(slider, int32_t(value));
        // Show rather than Apply, since opening the page should not set the live speed again.
        Show(value);
        const FrameId dynamic =
            FrameCreate(frame, CTLBTN_STYLE_CHECK, DLG_GAMEPAD_CHILD_DYNAMIC, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(GAMEPAD_DYNAMIC_TEXT)), nullptr);
        CtlBtnSetChecked(dynamic, PrefGetFlag(DLG_PREF_FLAG_GAMEPAD_DYNAMIC_TARGETING) != 0);
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // The preset list and the value text follow the value.
    void Show(uint32_t value) {
        // Both sides of the comparison below come from UiGamepadCursorSpeedFromPref, so equal
        // preference integers give identical floats and the exact test is sound. A preset's raw
        // tuning speed might differ from its converted form.
        const float speed = UiGamepadCursorSpeedFromPref(value);
        // Stays custom when no preset gives this speed; if two presets give the same one, the
        // first wins.
        uint32_t preset = DLG_GAMEPAD_PRESET_CUSTOM;
        for (uint32_t i = 0; i < DLG_GAMEPAD_PRESET_CUSTOM; ++i)
            if (UiGamepadCursorSpeedFromPref(PresetPref(i)) == speed) {
                preset = i;
                break;
            }
        CtlDropListSelect(Child(DLG_GAMEPAD_CHILD_PRESET_LIST), preset);
        char16_t text[32];
        // Two decimals, so 1.5 reads 1.50.
        StrPrintf(text, 32, u"%2.2f", double(speed));
        CtlTextSetDecodedText(Child(DLG_GAMEPAD_CHILD_VALUE), text);
    }
    // The live speed is derived from the stored integer, not from a preset's original speed, so
    // the game runs at exactly the speed that the preference will give later.
    void Apply(uint32_t value) {
        Show(value);
        PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, value);
        UiSetGamepadCursorSpeed(UiGamepadCursorSpeedFromPref(value));
    }
};

}  // namespace

uint32_t DlgOptGeneralProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Runs first, so that on the create message the instance is in place before its Create is
    // called.
    const uint32_t result = CtlInstanceProc<CGeneral>(hdr, p1, p2);
    // The frame may be gone after the create handling above, and then there is no instance to
    // fill.
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId)) {
        // On creation p1 is the address of the page's parameter; with a null address the parameter
        // counts as 0 and the filter is not disabled on its account.
        const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
        CtlInstance::Ptr<CGeneral>(*hdr)->Create(param);
    }
    return result;
}

uint32_t DlgOptGamepadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The same order as for the general page, but this page takes no parameter.
    const uint32_t result = CtlInstanceProc<CGamepad>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CGamepad>(*hdr)->Create();
    return result;
}
