// The agent-bound texts and images not built yet: least form. See
// Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/AgentText/AgentText.h"

#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(AtModelTextProc)
