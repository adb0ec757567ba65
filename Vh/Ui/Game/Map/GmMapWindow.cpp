// The map window: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Map/GmMapWindow.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(GmMapWindowProc)
