// The template code dialog: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Templates/Templates.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(TemplatesCodeProc)
