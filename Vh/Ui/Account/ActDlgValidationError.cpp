// The e-mail validation error dialog (see ActDlgValidationError.h).
#include "Vh/Ui/Account/ActDlgValidationError.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlg.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/UiError.h"

#include <cstring>

namespace {

// Shows the account's address with three links and a leave button, and turns the player's choice
// into one notify to the parent. ActDlgValidationErrorProc hands the create parameter to Create,
// which builds the children; later messages go through OnMessage to OnNotify for the children's
// events and to OnNet for network posts. The only state kept between messages is the wait box
// itself: Resend creates it and OnNet destroys it when the answer comes. A failed resend passes
// through the error box, whose answer leads back to Resend or enables the dialog again.
constexpr uint32_t VALIDATION_TEXT_INTRO = 334;
constexpr uint32_t VALIDATION_TEXT_CHANGE = 335;
constexpr uint32_t VALIDATION_TEXT_RESEND = 336;
constexpr uint32_t VALIDATION_TEXT_CONTINUE = 337;
constexpr uint32_t VALIDATION_TEXT_LEAVE = 24;
constexpr uint32_t VALIDATION_STYLE_INTRO = 0x20300;
constexpr uint32_t VALIDATION_STYLE_LINKS = 768;
constexpr uint32_t VALIDATION_STYLE_LEAVE = 0x442300;
constexpr uint32_t VALIDATION_TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t VALIDATION_LINK_HOVER_COLOR = 0xfffff5df;
constexpr uint32_t VALIDATION_CANCEL_RESEND = 3;
constexpr float VALIDATION_WIDTH = 460;
constexpr float VALIDATION_HEIGHT = 300;

// A child that is already being destroyed counts as absent, so a wait box on its way out neither
// blocks a new resend nor lets a late answer through.
FrameId ValidationChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

class CValidationError : public CCtlInstance {
public:
    // One default font height is the unit for both the padding and the gaps: with a height of 16
    // the column is inset by 16 on each side and 16 is left before each child after the first.
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float margin[4] = {font, font, font, font};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetPadding(margin);
        layout->AddChild(ACT_DLG_VALIDATION_CHILD_TEXT, L::PLACE_FILL, L::PLACE_START, true);
        for (const uint32_t code :
             {ACT_DLG_VALIDATION_CHILD_CHANGE, ACT_DLG_VALIDATION_CHILD_RESEND,
              ACT_DLG_VALIDATION_CHILD_CONTINUE}) {
            layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
            layout->AddChild(code, L::PLACE_FILL, L::PLACE_START, true);
        }
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_VALIDATION_CHILD_LEAVE, L::PLACE_END, L::PLACE_END, true);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        return ActDlgRoute(
            hdr, p1, result, [this](const FrameMsgPost* post) { OnNet(post); },
            [this](const FrameMsgNotify* n) { OnNotify(n); });
    }

    // The payload is read only during this call and the pointer is not kept, so it has to be valid
    // only until the dialog is created.
    void Create(const ActLoginAccepted* payload) {
        ASSERT_TEXT(payload && (payload->emailStatus == ACT_MAIL_VALIDATION_RETURNED ||
                                payload->emailStatus == ACT_MAIL_VALIDATION_REJECTED),
                    "emailStatus == NET_MAIL_VALIDATION_REJECTED || emailStatus == "
                    "NET_MAIL_VALIDATION_RETURNED");
        // The e-mail at its fixed place, bounded by its field.
        char16_t email[ACT_LOGIN_NAME_CHARS + 1] = {};
        // Without a login result the address stays an empty string. The buffer is zeroed and one
        // unit longer than ACT_LOGIN_NAME_CHARS, so a name filling that many units is still
        // terminated.
        if (payload->result)
            std::memcpy(email, payload->result->accountName, sizeof(payload->result->accountName));
        // The preference counts only once the preferences are initialized; before that the address
        // is shown as it is.
        const bool hide = PrefIsInitialized() && PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME);
        // One buffer serves all five texts in turn, so each child must have taken its text before
        // the next encode call overwrites it.
        TextBuffer coded;
        FrameCreate(m_frameId, VALIDATION_STYLE_INTRO, ACT_DLG_VALIDATION_CHILD_TEXT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeFormatBuf(
                        &coded, VALIDATION_TEXT_INTRO,
                        {TextStr(TEXT_PARAM_STR1, hide ? UI_ERROR_HIDDEN_NAME : email)})),
                    nullptr);
        const uint32_t texts[] = {VALIDATION_TEXT_CHANGE, VALIDATION_TEXT_RESEND,
                                  VALIDATION_TEXT_CONTINUE};
        // Relies on the link children having consecutive codes in the order of the texts: i = 1
        // gives child 1 + 1 = 2, the resend link, with text 336.
        for (uint32_t i = 0; i < 3; ++i) {
            const FrameId text = FrameCreate(
                m_frameId, VALIDATION_STYLE_LINKS, ACT_DLG_VALIDATION_CHILD_CHANGE + i,
                CtlTextMlProc, reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, texts[i])),
                nullptr);
            if (text) {
                CtlTextMlSetColor(text, VALIDATION_TEXT_COLOR);
                CtlTextMlSetLinkHoverColor(text, VALIDATION_LINK_HOVER_COLOR);
            }
        }
        FrameCreate(m_frameId, VALIDATION_STYLE_LEAVE, ACT_DLG_VALIDATION_CHILD_LEAVE, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, VALIDATION_TEXT_LEAVE)),
                    nullptr);
        FrameApplyForm(m_frameId, u"ActDlgValidationError");
        // 460 by 300 gives the offsets -230, -150, 230 and 150 about the anchor. The same two
        // constants are the minimum size passed to ActDlgProc.
        const FramePosition centred = {0, -VALIDATION_WIDTH / 2, -VALIDATION_HEIGHT / 2,
                                       VALIDATION_WIDTH / 2, VALIDATION_HEIGHT / 2};
        FrameSetPosition(m_frameId, &centred);
    }

private:
    void Resend() {
        if (ValidationChild(m_frameId, ACT_DLG_VALIDATION_CHILD_WAIT))
            return;
        FrameEnable(m_frameId, false);
        FrameCreate(m_frameId, 0, ACT_DLG_VALIDATION_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
        // Registered before the request goes out, so the answer cannot arrive while the dialog is
        // not listening. OnNet takes the registration back.
        FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
        ActLoginResendEmail();
    }

    void OnNet(const FrameMsgPost* post) {
        // Posts with a handler, other codes and answers that find no live wait box are dropped.
        if (post->handler || post->code != GC_NET_RESEND_EMAIL ||
            !ValidationChild(m_frameId, ACT_DLG_VALIDATION_CHILD_WAIT))
            return;
        FrameUnregisterMsg(m_frameId, FRAME_MSG_POST);
        FrameDestroy(ValidationChild(m_frameId, ACT_DLG_VALIDATION_CHILD_WAIT));
        // An answer too short to hold the error word is treated as GC_TRANS_ERROR_LOST instead of
        // reading past its data.
        const uint32_t error =
            post->bytes >= sizeof(uint32_t) ? ActLoginPostWord(post) : GC_TRANS_ERROR_LOST;
        if (error == GC_TRANS_ERROR_NONE) {
            // The dialog is left disabled here, since the login frame destroys it on this notify.
            FrameNotifyParent(m_frameId, ACT_DLG_VALIDATION_NOTIFY_SENT, 0, 0);
        } else if (error == GC_TRANS_ERROR_CANCELLED) {
            FrameEnable(m_frameId, true);
        } else {
            LogMsg(LOG_DEBUG, "E-mail validation: resend error %u", error);
            // The dialog stays disabled while the error box is up; OnNotify sends again or enables
            // it, depending on the box's answer.
            UiErrorShowCode(m_frameId, ACT_DLG_VALIDATION_CHILD_ERROR, GC_NET_RESEND_EMAIL,
                            post->data, post->bytes);
        }
    }

    // The login frame destroys this dialog on notifies 7 to 10, so a branch that raises one must
    // not use the dialog afterwards.
    void OnNotify(const FrameMsgNotify* n) {
        const uint32_t id = n->notifyId;
        switch (n->childCode) {
            case ACT_DLG_VALIDATION_CHILD_CHANGE:
                if (id == CTLML_NOTIFY_LINK_CLICK)
                    FrameNotifyParent(m_frameId, ACT_DLG_VALIDATION_NOTIFY_CHANGE, 0, 0);
                return;
            case ACT_DLG_VALIDATION_CHILD_RESEND:
                if (id == CTLML_NOTIFY_LINK_CLICK)
                    Resend();
                return;
            case ACT_DLG_VALIDATION_CHILD_CONTINUE:
                if (id == CTLML_NOTIFY_LINK_CLICK)
                    FrameNotifyParent(m_frameId, ACT_DLG_VALIDATION_NOTIFY_CONTINUE, 0, 0);
                return;
            case ACT_DLG_VALIDATION_CHILD_LEAVE:
                if (id == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_DLG_VALIDATION_NOTIFY_LEAVE, 0, 0);
                return;
            case ACT_DLG_VALIDATION_CHILD_ERROR:
                if (id == UI_ERROR_NOTIFY_OTHER)
                    Resend();
                else if (id == UI_ERROR_NOTIFY_OK)
                    FrameEnable(m_frameId, true);
                return;
            case ACT_DLG_VALIDATION_CHILD_WAIT:
                // Cancelling is only a request. The box stays, disabled against a second click,
                // until the network answers with GC_TRANS_ERROR_CANCELLED or with a result that
                // was already under way; OnNet then closes it.
                if (id == DLG_NET_CANCEL_NOTIFY_CANCEL) {
                    if (const FrameId wait =
                            ValidationChild(m_frameId, ACT_DLG_VALIDATION_CHILD_WAIT))
                        FrameEnable(wait, false);
                    ActLoginCancel(VALIDATION_CANCEL_RESEND);
                }
                return;
            default:
                return;
        }
    }
};

}  // namespace

uint32_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const float minSize[2] = {VALIDATION_WIDTH, VALIDATION_HEIGHT};
    return ActDlgProc<CValidationError>(
        hdr, p1, p2, minSize, [](CValidationError* dlg, uintptr_t param) {
            dlg->Create(reinterpret_cast<const ActLoginAccepted*>(param));
        });
}
