// The inventory windows not built yet: least form. See Vh/Ui/Game/GmLeast.h.
// The inventory window itself is Inv.cpp.
#include "Vh/Ui/Game/Inventory/Inventory.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(InvAggregateProc)
GM_LEAST_PROC(InvAuxProc)
GM_LEAST_PROC(InvEquipSetProc)
