// The party windows: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Party/Party.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(PartyBattleDialogProc)
