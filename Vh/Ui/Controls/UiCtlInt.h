// What the game's controls share inside their module.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// A game skin over an engine control that adds nothing yet: the class
// create names the engine's procedure as the class below, every other
// message goes on to it.
inline uint32_t UiCtlOverBase(FrameProcFn base, const FrameMsgHdr* hdr, uintptr_t p1,
                              uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = base;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}
