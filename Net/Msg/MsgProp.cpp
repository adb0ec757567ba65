// Message-layer context creation and its property-context registration.
// See Net/Msg/MsgProp.h.
#include "Net/Msg/MsgProp.h"

#include "Base/Rtl/Prop.h"

namespace {

const TPropModule<PROP_SLOT_MSG, MsgPropCreate, MsgPropFree> s_propModule;

}  // namespace

void* MsgPropCreate() {
    return PropObjectCreate<MsgContext>();
}

void MsgPropFree(void* object) {
    PropObjectDestroy<MsgContext>(object);
}

MsgContext* MsgContextGet() {
    return static_cast<MsgContext*>(PropGetCurrent(PROP_SLOT_MSG));
}
