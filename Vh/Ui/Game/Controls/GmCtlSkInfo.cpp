// The skill information control: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Controls/GmCtl.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(GmCtlSkInfoProc)
