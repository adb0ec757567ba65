// The platform account link dialog (see ActDlgPlatformAccountLink.h).
#include "Vh/Ui/Account/ActDlgPlatformAccountLink.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Account/ActDlg.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiError.h"

namespace {

// Offers to link the game account with a platform account and reports one outcome to the parent.
// The link button starts a request and waits for its net post; success ends the dialog as linked,
// while a failure shows an error box first and ends as not linked once that box is answered. The
// other button opens a confirmation box, and only its button 5 ends the dialog. These endings meet
// in Done, where m_done lets a single notify through, while m_linking marks the time between
// request and answer.
constexpr uint32_t LINK_PLATFORM_TEXT_HEADER = 5;
constexpr uint32_t LINK_PLATFORM_TEXT_DESCRIPTION = 6;
constexpr uint32_t LINK_PLATFORM_TEXT_CONFIRM = 7;
// These two are text ids for TextEncodeIdBuf. The three values above are selectors for
// ActLoginPlatformText, so the two groups cannot be swapped.
constexpr uint32_t LINK_TEXT_DO_NOT_LINK = 79561;
constexpr uint32_t LINK_TEXT_CANCEL = 24;
constexpr uint32_t LINK_STYLE_HEADER = 0x4000;
constexpr uint32_t LINK_STYLE_DESCRIPTION = 0x42000;
constexpr uint32_t LINK_STYLE_LINK = 0x444000;
constexpr uint32_t LINK_STYLE_DO_NOT_LINK = 0x440000;
constexpr uint32_t LINK_STYLE_CONFIRM = 561200;
constexpr int32_t LINK_HEADER_TEXT_STYLE = 8;
constexpr int32_t LINK_BUTTON_TEXT_STYLE = 1;
constexpr float LINK_WIDTH = 440;
constexpr float LINK_HEIGHT = 240;
constexpr float LINK_ICON_WIDTH = 128;
constexpr float LINK_ICON_HEIGHT = 32;

// Treats a child being destroyed as absent. Confirm also uses this to tell whether its box is
// still open.
FrameId LinkChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

class CPlatformLink : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const float font = FrameGetDefaultFontHeight();
        const float margin[4] = {font, font, font, font};
        const float icon[2] = {LINK_ICON_WIDTH, LINK_ICON_HEIGHT};
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true)->SetPadding(margin);
        layout->AddChild(ACT_DLG_LINK_CHILD_HEADER, L::PLACE_CENTER, L::PLACE_START, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        // Given a minimum of 128 by 32 because the icon is a bare frame with no text from which a
        // size could follow.
        layout->AddChild(ACT_DLG_LINK_CHILD_ICON, L::PLACE_CENTER, L::PLACE_START, true)
            ->SetDims(icon, L::DIMS_MIN);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_LINK_CHILD_DESCRIPTION, L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddSpace(font, L::PLACE_START, L::PLACE_START);
        // Placed at the end both ways, so the buttons sit in the lower right corner with the link
        // button outermost.
        layout->BeginRow(L::PLACE_END, L::PLACE_END, true);
        layout->AddChild(ACT_DLG_LINK_CHILD_DO_NOT_LINK, L::PLACE_START, L::PLACE_CENTER, true);
        layout->AddSpace(font / 2, L::PLACE_START, L::PLACE_CENTER);
        layout->AddChild(ACT_DLG_LINK_CHILD_LINK, L::PLACE_START, L::PLACE_CENTER, true);
        // The first End closes the button row, the second the column around it.
        layout->End();
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        return ActDlgRoute(
            hdr, p1, result, [this](const FrameMsgPost* post) { OnNet(post); },
            [this](const FrameMsgNotify* n) { OnNotify(n); });
    }

    // Builds the controls but does not subscribe to net posts; that waits until a link is
    // requested.
    void Create() {
        TextBuffer coded;
        if (const FrameId header =
                FrameCreate(m_frameId, LINK_STYLE_HEADER, ACT_DLG_LINK_CHILD_HEADER, CtlTextProc,
                            reinterpret_cast<uintptr_t>(
                                ActLoginPlatformText(LINK_PLATFORM_TEXT_HEADER, &coded)),
                            u"Header"))
            FrameSetTextStyle(header, LINK_HEADER_TEXT_STYLE);
        FrameCreate(m_frameId, 0, ACT_DLG_LINK_CHILD_ICON, FrameDefProc, 0, u"PlatformIcon");
        FrameCreate(m_frameId, LINK_STYLE_DESCRIPTION, ACT_DLG_LINK_CHILD_DESCRIPTION, CtlTextProc,
                    reinterpret_cast<uintptr_t>(
                        ActLoginPlatformText(LINK_PLATFORM_TEXT_DESCRIPTION, &coded)),
                    u"Description");
        // The button carries the same platform text as the header, selector 5, so a change to that
        // text shows in both places.
        if (const FrameId link =
                FrameCreate(m_frameId, LINK_STYLE_LINK, ACT_DLG_LINK_CHILD_LINK, UiCtlBtnProc,
                            reinterpret_cast<uintptr_t>(
                                ActLoginPlatformText(LINK_PLATFORM_TEXT_HEADER, &coded)),
                            u"ButtonLink"))
            FrameSetTextStyle(link, LINK_BUTTON_TEXT_STYLE);
        FrameCreate(m_frameId, LINK_STYLE_DO_NOT_LINK, ACT_DLG_LINK_CHILD_DO_NOT_LINK, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, LINK_TEXT_DO_NOT_LINK)),
                    u"ButtonDoNotLink");
        // Applied once the children exist. The position is set afterwards, so the centred
        // rectangle is the last one asked for: 440 by 240 gives -220 to 220 and -120 to 120.
        FrameApplyForm(m_frameId, u"ActDlgPlatformAccountLink");
        const FramePosition centred = {0, -LINK_WIDTH / 2, -LINK_HEIGHT / 2, LINK_WIDTH / 2,
                                       LINK_HEIGHT / 2};
        FrameSetPosition(m_frameId, &centred);
    }

private:
    // Buttons that are missing or being destroyed are skipped, so this can be called at any stage
    // of the dialog's life.
    void EnableButtons(bool enable) {
        for (const uint32_t code : {ACT_DLG_LINK_CHILD_LINK, ACT_DLG_LINK_CHILD_DO_NOT_LINK})
            if (const FrameId button = LinkChild(m_frameId, code))
                FrameEnable(button, enable);
    }

    void Done(bool linked) {
        if (m_done)
            return;
        // Set before the notify, so a call that comes back in while the parent handles it returns
        // at the test above.
        m_done = true;
        FrameNotifyParent(m_frameId, ACT_DLG_LINK_NOTIFY_DONE, linked ? 1 : 0, 0);
    }

    void OnNet(const FrameMsgPost* post) {
        // Without a request under way the answer is dropped, which also covers a second answer to
        // the same request.
        if (post->handler || post->code != GC_NET_PLATFORM_LINK || !m_linking)
            return;
        // Both are undone before the result is looked at, so success and failure leave the same
        // state behind.
        m_linking = false;
        FrameUnregisterMsg(m_frameId, FRAME_MSG_POST);
        // A payload too short for the error word counts as error 1, so a truncated answer cannot
        // pass for success: 2 bytes give 1, while 4 bytes give the word they hold.
        const uint32_t error = post->bytes >= sizeof(uint32_t) ? ActLoginPostWord(post) : 1;
        if (error) {
            LogMsg(LOG_DEBUG, "Platform account link: error %u", error);
            // The dialog is not finished yet: the buttons stay disabled and Done(false) follows
            // when the error box notifies OnNotify.
            UiErrorShowCode(m_frameId, ACT_DLG_LINK_CHILD_ERROR, GC_NET_PLATFORM_LINK, post->data,
                            post->bytes);
            return;
        }
        // Runs only after a successful link and before the parent is told, so the masks are
        // already reset when the parent reacts.
        MissionCliResetChapterMasks();
        Done(true);
    }

    void Confirm() {
        // Another click while the box is open must not create a second child under the same code.
        if (LinkChild(m_frameId, ACT_DLG_LINK_CHILD_CONFIRM))
            return;
        TextBuffer coded;
        const FrameId box = FrameCreate(
            m_frameId, LINK_STYLE_CONFIRM, ACT_DLG_LINK_CHILD_CONFIRM, UiDlgMsgProc,
            reinterpret_cast<uintptr_t>(ActLoginPlatformText(LINK_PLATFORM_TEXT_CONFIRM, &coded)),
            nullptr);
        // The id alone is not enough: the frame must still be valid before a class is pushed on it
        // and its captions are set.
        if (!box || !FrameIsValid(box))
            return;
        FramePushClass(box, UiCtlDlgProc, 0);
        // The caption goes on the button whose notify OnNotify takes as the refusal, so caption
        // and handler have to name the same button.
        DlgMsgSetCaption(box, DLG_MSG_CHILD_BTN_5, TextEncodeIdBuf(&coded, LINK_TEXT_DO_NOT_LINK));
        DlgMsgSetCaption(box, DLG_MSG_CHILD_BTN_2, TextEncodeIdBuf(&coded, LINK_TEXT_CANCEL));
    }

    void OnNotify(const FrameMsgNotify* n) {
        switch (n->childCode) {
            case ACT_DLG_LINK_CHILD_LINK:
                // The flags are tested as well as the buttons being disabled, so a click already
                // on its way cannot start a second request.
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED && !m_linking && !m_done) {
                    EnableButtons(false);
                    // The flag and the subscription must both be in place before the request goes
                    // out. OnNet drops an answer that finds m_linking false, so one that came
                    // during the call would be lost and the buttons would stay disabled.
                    m_linking = true;
                    FrameRegisterMsg(m_frameId, FRAME_MSG_POST);
                    ActLoginPlatformAccountLink();
                }
                return;
            case ACT_DLG_LINK_CHILD_DO_NOT_LINK:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Confirm();
                return;
            case ACT_DLG_LINK_CHILD_CONFIRM:
                // Other notifies, the Cancel button's among them, do not end the dialog, so the
                // player can still choose to link.
                if (n->notifyId == DLG_MSG_NOTIFY_BTN_5)
                    Done(false);
                return;
            case ACT_DLG_LINK_CHILD_ERROR:
                // Either answer gives up on the link; there is no retry from here.
                if (n->notifyId == UI_ERROR_NOTIFY_OK || n->notifyId == UI_ERROR_NOTIFY_OTHER)
                    Done(false);
                return;
            default:
                return;
        }
    }

    // True from the click on the link button until OnNet takes the answer.
    bool m_linking = false;
    // Set by Done and not cleared again; it also blocks new link requests.
    bool m_done = false;
};

}  // namespace

// The create parameter is ignored, since the texts come from ActLoginPlatformText rather than from
// the caller.
uint32_t ActDlgPlatformAccountLinkProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const float minSize[2] = {LINK_WIDTH, LINK_HEIGHT};
    return ActDlgProc<CPlatformLink>(hdr, p1, p2, minSize,
                                     [](CPlatformLink* dlg, uintptr_t) { dlg->Create(); });
}
