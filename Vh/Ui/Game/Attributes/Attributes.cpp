// The attributes window: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Attributes/Attributes.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(AttribFrameProc)
