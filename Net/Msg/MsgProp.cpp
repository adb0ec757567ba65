// Message-layer context creation and its property-context registration.
// See Net/Msg/MsgProp.h.
#include "Net/Msg/MsgProp.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <new>

namespace {

struct MsgPropRegister {
    MsgPropRegister() {
        PropRegisterCreate(PROP_SLOT_MSG, MsgPropCreate);
        PropRegisterDestroy(PROP_SLOT_MSG, MsgPropFree);
    }
} s_register;

}  // namespace

void* MsgPropCreate() {
    void* block = MEM_ALLOC(sizeof(MsgContext), MEM_FLAG_ZERO);
    return new (block) MsgContext();
}

void MsgPropFree(void* object) {
    if (!object)
        return;
    auto* context = static_cast<MsgContext*>(object);
    context->~MsgContext();
    MemFree(context);
}

MsgContext* MsgContextGet() {
    PropContext* props = PropContextGet();
    ASSERT_TEXT(props && props != PROP_CONTEXT_FORBIDDEN, "PropContextGet()");
    return static_cast<MsgContext*>(props->slot[PROP_SLOT_MSG]);
}
