// The per-thread property context: the module state of one "world" of the
// program (one event context), one slot per module.
//
// Each thread has a current context (thread-local, none at thread start);
// module code reaches its object through it, so the same code serves several
// worlds and a thread switches worlds by switching one pointer. Modules
// register, once and before any second thread exists, a procedure that
// creates their object for a new context and one that destroys it. A
// process-wide default context serves PropGet, PropSet and PropIsInteractive
// on threads that have no current context.
//
// Invariants:
// - Slot numbers are fixed (PROP_SLOT_*); the registration tables are written
//   only before program entry and by the exit-time clean-up.
// - The default context is never destroyed by PropContextDestroy, and a
//   context is never destroyed while it is the caller's current context
//   after the destroy.
// - PROP_CONTEXT_FORBIDDEN as the current context marks a thread that must
//   not use slots at all.
#pragma once

#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <new>

constexpr unsigned PROP_SLOTS = 24;

// Slot assignment; slots 4, 7, 13, 18, 20, 21 and 23 are never filled.
enum EPropSlot : unsigned {
    PROP_SLOT_RANDOM = 0,
    PROP_SLOT_TIME = 1,
    PROP_SLOT_AGENT = 2,
    PROP_SLOT_EVENT = 3,
    PROP_SLOT_MAP = 5,  // filled and cleared by the map module itself
    PROP_SLOT_TEXT = 6,
    PROP_SLOT_FILECLI = 8,  // no object: the context's last download-task sequence
    PROP_SLOT_MSG = 9,
    PROP_SLOT_ACCOUNT = 10,
    PROP_SLOT_CHAR = 11,
    PROP_SLOT_CINEMATIC = 12,
    PROP_SLOT_GADGET = 14,
    PROP_SLOT_GUILD = 15,
    PROP_SLOT_ITEM = 16,
    PROP_SLOT_MISSION = 17,
    PROP_SLOT_PARTY = 19,
    PROP_SLOT_TRADE = 22,
};

struct PropContext {
    void* slot[PROP_SLOTS];    // one object per module, null when none
    uintptr_t nonInteractive;  // 1 = not interactive
};

// PropContextCreate flags.
constexpr unsigned PROP_CONTEXT_INTERACTIVE = 1;  // bit 0: the context is interactive
constexpr unsigned PROP_CONTEXT_NO_OBJECTS = 2;   // bit 1: fill no slot

// The current-context value of a thread on which slot access is not allowed.
inline PropContext* const PROP_CONTEXT_FORBIDDEN =
    reinterpret_cast<PropContext*>(~static_cast<uintptr_t>(0));

using PropCreateProc = void* (*)();
using PropDestroyProc = void (*)(void* object);

// The calling thread's current context as stored (null when none is set).
PropContext* PropContextGet();
void PropContextSet(PropContext* context);

PropContext* PropContextCreate(unsigned flags);
void PropContextDestroy(PropContext* context);

// Slot access on the current context, or on the default one when none is set.
void* PropGet(unsigned slot);
unsigned PropSet(unsigned slot, void* object);
bool PropIsInteractive();

unsigned PropRegisterCreate(unsigned slot, PropCreateProc proc);
unsigned PropRegisterDestroy(unsigned slot, PropDestroyProc proc);

// Slot access for module code that needs a context of its own: asserts that
// the calling thread has a current context (not the default, not forbidden).
void* PropGetCurrent(unsigned slot);

// A module's object of type T: zeroed memory, then T's constructor.
template <class T>
void* PropObjectCreate() {
    return new (MEM_ALLOC(sizeof(T), MEM_FLAG_ZERO)) T();
}
// Its counterpart; null is allowed.
template <class T>
void PropObjectDestroy(void* object) {
    if (!object)
        return;
    static_cast<T*>(object)->~T();
    MemFree(object);
}

// A module's registration for its slot, made before program entry by one
// static object in the module's source:
//     const TPropModule<PROP_SLOT_MSG, PropObjectCreate<MsgContext>,
//                       PropObjectDestroy<MsgContext>> s_propModule;
// Either procedure may be null (a slot with no object, or nothing to free).
template <unsigned SLOT, PropCreateProc CREATE, PropDestroyProc DESTROY>
struct TPropModule {
    static_assert(SLOT < PROP_SLOTS, "a property slot number");
    TPropModule() {
        PropRegisterCreate(SLOT, CREATE);
        PropRegisterDestroy(SLOT, DESTROY);
    }
};
