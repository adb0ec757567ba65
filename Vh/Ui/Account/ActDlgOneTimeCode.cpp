// The one-time code dialog (see ActDlgOneTimeCode.h).
#include "Vh/Ui/Account/ActDlgOneTimeCode.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Account/ActDlg.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiRoot.h"

namespace {

// Asks the player for a one-time code during a login and hands it to the login code. Create builds
// the controls for the request kind, subscribes to net posts and puts the focus in the code edit.
// A click on the submit button runs Submit, which passes the code and the checkbox state to
// ActLoginSubmitOtp. The class has no fields: handlers look children up by code when they need
// them. The dialog does not destroy itself either; it notifies the parent that it wants to close.
constexpr uint32_t TEXT_EMAIL_KIND = 99707;
constexpr uint32_t TEXT_OTHER_KIND = 88922;
constexpr uint32_t TEXT_HELP = 100278;
constexpr uint32_t TEXT_LABEL = 100276;
constexpr uint32_t OTP_TEXT_REMEMBER = 100277;
constexpr uint32_t OTP_TEXT_SUBMIT = 173;
constexpr uint32_t OTP_TEXT_CANCEL = 24;
constexpr uint32_t STYLE_CODE = 0xc00100;
constexpr uint32_t STYLE_REMEMBER = 0x10000;
constexpr uint32_t STYLE_SUBMIT = 0x44100;
constexpr uint32_t OTP_STYLE_CANCEL = 0x42100;
constexpr uint32_t URL_BYTES = 256;
constexpr uint32_t CODE_READ_CHARS = 16;
constexpr float WIDTH = 400;
constexpr float HEIGHT = 200;
constexpr float OTP_BUTTON_MIN_WIDTH = 100;
constexpr float EDIT_MIN_WIDTH = 100;
constexpr float OTP_BUTTON_SPACING = 4;

// Gives 0 both for a missing child and for one already being destroyed, so callers need a single
// test before they touch a control.
FrameId OtpChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

class COneTimeCode : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float minButton[2] = {OTP_BUTTON_MIN_WIDTH, 0};
        const float minEdit[2] = {EDIT_MIN_WIDTH, 0};
        const float margin[4] = {font, font, font, font};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetPadding(margin);
        // Children are added from top to bottom, which is not the order of their codes: the help
        // text has code 1 but comes below the checkbox, code 4.
        layout->AddChild(ACT_DLG_OTP_CHILD_TEXT, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(2 * font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_OTP_CHILD_LABEL, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(1, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_OTP_CHILD_CODE, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(minEdit, L::DIMS_MIN);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_OTP_CHILD_REMEMBER, L::PLACE_START, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        // The only child that fills vertically as well, so it takes the spare height and pushes
        // the button row to the bottom.
        layout->AddChild(ACT_DLG_OTP_CHILD_HELP, L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        ActDlgAddButtonRow(layout, ACT_DLG_OTP_CHILD_CANCEL, ACT_DLG_OTP_CHILD_SUBMIT, minButton,
                           OTP_BUTTON_SPACING);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        return ActDlgRoute(
            hdr, p1, result, [this](const FrameMsgPost* post) { OnNet(post); },
            [this](const FrameMsgNotify* n) { OnNotify(n); });
    }

    void Create(uint32_t kind) {
        // One local buffer serves the texts in turn, so each encode has to stay with the
        // FrameCreate call that uses it.
        TextBuffer coded;
        FrameCreate(
            m_frameId, 0, ACT_DLG_OTP_CHILD_TEXT, CtlTextMlProc,
            reinterpret_cast<uintptr_t>(TextEncodeIdBuf(
                &coded, kind == ACT_DLG_OTP_KIND_EMAIL ? TEXT_EMAIL_KIND : TEXT_OTHER_KIND)),
            nullptr);
        // The help text names the address of the account page.
        char url[URL_BYTES] = {};
        // The last byte is forced to 0 in case the address fills the buffer. UTF-8 does not turn
        // into more UTF-16 units than it has bytes, so at most 255 bytes fit in 256 wide
        // characters with their end.
        UrlGet(ACT_DLG_OTP_URL, URL_BYTES, url);
        url[URL_BYTES - 1] = 0;
        char16_t wide[URL_BYTES] = {};
        Utf8ToStr(wide, url, URL_BYTES);
        FrameCreate(m_frameId, 0, ACT_DLG_OTP_CHILD_HELP, CtlTextMlProc,
                    reinterpret_cast<uintptr_t>(
                        TextEncodeFormatBuf(&coded, TEXT_HELP, {TextStr(TEXT_PARAM_STR1, wide)})),
                    nullptr);
        FrameCreate(m_frameId, 0, ACT_DLG_OTP_CHILD_LABEL, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_LABEL)), nullptr);
        // The limit is 8 + 1 = 9 with the end counted. Submit reads up to 16 characters, so
        // whatever the edit accepts is read whole.
        if (const FrameId edit = FrameCreate(m_frameId, STYLE_CODE, ACT_DLG_OTP_CHILD_CODE,
                                             UiCtlEditProc, 0, nullptr))
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, ACT_DLG_OTP_CODE_CHARS + 1,
                         0);  // and the end
        // Starts checked: a player who leaves it alone asks to be remembered.
        if (const FrameId box = FrameCreate(
                m_frameId, STYLE_REMEMBER, ACT_DLG_OTP_CHILD_REMEMBER, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, OTP_TEXT_REMEMBER)), nullptr))
            CtlBtnSetChecked(box, true);
        FrameCreate(m_frameId, STYLE_SUBMIT, ACT_DLG_OTP_CHILD_SUBMIT, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, OTP_TEXT_SUBMIT)), nullptr);
        FrameCreate(m_frameId, OTP_STYLE_CANCEL, ACT_DLG_OTP_CHILD_CANCEL, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, OTP_TEXT_CANCEL)), nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        // Offsets around the centre: 400 by 200 gives -200 to 200 across and -100 to 100 down.
        const FramePosition centred = {0, -WIDTH / 2, -HEIGHT / 2, WIDTH / 2, HEIGHT / 2};
        FrameSetPosition(m_frameId, &centred);
        if (const FrameId edit = OtpChild(m_frameId, ACT_DLG_OTP_CHILD_CODE))
            FrameSetKeyFocus(edit);
    }

private:
    // Looks only at the post's code, not at its payload, so a failed login closes the dialog just
    // as a good one does. Posts that carry a handler are ignored.
    void OnNet(const FrameMsgPost* post) {
        // Whatever the answer, the login dialog takes it from here.
        if (!post->handler && post->code == GC_NET_LOGIN)
            FrameNotifyParent(m_frameId, ACT_DLG_OTP_NOTIFY_CLOSE, 0, 0);
    }

    void Submit() {
        // Disabled before the code goes out, so a second click cannot send it twice. Nothing in
        // this class enables it again; Cancel stays usable meanwhile.
        if (const FrameId submit = OtpChild(m_frameId, ACT_DLG_OTP_CHILD_SUBMIT))
            FrameEnable(submit, false);
        // Zeroed first, so a missing edit leaves an empty string rather than stray stack contents.
        char16_t code[CODE_READ_CHARS + 1] = {};
        if (const FrameId edit = OtpChild(m_frameId, ACT_DLG_OTP_CHILD_CODE))
            CtlEditGetText(edit, code, CODE_READ_CHARS + 1);
        // A missing checkbox counts as unchecked.
        const FrameId box = OtpChild(m_frameId, ACT_DLG_OTP_CHILD_REMEMBER);
        ActLoginSubmitOtp(code, box && CtlBtnGetChecked(box));
        // Must follow the call above, which reads the buffer. sizeof gives bytes, 17 characters of
        // 2 bytes each, so the whole array is covered.
        OsSecureZero(code, sizeof(code));
    }

    void OnNotify(const FrameMsgNotify* n) {
        switch (n->childCode) {
            case ACT_DLG_OTP_CHILD_SUBMIT:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Submit();
                return;
            case ACT_DLG_OTP_CHILD_CANCEL:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED) {
                    if (const FrameId cancel = OtpChild(m_frameId, ACT_DLG_OTP_CHILD_CANCEL))
                        FrameEnable(cancel, false);
                    // Kept last in the branch, so nothing here relies on the dialog outliving the
                    // parent's reaction.
                    FrameNotifyParent(m_frameId, ACT_DLG_OTP_NOTIFY_CLOSE, 0, 0);
                }
                return;
            case ACT_DLG_OTP_CHILD_HELP:
                // Opens the same URL id whose address Create put in the help text, so the text
                // shown and the page opened agree.
                if (n->notifyId == CTLML_NOTIFY_LINK_CLICK && n->notifyData == 1)
                    UiLaunchUrlId(ACT_DLG_OTP_URL);
                return;
            default:
                return;
        }
    }
};

}  // namespace

uint32_t ActDlgOneTimeCodeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const float minSize[2] = {WIDTH, HEIGHT};
    // The request kind arrives in a pointer-sized parameter; only its low 32 bits are used.
    return ActDlgProc<COneTimeCode>(hdr, p1, p2, minSize, [](COneTimeCode* dlg, uintptr_t param) {
        dlg->Create(uint32_t(param));
    });
}
