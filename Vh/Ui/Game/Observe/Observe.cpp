// The observer windows: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Observe/Observe.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(ObserveGameListProc)
