// The bundle indicator. See GmBundle.h.
//
// Owns: the frame's object (the bundle shown, 0 none) in its class data.
// Invariants: the button is enabled exactly while a bundle is shown; only
// the controlled character's held-item messages change the bundle.
#include "Vh/Ui/Game/GmBundle.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

constexpr uint32_t BD_BUTTON_STYLES = 0x40380;
constexpr uint32_t BD_BUTTON_TEXT = 762;
// These sums are used twice, to register the messages at create and to match them in the switch of
// GmBundleProc, so both places must keep using the same constants.
constexpr uint32_t BD_UI_HELD = FRAME_MSG_GAME + CHAR_UI_HELD_ITEM;
constexpr uint32_t BD_UI_HELD_GONE = FRAME_MSG_GAME + CHAR_UI_HELD_ITEM_GONE;

// Made at create and deleted at destroy. The frame id is kept here so that BdSet can find the
// button from the record alone.
struct BdBundle {
    FrameId frameId;
    uint32_t item;  // the bundle shown, 0 none
};

// The button fades towards the new state from wherever its opacity is, so a
// bundle dropped straight after being picked up fades straight out again.
void BdSet(BdBundle* bundle, uint32_t item) {
    const FrameId button = FrameGetChild(bundle->frameId, GM_BUNDLE_BUTTON);
    // A button changes just on the step between none and some: item 0 to 7 enables it and fades it
    // in, 7 to 9 leaves it as it is, 7 to 0 disables it and fades it out.
    if (button && bundle->item && !item) {
        FrameEnable(button, false);
        FrameFadeOpacity(button, 1.0f, 0.0f, GM_BUNDLE_FADE_SECONDS, 0);
    } else if (button && !bundle->item && item) {
        FrameEnable(button, true);
        FrameFadeOpacity(button, 0.0f, 1.0f, GM_BUNDLE_FADE_SECONDS, 0);
    }
    // Stored last, because the tests above compare the old item with the new one. Without a button
    // child this is all that happens.
    bundle->item = item;
}

// A held-item message about the controlled character: its payload
// {agent, item}.
const CharUiAgentValue* BdOwnPayload(uintptr_t p1) {
    const auto* value = reinterpret_cast<const CharUiAgentValue*>(p1);
    if (!value)
        return nullptr;
    // With no controlled character the result is null, so a message that names agent 0 does not
    // match either.
    const uint32_t controlled = CharCliAgentGetControlled();
    return controlled && value->agent == controlled ? value : nullptr;
}

}  // namespace

uint32_t GmBundleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bundle = reinterpret_cast<BdBundle*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            bundle = new BdBundle{hdr->frameId, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(bundle);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            // The framed button's create record: the button's coded text.
            const uintptr_t words[1] = {reinterpret_cast<uintptr_t>(TextEncodeId(BD_BUTTON_TEXT))};
            if (const FrameId button = FrameCreate(
                    hdr->frameId, BD_BUTTON_STYLES, GM_BUNDLE_BUTTON, UiCtlTipButtonProc,
                    reinterpret_cast<uintptr_t>(words), u"BtnDrop")) {
                // Matches the item 0 just stored in the record, which is the state BdSet expects
                // before it fades the button in.
                FrameEnable(button, false);
                FrameSetOpacity(button, 0.0f);
            }
            // The held-item messages are registered further down, so a bundle already held at this
            // point has to be read directly. An item of 0 leaves the button disabled.
            if (const uint32_t controlled = CharCliAgentGetControlled())
                BdSet(bundle, CharCliAgentGetHeldItem(controlled));
            FrameRegisterMsg(hdr->frameId, BD_UI_HELD);
            FrameRegisterMsg(hdr->frameId, BD_UI_HELD_GONE);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The class data is cleared along with the object, so a later message reads null and
            // not a stale pointer. This case goes on to FrameDefProc instead of returning 0.
            delete bundle;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            ASSERT_TEXT(bundle, "ptr");
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The click sends a request and leaves the item and the button alone; they change when
            // a held-item message arrives. Other notifications end here without effect.
            if (notify && notify->childCode == GM_BUNDLE_BUTTON &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                CharCliSendMsg46();
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            float size[2] = {0, 0};
            const float unlimited[2] = {0, 0};
            if (const FrameId button = FrameGetChild(hdr->frameId, GM_BUNDLE_BUTTON))
                FrameCalcSize(button, unlimited, size);
            // The width is the larger of the offered width and the button's own: 200 offered
            // against 80 needed gives 200, 50 offered gives 80. The height is the button's, or 0
            // when there is no button.
            calc->outSize[0] = calc->availableWidth > size[0] ? calc->availableWidth : size[0];
            calc->outSize[1] = size[1];
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (const FrameId button = FrameGetChild(hdr->frameId, GM_BUNDLE_BUTTON)) {
                const float offset[2] = {0, 0};
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                FrameSetRect(button, offset, size);
            }
            return 0;
        }
        case BD_UI_HELD:
        case BD_UI_HELD_GONE: {
            ASSERT_TEXT(bundle, "ptr");
            // The gone message passes 0 whatever its payload's value is. A message about another
            // agent is consumed without a change.
            if (const CharUiAgentValue* own = BdOwnPayload(p1); own && bundle)
                BdSet(bundle, hdr->msgId == BD_UI_HELD ? own->value : 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
