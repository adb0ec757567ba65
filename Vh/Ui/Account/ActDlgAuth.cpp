// The re-authentication dialog (see ActDlgAuth.h).
#include "Vh/Ui/Account/ActDlgAuth.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActCtlLoginLegacy.h"
#include "Vh/Ui/Account/ActDlg.h"
#include "Vh/Ui/Account/ActDlgLogin.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/UiError.h"

#include <cstring>

namespace {

// Lets the player log in again under a fixed account name through a hosted login control, and
// tells the parent frame only that this succeeded or was cancelled. Create builds the children,
// and the control's notifications keep the login button in step with whether its fields are
// complete. Login collects the credentials, puts up the wait box and starts the portal login;
// OnNet takes the reply. The wait child is the only record of a running login: Login won't start
// while it exists, and OnNet drops replies without it. After a refusal the frame stays disabled
// until Ready runs.
constexpr uint32_t AUTH_TEXT_TITLE = 343;
constexpr uint32_t AUTH_TEXT_LOGIN = 344;
constexpr uint32_t AUTH_TEXT_CANCEL = 345;
constexpr int32_t AUTH_TITLE_TEXT_STYLE = 1;
constexpr uint32_t AUTH_STYLE_LOGIN_CHARACTER = 0x7000;  // account fixed, no remember boxes
// Also holds the locked-account and no-remember bits (0x1000 + 0x4000); it lacks only 0x2000,
// which Create adds when it has a character name to pass.
constexpr uint32_t AUTH_STYLE_LOGIN = 0x5000;
constexpr uint32_t AUTH_STYLE_BTN_LOGIN = 0x444002;
constexpr uint32_t AUTH_STYLE_BTN_CANCEL = 0x442000;
constexpr uint32_t AUTH_CANCEL_PORTAL = 1;
constexpr uint32_t AUTH_CHARACTER_CHARS = 20;
constexpr float AUTH_WIDTH = 420;
constexpr float AUTH_HEIGHT = 260;
constexpr float AUTH_BUTTON_MIN_WIDTH = 100;
constexpr float AUTH_BUTTON_SPACING = 4;

// Returns 0 for a child that is already being destroyed as well as for a missing one, so a wait or
// error box on its way out no longer counts as present.
FrameId AuthChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

class CAuth : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float minButton[2] = {AUTH_BUTTON_MIN_WIDTH, 0};
        const float margin[4] = {font, font, font, font};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetPadding(margin);
        layout->AddChild(ACT_DLG_AUTH_CHILD_TITLE, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_AUTH_CHILD_LOGIN, L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        // The helper closes its own row, so the End below closes the column. Cancel comes first,
        // which puts the login button at the far right; the zero minimum height leaves only the
        // width bounded.
        ActDlgAddButtonRow(layout, ACT_DLG_AUTH_CHILD_BTN_CANCEL, ACT_DLG_AUTH_CHILD_BTN_LOGIN,
                           minButton, AUTH_BUTTON_SPACING);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        return ActDlgRoute(
            hdr, p1, result, [this](const FrameMsgPost* post) { OnNet(post); },
            [this](const FrameMsgNotify* n) { OnNotify(n); });
    }

    // Runs once, when the frame is created. The order matters at the end: Complete and the focus
    // message both ask the login control, so it must exist by then.
    void Create() {
        char16_t account[ACT_LOGIN_NAME_CHARS] = {};
        ActLoginAccountName(account, ACT_LOGIN_NAME_CHARS);
        char16_t character[AUTH_CHARACTER_CHARS + 1] = {};
        // The current player name wins; the stored preference is the fallback, read only once
        // preferences are initialized. With neither, the text stays empty and the login control
        // gets the style without 0x2000.
        if (const char16_t* name = CharCliGetPlayerName(); name && name[0])
            ChatCopyName(character, name, AUTH_CHARACTER_CHARS + 1);
        else if (PrefIsInitialized())
            ChatCopyName(character, PrefGetString(PREF_STRING_SECURITY_CHARACTER),
                         AUTH_CHARACTER_CHARS + 1);
        // One buffer serves all three captions, so an encoded text lasts only until the next
        // TextEncodeIdBuf call.
        TextBuffer coded;
        if (const FrameId title = FrameCreate(
                m_frameId, 0, ACT_DLG_AUTH_CHILD_TITLE, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, AUTH_TEXT_TITLE)), u"TxtTitle"))
            FrameSetTextStyle(title, AUTH_TITLE_TEXT_STYLE);
        // Points at the two local arrays, so the control can't rely on these pointers once Create
        // has returned.
        const ActCtlLoginCreate create{account, character};
        FrameCreate(m_frameId, character[0] ? AUTH_STYLE_LOGIN_CHARACTER : AUTH_STYLE_LOGIN,
                    ACT_DLG_AUTH_CHILD_LOGIN, ActCtlLoginHostProc,
                    reinterpret_cast<uintptr_t>(&create), u"CtlLogin");
        const FrameId login = FrameCreate(
            m_frameId, AUTH_STYLE_BTN_LOGIN, ACT_DLG_AUTH_CHILD_BTN_LOGIN, UiCtlBtnProc,
            reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, AUTH_TEXT_LOGIN)), u"BtnLogin");
        FrameCreate(m_frameId, AUTH_STYLE_BTN_CANCEL, ACT_DLG_AUTH_CHILD_BTN_CANCEL, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, AUTH_TEXT_CANCEL)),
                    u"BtnCancel");
        if (login)
            FrameEnable(login, Complete());
        FrameApplyForm(m_frameId, u"ActDlgAuth");
        // Offsets either side of a centre point: a 420 by 260 dialog runs from -210 to 210 and
        // from -130 to 130.
        const FramePosition centred = {0, -AUTH_WIDTH / 2, -AUTH_HEIGHT / 2, AUTH_WIDTH / 2,
                                       AUTH_HEIGHT / 2};
        FrameSetPosition(m_frameId, &centred);
        if (const FrameId control = AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_LOGIN))
            FrameSendMsg(control, ACT_CTL_LOGIN_MSG_FOCUS_EMPTY, 0, 0);
    }

private:
    bool Complete() {
        const FrameId control = AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_LOGIN);
        return control && FrameSendMsg(control, ACT_CTL_LOGIN_MSG_IS_COMPLETE, 0, 0) != 0;
    }

    void Login() {
        const FrameId control = AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_LOGIN);
        // Keeps a second submit or click from starting another login while one is still waiting
        // for its reply.
        if (!control || AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_WAIT))
            return;
        ActLoginCredentials credentials;
        // Cleared first so that both texts are empty if the control fills in nothing.
        OsSecureZero(&credentials, sizeof(credentials));
        FrameSendMsg(control, ACT_CTL_LOGIN_MSG_GET_CREDENTIALS,
                     reinterpret_cast<uintptr_t>(&credentials), 0);
        // Forces a terminator into each text, whatever the control wrote, before they are used as
        // strings.
        credentials.name[ACT_LOGIN_NAME_CHARS - 1] = 0;
        credentials.password[ACT_LOGIN_PASSWORD_CHARS - 1] = 0;
        // The box and the post registration come before the request, because OnNet ignores any
        // login result that finds no wait box.
        FrameCreate(m_frameId, 0, ACT_DLG_AUTH_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        FrameEnable(m_frameId, false);
        ActLoginPortalLogin(credentials.name, credentials.password, nullptr);
        // The password must not linger on the stack; this wipe has to follow the login call, which
        // reads the same buffers.
        OsSecureZero(&credentials, sizeof(credentials));
    }

    // Usable again after a refusal or a cancel; focus on the field the
    // box concerned (the account after result 11, else the empty one).
    void Ready(uint32_t focus) {
        FrameEnable(m_frameId, true);
        if (const FrameId login = AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_BTN_LOGIN))
            FrameEnable(login, Complete());
        if (const FrameId control = AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_LOGIN))
            FrameSendMsg(control, focus, 0, 0);
    }

    // Acts only on a login result that arrives while the wait box is up; other posts leave the
    // dialog as it is.
    void OnNet(const FrameMsgPost* post) {
        if (post->handler || post->code != GC_NET_LOGIN ||
            !AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_WAIT))
            return;
        GcLoginResult result;
        std::memset(&result, 0, sizeof(result));
        // Copies at most the size of the structure: a longer post is cut, and a shorter one leaves
        // the remaining fields zero.
        if (post->data)
            std::memcpy(&result, post->data,
                        post->bytes < sizeof(result) ? post->bytes : sizeof(result));
        // Ends the waiting state before the result is handled, so a repeated result is dropped and
        // Login can run again after Ready.
        FrameDestroy(AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_WAIT));
        FrameUnregisterMsg(m_frameId, FRAME_MSG_POST);
        if (result.error)
            LogMsg(LOG_DEBUG, "Re-authentication: login error %u", result.error);
        switch (result.error) {
            case GC_TRANS_ERROR_NONE:
                MissionCliResetChapterMasks();
                // The frame is left disabled here, as what follows is up to the parent; only the
                // local result is touched afterwards.
                FrameNotifyParent(m_frameId, ACT_DLG_AUTH_NOTIFY_DONE, 0, 0);
                break;
            case GC_TRANS_ERROR_CANCELLED:
                Ready(ACT_CTL_LOGIN_MSG_FOCUS_EMPTY);
                break;
            case ACT_DLG_AUTH_ERROR_ACCOUNT:
                UiErrorShowCode(m_frameId, ACT_DLG_AUTH_CHILD_ERROR_ACCOUNT, GC_NET_LOGIN, &result,
                                sizeof(result));
                break;
            case ACT_DLG_LOGIN_ERROR_REPLACED:
                // Swaps the code before the box is shown, so the player sees the message of the
                // substitute; the log line above already has the original.
                result.error = ACT_DLG_LOGIN_ERROR_SHOWN_AS;
                UiErrorShowCode(m_frameId, ACT_DLG_AUTH_CHILD_ERROR_REPLACED, GC_NET_LOGIN, &result,
                                sizeof(result));
                break;
            case ACT_DLG_LOGIN_ERROR_LOGOUT:
                // Logs out before the general error box goes up, then reports the error like any
                // other.
                ActLoginLogout();
                [[fallthrough]];
            default:
                UiErrorShowCode(m_frameId, ACT_DLG_AUTH_CHILD_ERROR, GC_NET_LOGIN, &result,
                                sizeof(result));
                break;
        }
        // Wipes the local copy of the login reply on every path through the switch.
        OsSecureZero(&result, sizeof(result));
    }

    void OnNotify(const FrameMsgNotify* n) {
        switch (n->childCode) {
            case ACT_DLG_AUTH_CHILD_LOGIN:
                // The control reports each change of completeness in notifyData. Submit comes from
                // the control and not from the button, so it has to check Complete itself.
                if (n->notifyId == ACT_CTL_LOGIN_NOTIFY_COMPLETE) {
                    if (const FrameId login = AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_BTN_LOGIN))
                        FrameEnable(login, n->notifyData != 0);
                } else if (n->notifyId == ACT_CTL_LOGIN_NOTIFY_SUBMIT && Complete()) {
                    Login();
                }
                return;
            case ACT_DLG_AUTH_CHILD_BTN_LOGIN:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Login();
                return;
            case ACT_DLG_AUTH_CHILD_BTN_CANCEL:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_AUTH_NOTIFY_CANCELLED, 0, 0);
                return;
            case ACT_DLG_AUTH_CHILD_WAIT:
                if (n->notifyId == DLG_NET_CANCEL_NOTIFY_CANCEL) {
                    // Only asks for the cancel. The box stays, disabled against a second click,
                    // until a login result reaches OnNet; the cancelled code then makes the dialog
                    // usable again.
                    ActLoginCancel(AUTH_CANCEL_PORTAL);
                    if (const FrameId wait = AuthChild(m_frameId, ACT_DLG_AUTH_CHILD_WAIT))
                        FrameEnable(wait, false);
                }
                return;
            case ACT_DLG_AUTH_CHILD_ERROR_ACCOUNT:
            case ACT_DLG_AUTH_CHILD_ERROR_REPLACED:
            case ACT_DLG_AUTH_CHILD_ERROR:
                if (n->notifyId == UI_ERROR_NOTIFY_OK) {
                    if (const FrameId box = AuthChild(m_frameId, n->childCode))
                        FrameDestroy(box);
                    // The child code tells which error was shown, so the account error gets its
                    // own box code just to steer the focus here.
                    Ready(n->childCode == ACT_DLG_AUTH_CHILD_ERROR_ACCOUNT
                              ? ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT
                              : ACT_CTL_LOGIN_MSG_FOCUS_EMPTY);
                }
                return;
            default:
                return;
        }
    }
};

}  // namespace

uint32_t ActDlgAuthProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const float minSize[2] = {AUTH_WIDTH, AUTH_HEIGHT};
    // ActDlgProc calls the lambda once the instance exists; the create parameter's word is ignored
    // because this dialog takes none.
    return ActDlgProc<CAuth>(hdr, p1, p2, minSize, [](CAuth* dlg, uintptr_t) { dlg->Create(); });
}
