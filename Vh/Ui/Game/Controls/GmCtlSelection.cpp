// The selection highlight behind a row.
#include "Vh/Ui/Game/Controls/GmCtl.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Ui/UiArt.h"

namespace {

// Keeps the highlight's whole state as bits in the frame's parameter word, so nothing is
// allocated. The highlight and pressed messages each change one bit through SetBit, which clears
// the frame's content, and the draw reads both bits back to choose the look.
constexpr uintptr_t SELECTION_HIGHLIGHTED = 0x1;
constexpr uintptr_t SELECTION_PRESSED = 0x2;
constexpr uintptr_t SELECTION_LIVE = 0x4;  // from the create to the destroy

void SetBit(const FrameMsgHdr* hdr, uintptr_t bit, bool on) {
    const uintptr_t old = *hdr->param;
    const uintptr_t state = on ? old | bit : old & ~bit;
    // A repeated message that changes no bit stops here, so it does not throw away content that is
    // still right.
    if (state == old)
        return;
    *hdr->param = state;
    FrameContentClear(hdr->frameId);
}

}  // namespace

uint32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The live bit stored next keeps the word non-zero even with no highlight and no
            // press, so this assert catches a second create.
            ASSERT_TEXT(!*hdr->param, "!obj");
            *hdr->param = SELECTION_LIVE;
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            break;
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Only layer bit 0 matters here; a draw for other layers adds nothing.
            if (draw->invalidLayers & 0x1)
                UiArtDrawHighlight(hdr->frameId, draw->client, 0,
                                   (*hdr->param & SELECTION_PRESSED) != 0,
                                   (*hdr->param & SELECTION_HIGHLIGHTED) != 0, nullptr);
            break;
        }
        case GM_CTL_SELECTION_MSG_HIGHLIGHT:
            SetBit(hdr, SELECTION_HIGHLIGHTED, p1 != 0);
            return 0;
        case GM_CTL_SELECTION_MSG_PRESSED:
            SetBit(hdr, SELECTION_PRESSED, p1 != 0);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
