// The henchman entry: one bar bound to the henchman's agent.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"

namespace {

// Shows a single henchman as a status bar and carries selection both ways between that bar and the
// window around it. Creation copies the agent id out of the create record and hands it to the bar.
// From then on that id decides which selections concern this entry. A selection sent down is
// matched against it and passed to the bar as its target state, while activating the bar sends the
// same id up as a henchman selection. Layout and size come from the bar alone.
struct HmHenchman {
    uint32_t agentId = 0;
};

}  // namespace

uint32_t PtHenchmanProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* msg = reinterpret_cast<const PartyUiHenchman*>(PtEntry::CreateParam(p1));
            ASSERT_TEXT(msg, "msg.createParam");
            ASSERT_TEXT(msg->henchman, "uiMsg.henchman");
            // Only the agent id is kept, so later messages do not depend on the create record.
            HmHenchman* henchman = PtEntry::Make<HmHenchman>(hdr);
            henchman->agentId = msg->henchman->agentId;
            PtEntry::CreateBar(hdr->frameId, PtEntry::BarStyles(hdr->frameId, false),
                               henchman->agentId, 0);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<HmHenchman>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_ENABLE:
            PtEntry::Enable(hdr->frameId, p1 != 0);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
            if (const FrameId bar = FrameGetChild(hdr->frameId, PT_PLAYER_CHILD_BAR))
                FrameMarginsPlace(bar, 0x60, margins, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
            // Without a bar these zeros stand, and the entry asks for no room.
            float used[2] = {0, 0};
            if (const FrameId bar = FrameGetChild(hdr->frameId, PT_PLAYER_CHILD_BAR))
                FrameMarginsMeasure(bar, 0x30, margins, used, nullptr);
            calc->outSize[0] = used[0];
            calc->outSize[1] = used[1];
            return 0;
        }
        case PT_ENTRY_MSG_SELECT: {
            const auto* selection = reinterpret_cast<const PartySelection*>(p1);
            // The member type is compared as well as the id, because other kinds of member may
            // carry the same number. A selection of another member leaves the bar as it is. On a
            // match, valid is passed on, so the same message both sets and clears the target
            // state.
            if (selection && selection->memberType == MEMBER_TYPE_HENCHMAN &&
                selection->id == PtEntry::Obj<HmHenchman>(hdr)->agentId)
                if (const FrameId bar = FrameGetChild(hdr->frameId, PT_PLAYER_CHILD_BAR))
                    FrameSendMsg(bar, AGENT_STATUS_MSG_SET_TARGET, selection->valid, 0);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == PT_PLAYER_CHILD_BAR &&
                notify->notifyId == AGENT_STATUS_NOTIFY_ACTIVATE) {
                // Nonzero notify data becomes 1 (selected) and zero becomes 0 (cleared).
                PtEntry::NotifySelection(hdr->frameId, MEMBER_TYPE_HENCHMAN,
                                         notify->notifyData ? 1 : 0,
                                         PtEntry::Obj<HmHenchman>(hdr)->agentId);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
