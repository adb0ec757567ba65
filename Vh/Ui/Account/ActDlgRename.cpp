// The change-of-e-mail dialog (see ActDlgRename.h).
#include "Vh/Ui/Account/ActDlgRename.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlg.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/UiError.h"

#include <cstring>

namespace {

// Lets the player change the account's e-mail address: two address edits that must agree, and the
// password. Edit changes run UpdateSubmit, which enables the submit button once the three edits
// hold text; Submit then checks the addresses, disables the form, puts up a wait box and sends the
// request. The wait box doubles as the sign that a request is running, since OnNet ignores answers
// without it. Success is notified to the parent with the result, cancelling reopens the form, and
// other errors go through an error box whose notify decides between editing again and resending.
constexpr uint32_t RENAME_TEXT_TITLE = 310;
constexpr uint32_t RENAME_TEXT_EMAIL1 = 312;
constexpr uint32_t RENAME_TEXT_EMAIL2 = 313;
constexpr uint32_t RENAME_TEXT_PASSWORD = 172;
constexpr uint32_t RENAME_TEXT_SUBMIT = 33;
constexpr uint32_t RENAME_TEXT_CANCEL = 24;
constexpr uint32_t RENAME_STYLE_TITLE = 0x40000;
constexpr uint32_t RENAME_STYLE_EMAIL = 0x4000000;
constexpr uint32_t RENAME_STYLE_EMAIL_HIDDEN = 0x5000000;
constexpr uint32_t RENAME_STYLE_PASSWORD = 0x1000000;
constexpr uint32_t RENAME_STYLE_SUBMIT = 0x444002;
constexpr uint32_t RENAME_STYLE_CANCEL = 0x442000;
constexpr uint32_t RENAME_LABEL_COLOR = 0xffffeab8;
constexpr uint32_t RENAME_CHILD_LABEL_FIRST = 4;  // labels 4, 5, 6 of edits 1, 2, 3
constexpr uint32_t RENAME_EMAIL_FLAGS = 0;
constexpr uint32_t RENAME_CANCEL_CHANGE = 2;
constexpr float RENAME_WIDTH = 440;
constexpr float RENAME_HEIGHT = 320;
constexpr float RENAME_BUTTON_MIN_WIDTH = 100;

// A child being destroyed counts as absent. The guard in Submit depends on this when it runs right
// after an error box was told to go.
FrameId RenameChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Before the preferences are initialized the name counts as not hidden, and the flag is not asked
// for.
bool RenameHidden() {
    return PrefIsInitialized() && PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME);
}

class CChangeEmail : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float margin[4] = {font, font, font, font};
        const float minButton[2] = {RENAME_BUTTON_MIN_WIDTH, 0};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetPadding(margin);
        layout->AddChild(ACT_DLG_RENAME_CHILD_TITLE, L::PLACE_FILL, L::PLACE_START, true);
        // Pairs each label with its edit by offset: label 4 with edit 1, 5 with 2, 6 with 3. The
        // password edit must therefore keep the code right after the second address.
        for (uint32_t i = 0; i < 3; ++i) {
            layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
            layout->AddChild(RENAME_CHILD_LABEL_FIRST + i, L::PLACE_FILL, L::PLACE_START, true);
            // Laid out by code and not by frame id, so an edit made anew under the same code
            // belongs in the same place.
            layout->AddChild(ACT_DLG_RENAME_CHILD_EMAIL1 + i, L::PLACE_FILL, L::PLACE_START, true);
        }
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        ActDlgAddButtonRow(layout, ACT_DLG_RENAME_CHILD_CANCEL, ACT_DLG_RENAME_CHILD_SUBMIT,
                           minButton, font / 2);
        layout->End();
    }

    // Posts and notifies are claimed with result 0, even when p1 is null. A preference change is
    // acted on but returned as unhandled, so the message can go further.
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_POST:
                if (p1)
                    OnNet(reinterpret_cast<const FrameMsgPost*>(p1));
                *result = 0;
                return true;
            case FRAME_MSG_NOTIFY:
                if (p1)
                    OnNotify(reinterpret_cast<const FrameMsgNotify*>(p1));
                *result = 0;
                return true;
            case PREF_MSG_FLAG: {
                const auto* msg = reinterpret_cast<const PrefMsgValue*>(p1);
                // The hidden look is a creation style, so a change of the preference means
                // building the address edits again.
                if (msg && msg->pref == PREF_FLAG_HIDE_ACCOUNT_NAME)
                    CreateEmailEdits();
                return false;
            }
            default:
                (void)p2;
                return false;
        }
    }

    void Create() {
        // The account name goes into the title unless the preference hides it; then a fixed
        // placeholder is shown.
        char16_t account[ACT_LOGIN_NAME_CHARS] = {};
        ActLoginAccountName(account, ACT_LOGIN_NAME_CHARS);
        TextBuffer coded;
        FrameCreate(
            m_frameId, RENAME_STYLE_TITLE, ACT_DLG_RENAME_CHILD_TITLE, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeFormatBuf(
                &coded, RENAME_TEXT_TITLE,
                {TextStr(TEXT_PARAM_STR1, RenameHidden() ? UI_ERROR_HIDDEN_NAME : account)})),
            u"TxtTitle");
        // On this first call there are no old edits to read, so both start empty.
        CreateEmailEdits();
        if (const FrameId pass =
                FrameCreate(m_frameId, RENAME_STYLE_PASSWORD, ACT_DLG_RENAME_CHILD_PASSWORD,
                            UiCtlEditProc, 0, u"EditPass"))
            FrameSendMsg(pass, CTL_EDIT_MSG_SET_MAX_CHARS, ACT_LOGIN_PASSWORD_CHARS, 0);
        // Both arrays follow the order of the edits: first address, second address, password.
        const uint32_t labels[] = {RENAME_TEXT_EMAIL1, RENAME_TEXT_EMAIL2, RENAME_TEXT_PASSWORD};
        const char16_t* const names[] = {u"TxtEmail1", u"TxtEmail2", u"TxtPass"};
        for (uint32_t i = 0; i < 3; ++i)
            if (const FrameId label = FrameCreate(
                    m_frameId, 0, RENAME_CHILD_LABEL_FIRST + i, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, labels[i])), names[i]))
                CtlTextSetColor(label, RENAME_LABEL_COLOR);
        // Starts disabled because the edits are empty; UpdateSubmit enables it later.
        if (const FrameId submit = FrameCreate(
                m_frameId, RENAME_STYLE_SUBMIT, ACT_DLG_RENAME_CHILD_SUBMIT, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, RENAME_TEXT_SUBMIT)),
                u"BtnSubmit"))
            FrameEnable(submit, false);
        FrameCreate(m_frameId, RENAME_STYLE_CANCEL, ACT_DLG_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, RENAME_TEXT_CANCEL)),
                    u"BtnCancel");
        FrameRegisterMsg(m_frameId, PREF_MSG_FLAG);
        // CreateEmailEdits applied the form before the labels and buttons existed, so it is
        // applied again for them.
        FrameApplyForm(m_frameId, u"ActCtlChangeEmail");
        // Half the size to each side of the centre: 440 by 320 gives -220 to 220 and -160 to 160.
        const FramePosition centred = {0, -RENAME_WIDTH / 2, -RENAME_HEIGHT / 2, RENAME_WIDTH / 2,
                                       RENAME_HEIGHT / 2};
        FrameSetPosition(m_frameId, &centred);
        if (const FrameId first = RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_EMAIL1))
            FrameSetKeyFocus(first);
    }

private:
    // The two address edits in the style the hide-account preference asks
    // for; texts typed so far are carried over.
    void CreateEmailEdits() {
        const uint32_t style = RenameHidden() ? RENAME_STYLE_EMAIL_HIDDEN : RENAME_STYLE_EMAIL;
        for (const uint32_t code : {ACT_DLG_RENAME_CHILD_EMAIL1, ACT_DLG_RENAME_CHILD_EMAIL2}) {
            char16_t text[ACT_LOGIN_NAME_CHARS + 1] = {};
            // The text has to be read before the old edit is destroyed; otherwise a preference
            // change in mid-typing would empty the field.
            if (const FrameId old = RenameChild(m_frameId, code)) {
                CtlEditGetText(old, text, ACT_LOGIN_NAME_CHARS + 1);
                FrameDestroy(old);
            }
            const FrameId edit =
                FrameCreate(m_frameId, style, code, UiCtlEditProc, 0,
                            code == ACT_DLG_RENAME_CHILD_EMAIL1 ? u"EditEmail1" : u"EditEmail2");
            if (edit) {
                FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, ACT_LOGIN_NAME_CHARS + 1, 0);
                // Puts back what was read above, or the empty string when there was no old edit.
                CtlEditSetText(edit, text);
            }
        }
        // The edits are new frames, so the form has to be applied to them as well.
        FrameApplyForm(m_frameId, u"ActCtlChangeEmail");
    }

    // Leaves a terminated string in every case, empty when the edit is missing. chars counts the
    // terminator and must be at least 1, because out[0] and out[chars - 1] are both written.
    void ReadEdit(uint32_t code, char16_t* out, uint32_t chars) {
        out[0] = 0;
        if (const FrameId edit = RenameChild(m_frameId, code))
            CtlEditGetText(edit, out, chars);
        out[chars - 1] = 0;
    }

    // Tests only that the edits are filled in; whether the addresses are valid and equal is left
    // to Submit.
    void UpdateSubmit() {
        bool complete = true;
        for (uint32_t code = ACT_DLG_RENAME_CHILD_EMAIL1; code <= ACT_DLG_RENAME_CHILD_PASSWORD;
             ++code) {
            const FrameId edit = RenameChild(m_frameId, code);
            // A missing edit makes the form incomplete, and the order of the tests keeps the
            // length from being asked of frame 0.
            complete = complete && edit && CtlEditGetTextLength(edit) != 0;
        }
        if (const FrameId submit = RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_SUBMIT))
            FrameEnable(submit, complete);
    }

    // Disables the form under the error box; the OK branch in OnNotify enables it again. The box
    // has the same child code as the one for net errors, so both are answered in the same place.
    void Refuse(const char16_t* coded) {
        FrameEnable(m_frameId, false);
        UiErrorCreateBox(m_frameId, ACT_DLG_RENAME_CHILD_ERROR, coded, false, false);
    }

    void Submit() {
        // One request or error at a time: an open wait or error box stops a further submit.
        if (RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_WAIT) ||
            RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_ERROR))
            return;
        char16_t first[ACT_LOGIN_NAME_CHARS + 1] = {};
        char16_t second[ACT_LOGIN_NAME_CHARS + 1] = {};
        char16_t checked[ACT_LOGIN_NAME_CHARS + 1] = {};
        char16_t current[ACT_LOGIN_NAME_CHARS] = {};
        ReadEdit(ACT_DLG_RENAME_CHILD_EMAIL1, first, ACT_LOGIN_NAME_CHARS + 1);
        ReadEdit(ACT_DLG_RENAME_CHILD_EMAIL2, second, ACT_LOGIN_NAME_CHARS + 1);
        ActLoginAccountName(current, ACT_LOGIN_NAME_CHARS);
        TextBuffer text;
        // A non-zero return means the address was refused. The checks run in a fixed order and the
        // first failure decides the message: a malformed first address is reported as such even
        // when the second one differs too.
        if (ValidateEmail(checked, first, ACT_LOGIN_NAME_CHARS + 1, RENAME_EMAIL_FLAGS)) {
            LogMsg(LOG_DEBUG, "Change of e-mail: the new address is not an e-mail address");
            Refuse(TextEncodeFormatBuf(&text, ACT_DLG_RENAME_TEXT_BAD_EMAIL,
                                       {TextStr(TEXT_PARAM_STR1, checked)}));
            return;
        }
        // Comes before the comparison of the two edits, so retyping the current address in the
        // first is reported as unchanged whatever the second holds.
        if (StrCmp(first, current) == 0) {
            Refuse(TextEncodeIdBuf(&text, ACT_DLG_RENAME_TEXT_SAME));
            return;
        }
        if (StrCmp(first, second) != 0) {
            Refuse(TextEncodeIdBuf(&text, ACT_DLG_RENAME_TEXT_MISMATCH));
            return;
        }
        // Read only after the address checks have passed, so a refused attempt does not copy the
        // password out of its edit.
        char16_t password[ACT_LOGIN_PASSWORD_CHARS] = {};
        ReadEdit(ACT_DLG_RENAME_CHILD_PASSWORD, password, ACT_LOGIN_PASSWORD_CHARS);
        FrameEnable(m_frameId, false);
        // The wait box and the subscription must exist before the request is sent: OnNet drops an
        // answer that finds no wait box, and the form would then stay disabled.
        FrameCreate(m_frameId, 0, ACT_DLG_RENAME_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        ActLoginChangeEmail(first, password);
        // The wipe has to follow the call that reads the password. Each return above comes before
        // the array is filled, so this one wipe covers every path.
        OsSecureZero(password, sizeof(password));
    }

    void OnNet(const FrameMsgPost* post) {
        if (post->handler || post->code != GC_NET_CHANGE_NAME ||
            !RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_WAIT))
            return;
        // The wait box goes first, which marks the request as finished, so a later answer fails
        // the test above.
        FrameDestroy(RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_WAIT));
        FrameUnregisterMsg(m_frameId, FRAME_MSG_POST);
        GcChangeNameResult result;
        // Copies no more than the payload holds and no more than the struct takes; fields that a
        // short payload does not reach stay zero.
        std::memset(&result, 0, sizeof(result));
        if (post->data)
            std::memcpy(&result, post->data,
                        post->bytes < sizeof(result) ? post->bytes : sizeof(result));
        // The zero fill must not pass for an error code that was received, so a payload under 4
        // bytes is reported as a lost connection.
        if (post->bytes < sizeof(uint32_t))
            result.error = GC_TRANS_ERROR_LOST;
        // The names come from the payload and may fill their arrays, so the end is forced before
        // anyone reads them as strings.
        result.oldName[ACT_LOGIN_NAME_CHARS - 1] = 0;
        result.newName[ACT_LOGIN_NAME_CHARS - 1] = 0;
        if (result.error == GC_TRANS_ERROR_NONE) {
            // Passes the address of a local, which is good only during the notify; a parent that
            // needs the names later has to copy them.
            FrameNotifyParent(m_frameId, ACT_DLG_RENAME_NOTIFY_CHANGED,
                              reinterpret_cast<uintptr_t>(&result), 0);
        } else if (result.error == GC_TRANS_ERROR_CANCELLED) {
            // No message for a cancelled change: the form comes back with the edits as they were
            // typed.
            FrameEnable(m_frameId, true);
        } else {
            LogMsg(LOG_DEBUG, "Change of e-mail: error %u", result.error);
            // Hands over the local copy rather than the payload, so an error replaced above and
            // the terminated names are what the box gets. The form stays disabled until the box is
            // answered.
            UiErrorShowCode(m_frameId, ACT_DLG_RENAME_CHILD_ERROR, GC_NET_CHANGE_NAME, &result,
                            sizeof(result));
        }
    }

    void OnNotify(const FrameMsgNotify* n) {
        const uint32_t id = n->notifyId;
        switch (n->childCode) {
            case ACT_DLG_RENAME_CHILD_EMAIL1:
            case ACT_DLG_RENAME_CHILD_EMAIL2:
            case ACT_DLG_RENAME_CHILD_PASSWORD:
                if (id == CTL_EDIT_NOTIFY_CHANGED)
                    UpdateSubmit();
                return;
            case ACT_DLG_RENAME_CHILD_SUBMIT:
                if (id == CTLBTN_NOTIFY_CLICKED)
                    Submit();
                return;
            case ACT_DLG_RENAME_CHILD_CANCEL:
                if (id == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_RENAME_NOTIFY_CANCEL, 0, 0);
                return;
            case ACT_DLG_RENAME_CHILD_WAIT:
                if (id == DLG_NET_CANCEL_NOTIFY_CANCEL) {
                    // The wait box is disabled and not destroyed: OnNet still needs it to accept
                    // the answer, which then reopens the form or reports what happened.
                    if (const FrameId wait = RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_WAIT))
                        FrameEnable(wait, false);
                    ActLoginCancel(RENAME_CANCEL_CHANGE);
                }
                return;
            case ACT_DLG_RENAME_CHILD_ERROR:
                if (id == UI_ERROR_NOTIFY_OK) {
                    // Back to editing: the addresses stay, while the password is cleared and takes
                    // the focus, so it has to be typed again. This happens after a refused address
                    // as well as after a net error.
                    if (const FrameId box = RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_ERROR))
                        FrameDestroy(box);
                    FrameEnable(m_frameId, true);
                    if (const FrameId pass =
                            RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_PASSWORD)) {
                        CtlEditSetText(pass, u"");
                        FrameSetKeyFocus(pass);
                    }
                    // Brings the submit button in line with the emptied password edit without
                    // relying on a change notify from CtlEditSetText.
                    UpdateSubmit();
                } else if (id == UI_ERROR_NOTIFY_OTHER) {
                    // Sends again with what the edits hold now, password included. The box must be
                    // told to go first, or the guard in Submit would return at once; the form is
                    // still disabled from the failed attempt.
                    if (const FrameId box = RenameChild(m_frameId, ACT_DLG_RENAME_CHILD_ERROR))
                        FrameDestroy(box);
                    Submit();
                }
                return;
            default:
                return;
        }
    }
};

}  // namespace

// The minimum size equals the size Create centres, and the create parameter is not used.
uint32_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const float minSize[2] = {RENAME_WIDTH, RENAME_HEIGHT};
    return ActDlgProc<CChangeEmail>(hdr, p1, p2, minSize,
                                    [](CChangeEmail* dlg, uintptr_t) { dlg->Create(); });
}
