// Per-thread property context. See Base/Rtl/Prop.h.
#include "Base/Rtl/Prop.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

// Zero-initialised before any static initialiser runs, so registrations and
// the default context are usable whatever order the modules start in.
PropCreateProc s_createProcs[PROP_SLOTS];
PropDestroyProc s_destroyProcs[PROP_SLOTS];
PropContext s_defaultContext;

thread_local PropContext* t_current;

PropContext* GetContextSafe() {
    return t_current ? t_current : &s_defaultContext;
}

void DestroySlots(PropContext* context, bool clearRegistrations) {
    for (unsigned slot = PROP_SLOTS; slot-- > 0;) {
        PropDestroyProc proc = s_destroyProcs[slot];
        if (proc && context->slot[slot])
            proc(context->slot[slot]);
        if (clearRegistrations)
            s_destroyProcs[slot] = nullptr;
    }
}

// At exit the default context's objects are destroyed like any other's.
struct PropExit {
    ~PropExit() {
        PropContext* current = t_current;
        ASSERT_TEXT(!current || current == &s_defaultContext, "context == &s_defaultContext");
        DestroySlots(&s_defaultContext, true);
    }
} s_exit;

}  // namespace

PropContext* PropContextGet() {
    return t_current;
}

void PropContextSet(PropContext* context) {
    t_current = context;
}

PropContext* PropContextCreate(unsigned flags) {
    auto* context = static_cast<PropContext*>(MEM_ALLOC(sizeof(PropContext), MEM_FLAG_ZERO));
    if (!(flags & PROP_CONTEXT_INTERACTIVE))
        context->nonInteractive = 1;
    if (!(flags & PROP_CONTEXT_NO_OBJECTS)) {
        // Create procedures run with the new context current, so an object
        // may find the objects of lower slots already in place.
        PropContext* previous = t_current;
        t_current = context;
        for (unsigned slot = 0; slot < PROP_SLOTS; ++slot) {
            if (s_createProcs[slot])
                context->slot[slot] = s_createProcs[slot]();
        }
        t_current = previous;
    }
    return context;
}

void PropContextDestroy(PropContext* context) {
    ASSERT_TEXT(context && context != PROP_CONTEXT_FORBIDDEN, "context");
    // Checked before any destroy procedure runs, so the default context's
    // objects are never freed by mistake.
    ASSERT_TEXT(context != &s_defaultContext, "context != GetContextSafe()");
    PropContext* previous = t_current;
    t_current = context;
    DestroySlots(context, false);
    t_current = (previous == context) ? nullptr : previous;
    ASSERT_TEXT(context != GetContextSafe(), "context != GetContextSafe()");
    MemFree(context);
}

void* PropGet(unsigned slot) {
    ASSERT_TEXT(slot < PROP_SLOTS, "slot < PROP_SLOTS");
    PropContext* current = t_current;
    if (current == PROP_CONTEXT_FORBIDDEN)
        return nullptr;
    return (current ? current : &s_defaultContext)->slot[slot];
}

unsigned PropSet(unsigned slot, void* object) {
    ASSERT_TEXT(slot < PROP_SLOTS, "slot < PROP_SLOTS");
    PropContext* current = t_current;
    ASSERT_TEXT(current != PROP_CONTEXT_FORBIDDEN, "");
    (current ? current : &s_defaultContext)->slot[slot] = object;
    return slot;
}

void* PropGetCurrent(unsigned slot) {
    ASSERT_TEXT(slot < PROP_SLOTS, "slot < PROP_SLOTS");
    PropContext* current = t_current;
    ASSERT_TEXT(current && current != PROP_CONTEXT_FORBIDDEN, "a current property context");
    return current->slot[slot];
}

bool PropIsInteractive() {
    PropContext* current = t_current;
    if (current == PROP_CONTEXT_FORBIDDEN)
        current = nullptr;
    return (current ? current : &s_defaultContext)->nonInteractive == 0;
}

unsigned PropRegisterCreate(unsigned slot, PropCreateProc proc) {
    ASSERT_TEXT(slot < PROP_SLOTS, "slot < PROP_SLOTS");
    s_createProcs[slot] = proc;
    return slot;
}

unsigned PropRegisterDestroy(unsigned slot, PropDestroyProc proc) {
    ASSERT_TEXT(slot < PROP_SLOTS, "slot < PROP_SLOTS");
    s_destroyProcs[slot] = proc;
    return slot;
}
