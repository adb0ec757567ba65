// The character selection screen (see UiChSelect.h).
#include "Vh/Ui/Char/UiChSelect.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Char/UiChDelete.h"
#include "Vh/Ui/Char/UiChInfo.h"
#include "Vh/Ui/Char/UiChList.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Char/UiChRename.h"
#include "Vh/Ui/Char/UiChSelector.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiRoot.h"

#include <cstring>

namespace {

// Texts.
constexpr uint32_t TEXT_LOGOUT = 450;
// The play and create texts each serve two rows of BUTTONS, the one shown with a selected
// character and the one shown without.
constexpr uint32_t TEXT_PLAY = 451;
constexpr uint32_t TEXT_CREATE = 447;
constexpr uint32_t TEXT_DELETE = 448;
constexpr uint32_t TEXT_EDIT_ACCOUNT = 449;
constexpr uint32_t TEXT_RENAME = 87533;
constexpr uint32_t TEXT_SLOT_COUNT = 41843;  // tag 1 the slots, tag 2 the characters
constexpr uint32_t TEXT_SORT_LABEL = 36213;
// The position in this table is the sort order itself: SortProc adds the texts in this sequence
// and selects by the saved preference, so moving an entry changes what a saved value means.
constexpr uint32_t SORT_TEXTS[UI_CH_LIST_SORT_ORDERS] = {33901, 33903, 34767};

// The status drop list's entries: text, friend status.
struct StatusEntry {
    uint32_t text;
    uint32_t status;
};
// The status travels as the item's data, so the position in the list and the status value are
// independent: the entry selected at creation is position 0 with status 1. PlayConfirmed reads the
// data back and asserts that it is below FRIEND_STATUSES.
constexpr StatusEntry STATUS_ENTRIES[] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};

// The buttons in the order they are made.
struct ButtonRow {
    uint32_t code;
    const char16_t* name;
    uint32_t styles;
    uint32_t text;
};
// Play and create have two buttons each. UpdateButtons shows one pair while a character is
// selected and the other pair while none is, and OnChildNotify treats both buttons of a kind
// alike.
constexpr ButtonRow BUTTONS[] = {
    {CHSELECT_CHILD_PLAY, u"Play", 0xc40000, TEXT_PLAY},
    {CHSELECT_CHILD_CREATE, u"CharCreate", 0x440000, TEXT_CREATE},
    {CHSELECT_CHILD_PLAY_NO_CHAR, u"PlayNoChar", 0x440000, TEXT_PLAY},
    {CHSELECT_CHILD_CREATE_NO_CHAR, u"CharCreateNoChar", 0xc40000, TEXT_CREATE},
    {CHSELECT_CHILD_DELETE, u"CharDelete", 0x440002, TEXT_DELETE},
    {CHSELECT_CHILD_LOGOUT, u"Logout", 0x442000, TEXT_LOGOUT},
    {CHSELECT_CHILD_EDIT_ACCOUNT, u"EditAcct", 0x440000, TEXT_EDIT_ACCOUNT},
    {CHSELECT_CHILD_RENAME, u"CharRename", 0x440002, TEXT_RENAME},
};

constexpr uint32_t SLOT_COUNT_STYLES = 0x4000;
constexpr uint32_t SLOT_COUNT_LAYOUT_FLAGS = 8;
constexpr uint32_t SORT_STYLES = 768;
constexpr uint32_t SORT_LIST_STYLES = 768;
constexpr uint32_t SORT_LABEL_STYLES = 0x8300;
constexpr int32_t SORT_LABEL_TEXT_STYLE = 8;
constexpr uint32_t SORT_CHILD_LIST = 0;
constexpr uint32_t SORT_CHILD_LABEL = 1;
constexpr uint32_t SORT_LABEL_PLACE = 134;
constexpr uint32_t SORT_LIST_PLACE = 148;
constexpr uint32_t GAMEPAD_FLAG = 8;
constexpr uint32_t MOUSE_FLAGS_ALL = 0xffffffff;
constexpr float FADE_SECONDS = 0.25f;
constexpr uint32_t FADE_FLAG_NEW = 4;
// Slots added to the account's slot content count, see SlotsOfAccount.
constexpr uint32_t FIRST_SLOTS = 2;
// The rename dialogs report success with the same number (CHRENAME_NOTIFY_RENAMED), so
// OnChildNotify tests this constant for dialogs as well as for buttons.
constexpr uint32_t PRESS_NOTIFY = 7;
// Cast to int32_t where it is used, which gives layer -1, a lower number than those of the info
// panel (1) and the sort control (2).
constexpr uint32_t SELECTOR_LAYER = uint32_t(-1);
constexpr int32_t SORT_LAYER = 2;
constexpr int32_t INFO_LAYER = 1;
constexpr uint32_t BANNER_LAYER = 0;
constexpr float INFO_ART_DROP = 36;
constexpr uint32_t INFO_ART_TEX_OP = 7;
constexpr uint32_t INFO_ART_FLAGS = 18;
constexpr uint32_t INFO_ART_LAYER = 0;
// The wait boxes cancel these transaction kinds.
constexpr uint32_t CANCEL_DELETE = 12;
constexpr uint32_t CANCEL_PLAY = 17;
constexpr char16_t FORM[] = u"UiCharSelect";
// The delete and rename dialogs: modal popups.
constexpr uint32_t DIALOG_STYLES = 48;

// Only the pointer is kept, so the host object must live as long as it is set. Each member is
// tested on its own: a host that sets only play leaves deletion and cancelling to the GcApi calls.
const UiChSelectHost* s_selectHost = nullptr;

void RequestPlay(const char16_t* name) {
    if (s_selectHost && s_selectHost->play)
        s_selectHost->play(name);
    else
        GcApiPlayCharacter(name);
}

void RequestDelete(const char16_t* name) {
    if (s_selectHost && s_selectHost->remove)
        s_selectHost->remove(name);
    else
        GcApiDeleteCharacter(name);
}

void Cancel(uint32_t kind) {
    if (s_selectHost && s_selectHost->cancel)
        s_selectHost->cancel(kind);
    else
        GcApiCancel(kind);
}

// The info panel's background, pushed over the panel.
uint32_t InfoBackgroundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW && p1) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // Bit n of invalidLayers stands for layer n. The art goes to layer 0, so it is added again
        // only when that layer has to be redrawn.
        if (draw->invalidLayers & 1) {
            // The art reaches 36 units past the panel's own fourth edge: a frame of {0, 0, 200,
            // 300} gives a rectangle of {0, 0, 200, 336}.
            const float rect[4] = {draw->frame[0], draw->frame[1], draw->frame[2],
                                   draw->frame[3] + INFO_ART_DROP};
            const float dims[2] = {128, 128};
            const float pos[2] = {0, 0};
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(CHSELECT_INFO_ART, path);
            FrameContentAddArt(hdr->frameId, rect, path, dims, pos, dims, INFO_ART_TEX_OP,
                               INFO_ART_FLAGS, INFO_ART_LAYER, nullptr);
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// The sort control: the sort order drop list with its label in one row; the
// drop list's notifications go on to the screen as its own.
uint32_t SortProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            TextBuffer coded;
            const FrameId list = FrameCreate(frame, SORT_LIST_STYLES, SORT_CHILD_LIST,
                                             UiCtlDropListProc, 0, nullptr);
            if (list) {
                for (uint32_t text : SORT_TEXTS)
                    CtlDropListAddItem(list, TextEncodeIdBuf(&coded, text), 0);
                // The saved order is used only when preferences are ready and the value names an
                // entry. With three orders, a saved 3 falls back to 0 instead of selecting an item
                // that does not exist.
                const uint32_t order =
                    PrefIsInitialized() ? PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER) : 0;
                CtlDropListSelect(list, order < UI_CH_LIST_SORT_ORDERS ? order : 0);
            }
            const FrameId label = FrameCreate(
                frame, SORT_LABEL_STYLES, SORT_CHILD_LABEL, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_SORT_LABEL)), nullptr);
            if (label)
                FrameSetTextStyle(label, SORT_LABEL_TEXT_STYLE);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The notification is sent again from this frame, so the screen sees it under
            // CHSELECT_CHILD_SORT and not under the list's own code 0. Ids below 7 end here.
            if (notify && notify->childCode == SORT_CHILD_LIST && notify->notifyId >= 7)
                FrameNotifyParent(frame, notify->notifyId, notify->notifyData, notify->notifyParam);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_CALC_SIZE: {
            // Layout and measuring share one loop, so the size reported by the one matches the
            // placement done by the other. The placed pointer is valid only for a layout message,
            // which is why each read of it depends on this flag.
            const bool layout = hdr->msgId == FRAME_MSG_LAYOUT;
            const auto* placed = reinterpret_cast<const FrameMsgLayout*>(p1);
            float margins[4] = {0, 0, layout ? placed->clientWidth : 0,
                                layout ? placed->clientHeight : 0};
            if (!layout) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                // An available size of zero or less counts as unlimited and is replaced by a very
                // large number, so the children are measured at the size they want.
                margins[2] = calc->availableWidth > 0 ? calc->availableWidth : 1e6f;
                margins[3] = calc->availableHeight > 0 ? calc->availableHeight : 1e6f;
            }
            float occupied[2] = {0, 0};
            // The space between label and list follows the font: a default font height of 16 gives
            // a gap of 8.
            const float gap = FrameGetDefaultFontHeight() / 2;
            const uint32_t codes[2] = {SORT_CHILD_LABEL, SORT_CHILD_LIST};
            const uint32_t places[2] = {SORT_LABEL_PLACE, SORT_LIST_PLACE};
            // The label must come first: its width and the gap are taken off the left margin
            // before the list is handled, so the list gets what remains. A missing label reserves
            // nothing and the list gets the whole row.
            for (uint32_t i = 0; i < 2; ++i) {
                const FrameId child = FrameGetChild(frame, codes[i]);
                if (!child)
                    continue;
                FrameMarginsParams params{};
                if (layout)
                    FrameMarginsPlace(child, places[i], margins, &params);
                else
                    FrameMarginsMeasure(child, places[i], margins, occupied, &params);
                if (i == 0)
                    FrameMarginsReserve(margins, occupied, gap,
                                        FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_WIDTH);
            }
            if (!layout) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc->outSize[0] = occupied[0];
                calc->outSize[1] = occupied[1];
                // The measured size is the complete answer, so the default procedure is not asked.
                // A layout message does go on to it.
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

class CUiChSelect : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    // UpdateButtons reads the frame's enabled state, so disabling the screen for a request or a
    // dialog also disables its buttons, and enabling it again restores those the current selection
    // allows.
    void OnFrameEnable(uintptr_t) override {
        UpdateButtons();
    }
    void OnFrameNet(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameShow(uintptr_t p1) override {
        FrameShowOptional(Child(CHSELECT_CHILD_SELECTOR), p1 != 0);
    }
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw && (draw->invalidLayers & (1u << BANNER_LAYER)))
            UiArtAddBanner(m_frameId, draw->frame[2] - draw->frame[0], BANNER_LAYER);
    }

    // Runs the same checks as the play button. A name that is not in the list ends in NotFound,
    // and a null or empty name clears the selection and is then logged and ignored by Play.
    void PlayByName(const char16_t* name) {
        Select(name, false);
        Play();
    }
    void Select(const char16_t* name, bool notifyParent);
    void UpdateAccount();
    int32_t SelectedSlot() const {
        return m_selectedSlot;
    }

private:
    // A child that is already being destroyed counts as absent, so nothing is sent to it or
    // changed on it during its last moments.
    FrameId Child(uint32_t code) const {
        const FrameId child = FrameGetChild(m_frameId, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    // Called before a dialog, wait box or error box is made under its fixed code, so one left from
    // an earlier attempt goes first.
    void DestroyChild(uint32_t code) {
        if (const FrameId child = FrameGetChild(m_frameId, code))
            FrameDestroy(child);
    }
    void EnableChild(uint32_t code, bool enable) {
        if (const FrameId child = Child(code))
            FrameEnable(child, enable);
    }
    // Presses the button instead of calling its handler, so the action takes the same way through
    // OnChildNotify as a press by the player, sound included.
    void Press(uint32_t code) {
        if (const FrameId button = Child(code))
            CtlBtnPress(button);
    }
    void Selector(uint32_t msg, uintptr_t p1, uintptr_t p2 = 0) {
        if (const FrameId selector = Child(CHSELECT_CHILD_SELECTOR))
            FrameSendMsg(selector, msg, p1, p2);
    }
    // The index stays -1 when there is no selector or it writes no answer; callers must map a
    // negative value before using it as a slot.
    int32_t SelectorIndex() {
        int32_t index = -1;
        Selector(CHSELECTOR_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&index));
        return index;
    }
    bool HasSelection() const {
        return m_selectedChar[0] != 0;
    }
    void SetSlotCountText() {
        if (const FrameId text = Child(CHSELECT_CHILD_SLOT_COUNT)) {
            TextBuffer coded;
            CtlTextSetText(text, TextEncodeFormatBuf(&coded, TEXT_SLOT_COUNT,
                                                     {TextNum(TEXT_PARAM_NUM1, m_slotCount),
                                                      TextNum(TEXT_PARAM_NUM1 + 1, m_charCount)}));
        }
    }
    // More paid renames bought than used (the count of used ones may run
    // ahead of the account's counts until the server sends new ones).
    static bool RenameLeft() {
        return UiChPaidRenamesLeft() > 0;
    }
    // A dialog over the selected character's name (its create parameter).
    void OpenDialog(uint32_t code, FrameProcFn proc) {
        // The dialogs work on the selected name, so without one there is nothing to hand them.
        if (!HasSelection()) {
            LogMsg(LOG_ERROR, "Character selection: a dialog without a selected character");
            return;
        }
        DestroyChild(code);
        // The create parameter points into this object and is no copy. The rename dialogs take
        // their own copy while they are created (TakeOldName), so later changes of the selection
        // do not reach them.
        if (const FrameId dialog =
                FrameCreate(m_frameId, DIALOG_STYLES, code, proc,
                            reinterpret_cast<uintptr_t>(m_selectedChar), nullptr))
            FramePushClass(dialog, UiCtlDlgProc, 0);
    }
    static uint32_t SlotsOfAccount() {
        // A content count of 3 gives 5 slots, and an account with none still has 2.
        return GcApiGetAccountContentCount(CHSELECT_CONTENT_SLOTS) + FIRST_SLOTS;
    }

    void CreateChildren();
    void Refresh(uint32_t sortOrder);
    void ShowInfo(const char16_t* name);
    void HideInfo();
    void UpdateButtons();
    void Play();
    void PlayConfirmed(const char16_t* name);
    bool Playable(const char16_t* name, GcCharacter* out);
    void NotFound(const char16_t* name);
    void Deleted(const char16_t* name);
    void DeleteRequest(const char16_t* name);
    void Renamed(const ChSelectRename* rename);
    void OnChildNotify(const FrameMsgNotify* notify);
    void OnPick(const ChSelectorPick* pick);

    // What UiChListBuild returned at the last Refresh. Zero sends the player to character
    // creation, and creation is allowed only while this is below m_slotCount.
    uint32_t m_charCount = 0;
    // The selected character's name; an empty string means that nothing is selected. Calls that
    // may clear it while the name is still needed must work on a copy.
    char16_t m_selectedChar[CHSELECT_SELECTED_CHARS + 1] = {};
    // The selector's position after the last Refresh or pick, never negative. It is the slot for a
    // new character when the selector itself reports none.
    int32_t m_selectedSlot = 0;
    // The number of slots already announced to the parent and the selector. UpdateAccount adds
    // only the difference to it.
    uint32_t m_slotCount = 0;
    // The order of the last Refresh, kept so that a refresh caused by a reply or a deletion does
    // not change the sorting.
    uint32_t m_sortOrder = 0;
};

// Returns true when the message is one of the screen's own four, whether or not there was an
// object to handle it, and false to leave it to the general handling. The result is 0 in each
// handled case.
bool CUiChSelect::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != CHSELECT_MSG_GET_SELECTED_SLOT && msg != CHSELECT_MSG_PLAY &&
        msg != CHSELECT_MSG_SELECT && msg != UI_MSG_ACCOUNT_COUNTS)
        return false;
    *result = 0;
    if (!hdr->param || !*hdr->param)
        return true;
    // Reached only when the frame has its object; a message that comes before it exists or after
    // it is gone is answered with 0 above.
    auto* self = Ptr<CUiChSelect>(*hdr);
    switch (msg) {
        case CHSELECT_MSG_GET_SELECTED_SLOT:
            if (p2)
                *reinterpret_cast<int32_t*>(p2) = self->SelectedSlot();
            break;
        case CHSELECT_MSG_PLAY:
            self->PlayByName(reinterpret_cast<const char16_t*>(p1));
            break;
        case CHSELECT_MSG_SELECT:
            self->Select(reinterpret_cast<const char16_t*>(p1), false);
            break;
        default:
            self->UpdateAccount();
            break;
    }
    return true;
}

void CUiChSelect::CreateChildren() {
    TextBuffer coded;
    for (const ButtonRow& row : BUTTONS)
        FrameCreate(m_frameId, row.styles, row.code, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, row.text)), row.name);
    // The button is made even without a rename left, then disabled and faded out at once, so that
    // UpdateAccount can bring it back when the account's counts change.
    if (!RenameLeft())
        if (const FrameId rename = Child(CHSELECT_CHILD_RENAME)) {
            FrameEnable(rename, false);
            FrameFadeOpacity(rename, 0, 0, 0, 0);
        }
    if (const FrameId status = FrameCreate(m_frameId, 0, CHSELECT_CHILD_STATUS, UiCtlDropListProc,
                                           0, u"StatusOverride")) {
        for (const StatusEntry& entry : STATUS_ENTRIES)
            CtlDropListAddItem(status, TextEncodeIdBuf(&coded, entry.text), entry.status);
        CtlDropListSelect(status, 0);
    }
    const FrameId selector =
        FrameCreate(m_frameId, 0, CHSELECT_CHILD_SELECTOR, UiChSelectorProc, 0, u"Selector");
    FrameSetLayer(selector, int32_t(SELECTOR_LAYER));
    const FrameId sort =
        FrameCreate(m_frameId, SORT_STYLES, CHSELECT_CHILD_SORT, SortProc, 0, u"Sort");
    FrameSetLayer(sort, SORT_LAYER);
    if (const FrameId count = FrameCreate(m_frameId, SLOT_COUNT_STYLES, CHSELECT_CHILD_SLOT_COUNT,
                                          CtlTextProc, 0, u"SlotCount"))
        CtlTextSetLayoutFlags(count, SLOT_COUNT_LAYOUT_FLAGS);
}

void CUiChSelect::OnFrameCreate(uintptr_t) {
    // The frame id is kept in a local because the object may be destroyed with its frame during
    // any call that notifies the parent. The validity checks after such calls must not read a
    // member, and the other methods follow the same pattern.
    const FrameId frame = m_frameId;
    FrameSetMouseFlags(frame, 0, MOUSE_FLAGS_ALL);
    CreateChildren();
    if (!FrameIsValid(frame))
        return;
    // With no selection, Refresh starts from the character the client already holds, if there is
    // one.
    m_selectedChar[0] = 0;
    Refresh(PrefIsInitialized() ? PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER) : 0);
    if (!FrameIsValid(frame))
        return;
    FrameFadeOpacity(frame, 0, 1, FADE_SECONDS, FADE_FLAG_NEW);
    // An account without characters goes straight to character creation.
    if (!m_charCount) {
        Press(CHSELECT_CHILD_CREATE);
        if (!FrameIsValid(frame))
            return;
    }
    // Applied once the children exist. ShowInfo applies the form again when it creates the info
    // panel later.
    FrameApplyForm(frame, FORM);
    FrameRegisterMsg(frame, UI_MSG_ACCOUNT_COUNTS);
    FrameRegisterMsg(frame, FRAME_MSG_POST);
    FrameSetGamepadFlags(frame, GAMEPAD_FLAG, 0);
    FrameGamepadRequestFocus(frame);
}

// Rebuilds the whole list: the parent and the selector are first told to start over and then get
// the slots one by one in the same sorted order, so their indexes agree. Afterwards the old
// selection is made again, or the held character is selected if there was none.
void CUiChSelect::Refresh(uint32_t sortOrder) {
    const FrameId frame = m_frameId;
    m_sortOrder = sortOrder;
    m_slotCount = SlotsOfAccount();
    TArray<CharListEntry> list;
    m_charCount = UiChListBuild(&list, m_slotCount);
    UiChListSort(&list, sortOrder);
    SetSlotCountText();
    FrameNotifyParent(frame, CHSELECT_NOTIFY_LIST_RESET, 0, 0);
    if (!FrameIsValid(frame))
        return;
    Selector(CHSELECTOR_MSG_CLEAR, 0);
    for (const CharListEntry& entry : list) {
        // An entry without a name is an unused slot and is announced with a null record and a null
        // model.
        ChSelectSlot slot{nullptr, nullptr};
        if (UiChListIsNamed(entry))
            slot = ChSelectSlot{&entry.record, CUiChModel::New()};
        // The parent and the selector get the same slot with the same model. The slot is a local
        // and its record points into the local list, so both pointers are good only during these
        // calls.
        FrameNotifyParent(frame, CHSELECT_NOTIFY_SLOT, reinterpret_cast<uintptr_t>(&slot), 0);
        if (FrameIsValid(frame))
            Selector(CHSELECTOR_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&slot));
        // Drops the reference made for this slot. It stands before the validity check, so the
        // model is released even when the parent destroyed the screen in the meantime.
        if (slot.model)
            slot.model->Release();
        if (!FrameIsValid(frame))
            return;
    }
    if (HasSelection()) {
        // Select copies its argument into m_selectedChar, so it is given a separate copy instead
        // of the member itself.
        char16_t name[CHSELECT_SELECTED_CHARS + 1];
        StrCopy(name, m_selectedChar, CHSELECT_SELECTED_CHARS + 1);
        Select(name, true);
    } else {
        GcCharacter held{};
        // A null name asks for the character the client holds at present. A nonzero status word
        // means it can't be selected, and the screen then shows no selection.
        GcApiGetCharacterByName(nullptr, &held);
        if (held.status) {
            Select(nullptr, true);
        } else {
            // One unit longer than the record's name and zero filled, so the copy is terminated
            // even when the name uses its whole field. An empty held name ends as no selection.
            char16_t name[CHSELECT_NAME_CHARS + 1] = {};
            std::memcpy(name, held.name, sizeof(held.name));
            Select(name, true);
        }
    }
    if (!FrameIsValid(frame))
        return;
    // Read only after the selection was made and the parent has agreed to keep the screen. A
    // negative answer is stored as 0.
    const int32_t index = SelectorIndex();
    m_selectedSlot = index < 0 ? 0 : index;
}

// The one path that brings the name, the info panel, the buttons, the parent and the selector into
// agreement. The name is stored first because the steps after it read it.
void CUiChSelect::Select(const char16_t* name, bool notifyParent) {
    const FrameId frame = m_frameId;
    StrCopy(m_selectedChar, name ? name : u"", CHSELECT_SELECTED_CHARS + 1);
    if (HasSelection())
        ShowInfo(m_selectedChar);
    else
        HideInfo();
    UpdateButtons();
    // Calls that come in as messages pass false, so the parent is not told of a choice made from
    // outside. Refresh and picks in the selector pass true.
    if (notifyParent) {
        FrameNotifyParent(frame, CHSELECT_NOTIFY_SELECTED,
                          reinterpret_cast<uintptr_t>(HasSelection() ? m_selectedChar : nullptr),
                          0);
        if (!FrameIsValid(frame))
            return;
    }
    Selector(CHSELECTOR_MSG_SELECT,
             reinterpret_cast<uintptr_t>(HasSelection() ? m_selectedChar : nullptr));
}

// Reuses the panel when there is one and only hands it the new name. A new panel needs the form
// applied again, its background and its layer, and its fade starts with FADE_FLAG_NEW.
void CUiChSelect::ShowInfo(const char16_t* name) {
    FrameId info = Child(CHSELECT_CHILD_INFO);
    uint32_t flags = 0;
    if (info) {
        FrameSendMsg(info, CHINFO_MSG_SET_CHARACTER, reinterpret_cast<uintptr_t>(name), 0);
    } else {
        info = FrameCreate(m_frameId, 0, CHSELECT_CHILD_INFO, UiChInfoProc,
                           reinterpret_cast<uintptr_t>(name), u"Info");
        if (!info)
            return;
        FrameApplyForm(m_frameId, FORM);
        FramePushClass(info, InfoBackgroundProc, 0);
        FrameSetLayer(info, INFO_LAYER);
        flags = FADE_FLAG_NEW;
    }
    FrameFadeOpacity(info, 0, 1, FADE_SECONDS, flags);
}

// The panel is only faded out and stays a child, so the next ShowInfo finds it and fades it in
// again.
void CUiChSelect::HideInfo() {
    if (const FrameId info = Child(CHSELECT_CHILD_INFO))
        FrameFadeOpacity(info, 1, 0, FADE_SECONDS, 0);
}

// Derives the state of every button from the frame's enabled state, the selection and the two
// counts. It must run after each change of the selection, since nothing else keeps the buttons in
// step.
void CUiChSelect::UpdateButtons() {
    const bool enabled = FrameIsEnabled(m_frameId);
    const bool selected = HasSelection();
    FrameShowOptional(Child(CHSELECT_CHILD_CREATE), selected);
    FrameShowOptional(Child(CHSELECT_CHILD_PLAY), selected);
    FrameShowOptional(Child(CHSELECT_CHILD_CREATE_NO_CHAR), !selected);
    FrameShowOptional(Child(CHSELECT_CHILD_PLAY_NO_CHAR), !selected);
    // With 5 slots, 4 characters allow creation and 5 do not.
    const bool create = enabled && m_charCount < m_slotCount;
    EnableChild(CHSELECT_CHILD_CREATE, create);
    EnableChild(CHSELECT_CHILD_CREATE_NO_CHAR, create);
    const bool change = enabled && m_charCount > 0 && selected;
    EnableChild(CHSELECT_CHILD_DELETE, change);
    EnableChild(CHSELECT_CHILD_RENAME, change);
    EnableChild(CHSELECT_CHILD_EDIT_ACCOUNT, enabled);
    EnableChild(CHSELECT_CHILD_LOGOUT, enabled);
    // The play button for the case without a character is visible exactly when nothing is
    // selected, so it is shown disabled.
    const bool play = enabled && selected;
    EnableChild(CHSELECT_CHILD_PLAY, play);
    EnableChild(CHSELECT_CHILD_PLAY_NO_CHAR, play);
    EnableChild(CHSELECT_CHILD_STATUS, play);
}

// Called for the account count message and for the rights reply alike. A second call for the same
// change adds no slots, because m_slotCount was already raised.
void CUiChSelect::UpdateAccount() {
    const FrameId frame = m_frameId;
    FrameApplyForm(frame, FORM);
    const uint32_t slots = SlotsOfAccount();
    // Announces only the new slots, as empty ones: going from 5 to 7 adds two cards. When the
    // number fell, no card is added or removed here and only the count changes.
    for (uint32_t added = m_slotCount; added < slots; ++added) {
        ChSelectSlot empty{nullptr, nullptr};
        FrameNotifyParent(frame, CHSELECT_NOTIFY_SLOT, reinterpret_cast<uintptr_t>(&empty), 0);
        if (!FrameIsValid(frame))
            return;
        Selector(CHSELECTOR_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&empty));
    }
    if (const FrameId rename = Child(CHSELECT_CHILD_RENAME)) {
        const bool left = RenameLeft();
        FrameEnable(rename, left);
        const float opacity = left ? 1.0f : 0.0f;
        FrameFadeOpacity(rename, opacity, opacity, 0, 0);
    }
    // Stored after the loop, which needs the old number as its starting point.
    m_slotCount = slots;
    SetSlotCountText();
}

// The character's record by name when it can be played: the list holds it
// under that name with a zero status word.
bool CUiChSelect::Playable(const char16_t* name, GcCharacter* out) {
    GcApiGetCharacterByName(name, out);
    // The returned name is compared because the record must belong to the name asked for. The
    // record's value field is not judged here; Play decides on it.
    return out->name[0] && !StrCmp(out->name, name, CHSELECT_NAME_CHARS) && !out->status;
}

// The list changed under the screen: it is shown again and the player told.
void CUiChSelect::NotFound(const char16_t* name) {
    const FrameId frame = m_frameId;
    LogMsg(LOG_ERROR, u"Character selection: \"%s\" is no longer in the character list; not played",
           name);
    // Cleared before the refresh, which would otherwise select the missing name again. The callers
    // pass a local copy, so the name parameter survives this.
    m_selectedChar[0] = 0;
    Refresh(m_sortOrder);
    if (!FrameIsValid(frame))
        return;
    // Built in the shape of a play reply, so the error box shows this local failure in the same
    // way as a refusal from the server.
    GcPlayResult result{};
    result.error = UI_CH_SELECT_RESULT_NOT_FOUND;
    StrCopy(result.name, name, CHSELECT_NAME_CHARS);
    DestroyChild(CHSELECT_CHILD_ERROR);
    UiErrorShowCode(frame, CHSELECT_CHILD_ERROR, GC_NET_CHAR_PLAY, &result, sizeof(result));
}

// Decides in steps: no selection, not in the list, rename needed first, refused by its play
// status, already held, and only then a request to the server. Only the last step disables the
// screen and waits for a reply.
void CUiChSelect::Play() {
    const FrameId frame = m_frameId;
    if (!HasSelection()) {
        LogMsg(LOG_ERROR, "Character selection: play without a selected character; ignored");
        return;
    }
    // A copy, because NotFound clears m_selectedChar while the name is still in use.
    char16_t name[CHSELECT_SELECTED_CHARS + 1];
    StrCopy(name, m_selectedChar, CHSELECT_SELECTED_CHARS + 1);
    GcCharacter character{};
    if (!Playable(name, &character)) {
        NotFound(name);
        return;
    }
    // A character to be renamed first is renamed before it plays.
    if (character.value == CHSELECT_PLAY_STATUS_RENAME) {
        // Play ends here. A successful rename does not resume it, so the player has to press play
        // again.
        OpenDialog(CHSELECT_CHILD_RENAME_DIALOG, UiChRenameProc);
        return;
    }
    // Every other nonzero value is shown as an error code, and no request is sent.
    if (character.value) {
        DestroyChild(CHSELECT_CHILD_ERROR);
        UiErrorShowSimple(frame, CHSELECT_CHILD_ERROR, character.value);
        return;
    }
    GcCharacter held{};
    GcApiGetCharacterByName(nullptr, &held);
    // The character is already the held one, so no request is needed and the parent is told
    // directly.
    if (held.name[0] && !StrCmp(held.name, name, CHSELECT_NAME_CHARS)) {
        PlayConfirmed(name);
        return;
    }
    // The screen stays disabled until the reply arrives in OnFrameNet, which closes the wait box
    // and enables it again for every outcome.
    FrameEnable(frame, false);
    DestroyChild(CHSELECT_CHILD_WAIT_PLAY);
    FrameCreate(frame, 0, CHSELECT_CHILD_WAIT_PLAY, DlgNetCancelProc, 0, nullptr);
    // The broadcast takes the message as an offset from FRAME_MSG_GAME, hence the subtraction.
    FrameBroadcastWords(UI_MSG_GAME_SESSION - FRAME_MSG_GAME, {0, 0});
    // Sent last, so the screen is already disabled and the wait box exists if the reply comes
    // during this call.
    RequestPlay(name);
}

void CUiChSelect::PlayConfirmed(const char16_t* name) {
    // The record is looked up again because the list may have changed while the request was
    // running, and the data for the parent is taken from it.
    GcCharacter character{};
    if (!Playable(name, &character)) {
        NotFound(name);
        return;
    }
    // Stays 0 when the status list is missing or has no selection.
    uint32_t status = 0;
    if (const FrameId list = Child(CHSELECT_CHILD_STATUS)) {
        const uint32_t index = CtlDropListGetSelection(list);
        if (index != CTL_DROPLIST_INDEX_NULL)
            status = CtlDropListGetItemData(list, index);
    }
    ASSERT_TEXT(status < FRIEND_STATUSES, "statusOverride < FRIEND_STATUSES");
    ChSelectPlay play{};
    std::memcpy(play.key, character.key, sizeof(play.key));
    std::memcpy(play.name, character.name, sizeof(play.name));
    // The list's build step refuses longer summaries; the copy is bounded
    // all the same.
    play.summaryBytes = character.summaryBytes <= sizeof(play.summary) ? character.summaryBytes : 0;
    // A summary larger than the buffer is left out completely, with a size of 0, and is not cut to
    // fit.
    std::memcpy(play.summary, character.summary, play.summaryBytes);
    play.status = status;
    // The structure is a local, so the pointer is good only until the parent returns.
    FrameNotifyParent(m_frameId, CHSELECT_NOTIFY_PLAY, reinterpret_cast<uintptr_t>(&play), 0);
}

void CUiChSelect::Deleted(const char16_t* name) {
    const FrameId frame = m_frameId;
    // Also keeps the decrement below from wrapping an unsigned 0 to a huge count.
    if (!m_charCount) {
        LogMsg(LOG_ERROR, "Character selection: a deletion with no character listed; ignored");
        return;
    }
    char16_t deleted[CHSELECT_NAME_CHARS + 1] = {};
    StrCopy(deleted, name, CHSELECT_NAME_CHARS + 1);
    FrameNotifyParent(frame, CHSELECT_NOTIFY_DELETED, reinterpret_cast<uintptr_t>(deleted), 0);
    if (!FrameIsValid(frame))
        return;
    Selector(CHSELECTOR_MSG_REMOVE, reinterpret_cast<uintptr_t>(deleted));
    if (!FrameIsValid(frame))
        return;
    m_selectedChar[0] = 0;
    UpdateButtons();
    HideInfo();
    // Comes before the final Refresh, so the list is built again with the deletion already
    // recorded.
    UiChListDeleted(deleted, m_slotCount);
    // Only an interim value that shows whether this was the last character; Refresh counts again.
    --m_charCount;
    if (!m_charCount) {
        m_selectedChar[0] = 0;
        HideInfo();
        UpdateButtons();
        Selector(CHSELECTOR_MSG_SELECT, 0);
        // The last character is gone, so the parent is asked for character creation in slot 0. If
        // it keeps the screen, the list is still rebuilt below.
        FrameNotifyParent(frame, CHSELECT_NOTIFY_CREATE, 0, 0);
        if (!FrameIsValid(frame))
            return;
    }
    Refresh(m_sortOrder);
}

void CUiChSelect::DeleteRequest(const char16_t* name) {
    // The name belongs to the notification of the delete dialog, so it is copied before the
    // screen's children are touched.
    char16_t copy[CHSELECT_NAME_CHARS + 1] = {};
    StrCopy(copy, name, CHSELECT_NAME_CHARS + 1);
    FrameEnable(m_frameId, false);
    DestroyChild(CHSELECT_CHILD_WAIT_DELETE);
    FrameCreate(m_frameId, 0, CHSELECT_CHILD_WAIT_DELETE, DlgNetCancelProc, 0, nullptr);
    RequestDelete(copy);
}

void CUiChSelect::Renamed(const ChSelectRename* rename) {
    const FrameId frame = m_frameId;
    // The names belong to the dialog that sent them, so a local copy is used for all the calls
    // below.
    ChSelectRename names{};
    std::memcpy(&names, rename, sizeof(names));
    char16_t newName[CHSELECT_NAME_CHARS + 1] = {};
    // The target is one unit longer and zero filled, which terminates a name that uses its whole
    // field.
    std::memcpy(newName, names.newName, sizeof(names.newName));
    HideInfo();
    ShowInfo(newName);
    // The selection moves to the new name before the parent is notified, so a message sent back in
    // answer already finds it. No refresh runs here, so the list is not sorted again until the
    // next one.
    StrCopy(m_selectedChar, newName, CHSELECT_SELECTED_CHARS + 1);
    FrameNotifyParent(frame, CHSELECT_NOTIFY_RENAMED, reinterpret_cast<uintptr_t>(&names), 0);
    if (FrameIsValid(frame))
        Selector(CHSELECTOR_MSG_RENAME, reinterpret_cast<uintptr_t>(&names));
}

void CUiChSelect::OnFrameNet(uintptr_t p1) {
    const auto* post = reinterpret_cast<const FrameMsgPost*>(p1);
    // A post that names a handler is not for the screen and is left alone.
    if (!post || post->handler)
        return;
    uint32_t error = 0;
    // The first four bytes of a reply are its error code. They are copied only when the reply is
    // long enough to hold them.
    if (post->bytes >= sizeof(error) && post->data)
        std::memcpy(&error, post->data, sizeof(error));
    const FrameId frame = m_frameId;
    switch (post->code) {
        case GC_NET_RIGHTS_UPDATED:
            UpdateAccount();
            return;
        case GC_NET_CHAR_DELETE: {
            // The wait box goes and the screen is enabled again for every outcome, before the
            // handling below that may open an error box or destroy the screen.
            DestroyChild(CHSELECT_CHILD_WAIT_DELETE);
            FrameEnable(frame, true);
            if (error == GC_TRANS_ERROR_NONE) {
                GcCharNameResult result{};
                // Copies at most the size of the result; a shorter reply leaves the rest zero.
                if (post->data)
                    std::memcpy(&result, post->data,
                                post->bytes < sizeof(result) ? post->bytes : sizeof(result));
                char16_t name[CHSELECT_NAME_CHARS + 1] = {};
                std::memcpy(name, result.name, sizeof(result.name));
                if (name[0]) {
                    Deleted(name);
                } else {
                    LogMsg(LOG_ERROR,
                           "Character selection: a delete reply names no character; "
                           "the list is shown again");
                    // Without a name it is unknown which card to remove, so the whole list is
                    // built again.
                    Refresh(m_sortOrder);
                }
            } else if (error != GC_TRANS_ERROR_CANCELLED) {
                DestroyChild(CHSELECT_CHILD_ERROR);
                UiErrorShowCode(frame, CHSELECT_CHILD_ERROR, GC_NET_CHAR_DELETE, post->data,
                                post->bytes);
            }
            return;
        }
        case GC_NET_CHAR_PLAY:
            DestroyChild(CHSELECT_CHILD_WAIT_PLAY);
            FrameEnable(frame, true);
            if (error == GC_TRANS_ERROR_NONE) {
                // The selection may have been cleared while the request was running; the reply is
                // then dropped without a message.
                if (HasSelection()) {
                    char16_t name[CHSELECT_SELECTED_CHARS + 1];
                    StrCopy(name, m_selectedChar, CHSELECT_SELECTED_CHARS + 1);
                    PlayConfirmed(name);
                }
            } else if (error != GC_TRANS_ERROR_CANCELLED) {
                // A request cancelled by the player ends without an error box; other errors show
                // the reply's data.
                DestroyChild(CHSELECT_CHILD_ERROR);
                UiErrorShowCode(frame, CHSELECT_CHILD_ERROR, GC_NET_CHAR_PLAY, post->data,
                                post->bytes);
            }
            return;
        case GC_NET_CHAR_SUMMARY:
            // New summaries can change the list, so it is rebuilt in the present order with the
            // selection kept.
            Refresh(m_sortOrder);
            return;
        default:
            return;
    }
}

void CUiChSelect::OnPick(const ChSelectorPick* pick) {
    const FrameId frame = m_frameId;
    // An empty card carries a null name, which clears the selection and hides the info panel.
    Select(pick->name, true);
    if (!FrameIsValid(frame))
        return;
    // Stored before the press below, since creation falls back to it for the slot number.
    m_selectedSlot = pick->index < 0 ? 0 : pick->index;
    // An activating pick plays a character's card and starts creation on an empty one.
    if (pick->activate)
        Press(pick->name ? CHSELECT_CHILD_PLAY : CHSELECT_CHILD_CREATE);
}

void CUiChSelect::OnChildNotify(const FrameMsgNotify* notify) {
    const FrameId frame = m_frameId;
    const uint32_t code = notify->childCode;
    const uint32_t id = notify->notifyId;
    // Applies to every child with a nonzero code that reports this id, so a dialog that reports
    // success plays the sound too.
    if (id == PRESS_NOTIFY && code != 0) {
        char16_t sound[FILE_ID_PATH_CHARS];
        FileIdToPath(CHSELECT_PRESS_SOUND, sound);
        UiPlaySound(sound, 0);
    }
    switch (code) {
        case CHSELECT_CHILD_LOGOUT:
            if (id == PRESS_NOTIFY)
                FrameNotifyParent(frame, CHSELECT_NOTIFY_LOGOUT, 0, 0);
            return;
        case CHSELECT_CHILD_PLAY:
        case CHSELECT_CHILD_PLAY_NO_CHAR:
            if (id == PRESS_NOTIFY)
                Play();
            return;
        case CHSELECT_CHILD_CREATE:
        case CHSELECT_CHILD_CREATE_NO_CHAR:
            if (id == PRESS_NOTIFY) {
                // The selector's answer is preferred. If it reports -1 while m_selectedSlot is 2,
                // the parent is given slot 2.
                const int32_t index = SelectorIndex();
                FrameNotifyParent(frame, CHSELECT_NOTIFY_CREATE,
                                  uintptr_t(uint32_t(index < 0 ? m_selectedSlot : index)), 0);
                // The object may be gone with the frame, so the member is written only if the
                // frame is still there.
                if (FrameIsValid(frame))
                    m_selectedChar[0] = 0;
            }
            return;
        case CHSELECT_CHILD_DELETE:
            if (id == PRESS_NOTIFY)
                OpenDialog(CHSELECT_CHILD_DELETE_DIALOG, UiChDeleteProc);
            return;
        case CHSELECT_CHILD_RENAME:
            if (id == PRESS_NOTIFY)
                OpenDialog(CHSELECT_CHILD_PAID_RENAME_DIALOG, UiChPaidRenameProc);
            return;
        case CHSELECT_CHILD_DELETE_DIALOG:
        case CHSELECT_CHILD_PAID_RENAME_DIALOG:
        case CHSELECT_CHILD_RENAME_DIALOG:
            // An open dialog keeps the screen disabled from its creation to its destruction. On
            // success all three dialogs send the same id, but the data differs: a name from the
            // delete dialog and a ChSelectRename from the two rename dialogs, so the child code
            // must decide the cast.
            if (id == FRAME_NOTIFY_CREATE || id == FRAME_NOTIFY_DESTROY)
                FrameEnable(frame, id == FRAME_NOTIFY_DESTROY);
            else if (id == PRESS_NOTIFY && notify->notifyData &&
                     code == CHSELECT_CHILD_DELETE_DIALOG)
                DeleteRequest(reinterpret_cast<const char16_t*>(notify->notifyData));
            else if (id == PRESS_NOTIFY && notify->notifyData)
                Renamed(reinterpret_cast<const ChSelectRename*>(notify->notifyData));
            return;
        case CHSELECT_CHILD_EDIT_ACCOUNT:
            if (id == PRESS_NOTIFY)
                FrameNotifyParent(frame, CHSELECT_NOTIFY_EDIT_ACCOUNT, 0, 0);
            return;
        case CHSELECT_CHILD_SELECTOR:
            if (id == CHSELECTOR_NOTIFY_PICK && notify->notifyData)
                OnPick(reinterpret_cast<const ChSelectorPick*>(notify->notifyData));
            return;
        case CHSELECT_CHILD_SORT:
            if (id == CTL_DROPLIST_NOTIFY_SELECTION) {
                const uint32_t order = uint32_t(notify->notifyData);
                // A value that names no order is neither saved nor used.
                if (order >= UI_CH_LIST_SORT_ORDERS)
                    return;
                if (PrefIsInitialized())
                    PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, order);
                Refresh(order);
            }
            return;
        case CHSELECT_CHILD_WAIT_DELETE:
            // This only asks for the cancellation. The wait box and the disabled screen remain
            // until the reply comes to OnFrameNet.
            if (id == DLG_NET_CANCEL_NOTIFY_CANCEL)
                Cancel(CANCEL_DELETE);
            return;
        case CHSELECT_CHILD_WAIT_PLAY:
            if (id == DLG_NET_CANCEL_NOTIFY_CANCEL)
                Cancel(CANCEL_PLAY);
            return;
        default:
            return;
    }
}

void CUiChSelect::OnFrameNotify(uintptr_t p1) {
    if (const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1))
        OnChildNotify(notify);
}

}  // namespace

uint32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CUiChSelect>(hdr, p1, p2);
}

void UiChSelectSetHost(const UiChSelectHost* host) {
    // A null host gives all three requests back to the GcApi calls.
    s_selectHost = host;
}
