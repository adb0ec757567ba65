// The game's skins of the engine's edit box, drop list and slider, and its
// tabbed pages: the engine controls below them.
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInt.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"

uint32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlOverBase(CtlEditProc, hdr, p1, p2);
}

uint32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlOverBase(CtlDropListProc, hdr, p1, p2);
}

uint32_t UiCtlPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlOverBase(CtlPageProc, hdr, p1, p2);
}

uint32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlOverBase(CtlSliderProc, hdr, p1, p2);
}
