// The re-authentication notice (see UiReauth.h).
#include "Vh/Ui/UiReauth.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiError.h"

namespace {

// Runs a small panel with a notice text and a button, and opens an authentication box as a third
// child when the button is clicked. UiReauthProc keeps a ReauthNotice behind the frame's param
// from create to destroy, and the notify and layout cases act only while it is there. The click
// disables the button and opens the box; the box's OK or other notification enables the button
// again.
constexpr uint32_t REAUTH_TEXT_NOTICE = 484;
constexpr uint32_t REAUTH_TEXT_BUTTON = 485;
constexpr uint32_t REAUTH_STYLE_BUTTON = 0x644000;
constexpr uint32_t REAUTH_STYLE_TEXT = 0x24000;

struct ReauthNotice {
    FrameId frame = 0;
};

// Gives 0 both for a missing child and for one that is already being destroyed, so a box on its
// way out does not block the opening of the next one.
FrameId ReauthChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

void ReauthLayout(FrameId frame, const FrameMsgLayout& layout) {
    const float w = layout.clientWidth;
    const float h = layout.clientHeight;
    if (const FrameId text = ReauthChild(frame, UI_REAUTH_CHILD_TEXT)) {
        // The text is inset by an eighth of the width on either side: in a client 400 wide it
        // starts at 50 and is 300 wide.
        const float offset[2] = {0.125f * w, 0.45f * h};
        const float size[2] = {0.75f * w, 0.5f * h};
        FrameSetRect(text, offset, size);
    }
    if (const FrameId button = ReauthChild(frame, UI_REAUTH_CHILD_BUTTON)) {
        float size[2] = {0, 0};
        FrameCalcNaturalSize(button, size);
        // The leftover width is split evenly: a button 100 wide in a client 400 wide starts at
        // 150.
        const float offset[2] = {(w - size[0]) / 2, 0.25f * h};
        FrameSetRect(button, offset, size);
    }
}

}  // namespace

uint32_t UiReauthProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* notice = reinterpret_cast<ReauthNotice*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!notice, "!obj");
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            notice = new ReauthNotice;
            notice->frame = frame;
            *hdr->param = reinterpret_cast<uintptr_t>(notice);
            TextBuffer coded;
            FrameCreate(frame, REAUTH_STYLE_BUTTON, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, REAUTH_TEXT_BUTTON)),
                        nullptr);
            FrameCreate(frame, REAUTH_STYLE_TEXT, UI_REAUTH_CHILD_TEXT, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, REAUTH_TEXT_NOTICE)),
                        nullptr);
            return result;
        }
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(notice, "obj");
            // The param goes back to 0 right after, so a notify or layout message that still
            // arrives during teardown finds no notice and leaves the children alone.
            delete notice;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!notice || !n)
                return 0;
            // A click counts only while there is no live box, which keeps a second box from being
            // made under the same child code.
            if (n->childCode == UI_REAUTH_CHILD_BUTTON && n->notifyId == CTLBTN_NOTIFY_CLICKED &&
                !ReauthChild(frame, UI_REAUTH_CHILD_BOX)) {
                FrameEnable(ReauthChild(frame, UI_REAUTH_CHILD_BUTTON), false);
                UiErrorCreateAuthBox(frame, UI_REAUTH_CHILD_BOX);
            } else if (n->childCode == UI_REAUTH_CHILD_BOX &&
                       (n->notifyId == UI_ERROR_NOTIFY_OK ||
                        n->notifyId == UI_ERROR_NOTIFY_OTHER)) {
                // The button is looked up again because it may already be going away when the box
                // reports.
                if (const FrameId button = ReauthChild(frame, UI_REAUTH_CHILD_BUTTON))
                    FrameEnable(button, true);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (notice && p1)
                ReauthLayout(frame, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
