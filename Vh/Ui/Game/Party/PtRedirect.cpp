// The redirect panel (see PtMission.h).
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Party/PtMission.h"

namespace {

// Shows a line of text and a button that both follow PartyCliIsFlag7Set: when it is set, the
// leader wording appears with the button, otherwise the member wording appears alone. The state is
// worked out at creation and again on each PARTY_UI_LEADER message, so nothing is cached in
// between. A click on the button becomes PartyCliRequest167.
void RdRefresh(FrameId frameId) {
    const FrameId button = FrameGetChild(frameId, PT_REDIRECT_CHILD_BUTTON);
    ASSERT_TEXT(button, "redirBtn");
    const bool leader = PartyCliIsFlag7Set();
    if (const FrameId text = FrameGetChild(frameId, PT_REDIRECT_CHILD_TEXT))
        CtlTextSetText(text,
                       TextEncodeId(leader ? PT_TEXT_REDIRECT_LEADER : PT_TEXT_REDIRECT_MEMBER));
    FrameShow(button, leader);
    FrameShow(frameId, true);
}

}  // namespace

uint32_t PtRedirectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const FrameId button =
                FrameCreate(frameId, PT_REDIRECT_BUTTON_STYLES, PT_REDIRECT_CHILD_BUTTON,
                            UiCtlBtnProc, 0, u"BtnRedirect");
            FrameSendMsg(button, CTLBTN_MSG_SET_TEXT,
                         reinterpret_cast<uintptr_t>(TextEncodeId(PT_TEXT_REDIRECT_BUTTON)), 0);
            FrameCreate(frameId, PT_REDIRECT_TEXT_STYLES, PT_REDIRECT_CHILD_TEXT, CtlTextProc, 0,
                        u"TxtRedirect");
            // Has to follow both FrameCreate calls: RdRefresh asserts that the button exists, and
            // without the text child it would skip the wording.
            RdRefresh(frameId);
            FrameRegisterMsg(frameId, FRAME_MSG_GAME + PARTY_UI_LEADER);
            FrameApplyForm(frameId, u"PtRedirect");
            return result;
        }
        case FRAME_MSG_GAME + PARTY_UI_LEADER:
            RdRefresh(frameId);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Both the child and the notification id must match before the request goes out; other
            // notifications end here with 0 and do not reach FrameDefProc.
            if (notify->childCode == PT_REDIRECT_CHILD_BUTTON &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                PartyCliRequest167();
            return 0;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
