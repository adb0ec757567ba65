// The mercenary roster (see GmMercenaryRoster.h).
#include "Vh/Ui/Game/GmMercenaryRoster.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmDollPicker.h"
#include "Vh/Ui/Game/GmHairStyle.h"

#include <algorithm>
#include <vector>

namespace {

// Runs a dialog in which the player looks through mercenary slots, hires the current character
// into an empty one or dismisses the hero held there. The roster object owns the selection and the
// chatter index; its picker and preview are child frames that it drives by messages and that read
// the hero pool themselves. A pressed icon travels up through the picker as a notification to the
// roster, whose Select then sends the choice back down to both. Dismissal goes through a
// confirmation child that enables OK once the hero's name is typed. The slot count must reach the
// picker before a selection does.
constexpr uint32_t MERC_BTN_STYLES = 0x40000;
constexpr uint32_t MERC_SPINNER_STYLES = 0x8000;
constexpr uint32_t MERC_DOLL_STYLES = 0x1040;
constexpr uint32_t MERC_CONFIRM_STYLES = 0x30;
constexpr uint32_t MERC_CONFIRM_TEXT_STYLES = 0x300;
constexpr uint32_t MERC_CONFIRM_EDIT_STYLES = 0x2C300;
constexpr uint32_t MERC_CONFIRM_OK_STYLES = 0x44300;
constexpr uint32_t MERC_CONFIRM_CANCEL_STYLES = 0x42300;
constexpr uint32_t MERC_CONFIRM_TEXT_STYLE = 8;
constexpr uint32_t MERC_TEXT_DISMISS = 93651;
constexpr uint32_t MERC_TEXT_HIRE = 93650;
constexpr uint32_t MERC_TEXT_CANCEL = 24;
constexpr uint32_t MERC_TEXT_OK = 448;
constexpr float MERC_ICON_SIZE = 84;
constexpr float MERC_CONFIRM_MIN_BUTTON = 120;
constexpr float MERC_CONFIRM_MEASURE = 300;
// Twice MERC_CONFIRM_MIN_BUTTON, so the narrowest dialog still has room for both buttons at their
// minimum width.
constexpr float MERC_CONFIRM_MIN_WIDTH = 240;
constexpr uint32_t MERC_ICON_COLOR = 0xFF100060;
constexpr uint32_t MERC_ICON_COLOR_SELECTED = 0xFFF0D050;
constexpr uint32_t MERC_DEFAULT_MATERIAL = 43;
// These two bits of the character's display flags decide whether the preview dresses doll slots 7
// and 8; see MercPreviewDress.
constexpr uint32_t MERC_DISPLAY_SLOT_7 = 0x10;
constexpr uint32_t MERC_DISPLAY_SLOT_8 = 0x40;
constexpr uint32_t MERC_UI_EQUIP_A = FRAME_MSG_GAME + 0xEF;
constexpr uint32_t MERC_UI_EQUIP_B = FRAME_MSG_GAME + 0xF2;
// An icon that was pressed tells its picker (its list lies between).
constexpr uint32_t MERC_PICKER_MSG_PRESSED = 104;
// As the largest uint32_t it fails every slot bound, so MercRecord answers null for it without a
// check of its own.
constexpr uint32_t MERC_NO_SLOT = UINT32_MAX;
// Tests' question: p2 int32_t[2] {selected slot or -1, chatter option}.
constexpr uint32_t MERC_MSG_QUERY = 0x7ffffff0;

// The position in this table is the chatter index that is sent when hiring, so the order must not
// be sorted. The ids are not ascending: index 9 is 93879, index 10 jumps to 93927, and 93895 comes
// only at index 12.
constexpr uint32_t s_mercChatterTexts[GM_MERC_CHATTERS] = {
    93735, 93751, 93767, 93783, 93799, 93815, 93831,
    93847, 93863, 93879, 93927, 93943, 93895, 93911,
};

// The slot has to be in range already. MercRecord checks it, and Hire and Dismiss call this only
// after MercRecord has given them a record.
uint32_t MercHero(uint32_t slot) {
    return ConstCharGetStylistOption(slot);  // 28 + slot; asserts slot < 8
}

// The pool record of a slot's hero; a missing one is the server's fault and
// reads as an empty slot (logged once per hero).
const CharHeroData* MercRecord(uint32_t slot) {
    // Also catches MERC_NO_SLOT, and keeps the shift in the log mask below within the width of the
    // word.
    if (slot >= GM_MERC_SLOTS)
        return nullptr;
    const CharHeroData* record = CharCliHeroPoolFind(MercHero(slot));
    if (!record) {
        // One bit per slot, kept for the life of the program and shared by every caller. Slot 3
        // (hero 31) sets bit value 8 on its first miss, and later misses of that slot stay silent.
        // Without this, the fade timer, which looks up the records on each step, would flood the
        // log.
        static uint32_t s_mercLogged = 0;
        if (!(s_mercLogged & (1u << slot))) {
            s_mercLogged |= 1u << slot;
            LogMsg(LOG_ERROR, "Mercenary roster: hero %u has no pool record", MercHero(slot));
        }
    }
    return record;
}
// A hero with a lookMode of zero counts as an empty slot, just as a missing record does. A true
// result therefore also proves that the pointer is not null, and callers read the record's fields
// on the strength of it.
bool MercOccupied(const CharHeroData* record) {
    return record && record->lookMode;
}

// A pool record's piece: the part's file id in the low half, its material
// (43 when none) in the high half, with its dye.
void MercPiece(FrameId doll, uint32_t piece, uint32_t dye, bool defaultMaterial) {
    // Example: the piece 0x002B1234 splits into file 0x1234 and material 0x2B, which is 43. A
    // piece whose low half is zero names no file and is skipped, whatever its high half holds.
    const uint32_t file = piece & 0xFFFF;
    if (!file)
        return;
    uint32_t material = piece >> 16;
    // Only the preview asks for the default material; the picker's icons pass false and send a
    // material of zero as it is.
    if (!material && defaultMaterial)
        material = MERC_DEFAULT_MATERIAL;
    // The order file, dye, material is what the message expects. The array lives only for the
    // duration of the call.
    const uint32_t component[3] = {file, dye, material};
    FrameSendMsg(doll, DOLL_MSG_SET_COMPONENT, reinterpret_cast<uintptr_t>(component), 0);
}

// Reads the object pointer that a frame keeps in its header's param slot. The result is null
// before the create handler stores the object and again after the destroy handler zeroes the slot,
// which is why the message handlers test it before use.
template <class T>
T* MercObject(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// ---------------------------------------------------------------------------
// The roster picker

struct MercPicker {
    FrameId frameId = 0;
    // The icon currently marked. It goes back to MERC_NO_SLOT whenever the icons are rebuilt,
    // because the new ones start without a mark from this picker.
    uint32_t selected = MERC_NO_SLOT;
    uintptr_t stored = 0;
    uint32_t iconCount = 0;
    // One fade serves all the icons, so they appear together.
    GmDollFade turn;
};

// Redresses every icon from the pool and starts the fade again. All icons are set to opacity zero
// here; the timer handler then raises only the occupied ones. The selection mark is not touched.
void MercPickerRefresh(MercPicker* picker) {
    for (uint32_t slot = 0; slot < picker->iconCount && slot < GM_MERC_SLOTS; ++slot) {
        const FrameId icon = GmDollPickerIcon(picker->frameId, slot);
        if (!icon)
            continue;
        const CharHeroData* record = MercRecord(slot);
        // A missing record is sent as appearance zero, the same value an unoccupied record
        // carries.
        FrameSendMsg(icon, DOLL_MSG_SET_APPEARANCE, record ? record->lookMode : 0, 0);
        if (MercOccupied(record)) {
            for (uint32_t part = 0; part < CHAR_HERO_LOOK_PARTS; ++part)
                MercPiece(icon, record->look[part], record->colors[part], false);
            GmDollSetOpacity(icon, 0);
            FrameSendMsg(icon, DOLL_MSG_SET_FRAMING, 0, 1);
        } else {
            GmDollSetOpacity(icon, 0);
        }
    }
    // Restarted after all icons are dressed and hidden, so that the fade begins from the new
    // looks.
    picker->turn.Restart(picker->frameId);
}

// ---------------------------------------------------------------------------
// The preview

struct MercPreview {
    // The create handler dresses the doll before any show message arrives, so a new preview starts
    // on slot 0.
    uint32_t slot = 0;
    GmDollFade turn;
};

// Dresses the doll in one of two ways: an occupied slot gets the look parts stored in the hero's
// record, an empty one the current character with the items that character wears. It leaves the
// opacity alone, so callers follow it with MercPreviewRestart.
void MercPreviewDress(FrameId frame, const MercPreview& preview) {
    FrameSendMsg(frame, DOLL_MSG_SET_COMPOSITE, 0, 0);
    const CharHeroData* record = MercRecord(preview.slot);
    if (MercOccupied(record)) {
        FrameSendMsg(frame, DOLL_MSG_SET_APPEARANCE, record->lookMode, 0);
        // The doll may still wear the current character's items from an empty slot shown before.
        // Every item slot is emptied so that they do not mix with the hero's own parts.
        for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot)
            GmDollSetItem(frame, 0, slot);
        for (uint32_t part = 0; part < CHAR_HERO_LOOK_PARTS; ++part)
            if (record->look[part])
                MercPiece(frame, record->look[part], record->colors[part], true);
        return;
    }
    // An empty slot shows the current character.
    FrameSendMsg(frame, DOLL_MSG_SET_APPEARANCE, AvCompositeGetPlayerSummaryWord(), 0);
    // Zero stands for no inventory. The character's appearance is then already set, and no item is
    // looked up.
    const uint32_t inventory = ItemCliHasInventory() ? ItemCliGetInventoryId() : 0;
    if (!inventory)
        return;
    const uint32_t display = CharCliGetDisplayFlags();
    // Doll slots 0 and 1 are left out of the character's equipment here. Slots 7 and 8 also depend
    // on the display flags: with flags of 0x10, slot 7 is looked up and slot 8 is passed over.
    for (uint32_t slot = 2; slot < DOLL_SLOTS; ++slot) {
        if ((slot == 7 && !(display & MERC_DISPLAY_SLOT_7)) ||
            (slot == 8 && !(display & MERC_DISPLAY_SLOT_8)))
            continue;
        bool visible = false;
        const uint32_t item = ItemCliGetEquippedItem(inventory, slot, &visible);
        // An item that is equipped but reported as not visible is sent as zero, which empties that
        // doll slot.
        GmDollSetItem(frame, visible ? item : 0, slot);
    }
}

void MercPreviewRestart(FrameId frame, MercPreview* preview) {
    // Hides the doll at once; otherwise the new look would show at the old opacity until the first
    // timer step.
    GmDollSetOpacity(frame, 0);
    preview->turn.Restart(frame);
}

// ---------------------------------------------------------------------------
// The dismissal confirmation

struct MercConfirm {
    FrameId frameId = 0;
    // Owned by the dialog: duplicated from the create parameter and freed when the frame is
    // destroyed.
    char16_t* name = nullptr;
};

// Creates the four children and leaves the dialog waiting for input. Each creation may fail, so
// each frame is tested before it is used, and the layout and measuring code likewise looks up its
// children again and skips absent ones.
void MercConfirmBuild(MercConfirm* confirm) {
    const FrameId self = confirm->frameId;
    FrameSetTextStyle(self, MERC_CONFIRM_TEXT_STYLE);
    if (const FrameId question = FrameCreate(self, MERC_CONFIRM_TEXT_STYLES,
                                             GM_MERC_CONFIRM_QUESTION, CtlTextProc, 0, nullptr))
        CtlTextSetText(question,
                       TextEncodeFormat(GM_MERC_TEXT_CONFIRM, {TextStr(7, confirm->name)}));
    const FrameId edit = FrameCreate(self, MERC_CONFIRM_EDIT_STYLES, GM_MERC_CONFIRM_EDIT,
                                     UiCtlEditProc, 0, nullptr);
    if (const FrameId ok = FrameCreate(self, MERC_CONFIRM_OK_STYLES, GM_MERC_CONFIRM_OK,
                                       UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(ok, TextEncodeId(MERC_TEXT_OK));
        // The edit starts without a matching name, so OK stays disabled until MercConfirmNotify
        // finds one.
        FrameEnable(ok, false);
    }
    if (const FrameId cancel = FrameCreate(self, MERC_CONFIRM_CANCEL_STYLES, GM_MERC_CONFIRM_CANCEL,
                                           UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(cancel, TextEncodeId(MERC_TEXT_CANCEL));
    // Done last, when the other controls exist, so that the player can type the name straight
    // away.
    if (edit)
        FrameSetKeyFocus(edit);
}

// Handles two kinds of notification: a change in the edit re-evaluates the OK button, and a click
// on OK or Cancel reports to the parent and closes the dialog. Clicks from any other child are
// ignored and leave it open.
void MercConfirmNotify(MercConfirm* confirm, const FrameMsgNotify& n) {
    const FrameId self = confirm->frameId;
    if (n.childCode == GM_MERC_CONFIRM_EDIT && n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
        const uint32_t chars = CtlEditGetTextLength(n.childFrameId);
        // One element more than the text, for the terminator. An empty edit gives a buffer of one
        // zero, so the pointer passed on is still valid.
        std::vector<char16_t> typed(chars + 1, 0);
        CtlEditGetText(n.childFrameId, typed.data(), chars + 1);
        NameNormalize(typed.data());
        // Runs on every change, so OK is disabled again as soon as the text stops matching. Only
        // the typed text is normalized; the hero's name is compared as it was stored.
        if (const FrameId ok = FrameGetChild(self, GM_MERC_CONFIRM_OK))
            FrameEnable(ok, StrCmp(typed.data(), confirm->name) == 0);
        return;
    }
    if (n.notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    // The name passed along belongs to this dialog, which is destroyed right after the
    // notification. A receiver that wants to keep it needs its own copy.
    if (n.childCode == GM_MERC_CONFIRM_OK)
        FrameNotifyParent(self, GM_MERC_NOTIFY_CONFIRMED,
                          reinterpret_cast<uintptr_t>(confirm->name), 0);
    else if (n.childCode == GM_MERC_CONFIRM_CANCEL)
        FrameNotifyParent(self, GM_MERC_NOTIFY_CANCELLED, 0, 0);
    else
        return;
    // The parent may have destroyed this frame while handling the notification, which would also
    // have freed the MercConfirm object. For that reason only the frame id copied at the top is
    // used from here on.
    if (FrameIsValid(self))
        FrameDestroy(self);
}

// Computes the size the dialog asks for; absent children count as zero. With a question of 260 by
// 40, an edit of 200 by 20, buttons 24 and 22 high and a font height of 12, the result is 260 wide
// and 40 + 12 + 20 + 12 + 24 = 108 high.
void MercConfirmMeasure(FrameId self, float out[2]) {
    const float f = FrameTextGetFont(self, FRAME_TEXT_STYLE_DEFAULT).height;
    const float wide[2] = {MERC_CONFIRM_MEASURE, 0}, narrow[2] = {MERC_CONFIRM_MIN_BUTTON, 0};
    float question[2] = {0, 0}, edit[2] = {0, 0}, ok[2] = {0, 0}, cancel[2] = {0, 0};
    if (const FrameId child = FrameGetChild(self, GM_MERC_CONFIRM_QUESTION))
        FrameCalcSize(child, wide, question);
    if (const FrameId child = FrameGetChild(self, GM_MERC_CONFIRM_EDIT))
        FrameCalcSize(child, wide, edit);
    if (const FrameId child = FrameGetChild(self, GM_MERC_CONFIRM_OK))
        FrameCalcSize(child, narrow, ok);
    if (const FrameId child = FrameGetChild(self, GM_MERC_CONFIRM_CANCEL))
        FrameCalcSize(child, narrow, cancel);
    out[0] = std::max({question[0], edit[0], MERC_CONFIRM_MIN_WIDTH});
    // The sum mirrors the placements in MercConfirmLayout: question, gap, edit, gap, one row of
    // buttons. A change to one has to be made in the other, or the content no longer fits the
    // measured size.
    out[1] = question[1] + f + edit[1] + f + std::max(ok[1], cancel[1]);
}

void MercConfirmLayout(FrameId self, float w, float h) {
    // Without an area there is nothing to divide among the children.
    if (w == 0 || h == 0)
        return;
    const float f = FrameTextGetFont(self, FRAME_TEXT_STYLE_DEFAULT).height;
    // This one rectangle is handed through all the placements and insets below, so the order of
    // the calls matters.
    float margins[4] = {0, 0, w, h};
    if (const FrameId child = FrameGetChild(self, GM_MERC_CONFIRM_QUESTION))
        FrameMarginsPlace(child, 0x114, margins, nullptr);
    FrameMarginsInset(f, FRAME_MARGINS_TOP, margins);
    if (const FrameId child = FrameGetChild(self, GM_MERC_CONFIRM_EDIT))
        FrameMarginsPlace(child, 0x130, margins, nullptr);
    FrameMarginsInset(f, FRAME_MARGINS_TOP, margins);
    for (uint32_t code : {GM_MERC_CONFIRM_CANCEL, GM_MERC_CONFIRM_OK}) {
        // Built afresh for each button, with the same minimum width that MercConfirmMeasure offers
        // when it asks for the button's size.
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = MERC_CONFIRM_MIN_BUTTON;
        if (const FrameId child = FrameGetChild(self, code))
            FrameMarginsPlace(child, 0x89, margins, &params);
    }
}

// ---------------------------------------------------------------------------
// The dialog

class CGmMercenaryRoster : public CCtlInstance {
public:
    uint32_t m_selected = MERC_NO_SLOT;
    // Index into s_mercChatterTexts. It is signed so that a step below zero can be recognized and
    // wrapped.
    int32_t m_chatter = 0;
    // The number of slots the account has, taken once in Build. It may be zero, and then slot 0 is
    // still shown as selected but cannot be hired into.
    uint32_t m_slotCount = 0;

    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }

    // Creates the controls from a table, then sets up the state in a fixed order: the slot count,
    // the picker's icons, the selection, the chatter text and finally the icons' looks.
    void Build() {
        struct Control {
            uint32_t code, styles;
            FrameProcFn proc;
            const char16_t* name;
            uint32_t text;
        };
        // The codes do not say what the buttons do: the one called Apply carries the dismiss text
        // and opens the confirmation, while the one called Random hires. The cost text shows the
        // chosen chatter line.
        const Control controls[] = {
            {GM_MERC_CHILD_APPLY, MERC_BTN_STYLES, UiCtlBtnProc, u"Apply", MERC_TEXT_DISMISS},
            {GM_MERC_CHILD_CANCEL, MERC_BTN_STYLES, UiCtlBtnProc, u"Cancel", MERC_TEXT_CANCEL},
            {GM_MERC_CHILD_SPINNER, MERC_SPINNER_STYLES, UiCtlScrollProc, u"SpinnerChatter", 0},
            {GM_MERC_CHILD_RANDOM, MERC_BTN_STYLES, UiCtlBtnProc, u"Random", MERC_TEXT_HIRE},
            {GM_MERC_CHILD_PREVIEW, MERC_DOLL_STYLES, GmMercenaryRosterPreviewProc, u"Preview", 0},
            {GM_MERC_CHILD_INFO, 0, CtlTextMlProc, u"InfoText", 0},
            {GM_MERC_CHILD_COST, 0, CtlTextMlProc, u"CostText", 0},
            {GM_MERC_CHILD_PICKER, 0, GmMercenaryRosterPickerProc, u"RosterPicker", 0},
        };
        for (const Control& c : controls) {
            // The spinner alone receives a create parameter, a coded text. Its table entry has
            // text zero, so the button caption call below passes it by.
            const uintptr_t param = c.code == GM_MERC_CHILD_SPINNER
                                        ? reinterpret_cast<uintptr_t>(TextEncodeId(MERC_TEXT_HIRE))
                                        : 0;
            const FrameId frame = FrameCreate(m_frameId, c.styles, c.code, c.proc, param, c.name);
            if (!frame)
                continue;
            if (c.proc == GmMercenaryRosterPreviewProc)
                FramePushClass(frame, UiCtlBackgroundProc, 1);
            if (c.code == GM_MERC_CHILD_SPINNER) {
                // The range is not the number of chatter lines. Notify reacts only to the
                // spinner's line steps, and StepChatter keeps the index itself.
                const CtlScrollRange range{0, 10};
                FrameSendMsg(frame, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&range),
                             0);
            }
            if (c.text)
                CtlBtnSetText(frame, TextEncodeId(c.text));
        }
        FrameApplyForm(m_frameId, u"GmView-MercenaryRoster");
        m_selected = MERC_NO_SLOT;
        m_chatter = 0;
        m_slotCount = GmMercenarySlotCount();
        // Has to come before Select: a new count rebuilds the icons and clears the picker's
        // selection, so a mark set earlier would be lost.
        if (const FrameId picker = Child(GM_MERC_CHILD_PICKER))
            FrameSendMsg(picker, GM_MERC_PICKER_MSG_SET_COUNT, m_slotCount, 0);
        Select(0);
        // A step of zero leaves the index alone and just writes the first chatter text.
        StepChatter(0);
        // Select marks an icon but does not dress any, so the new icons need this message to get
        // their looks.
        if (const FrameId picker = Child(GM_MERC_CHILD_PICKER))
            FrameSendMsg(picker, GM_MERC_PICKER_MSG_REFRESH, 0, 0);
    }

    // Whether a slot below the count other than `except` holds the current
    // character as its mercenary.
    bool CharacterIsMercenary(uint32_t except) const {
        // With no player or an empty name the answer is false. The test for an empty name also
        // prevents a match with an occupied record whose own name is empty.
        const uint32_t player = MissionCliGetPlayerId();
        const char16_t* name = player ? CharCliPlayerGetPlainName(player) : nullptr;
        if (!name || !name[0])
            return false;
        // Slots at or beyond the account's count are not searched, even if their pool record is
        // occupied.
        for (uint32_t slot = 0; slot < m_slotCount; ++slot) {
            if (slot == except)
                continue;
            const CharHeroData* record = MercRecord(slot);
            if (MercOccupied(record) && StrCmp(record->name, name) == 0)
                return true;
        }
        return false;
    }

    void Show(uint32_t code, bool show) const {
        if (const FrameId frame = Child(code))
            FrameShow(frame, show);
    }
    void Enable(uint32_t code, bool enable) const {
        if (const FrameId frame = Child(code))
            FrameEnable(frame, enable);
    }
    void Info(const char16_t* coded) const {
        if (const FrameId info = Child(GM_MERC_CHILD_INFO))
            CtlTextMlSetText(info, coded);
    }

    // Makes a slot current and brings preview, picker, text and buttons in line with it. There are
    // three outcomes: an occupied slot can only be dismissed, an empty one can be hired into, and
    // an empty one offers nothing if the character already serves in another slot.
    void Select(uint32_t index) {
        // Any index out of range falls back to 0: with three slots, index 5 selects slot 0. This
        // also holds with a count of zero, so m_selected alone does not prove that the account has
        // the slot.
        const uint32_t slot = index >= m_slotCount || index >= GM_MERC_SLOTS ? 0 : index;
        m_selected = slot;
        if (const FrameId preview = Child(GM_MERC_CHILD_PREVIEW))
            FrameSendMsg(preview, GM_MERC_PREVIEW_MSG_SHOW, slot, 0);
        if (const FrameId picker = Child(GM_MERC_CHILD_PICKER))
            FrameSendMsg(picker, GM_MERC_PICKER_MSG_SELECT, slot, 0);
        const CharHeroData* record = MercRecord(slot);
        if (MercOccupied(record)) {
            Info(TextEncodeFormat(GM_MERC_TEXT_OCCUPIED, {TextStr(7, record->name)}));
            Show(GM_MERC_CHILD_SPINNER, false);
            Show(GM_MERC_CHILD_COST, false);
            Enable(GM_MERC_CHILD_RANDOM, false);
            Enable(GM_MERC_CHILD_APPLY, true);
        } else if (CharacterIsMercenary(slot)) {
            Info(TextEncodeId(GM_MERC_TEXT_IS_MERCENARY));
            Show(GM_MERC_CHILD_SPINNER, false);
            Show(GM_MERC_CHILD_COST, false);
            Enable(GM_MERC_CHILD_RANDOM, false);
            Enable(GM_MERC_CHILD_APPLY, false);
        } else {
            Info(TextEncodeId(GM_MERC_TEXT_EMPTY));
            Show(GM_MERC_CHILD_SPINNER, true);
            Show(GM_MERC_CHILD_COST, true);
            // Hiring needs the slot's pool record and a slot the account has.
            Enable(GM_MERC_CHILD_RANDOM, record != nullptr && slot < m_slotCount);
            Enable(GM_MERC_CHILD_APPLY, false);
        }
    }

    // Moves the chatter index and wraps at both ends: a step of -1 from 0 goes to the last line, a
    // step of 1 from the last goes to 0. A larger step past an end is not carried over; it lands
    // on the opposite end.
    void StepChatter(int32_t delta) {
        m_chatter += delta;
        // The count is converted to int32_t in the second test so that the comparison stays
        // signed.
        if (m_chatter < 0)
            m_chatter = GM_MERC_CHATTERS - 1;
        else if (m_chatter > int32_t(GM_MERC_CHATTERS - 1))
            m_chatter = 0;
        if (const FrameId cost = Child(GM_MERC_CHILD_COST))
            CtlTextMlSetText(cost, TextEncodeId(s_mercChatterTexts[m_chatter]));
    }

    // Brings the whole dialog up to date after a hire or dismissal. The picker needs its own
    // message because Select does not redress the icons; Select then reads the record again for
    // the text and the buttons.
    void Refresh() {
        if (const FrameId preview = Child(GM_MERC_CHILD_PREVIEW))
            FrameSendMsg(preview, GM_MERC_PREVIEW_MSG_SHOW, m_selected, 0);
        if (const FrameId picker = Child(GM_MERC_CHILD_PICKER))
            FrameSendMsg(picker, GM_MERC_PICKER_MSG_REFRESH, 0, 0);
        Select(m_selected);
    }

    void Hire() {
        ASSERT_TEXT(m_chatter >= 0, "m_chatter >= 0");
        const CharHeroData* record = MercRecord(m_selected);
        if (!record || MercOccupied(record) || m_selected >= m_slotCount ||
            CharacterIsMercenary(m_selected))
            return;  // the button is disabled then; a stale click does nothing
        // What is sent is the position in the chatter table, not the text id. The refresh that
        // follows shows the pool as it stands right after this call.
        CharCliMercenaryHire(MercHero(m_selected), uint32_t(m_chatter));
        Refresh();
    }

    void Dismiss() {
        // Checked again at this point because the record may have changed while the confirmation
        // was open.
        if (!MercOccupied(MercRecord(m_selected)))
            return;
        CharCliMercenaryRelease(MercHero(m_selected));
        Refresh();
    }

    void OpenConfirm() {
        const CharHeroData* record = MercRecord(m_selected);
        // Allows one confirmation at a time. Passing the occupied test also guarantees a record,
        // whose name is read below.
        if (!MercOccupied(record) || Child(GM_MERC_CHILD_CONFIRM))
            return;
        if (const FrameId confirm = FrameCreate(m_frameId, MERC_CONFIRM_STYLES,
                                                GM_MERC_CHILD_CONFIRM, GmMercenaryConfirmProc,
                                                reinterpret_cast<uintptr_t>(record->name), nullptr))
            FramePushClass(confirm, UiCtlDlgProc, 0);
    }

    void Notify(const FrameMsgNotify& n) {
        switch (n.childCode) {
            case GM_MERC_CHILD_APPLY:
                if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                    OpenConfirm();
                break;
            case GM_MERC_CHILD_CANCEL:
                // Destroying the frame leads to the handler that deletes this object, so no member
                // may be used after it.
                if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameDestroy(m_frameId);
                break;
            case GM_MERC_CHILD_RANDOM:
                if (n.notifyId == CTLBTN_NOTIFY_CLICKED)
                    Hire();
                break;
            case GM_MERC_CHILD_SPINNER:
                // The directions are crossed on purpose of the index: a line back moves to the
                // next chatter line, a line forward to the previous one.
                if (n.notifyId == CTL_SCROLL_NOTIFY_LINE_BACK)
                    StepChatter(1);
                else if (n.notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD)
                    StepChatter(-1);
                break;
            case GM_MERC_CHILD_PICKER:
                // The picker does not change its own mark when an icon is pressed; that happens
                // when Select sends the choice back to it.
                if (n.notifyId == GM_MERC_NOTIFY_PICK)
                    Select(uint32_t(n.notifyData));
                break;
            case GM_MERC_CHILD_CONFIRM:
                // A cancelled confirmation needs no action here, since that dialog closes itself.
                if (n.notifyId == GM_MERC_NOTIFY_CONFIRMED)
                    Dismiss();
                break;
            default:
                break;
        }
    }
};

}  // namespace

// Zero is the answer for an index outside the table.
uint32_t GmMercenaryChatterText(uint32_t index) {
    return index < GM_MERC_CHATTERS ? s_mercChatterTexts[index] : 0;
}

uint32_t GmMercenarySlotCount() {
    // Added up in 64 bits so that the cap is applied to the true total. In 32 bits, counts of
    // 0xFFFFFFFF and 2 would wrap to 1 and give one slot instead of the maximum.
    uint64_t sum = 0;
    for (uint32_t counter : GM_MERC_COUNTERS)
        sum += AccountCliGetUpgradeCount(counter);
    return uint32_t(std::min<uint64_t>(sum, GM_MERC_SLOTS));
}

FrameId GmMercenaryPickerIcon(FrameId roster, uint32_t slot) {
    const FrameId picker = FrameGetChild(roster, GM_MERC_CHILD_PICKER);
    return picker ? GmDollPickerIcon(picker, slot) : 0;
}

int32_t GmMercenaryGetSelected(FrameId roster) {
    // Preset to -1, so a frame that does not answer the query reads the same as one with nothing
    // selected.
    int32_t out[2] = {-1, -1};
    FrameSendMsg(roster, MERC_MSG_QUERY, 0, reinterpret_cast<uintptr_t>(out));
    return out[0];
}

int32_t GmMercenaryGetChatter(FrameId roster) {
    int32_t out[2] = {-1, -1};
    FrameSendMsg(roster, MERC_MSG_QUERY, 0, reinterpret_cast<uintptr_t>(out));
    return out[1];
}

uint32_t GmMercenaryRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* roster = MercObject<CGmMercenaryRoster>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            // The object is stored in the frame before Build runs, so that notifications from the
            // new children already find it.
            roster = new CGmMercenaryRoster;
            *hdr->param = reinterpret_cast<uintptr_t>(roster);
            ASSERT_TEXT(MercObject<CGmMercenaryRoster>(hdr) == roster, "Ptr(hdr) == ptr");
            roster->m_frameId = hdr->frameId;
            roster->m_layout.SetFrame(hdr->frameId);
            roster->Build();
            break;
        }
        case FRAME_MSG_DESTROY:
            // Deleting null does nothing, and zeroing the slot makes MercObject return null for
            // any later message.
            delete roster;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (roster && p1)
                roster->Notify(*reinterpret_cast<const FrameMsgNotify*>(p1));
            break;
        case MERC_MSG_QUERY:
            if (roster && p2) {
                auto* out = reinterpret_cast<int32_t*>(p2);
                out[0] = roster->m_selected == MERC_NO_SLOT ? -1 : int32_t(roster->m_selected);
                out[1] = roster->m_chatter;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmMercenaryRosterPickerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* picker = MercObject<MercPicker>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!picker, "!obj");
            picker = new MercPicker;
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
            if (const FrameMsgTimer* timer = GmDollFadeTimer(p1); picker && timer) {
                // Stepped once per timer message and then applied to every icon, which keeps them
                // at the same opacity. An empty slot is held at zero throughout.
                const float value = picker->turn.Step(hdr->frameId, timer->time);
                for (uint32_t slot = 0; slot < picker->iconCount && slot < GM_MERC_SLOTS; ++slot)
                    if (const FrameId icon = GmDollPickerIcon(hdr->frameId, slot))
                        GmDollSetOpacity(icon, MercOccupied(MercRecord(slot)) ? value : 0.0f);
                return 0;
            }
            break;
        case GM_MERC_PICKER_MSG_STORE:
            if (picker) {
                picker->stored = p1;
                MercPickerRefresh(picker);
            }
            return 0;
        case GM_MERC_PICKER_MSG_SELECT:
            if (picker) {
                // The old mark is removed before the new one is set. In the opposite order,
                // selecting the same slot twice would leave it without a mark.
                if (picker->selected != MERC_NO_SLOT)
                    if (const FrameId old = GmDollPickerIcon(hdr->frameId, picker->selected))
                        FrameSendMsg(old, GM_PICKER_ICON_MSG_SELECT, 0, 0);
                if (const FrameId icon = GmDollPickerIcon(hdr->frameId, uint32_t(p1)))
                    FrameSendMsg(icon, GM_PICKER_ICON_MSG_SELECT, 1, 0);
                picker->selected = uint32_t(p1);
            }
            return 0;
        case GM_MERC_PICKER_MSG_SET_COUNT:
            // An unchanged count keeps the icons and the selection. After a change the sender has
            // to select and refresh again, because the rebuilt icons are neither marked nor
            // dressed.
            if (picker && uint32_t(p1) != picker->iconCount) {
                picker->iconCount = std::min(uint32_t(p1), GM_MERC_SLOTS);
                picker->selected = MERC_NO_SLOT;
                if (const FrameId list = GmDollPickerList(hdr->frameId)) {
                    CtlFrameListClear(list);
                    for (uint32_t slot = 0; slot < picker->iconCount; ++slot)
                        CtlFrameListAddItem(list, MERC_DOLL_STYLES, slot, GmMercenaryRosterIconProc,
                                            slot);
                }
            }
            return 0;
        case GM_MERC_PICKER_MSG_REFRESH:
            if (picker)
                MercPickerRefresh(picker);
            return 0;
        case MERC_PICKER_MSG_PRESSED:
            if (picker) {
                ASSERT_TEXT(p1 <= picker->iconCount, "index <= m_iconCount");
                // The press is only reported; the roster decides which slot becomes current.
                FrameNotifyParent(hdr->frameId, GM_MERC_NOTIFY_PICK, p1, 0);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmMercenaryRosterIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Static, so the description outlives the call that passes it by reference.
    static const GmDollIconKind s_kind{
        GmMercenaryRosterPickerProc, MERC_PICKER_MSG_PRESSED, 0, MERC_ICON_COLOR,
        MERC_ICON_COLOR_SELECTED,    MERC_ICON_SIZE};
    return GmDollIconProc(hdr, p1, p2, s_kind);
}

uint32_t GmMercenaryRosterPreviewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* preview = MercObject<MercPreview>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // Makes the doll the base of this class, so messages not handled below, such as those
            // that set items and components, reach it through FrameDefProc.
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->baseProc = GmDollProc;
            return 0;
        case FRAME_MSG_CREATE:
            preview = new MercPreview;
            *hdr->param = reinterpret_cast<uintptr_t>(preview);
            MercPreviewDress(hdr->frameId, *preview);
            MercPreviewRestart(hdr->frameId, preview);
            FrameSetMouseFlags(hdr->frameId, 9, 0);
            GmDollSetColor(hdr->frameId, 0xFF808080);
            GmDollSetCamera(hdr->frameId, 1, 1, DOLL_PRESET_NONE);
            FrameSendMsg(hdr->frameId, DOLL_MSG_SET_FRAMING, 6, 1);
            // An empty slot shows the character's own equipment, so the preview listens for these
            // two messages and dresses itself again when either arrives.
            FrameRegisterMsg(hdr->frameId, MERC_UI_EQUIP_A);
            FrameRegisterMsg(hdr->frameId, MERC_UI_EQUIP_B);
            return 0;
        case FRAME_MSG_DESTROY:
            delete preview;
            *hdr->param = 0;
            break;
        case FRAME_MSG_TIMER:
            if (const FrameMsgTimer* timer = GmDollFadeTimer(p1); preview && timer) {
                GmDollSetOpacity(hdr->frameId, preview->turn.Step(hdr->frameId, timer->time));
                return 0;
            }
            break;
        case GM_MERC_PREVIEW_MSG_SHOW:
            if (preview) {
                // Select limits the slot before sending it, and Refresh sends the slot Select
                // stored.
                ASSERT_TEXT(p1 < GM_MERC_SLOTS, "slot < 8");
                preview->slot = uint32_t(p1);
                MercPreviewDress(hdr->frameId, *preview);
                MercPreviewRestart(hdr->frameId, preview);
            }
            return 0;
        case MERC_UI_EQUIP_A:
        case MERC_UI_EQUIP_B:
            if (preview) {
                MercPreviewDress(hdr->frameId, *preview);
                MercPreviewRestart(hdr->frameId, preview);
            }
            // Unlike the show message, these go on to the base class as well.
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmMercenaryConfirmProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* confirm = MercObject<MercConfirm>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const auto* name =
                reinterpret_cast<const char16_t*>(p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            ASSERT_TEXT(name, "msg.createParam");
            confirm = new MercConfirm;
            confirm->frameId = hdr->frameId;
            // The name passed in belongs to the hero's pool record. The copy keeps the comparison
            // stable if that record changes while the dialog is open.
            confirm->name = StrDup(name);
            *hdr->param = reinterpret_cast<uintptr_t>(confirm);
            // Comes after the object is stored, so a notification sent while the children are
            // being built can be handled.
            MercConfirmBuild(confirm);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (confirm) {
                MemFree(confirm->name);
                delete confirm;
            }
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (confirm && p1) {
                // The dialog may be destroyed when this returns, so neither the object nor the
                // frame is used afterwards.
                MercConfirmNotify(confirm, *reinterpret_cast<const FrameMsgNotify*>(p1));
                return 0;
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                MercConfirmLayout(hdr->frameId, layout.clientWidth, layout.clientHeight);
                return 0;
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                // The base class runs first and its result is returned, but the size it wrote is
                // then replaced by the dialog's own measurement.
                const uint32_t result = FrameDefProc(hdr, p1, p2);
                MercConfirmMeasure(hdr->frameId,
                                   reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize);
                return result;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
