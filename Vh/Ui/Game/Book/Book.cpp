// The book window: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Book/Book.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(BkMainProc)
