// Entry of the Direct3D 9 back end (interface 1): the door through which the
// core's command buffers reach the back end. The program installs it as the
// interface's product entry (DdiSetProductEntry); with no runtime installed
// in the platform layer (the product's case) every buffer that needs the
// runtime answers DDI_RESULT_UNAVAILABLE, so the device choice never takes
// this interface.
#pragma once

#include "Engine/Gr/Ddi.h"

#include <cstdint>

struct DxContext;

// Runs `bytes` of records for the device context of DDI id `contextIndex`
// and returns the last record's result (2 and 3 folded into 0; 0 for an
// empty buffer).
uint32_t Dx9DdiExecute(uint32_t contextIndex, uint32_t bytes, const void* buffer);

// Runs one record (`extent` bytes, checked by the walk) for a context that
// may be null (DDI_CMD_CREATE and the enumerations come that way).
uint32_t Dx9DdiCommand(uint32_t contextIndex, DxContext* context, const DdiCommand* record,
                       uint32_t extent);

// The service table of the last DDI_CMD_CREATE.
const DdiCallbacks& Dx9DdiCallbacks();
// The context table's size and an entry (null for a hole), for the tests.
uint32_t Dx9DdiContextCount();
DxContext* Dx9DdiContext(uint32_t contextIndex);

// The highest DDI id the context table is grown to: the ids are the core's
// own small ids, and one far beyond any is refused instead of sizing memory.
constexpr uint32_t DX9_MAX_CONTEXTS = 4096;
