// Post-processing: what the two halves share.
#pragma once

#include "Engine/Gr/PostProc/PostProc.h"

PostProcParams& IPostProcParams();
void IPostProcResetParams();
// The effects a device of these capability bits and video memory supports.
uint32_t IPostProcSupportedMask(uint32_t caps, uint32_t videoMemory);
