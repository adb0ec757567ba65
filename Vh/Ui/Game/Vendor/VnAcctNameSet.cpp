// The account name service page, its name entries and its confirmation
// dialog (see VnAcctNameSet.h).
#include "Vh/Ui/Game/Vendor/VnAcctNameSet.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>

namespace {

// Lets the player pick a name from a list, type it again to confirm it, and send one request for
// it. The page, its entries and the dialog talk through frame messages and notifications: a click
// on an entry reaches the page through the list, and the page reads the chosen name back from the
// selected entry. The dialog only reports its outcome; the page creates and destroys it. The
// page's m_flags gate the set button through UpdateButtons, so a flag change that leaves the page
// open has to be followed by that call. The outcome of the request arrives as a registered frame
// message and ends in Answer.
constexpr uint32_t VN_AN_TEXT_HELP = 58767;
constexpr uint32_t VN_AN_TEXT_CLOSE = 967;
constexpr uint32_t VN_AN_TEXT_SET = 58766;
constexpr uint32_t VN_AN_TEXT_CANCEL = 24;
constexpr uint32_t VN_AN_HELP_STYLES = 0x100;
constexpr uint32_t VN_AN_VIEW_STYLES = 0x20000;
constexpr uint32_t VN_AN_LIST_STYLES = 0x18000;
constexpr uint32_t VN_AN_BTN_STYLES = 0x40100;
constexpr uint32_t VN_AN_CONFIRM_STYLES = 0x30;
constexpr uint32_t VN_AN_ENTRY_TEXT_STYLES = 0x20300;
constexpr uint32_t VN_AN_ENTRY_TEXT_LAYOUT = 64;
constexpr uint32_t VN_AN_CURRENT_TEXT_STYLE = 2;
constexpr uint32_t VN_AN_CONFIRM_TEXT_STYLES = 0x300;
// Without the edit's name-case bits (0xC000): they would recase what is
// typed, and the confirmation asks for the name exactly as it is written,
// which a name with an inner capital could then never match.
constexpr uint32_t VN_AN_CONFIRM_EDIT_STYLES = 0x922300;
constexpr uint32_t VN_AN_CONFIRM_OK_STYLES = 0x44300;
constexpr uint32_t VN_AN_CONFIRM_CANCEL_STYLES = 0x42300;
constexpr uint32_t VN_AN_COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t VN_AN_COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t VN_AN_CHAT_CHANNEL = 10;
// The dialog's two outcomes, sent by CVnAcctNameSetConfirm::OnFrameNotify and read by
// CVnAcctNameSet::OnNotify. An entry also reports 8 for a click, but that reaches the page wrapped
// in a notification of the list child, so the two do not mix.
constexpr uint32_t VN_AN_NOTIFY_CONFIRMED = 7;
constexpr uint32_t VN_AN_NOTIFY_CANCELLED = 8;
constexpr float VN_AN_LINE = 16.0f;  // one font height
constexpr float VN_AN_BUTTON_WIDTH = 100.0f;
constexpr float VN_AN_BUTTON_HEIGHT = 24.0f;
constexpr float VN_AN_TAG_WIDTH = 80.0f;

// Shared by the whole file and read while a list is being filled; setting another source does not
// refill a list that already has its entries.
VnAcctNameCharacterFn s_characterSource = nullptr;

// A false result ends the loop in VnAcctNameSetFillList, so a source has to return false for the
// first index past its records.
bool VnAnCharacter(unsigned index, GcCharacter* out) {
    return s_characterSource ? s_characterSource(index, out) : GcApiGetCharacter(index, out);
}

// Places a child by its lower left corner, with y growing upwards. A null frame is skipped, so
// callers can pass the result of FrameGetChild directly. Negative sizes become 0, which happens
// when a window is too small for its fixed parts: a page 20 high leaves the list 20 - 24 = -4
// before the clamp, even without the help text.
void VnAnPlace(FrameId frame, float left, float bottom, float width, float height) {
    if (!frame)
        return;
    const float at[2] = {left, bottom};
    const float size[2] = {std::max(width, 0.0f), std::max(height, 0.0f)};
    FrameSetRect(frame, at, size);
}

// Asks the frame for its own size within the given space and returns only the height. A null frame
// counts as 0 high, so a stack simply closes up around it.
float VnAnHeight(FrameId frame, float width, float height) {
    if (!frame)
        return 0;
    const float available[2] = {width, height};
    float size[2] = {0, 0};
    FrameCalcSize(frame, available, size);
    return size[1];
}

// The current account name (empty: none known).
void VnAnAccountName(char16_t name[VN_ACCT_NAME_CHARS]) {
    // Emptied first, so a null record, a null name and an empty name all leave an empty string.
    // Callers test account[0] to tell that no name is known.
    name[0] = 0;
    const CharAcctNameData* info = CharCliGetAccountInfo();
    if (info && info->name && info->name[0])
        StrCopy(name, info->name, VN_ACCT_NAME_CHARS);
}

// ---------------------------------------------------------------------------
// Name entry

class CVnAcctNameSetEntry : public CUiCtlInstance {
public:
    // Static, so it reaches the instance through the header's param. It returns true only for the
    // three entry messages, after setting the result to 0.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseFocus(uintptr_t p1) override;

    // The entry's own copy, which answers VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME. The page and the
    // sort procedure read names from here and not from the text child.
    char16_t m_name[VN_ACCT_NAME_CHARS] = {};
};

void CVnAcctNameSetEntry::OnFrameCreate(uintptr_t p1) {
    // p1 points to a word that holds the create parameter, hence the double step to reach the
    // record.
    const auto* create = p1 ? reinterpret_cast<const VnAcctNameSetEntryCreate*>(
                                  *reinterpret_cast<const uintptr_t*>(p1))
                            : nullptr;
    ASSERT_TEXT(create, "msg.createParam");
    // Copied because VnAcctNameSetFillList passes a record and a name that are locals of its own;
    // neither pointer may be kept after creation. A null name becomes an empty one.
    StrCopy(m_name, create->name ? create->name : u"", VN_ACCT_NAME_CHARS);
    const FrameId self = m_frameId;
    FrameCreate(self, 0, VN_ACCT_NAME_SET_ENTRY_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
    if (const FrameId name =
            FrameCreate(self, VN_AN_ENTRY_TEXT_STYLES, VN_ACCT_NAME_SET_ENTRY_CHILD_NAME,
                        CtlTextProc, 0, nullptr)) {
        CtlTextSetLayoutFlags(name, VN_AN_ENTRY_TEXT_LAYOUT);
        CtlTextSetDecodedText(name, m_name);
        CtlTextSetColor(name, VN_AN_COLOR_NORMAL);
    }
    // The tag child exists only for the current account name. OnFrameLayout relies on that: it
    // reserves room for the tag only when it finds the child.
    if (create->isCurrent)
        if (const FrameId tag = FrameCreate(
                self, VN_AN_ENTRY_TEXT_STYLES, VN_ACCT_NAME_SET_ENTRY_CHILD_CURRENT, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_ACCT_NAME_TEXT_CURRENT)), nullptr)) {
            CtlTextSetLayoutFlags(tag, VN_AN_ENTRY_TEXT_LAYOUT);
            FrameSetTextStyle(tag, VN_AN_CURRENT_TEXT_STYLE);
        }
}

void CVnAcctNameSetEntry::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (calc && calc->outSize) {
        // Takes the full width offered and a fixed height, so all entries of the list are equally
        // high whatever their text.
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = VN_ACCT_NAME_ENTRY_HEIGHT;
    }
}

void CVnAcctNameSetEntry::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    // The highlight fills the entry except 2 units above and below; the texts sit inside it. For a
    // 200 by 32 entry the highlight spans x 0 to 200 and y 2 to 30, and the texts y 4 to 28. With
    // a tag, that takes x 116 to 196 and the name keeps x 4 to 114; without one the name runs to
    // 196.
    float left = 0, bottom = 2, right = layout.clientWidth, top = layout.clientHeight - 2;
    VnAnPlace(FrameGetChild(m_frameId, VN_ACCT_NAME_SET_ENTRY_CHILD_HIGHLIGHT), left, bottom,
              right - left, top - bottom);
    bottom += 2;
    top -= 2;
    left += 4;
    right -= 4;
    if (const FrameId tag = FrameGetChild(m_frameId, VN_ACCT_NAME_SET_ENTRY_CHILD_CURRENT)) {
        VnAnPlace(tag, right - VN_AN_TAG_WIDTH, bottom, VN_AN_TAG_WIDTH, top - bottom);
        // Narrows the name by the tag's width and a gap of 2, so a long name cannot run under the
        // tag. This has to precede the placing of the name below.
        right -= VN_AN_TAG_WIDTH + 2;
    }
    VnAnPlace(FrameGetChild(m_frameId, VN_ACCT_NAME_SET_ENTRY_CHILD_NAME), left, bottom,
              right - left, top - bottom);
}

// Only button 0 counts. A press is reported to the parent as 8 and a double click as 9; the page's
// OnNotify looks for the 9 to press its set button.
void CVnAcctNameSetEntry::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (mouse && mouse->button == 0)
        FrameNotifyParent(m_frameId, (mouse->flags & FRAME_MOUSE_DOUBLE) ? 9 : 8, 0, 0);
}

// Hands the focus message's p1 on to the highlight child unchanged; the entry keeps no hover state
// of its own.
void CVnAcctNameSetEntry::OnFrameMouseFocus(uintptr_t p1) {
    if (const FrameId highlight = FrameGetChild(m_frameId, VN_ACCT_NAME_SET_ENTRY_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
}

bool CVnAcctNameSetEntry::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t /*p1*/, uintptr_t p2,
                                       uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    // The three messages have consecutive ids, 86 to 88, so one range test covers them. A new
    // entry message has to be added to this range, and to the branches below, where anything but
    // get-name and select is treated as unselect.
    if (msg < VN_ACCT_NAME_SET_ENTRY_MSG_UNSELECT || msg > VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME)
        return false;
    ASSERT_TEXT(*hdr->param, "*hdr.param");
    CVnAcctNameSetEntry* entry = Ptr<CVnAcctNameSetEntry>(*hdr);
    *result = 0;
    if (msg == VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME) {
        ASSERT_TEXT(p2, "name");
        // The caller's buffer must hold VN_ACCT_NAME_CHARS characters, since no size comes with
        // the message.
        StrCopy(reinterpret_cast<char16_t*>(p2), entry->m_name, VN_ACCT_NAME_CHARS);
        return true;
    }
    // Selection is shown twice, by the name's color and by the pressed state of the highlight.
    // Both are set in either direction, so unselecting undoes exactly what selecting did.
    const bool selected = msg == VN_ACCT_NAME_SET_ENTRY_MSG_SELECT;
    if (const FrameId name = FrameGetChild(hdr->frameId, VN_ACCT_NAME_SET_ENTRY_CHILD_NAME))
        CtlTextSetColor(name, selected ? VN_AN_COLOR_SELECTED : VN_AN_COLOR_NORMAL);
    if (const FrameId highlight =
            FrameGetChild(hdr->frameId, VN_ACCT_NAME_SET_ENTRY_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED, selected ? 1 : 0, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Confirmation dialog

class CVnAcctNameSetConfirm : public CUiCtlInstance {
public:
    // The dialog takes no messages of its own; it works through its children's notifications and
    // reports to the page with FrameNotifyParent.
    static bool OnOwnMessage(const FrameMsgHdr* /*hdr*/, uintptr_t /*p1*/, uintptr_t /*p2*/,
                             uint32_t* /*result*/) {
        return false;
    }

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    // The name that has to be typed. It is fixed at creation, so a later change of the list's
    // selection does not alter what the dialog compares with.
    char16_t m_name[VN_ACCT_NAME_CHARS] = {};

private:
    // Does both the measuring and the placing, so that the size the dialog asks for and its layout
    // cannot drift apart.
    float Stack(float width, float top, bool place) const;
};

void CVnAcctNameSetConfirm::OnFrameCreate(uintptr_t p1) {
    const auto* name =
        p1 ? reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(name, "msg.createParam");
    // The create parameter is a local buffer of the page's OnNotify, so the text is copied here
    // and the pointer is not kept.
    StrCopy(m_name, name, VN_ACCT_NAME_CHARS);
    const FrameId self = m_frameId;
    if (const FrameId text =
            FrameCreate(self, VN_AN_CONFIRM_TEXT_STYLES, VN_ACCT_NAME_SET_CONFIRM_CHILD_TEXT,
                        CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(
            text, TextEncodeFormat(VN_ACCT_NAME_TEXT_CONFIRM, {TextStr(TEXT_PARAM_STR1, m_name)}));
    const FrameId edit =
        FrameCreate(self, VN_AN_CONFIRM_EDIT_STYLES, VN_ACCT_NAME_SET_CONFIRM_CHILD_EDIT,
                    UiCtlEditProc, 0, nullptr);
    // One character less than the buffer, for the terminator: at most 19 characters can be typed,
    // which is also the longest name m_name can hold.
    if (edit)
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, VN_ACCT_NAME_CHARS - 1, 0);
    if (const FrameId ok =
            FrameCreate(self, VN_AN_CONFIRM_OK_STYLES, VN_ACCT_NAME_SET_CONFIRM_CHILD_OK,
                        UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(ok, TextEncodeId(VN_AN_TEXT_SET));
        // Disabled from the start, because nothing has been typed yet; OnFrameNotify enables it as
        // soon as the text matches.
        FrameEnable(ok, false);
    }
    if (const FrameId cancel =
            FrameCreate(self, VN_AN_CONFIRM_CANCEL_STYLES, VN_ACCT_NAME_SET_CONFIRM_CHILD_CANCEL,
                        UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(cancel, TextEncodeId(VN_AN_TEXT_CANCEL));
    // The key focus goes to the edit only after all children are created, and only if the edit
    // still exists by then.
    if (edit && FrameIsValid(edit))
        FrameSetKeyFocus(edit);
}

void CVnAcctNameSetConfirm::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // The edit and both buttons are handled on the same notify id, and childCode tells them apart;
    // everything else is dropped.
    if (!notify || notify->notifyId != 7)
        return;
    switch (notify->childCode) {
        case VN_ACCT_NAME_SET_CONFIRM_CHILD_EDIT: {
            char16_t typed[VN_ACCT_NAME_CHARS] = {};
            CtlEditGetText(notify->childFrameId, typed, VN_ACCT_NAME_CHARS);
            // Compared anew at each notification from the edit, so the button is also disabled
            // again when a matching text is changed. The whole name has to match: for Anna, typing
            // Ann leaves the button disabled.
            if (const FrameId ok = FrameGetChild(m_frameId, VN_ACCT_NAME_SET_CONFIRM_CHILD_OK))
                FrameEnable(ok, StrCmp(typed, m_name, VN_ACCT_NAME_CHARS) == 0);
            break;
        }
        case VN_ACCT_NAME_SET_CONFIRM_CHILD_OK:
            // The dialog does not destroy itself or send the request. The page does both when it
            // gets this id.
            FrameNotifyParent(m_frameId, VN_AN_NOTIFY_CONFIRMED, 0, 0);
            break;
        case VN_ACCT_NAME_SET_CONFIRM_CHILD_CANCEL:
            FrameNotifyParent(m_frameId, VN_AN_NOTIFY_CANCELLED, 0, 0);
            break;
        default:
            break;
    }
}

// Stacks the text and the edit downwards from top, each followed by a gap of 16, and returns the
// height needed including the button row. With a text 48 high, that is 48 + 16 + 24 + 16 + 24 =
// 128. Laid out at that height, the text takes y 80 to 128, the edit 40 to 64 and the buttons 0 to
// 24. With place false nothing is moved.
float CVnAcctNameSetConfirm::Stack(float width, float top, bool place) const {
    float y = top;
    for (const uint32_t code :
         {VN_ACCT_NAME_SET_CONFIRM_CHILD_TEXT, VN_ACCT_NAME_SET_CONFIRM_CHILD_EDIT}) {
        const FrameId child = FrameGetChild(m_frameId, code);
        // The edit gets a fixed height; only the text is measured, because its number of lines
        // depends on the width.
        const float h = code == VN_ACCT_NAME_SET_CONFIRM_CHILD_EDIT ? VN_AN_BUTTON_HEIGHT
                                                                    : VnAnHeight(child, width, top);
        if (place)
            VnAnPlace(child, 0, y - h, width, h);
        y -= h + VN_AN_LINE;
    }
    if (place) {
        // The buttons are anchored to the bottom and the right edge, not to y. At a width of 300,
        // cancel starts at 180 and OK at 60.
        VnAnPlace(FrameGetChild(m_frameId, VN_ACCT_NAME_SET_CONFIRM_CHILD_CANCEL), width - 120, 0,
                  120, VN_AN_BUTTON_HEIGHT);
        VnAnPlace(FrameGetChild(m_frameId, VN_ACCT_NAME_SET_CONFIRM_CHILD_OK), width - 240, 0, 120,
                  VN_AN_BUTTON_HEIGHT);
    }
    return top - y + VN_AN_BUTTON_HEIGHT;
}

void CVnAcctNameSetConfirm::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth > 0 && layout.clientHeight > 0)
        Stack(layout.clientWidth, layout.clientHeight, true);
}

void CVnAcctNameSetConfirm::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    calc->outSize[0] = VN_ACCT_NAME_CONFIRM_WIDTH;
    // Measured at the same fixed width that the page uses when it places the dialog, so the text
    // wraps alike in both.
    calc->outSize[1] = Stack(VN_ACCT_NAME_CONFIRM_WIDTH, calc->availableHeight, false);
}

// ---------------------------------------------------------------------------
// The page

class CVnAcctNameSet : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

    uint32_t m_flags = 0;
    // The name sent with the request, kept for the message that Answer shows on success. It is
    // emptied when the request fails.
    char16_t m_pendingName[VN_ACCT_NAME_CHARS] = {};

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // The list is not a direct child of the page: child 1 is the scrolling view, and the list is
    // that view's page. Gives 0 when the view is missing.
    FrameId List() const {
        const FrameId view = Child(VN_ACCT_NAME_SET_CHILD_LIST);
        return view ? CtlViewGetPage(view) : 0;
    }
    // The selected entry's name; false when nothing is selected.
    bool SelectedName(char16_t name[VN_ACCT_NAME_CHARS]) const;
    void UpdateButtons() const;
    void OnNotify(const FrameMsgNotify& notify);
    void Answer(uint32_t msg, uint32_t errorCode);
};

bool CVnAcctNameSet::SelectedName(char16_t name[VN_ACCT_NAME_CHARS]) const {
    // The buffer is emptied before anything can fail, so it holds a terminated string even when
    // the result is false.
    name[0] = 0;
    const FrameId list = List();
    uint32_t selected = 0;
    if (!list || !CtlFrameListGetSelection(list, &selected))
        return false;
    const FrameId entry = CtlFrameListGetItemFrameId(list, selected);
    if (!entry)
        return false;
    FrameSendMsg(entry, VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(name));
    return true;
}

void CVnAcctNameSet::OnFrameCreate(uintptr_t /*p1*/) {
    const FrameId self = m_frameId;
    // Both outcomes of a transaction are registered before the page can send a request;
    // OnOwnMessage receives them.
    FrameRegisterMsg(self, VN_UI_TRANSACTION_FAILED);
    FrameRegisterMsg(self, VN_UI_TRANSACTION_DONE);
    FrameCreate(self, VN_AN_HELP_STYLES, VN_ACCT_NAME_SET_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_AN_TEXT_HELP)), nullptr);
    const CtlViewChild page{VN_AN_LIST_STYLES, CtlFrameListSelectProc, 0};
    if (const FrameId view =
            FrameCreate(self, VN_AN_VIEW_STYLES, VN_ACCT_NAME_SET_CHILD_LIST, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    for (const auto& [code, text] : {std::pair{VN_ACCT_NAME_SET_CHILD_CLOSE, VN_AN_TEXT_CLOSE},
                                     std::pair{VN_ACCT_NAME_SET_CHILD_SET, VN_AN_TEXT_SET}})
        if (const FrameId button =
                FrameCreate(self, VN_AN_BTN_STYLES, code, UiCtlBtnProc, 0, nullptr))
            CtlBtnSetText(button, TextEncodeId(text));
    // The page may have become invalid while its children were created; the list is filled only if
    // it still exists.
    if (!FrameIsValid(self))
        return;
    if (const FrameId list = List())
        VnAcctNameSetFillList(list);
    // Called once more after filling, so the button is also set correctly when the list is empty
    // and nothing was selected.
    UpdateButtons();
}

void CVnAcctNameSet::UpdateButtons() const {
    const FrameId set = Child(VN_ACCT_NAME_SET_CHILD_SET);
    if (!set)
        return;
    bool enabled = false;
    char16_t selected[VN_ACCT_NAME_CHARS];
    // The flags are tested first: while the dialog is open or a request is running the button
    // stays disabled, whatever is selected.
    if (!(m_flags & (FLAG_TRANSACTION_CONFIRMING | FLAG_TRANSACTION_ISSUED)) &&
        SelectedName(selected)) {
        char16_t account[VN_ACCT_NAME_CHARS];
        VnAnAccountName(account);
        enabled = !account[0] || StrCmp(selected, account, StrLen(selected)) != 0;
    }
    FrameEnable(set, enabled);
}

void CVnAcctNameSet::OnNotify(const FrameMsgNotify& notify) {
    switch (notify.childCode) {
        case VN_ACCT_NAME_SET_CHILD_LIST:
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                UpdateButtons();
            } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
                // The list wraps the entry's own notification in its notifyData, so the entry's 9
                // for a double click is found one level down.
                const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
                const FrameId set = Child(VN_ACCT_NAME_SET_CHILD_SET);
                // A double click presses the button, which only acts when enabled.
                if (item && item->notifyId == 9 && set && FrameIsEnabled(set))
                    CtlBtnPress(set);
            }
            break;
        case VN_ACCT_NAME_SET_CHILD_CLOSE:
            if (notify.notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_ACCT_NAME_SET_CHILD_SET: {
            if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
                break;
            ASSERT_TEXT(!(m_flags & FLAG_TRANSACTION_CONFIRMING),
                        "!(m_flags & FLAG_TRANSACTION_CONFIRMING)");
            char16_t name[VN_ACCT_NAME_CHARS];
            ASSERT_TEXT(SelectedName(name), "selected");
            // Set before the dialog is created, so that UpdateButtons below disables the button
            // and a second click cannot open another dialog.
            m_flags |= FLAG_TRANSACTION_CONFIRMING;
            if (const FrameId dialog = FrameCreate(
                    m_frameId, VN_AN_CONFIRM_STYLES, VN_ACCT_NAME_SET_CHILD_CONFIRM,
                    VnAcctNameSetConfirmProc, reinterpret_cast<uintptr_t>(name), nullptr))
                FramePushClass(dialog, UiCtlDlgProc, 0);
            UpdateButtons();
            break;
        }
        case VN_ACCT_NAME_SET_CHILD_CONFIRM:
            if (notify.notifyId == VN_AN_NOTIFY_CONFIRMED) {
                FrameDestroy(notify.childFrameId);
                // The dialog is gone, so its flag is cleared before the request's flag is set; the
                // two are never set together here.
                m_flags &= ~FLAG_TRANSACTION_CONFIRMING;
                ASSERT_TEXT(!(m_flags & FLAG_TRANSACTION_ISSUED),
                            "!(m_flags & FLAG_TRANSACTION_ISSUED)");
                char16_t name[VN_ACCT_NAME_CHARS];
                ASSERT_TEXT(SelectedName(name), "selected");
                StrCopy(m_pendingName, name, VN_ACCT_NAME_CHARS);
                // Set before the request is sent, because OnOwnMessage ignores an answer that
                // arrives while this flag is clear.
                m_flags |= FLAG_TRANSACTION_ISSUED;
                UpdateButtons();
                CharCliSendMsg78(0, m_pendingName);
            } else if (notify.notifyId == VN_AN_NOTIFY_CANCELLED) {
                FrameDestroy(notify.childFrameId);
                m_flags &= ~FLAG_TRANSACTION_CONFIRMING;
                UpdateButtons();
            }
            break;
        default:
            break;
    }
}

// Ids below FRAME_NOTIFY_EX are dropped here, so OnNotify only sees the controls' own
// notifications.
void CVnAcctNameSet::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify && notify->notifyId >= FRAME_NOTIFY_EX)
        OnNotify(*notify);
}

void CVnAcctNameSet::Answer(uint32_t msg, uint32_t errorCode) {
    // Cleared before the outcome is looked at, since UpdateButtons keeps the set button disabled
    // while this flag is set. After a failure the player can therefore try again.
    m_flags &= ~FLAG_TRANSACTION_ISSUED;
    if (msg == VN_UI_TRANSACTION_FAILED) {
        m_pendingName[0] = 0;
        UpdateButtons();
        // A box left from an earlier failure is destroyed first, because the new one takes the
        // same child code.
        if (const FrameId old = Child(VN_ACCT_NAME_SET_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorCreateBox(
            m_frameId, VN_ACCT_NAME_SET_CHILD_ERROR,
            TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_ACCT_NAME_SET, errorCode)),
            false, false);
        return;
    }
    CommCliShowCodedText(
        VN_AN_CHAT_CHANNEL,
        TextEncodeFormat(VN_ACCT_NAME_TEXT_DONE, {TextStr(TEXT_PARAM_STR1, m_pendingName)}));
    // Comes last, after m_pendingName has been used for the chat text, because it asks the parent
    // to close the page.
    FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
}

void CVnAcctNameSet::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    const float w = layout.clientWidth, h = layout.clientHeight;
    if (w <= 0 || h <= 0)
        return;
    // Places from the edges inwards: help at the top, buttons at the bottom, and the list in what
    // remains. For a 500 by 400 page with a help text 32 high, help takes y 368 to 400, the list y
    // 24 to 352, close starts at x 400 and set at x 300. Without a help child the list reaches up
    // to the top.
    float top = h;
    if (const FrameId help = Child(VN_ACCT_NAME_SET_CHILD_HELP)) {
        const float hh = VnAnHeight(help, w, h);
        VnAnPlace(help, 0, top - hh, w, hh);
        top -= hh + VN_AN_LINE;
    }
    VnAnPlace(Child(VN_ACCT_NAME_SET_CHILD_CLOSE), w - VN_AN_BUTTON_WIDTH, 0, VN_AN_BUTTON_WIDTH,
              VN_AN_BUTTON_HEIGHT);
    VnAnPlace(Child(VN_ACCT_NAME_SET_CHILD_SET), w - 2 * VN_AN_BUTTON_WIDTH, 0, VN_AN_BUTTON_WIDTH,
              VN_AN_BUTTON_HEIGHT);
    VnAnPlace(Child(VN_ACCT_NAME_SET_CHILD_LIST), 0, VN_AN_BUTTON_HEIGHT, w,
              top - VN_AN_BUTTON_HEIGHT);
    if (const FrameId dialog = Child(VN_ACCT_NAME_SET_CHILD_CONFIRM)) {
        // The dialog is measured first and then centred. On a page 500 wide it starts at (500 -
        // 300) / 2 = 100.
        const float dh = VnAnHeight(dialog, VN_ACCT_NAME_CONFIRM_WIDTH, h);
        VnAnPlace(dialog, (w - VN_ACCT_NAME_CONFIRM_WIDTH) / 2, (h - dh) / 2,
                  VN_ACCT_NAME_CONFIRM_WIDTH, dh);
    }
}

bool CVnAcctNameSet::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                  uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_UI_TRANSACTION_FAILED && msg != VN_UI_TRANSACTION_DONE)
        return false;
    if (!hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    CVnAcctNameSet* page = Ptr<CVnAcctNameSet>(*hdr);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // Answers to other services, and answers without a request of this page, are ignored but still
    // count as handled. The error code in the second word is read only for a failure.
    if (words[0] == CHAR_TRANSACTION_ACCT_NAME_SET && (page->m_flags & FLAG_TRANSACTION_ISSUED))
        page->Answer(msg, msg == VN_UI_TRANSACTION_FAILED ? words[1] : 0);
    return true;
}

}  // namespace

void VnAcctNameSetSetCharacterSource(VnAcctNameCharacterFn source) {
    s_characterSource = source;
}

void VnAcctNameSetFillList(FrameId listFrame) {
    char16_t account[VN_ACCT_NAME_CHARS];
    VnAnAccountName(account);
    // The player table is the server's: without a name the account's
    // records are offered alone.
    char16_t player[VN_ACCT_NAME_CHARS] = {};
    if (const char16_t* plain = CharCliPlayerGetPlainName(MissionCliGetPlayerId()))
        ChatCopyName(player, plain, VN_ACCT_NAME_CHARS);
    else
        LogMsg(LOG_DEBUG, "Vendor: no name for the playing character; account records only");
    // Without a known account name no entry is marked as current, not even one with an empty name.
    const auto isCurrent = [&](const char16_t* name) {
        return account[0] && StrCmp(account, name, VN_ACCT_NAME_CHARS) == 0 ? 1u : 0u;
    };
    // Starts as true when the player's name is unknown, which suppresses the extra entry after the
    // loop.
    bool seen = !player[0];
    unsigned n = 0;
    GcCharacter record{};
    for (; VnAnCharacter(n, &record); ++n) {
        // A skipped record still uses up its index, and the index is the item's code in the list.
        // With records 0 to 2 and record 1 skipped, the codes are 0 and 2, and the player's own
        // entry gets 3, which no record has.
        if (record.status != 0)
            continue;
        char16_t name[VN_ACCT_NAME_CHARS];
        StrCopy(name, record.name, VN_ACCT_NAME_CHARS);
        const VnAcctNameSetEntryCreate create{isCurrent(name), name};
        CtlFrameListAddItem(listFrame, 0, n, VnAcctNameSetEntryProc,
                            reinterpret_cast<uintptr_t>(&create));
        if (player[0] && StrCmp(name, player, VN_ACCT_NAME_CHARS) == 0)
            seen = true;
    }
    if (!seen) {
        const VnAcctNameSetEntryCreate create{isCurrent(player), player};
        CtlFrameListAddItem(listFrame, 0, n, VnAcctNameSetEntryProc,
                            reinterpret_cast<uintptr_t>(&create));
    }
    // Sorting comes before the selection, so that the entry selected is the first one shown and
    // not the first one added. An empty list finds no item and selects nothing.
    CtlFrameListSetSortProc(listFrame, VnAcctNameSetCompareEntries);
    CtlFrameListSort(listFrame);
    uint32_t first = 0;
    if (CtlFrameListFindItem(listFrame, CTL_FRAME_LIST_FIRST, 0, nullptr, &first))
        CtlFrameListSelectItem(listFrame, first);
}

uint32_t VnAcctNameSetCompareEntries(FrameId a, FrameId b) {
    char16_t nameA[VN_ACCT_NAME_CHARS] = {};
    char16_t nameB[VN_ACCT_NAME_CHARS] = {};
    FrameSendMsg(a, VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(nameA));
    FrameSendMsg(b, VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(nameB));
    const unsigned shorter = std::min(StrLen(nameA), StrLen(nameB));
    return StrCmp(nameA, nameB, shorter) > 0 ? 1 : 0;
}

uint32_t VnAcctNameSetProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnAcctNameSet>(hdr, p1, p2);
}

uint32_t VnAcctNameSetEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnAcctNameSetEntry>(hdr, p1, p2);
}

uint32_t VnAcctNameSetConfirmProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnAcctNameSetConfirm>(hdr, p1, p2);
}
