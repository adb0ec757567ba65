// Entry of the Direct3D 9 back end (interface 1). This system has no
// Direct3D 9 runtime: the entry answers every buffer with
// DDI_RESULT_UNAVAILABLE, so the device choice never takes this interface.
// The program installs it as the interface's product entry
// (DdiSetProductEntry); tests stand a Direct3D-9-shaped fake in its place
// (DdiSetBackEnd).
#pragma once

#include <cstdint>

uint32_t Dx9DdiExecute(uint32_t contextIndex, uint32_t bytes, const void* buffer);
