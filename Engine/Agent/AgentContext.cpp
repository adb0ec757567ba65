// Agent context creation and its property-context registration.
// See Engine/Agent/AgentContext.h.
#include "Engine/Agent/AgentContext.h"

#include "Base/Rtl/Prop.h"

namespace {

const TPropModule<PROP_SLOT_AGENT, AgentContextCreate, AgentContextDestroy> s_propModule;

}  // namespace

void* AgentContextCreate() {
    return PropObjectCreate<AgentContext>();
}

void AgentContextDestroy(void* object) {
    PropObjectDestroy<AgentContext>(object);
}

AgentContext* AgentContextGet() {
    return static_cast<AgentContext*>(PropGetCurrent(PROP_SLOT_AGENT));
}
