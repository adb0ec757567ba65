// The shared body of the least game windows. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/GmLeast.h"

uint32_t GmLeastProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}
