// The automated tournament window: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/AutoTourn/AutoTourn.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(AtnMainProc)
