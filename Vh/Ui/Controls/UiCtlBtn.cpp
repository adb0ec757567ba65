// The game button and the game scrolling view: the engine's button and view
// below them.
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInt.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"

uint32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlOverBase(CtlBtnProc, hdr, p1, p2);
}

uint32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlOverBase(CtlViewProc, hdr, p1, p2);
}
