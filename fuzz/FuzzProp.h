// The interactive property context of a fuzz target's whole run. It is
// destroyed at exit, so that what the modules made for it (the event
// context among them) is gone before the I/O layer's shutdown checks.
#pragma once

#include "Base/Rtl/Prop.h"

#include <cstdlib>

namespace FuzzUtil {

inline PropContext* CreateRunContext() {
    static PropContext* s_context = nullptr;
    s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    std::atexit([] {
        PropContextSet(nullptr);
        PropContextDestroy(s_context);
    });
    return s_context;
}

}  // namespace FuzzUtil
