// The vendor frame: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Vendor/Vendor.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(VnFrameProc)
