// The stylist (see GmHairStyle.h).
#include "Vh/Ui/Game/GmHairStyle.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmDollPicker.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiDlgMsg.h"

#include <algorithm>

namespace {

// Lets the player try hair, face, skin and size on a preview doll and then apply the result as one
// packed appearance word. The dialog object holds the choices; its setters wrap each one into
// range and pass it to the preview and to the matching picker. Pickers and preview are frames of
// their own, driven by messages, each with a state object kept in its frame's parameter word. A
// press on an icon travels icon, picker, dialog, and comes back to the picker as a select message.
// Choice counts must be sent before values and base words, because sending them rebuilds the icons
// and drops the selection.
constexpr uint32_t STYLIST_BTN_STYLES = 0x40000;
constexpr uint32_t STYLIST_CHECK_STYLES = 0x10100;
constexpr uint32_t STYLIST_PREVIEW_STYLES = 0x1040;
constexpr uint32_t STYLIST_ICON_STYLES = 0x1040;
constexpr uint32_t STYLIST_CONFIRM_STYLES = 0x254000;
constexpr uint32_t STYLIST_TEXT_CONFIRM = 87543;
constexpr uint32_t STYLIST_TEXT_CONFIRM_GENDER = 87544;
constexpr uint32_t STYLIST_TEXT_YES = 25;
constexpr uint32_t STYLIST_TEXT_NO = 26;
// Item types whose equipment slots the preview empties while its helm flag is off.
constexpr uint32_t STYLIST_HELM_TYPES[] = {45, 16};
// Display flag bits that must be set for the preview to dress slots 7 and 8.
constexpr uint32_t STYLIST_DISPLAY_SLOT_7 = 0x20;
constexpr uint32_t STYLIST_DISPLAY_SLOT_8 = 0x80;
constexpr uint32_t STYLIST_ICON_VIEW = 14;
// Shared by measuring and placing a list's items; the two must use the same flags, or the measured
// size would not match the layout.
constexpr uint32_t STYLIST_PLACE_ITEMS = 0x94;
// Stands for no choice. It lies above every field limit checked in GmStylistComposeAppearanceFrom
// (64, 32 and 16), so a field left at this value keeps what the player has.
constexpr uint32_t STYLIST_NONE = UINT32_MAX;
// An icon that was pressed asks its picker (the icon's list lies between).
constexpr uint32_t STYLIST_PICKER_MSG_PRESSED = 105;

uint32_t StylistUnpack(uint32_t field, uint32_t word) {
    return CharCliAppearanceUnpack(field, word);
}
// Replaces one field and leaves the rest of the word alone. Packing all ones gives the field's
// mask, which clears the old bits before the new value is put in.
uint32_t StylistPack(uint32_t word, uint32_t field, uint32_t value) {
    return (word & ~CharCliAppearancePack(field, UINT32_MAX)) | CharCliAppearancePack(field, value);
}
// Turns the stored scale into a slider position, shifted by 8 modulo 16: stored 8 gives 0, stored
// 0 gives 8, stored 7 gives 15. The same shift turns a position back into a stored scale, since 8
// is half of 16.
uint32_t StylistSizeOf(uint32_t word) {
    return (StylistUnpack(CHAR_APPEARANCE_BODY_SCALE, word) - 8) & 0xF;
}

// ---------------------------------------------------------------------------
// Pickers

struct StylistPicker {
    // State of one picker frame. The selected index may name an icon that does not exist, so
    // lookups are checked. The highest index is signed: -1 means no icons and makes the loops over
    // them run zero times.
    FrameId frameId = 0;
    uint32_t selected = STYLIST_NONE;
    uint32_t base = 0;
    uint32_t field = CHAR_APPEARANCE_HAIR_STYLE;
    int32_t highest = -1;
    // One fade for the whole picker: a refresh restarts it and the timer message steps it, so all
    // icons appear together.
    GmDollFade turn;
};

// Gives null before the picker is created and after it is destroyed, when the parameter word is 0.
StylistPicker* StylistPickerOf(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? reinterpret_cast<StylistPicker*>(*hdr->param) : nullptr;
}

// The word icon i shows: the base with the picker's field set to i, within
// the field's range.
uint32_t StylistPickerIconWord(const StylistPicker& picker, uint32_t index) {
    uint32_t base = picker.base;
    switch (picker.field) {
        case CHAR_APPEARANCE_FACE:
        case CHAR_APPEARANCE_SKIN_COLOR:
            return index < 32 ? StylistPack(base, picker.field, index) : base;
        case CHAR_APPEARANCE_HAIR_COLOR:
            // Some hair styles are swapped for another one first, so the colour icons are shown on
            // the substitute. An index past the field's range shows the base without a new colour.
            base = GmStylistHairColorFixup(base);
            return index < 32 ? StylistPack(base, picker.field, index) : base;
        case CHAR_APPEARANCE_HAIR_STYLE:
            return index < 64 ? StylistPack(base, picker.field, index) : base;
        default:
            return base;
    }
}

// Dresses every existing icon from the current base and field, then fades them in. Opacity goes to
// 0 before the fade restarts, so the icons don't flash at their old opacity.
void StylistPickerRefresh(StylistPicker* picker) {
    for (int32_t i = 0; i <= picker->highest; ++i) {
        const FrameId icon = GmStylistPickerIcon(picker->frameId, uint32_t(i));
        if (!icon)
            continue;
        FrameSendMsg(icon, DOLL_MSG_SET_APPEARANCE, StylistPickerIconWord(*picker, uint32_t(i)), 0);
        FrameSendMsg(icon, DOLL_MSG_SET_FRAMING, 3, 1);
        GmDollSetOpacity(icon, 0);
    }
    picker->turn.Restart(picker->frameId);
}

// Rebuilds the icon list with indices 0 to highest. The selection is reset because the icons it
// referred to are cleared. New icons have no appearance yet: a base or field message must follow
// to dress them.
void StylistPickerSetHighest(StylistPicker* picker, int32_t highest) {
    const FrameId list = GmDollPickerList(picker->frameId);
    picker->highest = highest;
    picker->selected = STYLIST_NONE;
    if (!list)
        return;
    CtlFrameListClear(list);
    for (int32_t i = 0; i <= highest; ++i)
        CtlFrameListAddItem(list, STYLIST_ICON_STYLES, uint32_t(i), GmStylistIconProc,
                            uintptr_t(i));
}

// Clears the old icon's mark before setting the new one, so choosing the same index again leaves
// it marked. The index is stored even if its icon is missing.
void StylistPickerSelect(StylistPicker* picker, uint32_t index) {
    if (picker->selected != STYLIST_NONE)
        if (const FrameId old = GmStylistPickerIcon(picker->frameId, picker->selected))
            FrameSendMsg(old, GM_PICKER_ICON_MSG_SELECT, 0, 0);
    if (const FrameId icon = GmStylistPickerIcon(picker->frameId, index))
        FrameSendMsg(icon, GM_PICKER_ICON_MSG_SELECT, 1, 0);
    picker->selected = index;
}

// Scrolls the view until the selected icon's rectangle is visible. Does nothing without a view, a
// list or an existing selected icon.
void StylistPickerShowSelected(const StylistPicker& picker) {
    const FrameId view = FrameGetChild(picker.frameId, 0);
    const FrameId list = GmDollPickerList(picker.frameId);
    if (!view || !list || picker.selected == STYLIST_NONE ||
        !GmStylistPickerIcon(picker.frameId, picker.selected))
        return;
    float rect[4] = {0, 0, 0, 0};
    CtlFrameListGetItemRect(list, picker.selected, rect);
    CtlViewShowRect(view, rect);
}

// ---------------------------------------------------------------------------
// The preview

struct StylistPreview {
    // Choices start unset, so the preview shows the player's own look until the dialog sends
    // values.
    uint32_t hairStyle = STYLIST_NONE, hairColor = STYLIST_NONE, size = STYLIST_NONE,
             skinColor = STYLIST_NONE, face = STYLIST_NONE;
    // Both are flags: helm 0 keeps the helm slots empty, and gender 1 shows the opposite of the
    // player's own sex.
    uint32_t helm = 0, gender = 0;
    GmDollFade turn;
};

StylistPreview* StylistPreviewOf(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? reinterpret_cast<StylistPreview*>(*hdr->param) : nullptr;
}

// Puts the player's equipment on the doll and then the chosen appearance. It reads the inventory
// and display flags afresh on each call, so calling it again is enough to pick up a change in
// either.
void StylistPreviewDress(FrameId frame, StylistPreview* preview, bool restart) {
    const uint32_t inventory = ItemCliHasInventory() ? ItemCliGetInventoryId() : 0;
    const uint32_t display = CharCliGetDisplayFlags();
    for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot) {
        if ((slot == 7 && !(display & STYLIST_DISPLAY_SLOT_7)) ||
            (slot == 8 && !(display & STYLIST_DISPLAY_SLOT_8)))
            continue;
        bool visible = false;
        const uint32_t item = inventory ? ItemCliGetEquippedItem(inventory, slot, &visible) : 0;
        // An item that is not reported visible is replaced by 0, which empties the slot. Without
        // an inventory each slot visited here is emptied too.
        GmDollSetItem(frame, visible ? item : 0, slot);
    }
    // Must come after the slot loop, which may just have put the helm on. The range check covers a
    // type whose slot the doll does not have.
    if (!preview->helm)
        for (uint32_t type : STYLIST_HELM_TYPES) {
            const uint32_t slot = ItemCliTypeGetEquipSlot(type);
            if (slot < DOLL_SLOTS)
                GmDollSetItem(frame, 0, slot);
        }
    FrameSendMsg(
        frame, DOLL_MSG_SET_APPEARANCE,
        GmStylistComposeAppearance(preview->hairStyle, preview->hairColor, preview->skinColor,
                                   preview->face, preview->size, preview->gender),
        0);
    // Callers pass false to change the doll in place, as for a size change, where a fade at each
    // slider step would make the doll blink.
    if (restart) {
        GmDollSetOpacity(frame, 0);
        preview->turn.Restart(frame);
    }
}

// ---------------------------------------------------------------------------
// The dialog

class CGmStylist : public CCtlInstance {
public:
    // The current choices as indices from 0. Hair, colour, skin and face run up to their count in
    // m_counts minus 1, the size up to GM_STYLIST_SIZE_MAX.
    uint32_t m_hairColor = 0, m_hairStyle = 0, m_skinColor = 0, m_face = 0, m_size = 0;
    // A flag that asks for the other sex, not the sex itself; Sex() turns it into the resulting
    // one.
    uint32_t m_gender = 0;
    GmStylistCounts m_counts{};
    // Used for comparing in Changed() and as the base of the icons. The word that is finally
    // applied starts from the player's word at that moment instead.
    uint32_t m_current = 0;  // the word at opening

    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    uint32_t Profession() const {
        return StylistUnpack(CHAR_APPEARANCE_PROFESSION, m_current);
    }
    // The sex the choices are made for: with the flag set, 0 becomes 1 and any other value becomes
    // 0.
    uint32_t Sex() const {
        const uint32_t sex = StylistUnpack(CHAR_APPEARANCE_SEX, m_current);
        return m_gender ? (sex == 0 ? 1 : 0) : sex;
    }

    // Creates the children, applies the form, and then loads the player's present look into them.
    // Values come last because the setters send messages to children that must already exist.
    void Build() {
        struct Control {
            uint32_t code, styles;
            FrameProcFn proc;
            const char16_t* name;
            uint32_t text;
        };
        const Control controls[] = {
            {GM_STYLIST_CHILD_GENDER, STYLIST_CHECK_STYLES, UiCtlBtnProc, u"CheckboxGender", 84439},
            {GM_STYLIST_CHILD_HELM, STYLIST_CHECK_STYLES, UiCtlBtnProc, u"CheckboxHelm", 84440},
            {GM_STYLIST_CHILD_APPLY, STYLIST_BTN_STYLES, UiCtlBtnProc, u"Apply", 87740},
            {GM_STYLIST_CHILD_CANCEL, STYLIST_BTN_STYLES, UiCtlBtnProc, u"Cancel", 24},
            {GM_STYLIST_CHILD_RANDOM, STYLIST_BTN_STYLES, UiCtlBtnProc, u"Random", 34},
            {GM_STYLIST_CHILD_PREVIEW, STYLIST_PREVIEW_STYLES, GmStylistPreviewProc, u"Preview", 0},
            {GM_STYLIST_CHILD_FACE_LABEL, 0, CtlTextProc, u"FaceLabel", 84436},
            {GM_STYLIST_CHILD_STYLE_LABEL, 0, CtlTextProc, u"StyleLabel", 84434},
            {GM_STYLIST_CHILD_COLOR_LABEL, 0, CtlTextProc, u"ColorLabel", 84435},
            {GM_STYLIST_CHILD_SCALE_LABEL, 0, CtlTextProc, u"ScaleLabel", 84438},
            {GM_STYLIST_CHILD_SKIN_COLOR_LABEL, 0, CtlTextProc, u"SkinColorLabel", 84437},
        };
        for (const Control& c : controls) {
            const FrameId frame = FrameCreate(m_frameId, c.styles, c.code, c.proc, 0, c.name);
            if (frame && c.proc == GmStylistPreviewProc)
                FramePushClass(frame, UiCtlBackgroundProc, 1);
            // Text id 0 means the control has no caption, as for the preview.
            if (!frame || !c.text)
                continue;
            if (c.proc == CtlTextProc)
                CtlTextSetText(frame, TextEncodeId(c.text));
            else
                CtlBtnSetText(frame, TextEncodeId(c.text));
        }
        const std::pair<uint32_t, const char16_t*> pickers[] = {
            {GM_STYLIST_CHILD_HAIR_STYLE, u"HairStylePicker"},
            {GM_STYLIST_CHILD_HAIR_COLOR, u"HairColorPicker"},
            {GM_STYLIST_CHILD_FACE, u"FacePicker"},
            {GM_STYLIST_CHILD_SKIN_COLOR, u"SkinColorPicker"},
        };
        // Each picker learns which appearance field its icons vary. No icons exist yet at this
        // point; they arrive with the counts.
        for (const auto& [code, name] : pickers)
            if (const FrameId picker =
                    FrameCreate(m_frameId, 0, code, GmStylistPickerProc, 0, name))
                FrameSendMsg(picker, GM_PICKER_MSG_SET_FIELD, PickerField(code), 0);
        const CtlSliderRange range{0, int32_t(GM_STYLIST_SIZE_MAX)};
        FrameCreate(m_frameId, 0, GM_STYLIST_CHILD_SIZE, UiCtlSliderProc,
                    reinterpret_cast<uintptr_t>(&range), u"SizeSlider");
        FrameApplyForm(m_frameId, u"GmView-Hair");

        m_current = AvCompositeGetPlayerSummaryWord();
        m_face = StylistUnpack(CHAR_APPEARANCE_FACE, m_current);
        m_hairColor = StylistUnpack(CHAR_APPEARANCE_HAIR_COLOR, m_current);
        m_hairStyle = StylistUnpack(CHAR_APPEARANCE_HAIR_STYLE, m_current);
        m_skinColor = StylistUnpack(CHAR_APPEARANCE_SKIN_COLOR, m_current);
        m_size = StylistSizeOf(m_current);
        // Must be 0 before SendCounts, which uses Sex() to find the choices.
        m_gender = 0;
        if (const FrameId preview = Child(GM_STYLIST_CHILD_PREVIEW))
            FrameSendMsg(preview, GM_STYLIST_PREVIEW_GENDER, 0, 0);
        // Comes before the base and the setters: it fills m_counts, which the setters wrap
        // against, and creates the icons that the base dresses and the setters select.
        SendCounts();
        SendBase(StylistPack(m_current, CHAR_APPEARANCE_SEX, Sex()));
        SetHairStyle(m_hairStyle);
        SetHairColor(m_hairColor);
        SetFace(m_face);
        SetSkinColor(m_skinColor);
        // Forced because m_size already holds this value; without it SetSize would return early,
        // and the preview and slider would never be told.
        SetSize(m_size, true);
        UpdateApply();
        // Relies on the four picker codes lying between these two constants. Scrolling waits until
        // here because a picker needs its icons and a selection first.
        for (uint32_t code = GM_STYLIST_CHILD_HAIR_STYLE; code <= GM_STYLIST_CHILD_SKIN_COLOR;
             ++code)
            if (const FrameId picker = Child(code))
                FrameSendMsg(picker, GM_PICKER_MSG_SHOW_SELECTED, 0, 0);
    }

    // The default stands for the skin colour picker, so a further picker needs a case of its own.
    static uint32_t PickerField(uint32_t code) {
        switch (code) {
            case GM_STYLIST_CHILD_HAIR_STYLE:
                return CHAR_APPEARANCE_HAIR_STYLE;
            case GM_STYLIST_CHILD_HAIR_COLOR:
                return CHAR_APPEARANCE_HAIR_COLOR;
            case GM_STYLIST_CHILD_FACE:
                return CHAR_APPEARANCE_FACE;
            default:
                return CHAR_APPEARANCE_SKIN_COLOR;
        }
    }

    // Looks up the choices for the profession and the resulting sex, then sends each picker its
    // highest index: 12 choices give 11, and none gives -1, an empty list. Each picker loses its
    // selection, so the setters must run afterwards.
    void SendCounts() {
        m_counts = GmStylistChoiceCounts(Profession(), Sex());
        const std::pair<uint32_t, uint32_t> highest[] = {
            {GM_STYLIST_CHILD_HAIR_STYLE, m_counts.hairStyle},
            {GM_STYLIST_CHILD_HAIR_COLOR, m_counts.hairColor},
            {GM_STYLIST_CHILD_FACE, m_counts.face},
            {GM_STYLIST_CHILD_SKIN_COLOR, m_counts.skinColor},
        };
        for (const auto& [code, count] : highest)
            if (const FrameId picker = Child(code))
                FrameSendMsg(picker, GM_PICKER_MSG_SET_HIGHEST, uintptr_t(int32_t(count) - 1), 0);
    }

    // Gives the pickers the word their icons are drawn from; each one overlays its own field and
    // starts its fade.
    void SendBase(uint32_t word) {
        for (uint32_t code = GM_STYLIST_CHILD_HAIR_STYLE; code <= GM_STYLIST_CHILD_SKIN_COLOR;
             ++code)
            if (const FrameId picker = Child(code))
                FrameSendMsg(picker, GM_PICKER_MSG_SET_BASE, word, 0);
    }

    // One kind's setter: a kind without choices keeps its value and selects
    // no icon.
    void Set(uint32_t* value, uint32_t stepped, uint32_t count, uint32_t previewMsg,
             uint32_t pickerCode) {
        // Returning here also keeps count - 1 from wrapping to a huge maximum. The value stays as
        // it was, so the kind does not count as changed.
        if (!count) {
            LOG_THROTTLED(LOG_ERROR, "Stylist: profession %u sex %u has no choices of a kind",
                          Profession(), Sex());
            return;
        }
        *value = GmStylistWrap(stepped, count - 1);
        if (const FrameId preview = Child(GM_STYLIST_CHILD_PREVIEW))
            FrameSendMsg(preview, previewMsg, *value, 0);
        if (const FrameId picker = Child(pickerCode))
            FrameSendMsg(picker, GM_PICKER_MSG_SELECT, *value, 0);
    }
    void SetHairStyle(uint32_t v) {
        Set(&m_hairStyle, v, m_counts.hairStyle, GM_STYLIST_PREVIEW_HAIR_STYLE,
            GM_STYLIST_CHILD_HAIR_STYLE);
    }
    void SetHairColor(uint32_t v) {
        Set(&m_hairColor, v, m_counts.hairColor, GM_STYLIST_PREVIEW_HAIR_COLOR,
            GM_STYLIST_CHILD_HAIR_COLOR);
    }
    void SetFace(uint32_t v) {
        Set(&m_face, v, m_counts.face, GM_STYLIST_PREVIEW_FACE, GM_STYLIST_CHILD_FACE);
    }
    void SetSkinColor(uint32_t v) {
        Set(&m_skinColor, v, m_counts.skinColor, GM_STYLIST_PREVIEW_SKIN_COLOR,
            GM_STYLIST_CHILD_SKIN_COLOR);
    }
    // Stores a new size and passes it to the preview and the slider. An unchanged size ends here
    // unless forced, so a slider that reports the value just set on it cannot start a loop. One
    // past the maximum becomes 0.
    void SetSize(uint32_t stepped, bool force = false) {
        const uint32_t size = GmStylistWrap(stepped, GM_STYLIST_SIZE_MAX);
        if (size == m_size && !force)
            return;
        m_size = size;
        if (const FrameId preview = Child(GM_STYLIST_CHILD_PREVIEW))
            FrameSendMsg(preview, GM_STYLIST_PREVIEW_SIZE, m_size, 0);
        if (const FrameId slider = Child(GM_STYLIST_CHILD_SIZE))
            FrameSendMsg(slider, CTL_SLIDER_MSG_SET_VALUE, m_size, 0);
    }

    // Compares with the look at opening, so going back to the old choices turns the apply button
    // off again. A requested sex change is enough by itself.
    bool Changed() const {
        return m_gender || m_face != StylistUnpack(CHAR_APPEARANCE_FACE, m_current) ||
               m_hairColor != StylistUnpack(CHAR_APPEARANCE_HAIR_COLOR, m_current) ||
               m_hairStyle != StylistUnpack(CHAR_APPEARANCE_HAIR_STYLE, m_current) ||
               m_skinColor != StylistUnpack(CHAR_APPEARANCE_SKIN_COLOR, m_current) ||
               m_size != StylistSizeOf(m_current);
    }
    void UpdateApply() {
        if (const FrameId apply = Child(GM_STYLIST_CHILD_APPLY))
            FrameEnable(apply, Changed());
    }

    // The flag is set first because the counts depend on it. The counts rebuild the pickers, so
    // each value is then set again, which wraps it into the new range and restores the selection.
    // With 20 choices, index 25 becomes 19, while index 20 becomes 0.
    void ChangeGender(bool swap) {
        m_gender = swap ? 1 : 0;
        if (const FrameId preview = Child(GM_STYLIST_CHILD_PREVIEW))
            FrameSendMsg(preview, GM_STYLIST_PREVIEW_GENDER, m_gender, 0);
        SendCounts();
        SetHairStyle(m_hairStyle);
        SetHairColor(m_hairColor);
        SetFace(m_face);
        SetSkinColor(m_skinColor);
        SetSize(m_size, true);
        UpdateApply();
        // Sent last so that the icons start from the wrapped values. Size 8 is stored as scale 0,
        // because (8 - 8) & 15 is 0, so these icons don't follow the chosen size.
        SendBase(GmStylistComposeAppearanceFrom(m_current, m_hairStyle, m_hairColor, m_skinColor,
                                                m_face, 8, m_gender));
    }

    // n modulo the summed choices of a kind over the chapters; none: kept.
    void RandomPick(uint32_t kind, void (CGmStylist::*setter)(uint32_t)) {
        // With chapter counts of 8, 4 and 3 the sum is 15, and a draw of 47 picks index 2. The
        // test for a zero sum also prevents a division by zero.
        const uint32_t n = RandomGetUnsigned();
        uint32_t sum = 0;
        for (uint32_t chapter = 0; chapter < CHAR_APPEARANCE_CHAPTERS; ++chapter)
            sum += ConstCharGetAppearanceCount(kind, chapter, Profession(), Sex());
        if (sum)
            (this->*setter)(n % sum);
    }
    // Draws the four picker kinds separately; size and sex stay as the player set them. Each
    // setter updates the preview and the picker itself.
    void Random() {
        RandomPick(CHAR_APPEARANCE_FACE, &CGmStylist::SetFace);
        RandomPick(CHAR_APPEARANCE_HAIR_COLOR, &CGmStylist::SetHairColor);
        RandomPick(CHAR_APPEARANCE_HAIR_STYLE, &CGmStylist::SetHairStyle);
        RandomPick(CHAR_APPEARANCE_SKIN_COLOR, &CGmStylist::SetSkinColor);
    }

    // Asks before anything is applied, with a text of its own when the sex changes. It does not
    // wait for the answer, which arrives later in Notify from the confirm child.
    void Confirm() {
        const FrameId box = FrameCreate(
            m_frameId, STYLIST_CONFIRM_STYLES, GM_STYLIST_CHILD_CONFIRM, UiDlgMsgProc,
            reinterpret_cast<uintptr_t>(
                TextEncodeId(m_gender ? STYLIST_TEXT_CONFIRM_GENDER : STYLIST_TEXT_CONFIRM)),
            nullptr);
        if (!box || !FrameIsValid(box))
            return;
        FramePushClass(box, UiCtlDlgProc, 0);
        // Button 6 carries the yes text and button 4 the no text; Notify acts on button 6.
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(STYLIST_TEXT_YES)), 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(STYLIST_TEXT_NO)), 0);
    }

    // Composes the word from the player's current one, requests the change, plays the sound and
    // closes. Destroying the frame leads to the deletion of this object, so it must stay the last
    // step.
    void Apply() {
        CharCliChangeAppearance(GmStylistComposeAppearance(m_hairStyle, m_hairColor, m_skinColor,
                                                           m_face, m_size, m_gender));
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(GM_STYLIST_SOUND, path);
        UiPlaySound(path, 0);
        FrameDestroy(m_frameId);
    }

    // Handles what the children report. Any path that may destroy the dialog returns at once,
    // while the others end in UpdateApply, so the apply button follows each change.
    void Notify(const FrameMsgNotify& n) {
        const uint32_t value = uint32_t(n.notifyData);
        switch (n.childCode) {
            case GM_STYLIST_CHILD_GENDER:
                if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                    ChangeGender(CtlBtnGetChecked(n.childFrameId));
                break;
            case GM_STYLIST_CHILD_HELM:
                if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                    if (const FrameId preview = Child(GM_STYLIST_CHILD_PREVIEW))
                        FrameSendMsg(preview, GM_STYLIST_PREVIEW_HELM,
                                     CtlBtnGetChecked(n.childFrameId) ? 1 : 0, 0);
                break;
            case GM_STYLIST_CHILD_HAIR_STYLE:
            case GM_STYLIST_CHILD_HAIR_COLOR:
            case GM_STYLIST_CHILD_FACE:
            case GM_STYLIST_CHILD_SKIN_COLOR:
                if (n.notifyId == GM_PICKER_NOTIFY_PICK) {
                    if (n.childCode == GM_STYLIST_CHILD_HAIR_STYLE)
                        SetHairStyle(value);
                    else if (n.childCode == GM_STYLIST_CHILD_HAIR_COLOR)
                        SetHairColor(value);
                    else if (n.childCode == GM_STYLIST_CHILD_FACE)
                        SetFace(value);
                    else
                        SetSkinColor(value);
                }
                break;
            case GM_STYLIST_CHILD_SIZE:
                // If the release repeats the last value reported during the drag, SetSize drops it
                // as unchanged.
                if (n.notifyId == CTL_SLIDER_NOTIFY_CHANGED ||
                    n.notifyId == CTL_SLIDER_NOTIFY_RELEASED)
                    SetSize(value);
                break;
            case GM_STYLIST_CHILD_RANDOM:
                if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                    Random();
                break;
            case GM_STYLIST_CHILD_CANCEL:
                if (n.notifyId == CTLBTN_NOTIFY_CLICKED) {
                    FrameDestroy(m_frameId);
                    // Returns instead of breaking: UpdateApply below would use an object that the
                    // destroy message has deleted.
                    return;
                }
                break;
            case GM_STYLIST_CHILD_APPLY:
                if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                    Confirm();
                break;
            case GM_STYLIST_CHILD_CONFIRM:
                if (n.notifyId == DLG_MSG_NOTIFY_BTN_6) {
                    // Runs only on the yes button, and the dialog is closed by the time it
                    // returns.
                    Apply();
                    return;
                }
                break;
            default:
                break;
        }
        UpdateApply();
    }
};

CGmStylist* StylistOf(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? reinterpret_cast<CGmStylist*>(*hdr->param) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rules

GmStylistCounts GmStylistChoiceCounts(uint32_t profession, uint32_t sex) {
    // The colour totals depend on the profession alone, hair styles and faces on the sex as well.
    // The last number is the face count, which starts at 0 and is summed over the chapters below.
    GmStylistCounts counts{ConstCharGetHairStyleTotal(profession, sex),
                           ConstCharGetHairColorTotal(profession),
                           ConstCharGetSkinColorTotal(profession), 0};
    for (uint32_t chapter = 0; chapter < CHAR_APPEARANCE_CHAPTERS; ++chapter)
        counts.face += ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, chapter, profession, sex);
    return counts;
}

// Makes stepping circular: with maximum 9, 10 gives 0, and a step down from 0, which wraps to
// 4,294,967,295, gives 9. A value further above, such as 11, is also cut to 9.
uint32_t GmStylistWrap(uint32_t value, uint32_t maximum) {
    if (value == maximum + 1)
        return 0;
    return value > maximum ? maximum : value;
}

// Overlays the choices on an existing word. A choice outside its field's range, STYLIST_NONE
// included, leaves that field as it was, and so do fields without a parameter, such as the
// profession.
uint32_t GmStylistComposeAppearanceFrom(uint32_t current, uint32_t hairStyle, uint32_t hairColor,
                                        uint32_t skinColor, uint32_t face, uint32_t bodySize,
                                        uint32_t genderFlag) {
    uint32_t word = current;
    if (hairStyle < 64)
        word = StylistPack(word, CHAR_APPEARANCE_HAIR_STYLE, hairStyle);
    if (hairColor < 32)
        word = StylistPack(word, CHAR_APPEARANCE_HAIR_COLOR, hairColor);
    if (skinColor < 32)
        word = StylistPack(word, CHAR_APPEARANCE_SKIN_COLOR, skinColor);
    if (face < 32)
        word = StylistPack(word, CHAR_APPEARANCE_FACE, face);
    // The reverse of StylistSizeOf: size 3 is stored as (3 - 8) & 15 = 11, which reads back as 3.
    if (bodySize < 16)
        word = StylistPack(word, CHAR_APPEARANCE_BODY_SCALE, (bodySize - 8) & 0xF);
    // The flag flips the sex of the word passed in, so applying it to an already flipped word
    // would flip it back.
    if (genderFlag)
        word = StylistPack(word, CHAR_APPEARANCE_SEX,
                           StylistUnpack(CHAR_APPEARANCE_SEX, current) == 0 ? 1 : 0);
    return word;
}

// Starts from the player's word at the time of the call, not from the one a dialog saved when it
// opened.
uint32_t GmStylistComposeAppearance(uint32_t hairStyle, uint32_t hairColor, uint32_t skinColor,
                                    uint32_t face, uint32_t bodySize, uint32_t genderFlag) {
    return GmStylistComposeAppearanceFrom(AvCompositeGetPlayerSummaryWord(), hairStyle, hairColor,
                                          skinColor, face, bodySize, genderFlag);
}

// Swaps a listed hair style for a substitute, by profession and sex; other words come back
// unchanged. No row lists its own substitute, so a second call changes nothing more.
uint32_t GmStylistHairColorFixup(uint32_t word) {
    struct Row {
        uint32_t profession, sex, substitute;
        std::initializer_list<uint32_t> styles;
    };
    // Profession 4, sex 0 and style 19, for example, gives style 15. An initializer_list only
    // refers to its values, so the rows are initialised in place in a static array that keeps them
    // alive.
    static const Row s_rows[] = {
        {4, 0, 15, {19}}, {3, 0, 3, {0, 4, 5, 6, 7, 8, 17, 18, 19}},
        {3, 1, 3, {4}},   {1, 0, 3, {0, 1, 21}},
        {1, 1, 10, {20}}, {2, 0, 4, {17, 20}},
        {2, 1, 2, {22}},  {10, 0, 0, {1}},
        {10, 1, 3, {6}},  {8, 0, 3, {2}},
        {9, 0, 2, {3}},
    };
    const uint32_t profession = StylistUnpack(CHAR_APPEARANCE_PROFESSION, word);
    const uint32_t sex = StylistUnpack(CHAR_APPEARANCE_SEX, word);
    const uint32_t style = StylistUnpack(CHAR_APPEARANCE_HAIR_STYLE, word);
    // Each pair of profession and sex has one row at most, so the order of the rows does not
    // matter.
    for (const Row& row : s_rows)
        if (row.profession == profession && row.sex == sex &&
            std::find(row.styles.begin(), row.styles.end(), style) != row.styles.end())
            return StylistPack(word, CHAR_APPEARANCE_HAIR_STYLE, row.substitute);
    return word;
}

// Places the items in list order, starting from the whole client area and handing the same margins
// array to each.
void GmFrameListPlaceItems(FrameId listFrameId, const TArray<FrameId>& items,
                           const FrameMsgLayout* layout) {
    (void)listFrameId;
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    for (unsigned i = 0; i < items.Count(); ++i)
        FrameMarginsPlace(items[i], STYLIST_PLACE_ITEMS, margins, nullptr);
}

// Goes through the items exactly as the placing function does, but from the available size, and
// reports the space they occupy. An empty list reports 0 by 0.
void GmFrameListMeasureItems(FrameId listFrameId, const TArray<FrameId>& items,
                             const FrameMsgCalcSize* calc) {
    (void)listFrameId;
    float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
    float occupied[2] = {0, 0};
    for (unsigned i = 0; i < items.Count(); ++i)
        FrameMarginsMeasure(items[i], STYLIST_PLACE_ITEMS, margins, occupied, nullptr);
    calc->outSize[0] = occupied[0];
    calc->outSize[1] = occupied[1];
}

FrameId GmStylistPickerIcon(FrameId picker, uint32_t index) {
    return GmDollPickerIcon(picker, index);
}

// ---------------------------------------------------------------------------
// Procedures

uint32_t HairStyleDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The word must be empty: one object belongs to one frame, and overwriting it would
            // leak the old one.
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            // The object is stored in the frame before Build runs, so notifications that children
            // send during Build reach it.
            auto* stylist = new CGmStylist;
            *hdr->param = reinterpret_cast<uintptr_t>(stylist);
            ASSERT_TEXT(StylistOf(hdr) == stylist, "Ptr(hdr) == ptr");
            // Build creates children under m_frameId, so the id has to be set before it.
            stylist->m_frameId = hdr->frameId;
            stylist->m_layout.SetFrame(hdr->frameId);
            stylist->Build();
            break;
        }
        case FRAME_MSG_DESTROY:
            // Clearing the word makes StylistOf give null, so a later message to this frame finds
            // no object instead of a deleted one.
            delete StylistOf(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (CGmStylist* stylist = StylistOf(hdr); stylist && p1) {
                // The object may have been deleted inside Notify, so nothing uses it after this
                // call.
                stylist->Notify(*reinterpret_cast<const FrameMsgNotify*>(p1));
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmStylistPickerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Read before the switch, so it is null while the create message is handled, and each later
    // case tests it.
    StylistPicker* picker = StylistPickerOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!picker, "!obj");
            picker = new StylistPicker;
            picker->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(picker);
            GmDollPickerBuild(hdr->frameId);
            break;
        }
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(picker, "obj");
            delete picker;
            *hdr->param = 0;
            break;
        case FRAME_MSG_TIMER:
            // One fade value goes to every icon. If p1 does not yield a fade timer, the message
            // continues to the default handling.
            if (const FrameMsgTimer* timer = GmDollFadeTimer(p1); picker && timer) {
                const float value = picker->turn.Step(hdr->frameId, timer->time);
                for (int32_t i = 0; i <= picker->highest; ++i)
                    if (const FrameId icon = GmStylistPickerIcon(hdr->frameId, uint32_t(i)))
                        GmDollSetOpacity(icon, value);
                return 0;
            }
            break;
        case GM_PICKER_MSG_SET_BASE:
            if (picker) {
                picker->base = uint32_t(p1);
                StylistPickerRefresh(picker);
            }
            return 0;
        case GM_PICKER_MSG_SELECT:
            if (picker)
                StylistPickerSelect(picker, uint32_t(p1));
            return 0;
        case GM_PICKER_MSG_SET_HIGHEST:
            // Turns the message word back into a signed index, so that -1 arrives as -1 and leaves
            // the picker empty.
            if (picker)
                StylistPickerSetHighest(picker, FrameParamIndex(p1));
            return 0;
        case GM_PICKER_MSG_SET_FIELD:
            if (picker) {
                // Changing the field alters what each icon shows, so the icons are dressed again
                // at once.
                picker->field = uint32_t(p1);
                StylistPickerRefresh(picker);
            }
            return 0;
        case GM_PICKER_MSG_SHOW_SELECTED:
            if (picker)
                StylistPickerShowSelected(*picker);
            return 0;
        case STYLIST_PICKER_MSG_PRESSED:
            if (picker) {
                // Compared as signed 64-bit numbers, so that a highest index of -1 is below every
                // index instead of turning into a huge one.
                ASSERT_TEXT(int64_t(p1) <= int64_t(picker->highest), "index <= m_iconCount");
                // The picker does not mark the icon itself. The dialog wraps and stores the index,
                // then sends GM_PICKER_MSG_SELECT back, which keeps icons and stored choice the
                // same.
                FrameNotifyParent(hdr->frameId, GM_PICKER_NOTIFY_PICK, p1, 0);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmStylistIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Ties the icons to this picker: the press message named here is the one GmStylistPickerProc
    // answers by notifying the dialog.
    static const GmDollIconKind s_kind{
        GmStylistPickerProc,   STYLIST_PICKER_MSG_PRESSED,     STYLIST_ICON_VIEW,
        GM_STYLIST_ICON_COLOR, GM_STYLIST_ICON_COLOR_SELECTED, GM_STYLIST_ICON_SIZE};
    return GmDollIconProc(hdr, p1, p2, s_kind);
}

uint32_t GmStylistPreviewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    StylistPreview* preview = StylistPreviewOf(hdr);
    // Stores p1 in the given member and dresses the doll again, so each setting message needs just
    // a member and whether to fade. Without a state object it does nothing.
    const auto set = [&](uint32_t StylistPreview::*field, bool restart) {
        if (!preview)
            return;
        preview->*field = uint32_t(p1);
        StylistPreviewDress(hdr->frameId, preview, restart);
    };
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // Builds the preview on the doll procedure, which is why the frame can be sent doll
            // messages directly.
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->baseProc = GmDollProc;
            return 0;
        case FRAME_MSG_CREATE:
            preview = new StylistPreview;
            *hdr->param = reinterpret_cast<uintptr_t>(preview);
            // No choice is set yet, so this shows the player as they are, with the helm slots
            // emptied.
            StylistPreviewDress(hdr->frameId, preview, true);
            FrameSetMouseFlags(hdr->frameId, 9, 0);
            GmDollSetColor(hdr->frameId, 0xFF808080);
            GmDollSetCamera(hdr->frameId, 1, 1, DOLL_PRESET_NONE);
            FrameSendMsg(hdr->frameId, DOLL_MSG_SET_FRAMING, 3, 1);
            // Registers for the two game messages that the last case below answers by dressing the
            // doll again.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + 0xEF);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + 0xF2);
            return 0;
        case FRAME_MSG_DESTROY:
            delete preview;
            *hdr->param = 0;
            break;
        case FRAME_MSG_TIMER:
            if (const FrameMsgTimer* timer = GmDollFadeTimer(p1); preview && timer) {
                // Steps the fade that StylistPreviewDress restarted; other timers go on to the
                // default handling.
                GmDollSetOpacity(hdr->frameId, preview->turn.Step(hdr->frameId, timer->time));
                return 0;
            }
            break;
        case GM_STYLIST_PREVIEW_FACE:
            set(&StylistPreview::face, true);
            return 0;
        case GM_STYLIST_PREVIEW_GENDER:
            set(&StylistPreview::gender, true);
            return 0;
        case GM_STYLIST_PREVIEW_HAIR_COLOR:
            set(&StylistPreview::hairColor, true);
            return 0;
        case GM_STYLIST_PREVIEW_HAIR_STYLE:
            set(&StylistPreview::hairStyle, true);
            return 0;
        // The one setting that does not fade, so that the doll grows and shrinks smoothly under
        // the slider.
        case GM_STYLIST_PREVIEW_SIZE:
            set(&StylistPreview::size, false);
            return 0;
        case GM_STYLIST_PREVIEW_SKIN_COLOR:
            set(&StylistPreview::skinColor, true);
            return 0;
        case GM_STYLIST_PREVIEW_HELM:
            set(&StylistPreview::helm, true);
            return 0;
        case FRAME_MSG_GAME + 0xEF:
        case FRAME_MSG_GAME + 0xF2:
            // Reads equipment and display flags again while keeping the choices made so far, then
            // lets the message go on to the default handling.
            if (preview)
                StylistPreviewDress(hdr->frameId, preview, true);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
