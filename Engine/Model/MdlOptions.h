// The model module's global detail switches: nesting counters that callers
// raise (a positive argument, 1) and lower (0, or -1 as the map passes it)
// in pairs. While a counter is above zero, impostors are not drawn or every
// model is drawn at full detail.
#pragma once

#include <cstdint>

// Both answer the step taken (+1 or -1).
int32_t ModelDisableImpostors(int32_t disable);
int32_t ModelForceFullDetail(int32_t force);
bool ModelImpostorsDisabled();
bool ModelFullDetailForced();
// Ends the model module's use: the unused file records and the material
// sets' shared resources go, the switches go back to their start.
void ModelShutdown();
