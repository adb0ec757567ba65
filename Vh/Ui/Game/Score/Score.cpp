// The score windows still in their least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Score/Score.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(ScoreSummaryProc)
