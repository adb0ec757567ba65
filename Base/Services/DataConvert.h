// The conversion chain: brings a versioned block of data up to date by
// running it through a table of steps, step k turning layout k into layout
// k + 1, with the intermediate results passed between two arrays.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// A step appends its output to `out` (handed over empty, room kept) and
// returns true when it produced it.
using DataConvertStep = bool (*)(unsigned bytes, const void* data, void* context,
                                 TArray<uint8_t>* out);

// Runs steps firstStep .. endStep - 1, stopping early at a null entry or a
// failed step. `out` always ends holding the last good data (the input when
// no step succeeded); the input must not lie in `out`. Returns endStep when
// every step succeeded, else the number of the missing or failed step.
unsigned DataConvertChain(unsigned bytes, const void* data, unsigned firstStep, unsigned endStep,
                          const DataConvertStep steps[], void* context, TArray<uint8_t>* out);
