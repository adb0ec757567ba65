// Entry of the OpenGL ES 3 back end (interface 2), installed by the program
// as the interface's product entry (DdiSetProductEntry).
#pragma once

#include <cstdint>

uint32_t GlesDdiExecute(uint32_t contextIndex, uint32_t bytes, const void* buffer);
