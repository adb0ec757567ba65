// The quest log: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Quest/Quest.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(QuestLogProc)
