// Agent context creation and its property-context registration.
// See Engine/Agent/AgentContext.h.
#include "Engine/Agent/AgentContext.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <new>

namespace {

struct AgentContextRegister {
    AgentContextRegister() {
        PropRegisterCreate(PROP_SLOT_AGENT, AgentContextCreate);
        PropRegisterDestroy(PROP_SLOT_AGENT, AgentContextDestroy);
    }
} s_register;

}  // namespace

void* AgentContextCreate() {
    void* block = MEM_ALLOC(sizeof(AgentContext), MEM_FLAG_ZERO);
    return new (block) AgentContext();
}

void AgentContextDestroy(void* object) {
    if (!object)
        return;
    auto* context = static_cast<AgentContext*>(object);
    context->~AgentContext();
    MemFree(context);
}

AgentContext* AgentContextGet() {
    PropContext* props = PropContextGet();
    ASSERT_TEXT(props && props != PROP_CONTEXT_FORBIDDEN, "PropContextGet()");
    return static_cast<AgentContext*>(props->slot[PROP_SLOT_AGENT]);
}
