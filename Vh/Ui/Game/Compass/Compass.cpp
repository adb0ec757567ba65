// The compass: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Compass/Compass.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(CompassFrameProc)

void GmGetDefaultMarkerArt(uint32_t /*reserved*/, const uint32_t** art, uint32_t* count) {
    *art = nullptr;
    *count = 0;
}
