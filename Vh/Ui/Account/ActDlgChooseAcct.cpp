// The account choice dialog (see ActDlgChooseAcct.h).
#include "Vh/Ui/Account/ActDlgChooseAcct.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Account/ActDlg.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiRoot.h"

namespace {

// Lets the player pick one game account from a list and hands the pick to the parent frame.
// ActDlgChooseAcctProc builds a CChooseAcct through CtlInstanceProc and then calls its Create,
// which makes the children and one item frame per alias. Each item keeps its own copy of the
// alias, and the dialog asks the selected item for it by message. Selection changes run
// UpdateLogin, which decides whether Log in is usable; a double click presses that same button, so
// both ways end in Choose. Choose sets the issued flag before it notifies the parent.
constexpr uint32_t TEXT_INTRO = 88097;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t CHOOSE_TEXT_LOGIN = 173;
constexpr uint32_t STYLE_INTRO = 256;
constexpr uint32_t STYLE_VIEW = 0x20000;
constexpr uint32_t STYLE_VIEW_PAGE = 0x18000;
constexpr uint32_t STYLE_BUTTON = 0x40100;
constexpr uint32_t STYLE_ITEM_TEXT = 0x20300;
constexpr uint32_t ITEM_TEXT_LAYOUT = 64;
constexpr uint32_t ITEM_NOTIFY_PRESS = 8;
constexpr uint32_t ITEM_NOTIFY_DOUBLE = 9;
constexpr float BUTTON_MIN_WIDTH = 100;
constexpr float BUTTON_SPACING = 4;
constexpr float ITEM_INSET = 2;
constexpr float ITEM_TEXT_SIDES = 4;
constexpr uint32_t HIGHLIGHT_LAYER = 0;
constexpr uint32_t NAME_CHARS = 64;

// Shared by all dialogs and read in Create alone, so a compare has to be installed before a dialog
// is created to order its list.
CtlFrameListSortFn s_compare = nullptr;

// Gives 0 for a child that is being destroyed as well as for one that is absent, so callers need a
// single test before they use it.
FrameId Child(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// The items belong to the view's page, not to the view itself, so list calls take the frame from
// here. The result is 0 while the view is absent or going away.
FrameId ListOf(FrameId dialog) {
    const FrameId view = Child(dialog, ACT_DLG_CHOOSE_ACCT_CHILD_LIST);
    return view ? CtlViewGetPage(view) : 0;
}

// --- Items

// The item's highlight: user data bit 0 selected, bit 1 the pointer over it.
uint32_t HighlightProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // No mouse flags here nor on the label: the item's own procedure handles the button and
        // pointer messages.
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    } else if (hdr->msgId == FRAME_MSG_DRAW && p1) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // User data is compared with 0 as a whole, so a selected item, a pointed one and one that
        // is both pass the same value to the drawing call.
        if (draw->invalidLayers & (1u << HIGHLIGHT_LAYER))
            UiArtDrawHighlight(hdr->frameId, draw->frame, HIGHLIGHT_LAYER, false,
                               FrameGetUserData(hdr->frameId) != 0, nullptr);
    }
    return FrameDefProc(hdr, p1, p2);
}

// Here bit is a mask (1 or 2), not a bit number. The two states are kept apart so that one can end
// without the other: a selected item under the pointer holds 3, and when the pointer leaves, 3 &
// ~2 gives 1 and the highlight stays. An unchanged value returns early and causes no redraw.
void SetHighlightBit(FrameId item, uintptr_t bit, bool on) {
    const FrameId highlight = Child(item, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_HIGHLIGHT);
    if (!highlight)
        return;
    const uintptr_t old = FrameGetUserData(highlight);
    const uintptr_t now = on ? old | bit : old & ~bit;
    if (now == old)
        return;
    FrameSetUserData(highlight, now);
    FrameContentClearLayers(highlight, 1u << HIGHLIGHT_LAYER);
}

// Owned by the item frame through its param slot: allocated on FRAME_MSG_CREATE, deleted on
// FRAME_MSG_DESTROY.
struct ItemState {
    TArray<char16_t> name;  // terminated
};

// Changes the label colour and the highlight's selected bit together; the pointer bit is left as
// it is.
void SetItemLook(FrameId item, bool selected) {
    if (const FrameId text = Child(item, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_TEXT))
        CtlTextSetColor(text, selected ? ACT_DLG_CHOOSE_ACCT_ITEM_COLOR_SELECTED
                                       : ACT_DLG_CHOOSE_ACCT_ITEM_COLOR);
    SetHighlightBit(item, 1, selected);
}

// --- The dialog

class CChooseAcct : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float minButton[2] = {BUTTON_MIN_WIDTH, 0};
        // Children are added from top to bottom. The list is the one row placed with PLACE_FILL in
        // height, so it takes the space that the text, the gap and the buttons leave.
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(ACT_DLG_CHOOSE_ACCT_CHILD_TEXT, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_CHOOSE_ACCT_CHILD_LIST, L::PLACE_FILL, L::PLACE_FILL, true);
        ActDlgAddButtonRow(layout, ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL,
                           ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN, minButton, BUTTON_SPACING);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                   uint32_t* result) override {
        // Every notification that carries data is consumed with result 0, including those OnNotify
        // ignores; other messages go back to the base class.
        if (hdr->msgId != FRAME_MSG_NOTIFY || !p1)
            return false;
        OnNotify(reinterpret_cast<const FrameMsgNotify*>(p1));
        *result = 0;
        return true;
    }

    // Must run after the instance has been built, since it uses m_frameId, and the children must
    // exist before the list is filled and Log in is set.
    void Create() {
        TextBuffer coded;
        FrameCreate(m_frameId, STYLE_INTRO, ACT_DLG_CHOOSE_ACCT_CHILD_TEXT, CtlTextMlProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_INTRO)), nullptr);
        // Static because the view receives its address as the create parameter; the description
        // thus stays valid after Create returns.
        static const CtlViewChild s_page = {STYLE_VIEW_PAGE, CtlFrameListSelectProc, 0};
        if (const FrameId view =
                FrameCreate(m_frameId, STYLE_VIEW, ACT_DLG_CHOOSE_ACCT_CHILD_LIST, UiCtlViewProc,
                            reinterpret_cast<uintptr_t>(&s_page), nullptr))
            FramePushClass(view, UiCtlBackgroundProc, 0);
        FrameCreate(m_frameId, STYLE_BUTTON, ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_CANCEL)), nullptr);
        FrameCreate(m_frameId, STYLE_BUTTON, ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CHOOSE_TEXT_LOGIN)),
                    nullptr);
        const FrameId list = ListOf(m_frameId);
        TArray<GcPortalAlias> aliases;
        ActLoginGetAliases(&aliases);
        if (list) {
            for (uint32_t i = 0; i < aliases.Count(); ++i) {
                // Forces a terminator into the last unit, so the StrLen in the item's create
                // message cannot run past the entry. An alias that fills the whole array loses its
                // last character.
                aliases[i].text[GC_PORTAL_ALIAS_CHARS - 1] = 0;
                // The array is local to Create; the item copies the text while it handles its
                // create message.
                CtlFrameListAddItem(list, 0, i, ActDlgChooseAcctItemProc,
                                    reinterpret_cast<uintptr_t>(aliases[i].text));
            }
            // Sorting comes before the first item is looked up, so the preselected alias is the
            // one at the top of the sorted list and not the first of the reply.
            if (s_compare) {
                CtlFrameListSetSortProc(list, s_compare);
                CtlFrameListSort(list);
            }
            FrameId first = 0;
            uint32_t code = 0;
            if (CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &first, &code))
                CtlFrameListSelectItem(list, code);
        }
        // UpdateLogin leaves the button enabled when nothing is selected, so an empty list has to
        // disable it directly.
        if (aliases.Count())
            UpdateLogin();
        else if (const FrameId login = Child(m_frameId, ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN))
            FrameEnable(login, false);
    }

private:
    // The selected item's alias into name; false without a selection.
    bool Selected(TArray<char16_t>* name) {
        const FrameId list = ListOf(m_frameId);
        uint32_t code = 0;
        if (!list || !CtlFrameListGetSelection(list, &code))
            return false;
        const FrameId item = CtlFrameListGetItemFrameId(list, code);
        if (!item)
            return false;
        // The item fills the array while it handles the message. The count includes the
        // terminator, so 0 means the item had no state to copy from, while an empty alias would
        // still give 1.
        FrameSendMsg(item, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, reinterpret_cast<uintptr_t>(name),
                     0);
        return name->Count() != 0;
    }

    // Runs after the list is filled, on each selection change and once a choice is made. With the
    // issued flag set it skips the lookup and disables the button.
    void UpdateLogin() {
        const FrameId login = Child(m_frameId, ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN);
        if (!login)
            return;
        bool enable = !(m_flags & ACT_DLG_CHOOSE_ACCT_FLAG_TRANSACTION_ISSUED);
        TArray<char16_t> name;
        if (enable && Selected(&name)) {
            // The account already logged in is no choice.
            char16_t current[NAME_CHARS + 1] = {};
            GcApiGetAccountName(current, NAME_CHARS + 1);
            const unsigned length = StrLen(name.Ptr());
            // An empty current name means there is no account to compare with, and the selected
            // alias stays allowed.
            if (current[0] && StrCmp(name.Ptr(), current, length) == 0)
                enable = false;
        }
        FrameEnable(login, enable);
    }

    // The flag must be clear on entry; OnNotify tests it before calling. Without a selection
    // nothing is sent and the flag stays clear, so the player can try again.
    void Choose() {
        ASSERT_TEXT(!(m_flags & ACT_DLG_CHOOSE_ACCT_FLAG_TRANSACTION_ISSUED),
                    "!(m_flags & FLAG_TRANSACTION_ISSUED)");
        m_chosen.SetCount(0);
        if (!Selected(&m_chosen))
            return;
        // Set before the parent is told, so the button is already disabled while the parent's
        // handler runs. No code in this class clears it again.
        m_flags |= ACT_DLG_CHOOSE_ACCT_FLAG_TRANSACTION_ISSUED;
        UpdateLogin();
        // The last step on purpose of order: no member is used after the parent's handler returns.
        // The pointer leads into m_chosen, which keeps the text beyond this function.
        FrameNotifyParent(m_frameId, ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN,
                          reinterpret_cast<uintptr_t>(m_chosen.Ptr()), 0);
    }

    void OnNotify(const FrameMsgNotify* n) {
        switch (n->childCode) {
            case ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED &&
                    !(m_flags & ACT_DLG_CHOOSE_ACCT_FLAG_TRANSACTION_ISSUED))
                    Choose();
                return;
            case ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCEL, 0, 0);
                return;
            case ACT_DLG_CHOOSE_ACCT_CHILD_LIST:
                if (n->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && n->notifyData) {
                    // The list wraps an item's notification in its own: notifyData points to the
                    // item's original message, whose notifyId tells a press from a double click.
                    const auto* item = reinterpret_cast<const FrameMsgNotify*>(n->notifyData);
                    const FrameId login = Child(m_frameId, ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN);
                    // Going through the button keeps its rules in force: while Log in is disabled,
                    // for the account already in use or after a choice, a double click does
                    // nothing.
                    if (item->notifyId == ITEM_NOTIFY_DOUBLE && login && FrameIsEnabled(login))
                        CtlBtnPress(login);
                } else if (n->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                    UpdateLogin();
                }
                return;
            case ACT_DLG_CHOOSE_ACCT_CHILD_TEXT:
                // The introduction text can carry links; the one with data 1 opens the page,
                // others are ignored.
                if (n->notifyId == CTLML_NOTIFY_LINK_CLICK && n->notifyData == 1)
                    UiLaunchUrlId(ACT_DLG_CHOOSE_ACCT_URL);
                return;
            default:
                return;
        }
    }

    uint32_t m_flags = 0;
    // The text sent with the chosen notification, terminator included because the item copies its
    // whole array.
    TArray<char16_t> m_chosen;
};

}  // namespace

uint32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const uint32_t result = CtlInstanceProc<CChooseAcct>(hdr, p1, p2);
        // The children are created once the instance procedure has handled the message, and not at
        // all if the frame did not survive it.
        if (FrameIsValid(hdr->frameId))
            CtlInstance::Ptr<CChooseAcct>(*hdr)->Create();
        return result;
    }
    return CtlInstanceProc<CChooseAcct>(hdr, p1, p2);
}

uint32_t ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // On FRAME_MSG_CREATE the slot holds no state yet; that case assigns the pointer itself. The
    // other cases read it from here.
    auto* state = reinterpret_cast<ItemState*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // p1 points to the create data, whose first word is the create parameter, here the
            // alias pointer.
            const auto* name =
                p1 ? reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(p1))
                   : nullptr;
            ASSERT_TEXT(name, "msg.createParam");
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            state = new ItemState;
            *hdr->param = reinterpret_cast<uintptr_t>(state);
            // StrLen leaves the terminator out, so it is added by hand; the label and GET_NAME
            // both rely on it.
            state->name.Append(name, StrLen(name));
            state->name.Add(0);
            if (const FrameId highlight = FrameCreate(
                    frame, 0, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_HIGHLIGHT, HighlightProc, 0, nullptr))
                FrameSetLayer(highlight, -1);
            if (const FrameId text =
                    FrameCreate(frame, STYLE_ITEM_TEXT, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_TEXT,
                                CtlTextProc, 0, nullptr)) {
                CtlTextSetDecodedText(text, state->name.Ptr());
                CtlTextSetLayoutFlags(text, ITEM_TEXT_LAYOUT);
                FrameSetMouseFlags(text, 0, ~0u);
            }
            SetItemLook(frame, false);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // The slot is cleared with the delete, so a GET_NAME arriving later finds null and
            // answers with an empty array.
            delete state;
            *hdr->param = 0;
            break;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // Takes whatever width the list offers; the height is fixed, so rows are equally
                // tall whatever the alias.
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = ACT_DLG_CHOOSE_ACCT_ITEM_HEIGHT;
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1)) {
                const float w = layout->clientWidth;
                const float h = layout->clientHeight;
                const float inset = ITEM_INSET;
                // For an item of 200 by 32 the highlight sits at (2, 2) with 196 by 28, and the
                // label at (6, 2) with 188 by 28. An item smaller than its insets gives sizes of
                // 0, not negative ones.
                const float side = ITEM_INSET + ITEM_TEXT_SIDES;
                const float place[2] = {inset, inset};
                const float fill[2] = {w > 2 * inset ? w - 2 * inset : 0,
                                       h > 2 * inset ? h - 2 * inset : 0};
                const float textAt[2] = {side, inset};
                const float text[2] = {w > 2 * side ? w - 2 * side : 0, fill[1]};
                if (const FrameId highlight =
                        Child(frame, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_HIGHLIGHT))
                    FrameSetRect(highlight, place, fill);
                if (const FrameId label = Child(frame, ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_TEXT))
                    FrameSetRect(label, textAt, text);
            }
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // The default handling runs first and may end the frame, hence the validity test
            // before notifying. Button 0 alone is reported.
            if (mouse && mouse->button == 0 && FrameIsValid(frame))
                FrameNotifyParent(
                    frame,
                    (mouse->flags & FRAME_MOUSE_DOUBLE) ? ITEM_NOTIFY_DOUBLE : ITEM_NOTIFY_PRESS, 0,
                    0);
            return result;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            // Mask 2 is the pointer bit; p1 is non-zero while the pointer is on the item. The
            // default handling still follows.
            SetHighlightBit(frame, 2, p1 != 0);
            break;
        case ACT_DLG_CHOOSE_ACCT_ITEM_MSG_NORMAL:
        case ACT_DLG_CHOOSE_ACCT_ITEM_MSG_SELECTED:
            SetItemLook(frame, hdr->msgId == ACT_DLG_CHOOSE_ACCT_ITEM_MSG_SELECTED);
            return 0;
        case ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(p1);
            ASSERT_TEXT(out, "name");
            // Earlier contents of the caller's array are dropped. The alias "Abc" arrives with a
            // count of 4, the terminator included.
            out->SetCount(0);
            if (state)
                out->Append(state->name.Ptr(), state->name.Count());
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

FrameId ActDlgChooseAcctGetList(FrameId dialog) {
    return dialog ? ListOf(dialog) : 0;
}

// A list that is already on screen is not sorted again; null makes later dialogs keep the order in
// which the aliases were added.
void ActDlgChooseAcctSetCompare(CtlFrameListSortFn compare) {
    s_compare = compare;
}
