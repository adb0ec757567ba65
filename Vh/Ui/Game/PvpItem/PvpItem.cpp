// The PvP item creation window: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/PvpItem/PvpItem.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(PvpItemCreateProc)
