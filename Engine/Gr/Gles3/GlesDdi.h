// Entry of the OpenGL ES 3 back end (interface 2). Until the back end over
// EGL is built the entry answers every buffer with DDI_RESULT_UNAVAILABLE,
// the answer it gives where EGL is missing.
#pragma once

#include <cstdint>

uint32_t GlesDdiExecute(uint32_t contextIndex, uint32_t bytes, const void* buffer);
