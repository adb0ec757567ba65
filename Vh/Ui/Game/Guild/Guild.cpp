// The guild window: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Guild/Guild.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(GuildFrameProc)
