// The per-context state of the message layer, held in property-context slot
// PROP_SLOT_MSG. Its create and destroy procedures are registered before the
// program entry, so every context created with module objects has one.
// The state itself belongs to the message layer, which fills it in.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct MsgConn;

struct MsgContext {
    // Connections by player id (grown in chunks of 64). The client stores
    // none; MsgConnDestroy clears a player's entry.
    TArray<MsgConn*> msgConns;
};

void* MsgPropCreate();
void MsgPropFree(void* object);  // null is allowed

// The message-layer state of the calling thread's property context (null
// when that context holds none); asserts a context.
MsgContext* MsgContextGet();
