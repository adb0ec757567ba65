// The model module's global detail switches: nesting counters that callers
// raise and lower in pairs (a step of +1 or -1). While a counter is above
// zero, impostors are not drawn or every model is drawn at full detail.
#pragma once

#include <cstdint>

void ModelDisableImpostors(int32_t step);
void ModelForceFullDetail(int32_t step);
bool ModelImpostorsDisabled();
bool ModelFullDetailForced();
// Ends the model module's use: the unused file records and the material
// sets' shared resources go, the switches go back to their start.
void ModelShutdown();
