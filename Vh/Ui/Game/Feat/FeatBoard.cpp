// The feats board: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Feat/FeatBoard.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(FeatBoardDialogProc)
