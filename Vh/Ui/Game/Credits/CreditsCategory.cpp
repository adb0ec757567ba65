// A credits category: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Credits/CreditsCategory.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(CreditsCategoryProc)
