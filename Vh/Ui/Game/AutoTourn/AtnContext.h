// The automated tournament window's context: per tournament id, the instance
// the player viewed last (0 = none), and the tournaments whose unknown type or
// period has been logged. Lives with the game UI context (its start, reset and
// end), so reopening the window returns to the instance last viewed.
//
// Invariants: tournament ids at or above ATN_MAX_TOURNAMENT_ID are never
// remembered (server ids do not size the array); the remembered instance of a
// tournament is 0 or the last one chosen for it.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t ATN_MAX_TOURNAMENT_ID = 4096;
constexpr unsigned ATN_CONTEXT_GROWTH = 64;

struct AtnContext {
    TArray<uint32_t> lastInstance{ATN_CONTEXT_GROWTH};  // by tournament id
    TArray<uint32_t> reported{ATN_CONTEXT_GROWTH};      // ids logged for bad fields
};

void AtnContextCreate();      // asserts when one exists
void AtnContextDestroy();     // no effect when none exists
void AtnContextReset();       // forgets every instance; asserts when none exists
AtnContext* AtnContextGet();  // asserts when none exists
bool AtnContextExists();

// The instance to show of a tournament, remembered for it: `requested` when
// non-zero, else the remembered one; a choice of 0 or above `instanceCount`
// falls back to the local party's `joinedInstance`, or 1 when that is 0.
uint32_t AtnContextChooseInstance(uint32_t tournId, uint32_t requested, uint32_t instanceCount,
                                  uint32_t joinedInstance);
