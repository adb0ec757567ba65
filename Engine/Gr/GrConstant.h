// Named shader constants: the one process-wide table that turns the names
// shader programs give their constants ("waterFresnel", "lightAmbient", ...)
// into the small indices by which the engine sets their values.
//
// Invariants:
// - Indices are handed out from 0 up, one per new name, in registration
//   order; names compare case-sensitively; an entry is never removed while
//   the program runs.
// - A name registered again with another register count keeps the smaller
//   count (the conflict is logged).
// - No lock: the table is used on the thread that drives the graphics
//   device, by the engine modules and the back ends it calls.
#pragma once

#include <cstdint>

// The index of the name, added with the register count when new. Offered
// to the back ends in the callback table.
uint32_t DdiConstantGetIndex(const char* name, uint32_t registerCount);
// The name of an index, or "" for an index no name has.
const char* DdiConstantGetName(uint32_t index);
// DdiConstantGetIndex(name, 1).
uint32_t GrConstantGetIndex(const char* name);
// The register count stored for an index (0 for an unknown index).
uint32_t GrConstantGetRegisterCount(uint32_t index);
// How many names the table holds (the next index handed out).
uint32_t GrConstantGetCount();
