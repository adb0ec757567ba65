// The observer windows' context (see ObContext.h).
#include "Vh/Ui/Game/Observe/ObContext.h"

#include "Base/Rtl/Assert.h"

namespace {

// Holds the one heap-allocated marker object behind the observer windows' create, validate and
// destroy calls; destroying it when none exists does nothing.
struct ObContext {};

ObContext* s_context = nullptr;

}  // namespace

void ObContextCreate() {
    ASSERT_TEXT(!s_context, "!s_context");
    if (!s_context)
        s_context = new ObContext;
}

void ObContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void ObContextValidate() {
    ASSERT_TEXT(s_context, "s_context");
}
