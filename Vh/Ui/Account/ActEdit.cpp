// The account settings screen (see ActEdit.h).
#include "Vh/Ui/Account/ActEdit.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiInterfaceState.h"
#include "Vh/Ui/UiRoot.h"
#include "Vh/Ui/UiStartValues.h"

namespace {

// Runs the account settings screen as a table of rows filtered by a navigation state. ActEditProc
// creates the record and sets the first state; from then on each change of the record is followed
// by Refresh, which creates, shows, hides and enables rows to match. The type buttons only record
// a next state through Choose, and the next button then either opens the account page or moves the
// record on. Web panels have no access to the record and reach the screen by message. Close runs
// once and ends in a fade that destroys the frame.
constexpr uint32_t ROW_FOCUS = 1;     // takes the keyboard focus when shown
constexpr uint32_t ROW_HAS_BACK = 2;  // shown only while a back state exists
constexpr uint32_t ROW_HAS_NEXT = 4;  // enabled only while a next state exists
constexpr uint32_t NO_TEXT = 0;
constexpr uint32_t LOGIN_PROVIDER_OTHER = 2;
constexpr float EDIT_FADE_SECONDS = 0.25f;
constexpr uint32_t EDIT_ART_LAYER = 1;

enum ERowKind : uint32_t { KIND_WEB, KIND_BOTTOM_BAR, KIND_BUTTON, KIND_TEXT, KIND_BORDER };

// One child of the screen, created the first time Refresh finds the current state in its mask. The
// text and styles fields are used only by the button and text kinds; the others are created with
// styles 0.
struct Row {
    uint32_t code;
    const char16_t* name;
    ERowKind kind;
    uint32_t states;  // bit s: shown in state s
    int32_t layer;
    uint32_t flags;
    bool panel;  // the shell's art panel pushed over it
    uint32_t text;
    uint32_t styles;
};

// Sets the bits first to last, both included: States(4, 10) is 2048 - 16 = 0x7f0, bits 4 to 10.
// The sum is done in 64 bits so that last = 31 does not overflow before the cast.
constexpr uint32_t States(uint32_t first, uint32_t last) {
    return uint32_t((uint64_t(2) << last) - (uint64_t(1) << first));
}
constexpr uint32_t ALL_STATES = States(0, ACT_EDIT_STATES - 1);

// Rows first needed in the same state are created in this order. Masks decide what a state offers:
// the login name button holds only 15 and 17, so state 18 shows the password and address buttons
// without it.
const Row ROWS[] = {
    {ACT_EDIT_CHILD_WEB, u"AccountEditWeb", KIND_WEB, States(4, 10), 0, 0, true, NO_TEXT, 0},
    {ACT_EDIT_CHILD_BOTTOM_BAR, u"BottomBar", KIND_BOTTOM_BAR, ALL_STATES, -1, 0, false, NO_TEXT,
     0},
    {ACT_EDIT_CHILD_BTN_CANCEL, u"BtnCancel", KIND_BUTTON, UI_ACT_EDIT_CANCEL_STATES, 1, 0, false,
     24, 0x2000},
    {ACT_EDIT_CHILD_BTN_CHANGE, u"BtnChange", KIND_BUTTON, 1u << 2 | 1u << 3 | 1u << 11, 1,
     ROW_HAS_NEXT, false, 33, 0x4000},
    {ACT_EDIT_CHILD_BTN_NEXT, u"BtnNext", KIND_BUTTON, 1u << 14 | 1u << 15 | States(17, 22), 1,
     ROW_HAS_NEXT, false, 28, 0x4000},
    {ACT_EDIT_CHILD_BTN_PREV, u"BtnPrev", KIND_BUTTON, UI_ACT_EDIT_PREV_STATES, 1, ROW_HAS_BACK,
     false, 27, 0x2000},
    {ACT_EDIT_CHILD_BTN_RESET, u"BtnReset", KIND_BUTTON, 1u << 13, 1, ROW_HAS_NEXT, false, 31,
     0x4000},
    {ACT_EDIT_CHILD_TOP_BAR_TEXT, u"TopBarText", KIND_TEXT, ALL_STATES, 1, 0, false, NO_TEXT, 0},
    {ACT_EDIT_CHILD_EMAIL, u"Email", KIND_WEB, 1u << 11, 1, ROW_FOCUS, true, NO_TEXT, 0},
    {ACT_EDIT_CHILD_PASSWORD, u"Password", KIND_WEB, 1u << 3, 1, ROW_FOCUS, true, NO_TEXT, 0},
    {ACT_EDIT_CHILD_PASSWORD_RESET, u"PasswordReset", KIND_WEB, 1u << 13 | 1u << 14, 0, ROW_FOCUS,
     true, NO_TEXT, 0},
    {ACT_EDIT_CHILD_TYPE_EXPLAIN, u"TypeExplainText", KIND_TEXT, 1u << 15 | States(17, 22), -1, 0,
     true, 136, 0},
    {ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, u"TypeAccountNameBtn", KIND_BUTTON, 1u << 15 | 1u << 17, 0,
     0, false, 137, 0x80000},
    {ACT_EDIT_CHILD_TYPE_PASSWORD, u"TypePasswordBtn", KIND_BUTTON,
     1u << 15 | States(17, 20) | 1u << 22, 0, 0, false, 140, 0x80000},
    {ACT_EDIT_CHILD_TYPE_ADDRESS, u"TypeAddressBtn", KIND_BUTTON,
     1u << 15 | States(17, 20) | 1u << 22, 0, 0, false, 138, 0x80000},
    {ACT_EDIT_CHILD_BORDER, u"Border", KIND_BORDER, UI_ACT_EDIT_BORDER_STATES, 0, 0, false, NO_TEXT,
     0},
};

constexpr int32_t EXPLAIN_TEXT_STYLE = 8;

// The top-bar text of each state (0: none).
constexpr uint32_t STATE_TEXT[ACT_EDIT_STATES] = {
    0,   0,   147, 146,   80,  148, 80,  80,  80,  80,  80, 148, 0,
    339, 339, 149, 47370, 149, 151, 150, 152, 149, 153, 0,  0,
};

// The regional account kinds' forms; their names are ours.
const char16_t* StateForm(uint32_t state) {
    // States 15 and 17 share a form although their login name buttons lead to different targets
    // (see AccountNameChoice).
    switch (state) {
        case 15:
        case 17:
            return u"ActEdit-TypeDefault";
        case 21:
            return u"ActEdit-TypePlatformNative";
        case 18:
        case 19:
        case 20:
            return u"ActEdit-TypeRegional";
        case 22:
            return u"ActEdit-TypeRegionalSingle";
        default:
            return u"ActEdit-Base";
    }
}

// Owned by the frame through its param word, from create to destroy. Once closing is set it is not
// cleared again, and child notifies are ignored from then on.
struct EditRecord {
    FrameId frame = 0;
    UiInterfaceState nav{ACT_EDIT_STATES};
    bool closing = false;
};

// Null before create has stored the record and after destroy has cleared it, so callers that can
// run at such a time test it first.
EditRecord* EditOf(const FrameMsgHdr* hdr) {
    return reinterpret_cast<EditRecord*>(*hdr->param);
}

uint32_t EditBottomBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    } else if (hdr->msgId == FRAME_MSG_DRAW && p1) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // The art is added again only when its own layer was invalidated: layer 1 is tested as bit
        // value 2.
        if (draw->invalidLayers & (1u << EDIT_ART_LAYER)) {
            const float size[2] = {draw->clientWidth, draw->clientHeight};
            UiArtAddBottomBar(hdr->frameId, size, EDIT_ART_LAYER);
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// Returns 0 when the frame could not be created; Refresh then skips the row and tries again the
// next time it runs.
FrameId CreateRow(FrameId frame, const Row& row) {
    // Must outlive the FrameCreate calls below, which are given a pointer to the encoded text.
    TextBuffer coded;
    const char16_t* text = row.text ? TextEncodeIdBuf(&coded, row.text) : nullptr;
    FrameId child = 0;
    switch (row.kind) {
        case KIND_WEB:
            child = FrameCreate(frame, 0, row.code, ActEditWebProc, 0, row.name);
            break;
        case KIND_BOTTOM_BAR:
            child = FrameCreate(frame, 0, row.code, EditBottomBarProc, 0, row.name);
            break;
        case KIND_BUTTON:
            child = FrameCreate(frame, row.styles, row.code, UiCtlBtnProc,
                                reinterpret_cast<uintptr_t>(text), row.name);
            break;
        case KIND_TEXT:
            child = FrameCreate(frame, row.styles, row.code, CtlTextProc,
                                reinterpret_cast<uintptr_t>(text), row.name);
            // Only a text row with a fixed text gets the explanation style; the top bar has none
            // here and is filled by Refresh.
            if (child && row.text)
                FrameSetTextStyle(child, EXPLAIN_TEXT_STYLE);
            break;
        case KIND_BORDER:
            child = FrameCreate(frame, 0, row.code, UiCtlBackgroundProc, 0, row.name);
            if (child)
                FrameSetMouseFlags(child, 0, ~0u);
            break;
    }
    if (!child)
        return 0;
    if (row.panel)
        FramePushClass(child, UiArtPanelProc, 0);
    FrameSetLayer(child, row.layer);
    return child;
}

// Brings the children in line with the navigation record and may be called at any time after
// create. The state must be below ACT_EDIT_STATES, because it is used as a shift count and as an
// index into STATE_TEXT.
void Refresh(EditRecord* edit) {
    const FrameId frame = edit->frame;
    const uint32_t state = edit->nav.GetState();
    const bool hasNext = edit->nav.ValidateState(edit->nav.GetNextState());
    const bool hasBack = edit->nav.ValidateState(edit->nav.GetBackState());
    for (const Row& row : ROWS) {
        FrameId child = FrameGetChild(frame, row.code);
        // A row that is not wanted is hidden, not destroyed, and one that was never wanted is not
        // created at all; child is 0 in that case.
        if (!(row.states & (1u << state)) || ((row.flags & ROW_HAS_BACK) && !hasBack)) {
            FrameShowOptional(child, false);
            continue;
        }
        if (!child)
            child = CreateRow(frame, row);
        if (!child)
            continue;
        FrameShow(child, true);
        if (row.flags & ROW_HAS_NEXT)
            FrameEnable(child, hasNext);
        // The focus is left alone when it is already inside the row, so a repeated Refresh does
        // not pull it away from the control being used.
        if ((row.flags & ROW_FOCUS) && !FrameIsAncestor(child, FrameGetKeyFocus()))
            FrameSetKeyFocus(child);
    }
    if (const FrameId top = FrameGetChild(frame, ACT_EDIT_CHILD_TOP_BAR_TEXT)) {
        TextBuffer coded;
        // A state with text 0 leaves the earlier top-bar text in place.
        if (STATE_TEXT[state])
            CtlTextSetText(top, TextEncodeIdBuf(&coded, STATE_TEXT[state]));
    }
    // Applied last, when the rows missing for this state have been created, so the form finds them
    // too.
    FrameApplyForm(frame, StateForm(state));
}

// Only notes the target; the current state and its rows stay. Refresh is needed because the next
// button is enabled by the existence of a next state.
void Choose(EditRecord* edit, uint32_t next) {
    edit->nav.SetNextState(next);
    Refresh(edit);
}

// The target recorded for a login name change: state 17 gives 5, and state 15, the other one that
// shows the button, gives 11.
uint32_t AccountNameChoice(uint32_t state) {
    return state == 17 ? 5 : 11;
}

// The password target by the current state: 18 gives 7 and 20 gives 9, while 15, 17 and 22 take
// the default 3. The results lie between 2 and 11, the range the next button sends to the web
// page.
uint32_t PasswordChoice(uint32_t state) {
    switch (state) {
        case 16:
            return 4;
        case 18:
            return 7;
        case 19:
            return 6;
        case 20:
            return 9;
        default:
            return 3;
    }
}

// Matches PasswordChoice for states 18 and 19 but parts from it at 20 (8 instead of 9), at 22 (10
// instead of 3) and in the default (2 instead of 3). These results lie in the web page range as
// well.
uint32_t AddressChoice(uint32_t state) {
    switch (state) {
        case 16:
            return 4;
        case 18:
            return 7;
        case 19:
            return 6;
        case 20:
            return 8;
        case 22:
            return 10;
        default:
            return 2;
    }
}

// Can be reached from the cancel button, the confirmation box and ACT_EDIT_MSG_CLOSE. The flag is
// set before anything else, so a second request during the fade neither restarts it nor notifies
// the parent twice.
void Close(EditRecord* edit) {
    if (edit->closing)
        return;
    edit->closing = true;
    FrameEnable(edit->frame, false);
    FrameFadeOpacity(edit->frame, 1.0f, 0.0f, EDIT_FADE_SECONDS, FRAME_FADE_DESTROY);
    // The parent hears of the closing at once, while the frame still lives for the 0.25 second
    // fade.
    FrameNotifyParent(edit->frame, ACT_EDIT_NOTIFY_CLOSED, 0, 0);
}

void OnNotify(EditRecord* edit, const FrameMsgNotify* n) {
    if (n->notifyId != 7 || edit->closing)
        return;
    const uint32_t state = edit->nav.GetState();
    switch (n->childCode) {
        case ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME:
            Choose(edit, AccountNameChoice(state));
            return;
        case ACT_EDIT_CHILD_TYPE_PASSWORD:
            Choose(edit, PasswordChoice(state));
            return;
        case ACT_EDIT_CHILD_TYPE_ADDRESS:
            Choose(edit, AddressChoice(state));
            return;
        case ACT_EDIT_CHILD_BTN_NEXT: {
            const uint32_t next = edit->nav.GetNextState();
            // Targets 2 to 11 do not become the current state: the page is opened and the choice
            // stays on screen, so picking the password in state 15 (target 3) leaves the screen in
            // state 15. Other targets move the record on if they are valid.
            if (next >= 2 && next <= 11) {
                // The change itself is made on the account's web pages.
                UiLaunchUrlId(ACT_EDIT_URL_ACCOUNT);
            } else if (edit->nav.ValidateState(next)) {
                edit->nav.GoNext();
                Refresh(edit);
            }
            return;
        }
        case ACT_EDIT_CHILD_BTN_PREV:
            // GoBack is called only with a valid back state, whatever the button's visibility was
            // when the notify was raised.
            if (edit->nav.ValidateState(edit->nav.GetBackState())) {
                edit->nav.GoBack();
                Refresh(edit);
            }
            return;
        case ACT_EDIT_CHILD_BTN_CANCEL:
        case ACT_EDIT_CHILD_CONFIRM:
            Close(edit);
            return;
        default:
            return;
    }
}

}  // namespace

// The tests run by priority: the reset style wins over the provider, and the provider over the
// account kind. With the reset style and provider 2 the result is 13; without the style it is 21,
// and kind 4 is looked at only for another provider, giving 19.
uint32_t ActEditInitialState(uint32_t styles, uint32_t loginProvider, uint32_t accountKind) {
    if (styles & ACT_EDIT_STYLE_PASSWORD_RESET)
        return 13;
    if (loginProvider == LOGIN_PROVIDER_OTHER)
        return 21;
    switch (accountKind) {
        case 4:
        case 13:
            return 19;
        case 8:
            return 22;
        case 9:
            return 18;
        case 10:
        case 12:
            return 16;
        default:
            return 15;
    }
}

uint32_t ActEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= 0x80;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            auto* edit = new EditRecord;
            edit->frame = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(edit);
            // The state has to be set before the first Refresh, which creates the rows from it.
            edit->nav.SetState(
                ActEditInitialState(hdr->styles, ActLoginProvider(), ActLoginAccountKind()));
            Refresh(edit);
            return result;
        }
        case FRAME_MSG_DESTROY:
            delete EditOf(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_ENABLE:
            // Enabling the screen enables every row but those waiting for a
            // next state.
            if (EditOf(hdr) && p1) {
                // The default handling comes first because it enables the rows; Refresh then
                // disables those without a next state. In the other order that would be undone.
                const uint32_t result = FrameDefProc(hdr, p1, p2);
                Refresh(EditOf(hdr));
                return result;
            }
            break;
        case FRAME_MSG_NOTIFY:
            if (EditOf(hdr) && p1)
                OnNotify(EditOf(hdr), reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        // Writes nothing when there is no record or no place for the answer, so the asker should
        // preset its variable.
        case ACT_EDIT_MSG_GET_STATE:
            if (EditOf(hdr) && p2)
                *reinterpret_cast<uint32_t*>(p2) = EditOf(hdr)->nav.GetState();
            return 0;
        case ACT_EDIT_MSG_CLOSE:
            if (EditOf(hdr))
                Close(EditOf(hdr));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t ActEditWebProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            TextBuffer coded;
            if (const FrameId title = FrameCreate(
                    hdr->frameId, 0x24000, 1, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, 97913)), u"Title"))
                FrameSetTextStyle(title, EXPLAIN_TEXT_STYLE);
            FrameApplyForm(hdr->frameId, u"ActEditWeb");
            return result;
        }
        case FRAME_MSG_NOTIFY:
            if (p1) {
                const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
                // The panel is a direct child of the screen (CreateRow), so its parent is the
                // frame that understands ACT_EDIT_MSG_CLOSE.
                if (n->childCode == 0 && n->notifyId == 7)
                    FrameSendMsg(FrameGetParent(hdr->frameId), ACT_EDIT_MSG_CLOSE, 0, 0);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
