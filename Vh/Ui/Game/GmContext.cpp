// The game UI context: empty in its first form. See Vh/Ui/Game/Gm.h.
#include "Vh/Ui/Game/Gm.h"

#include "Base/Rtl/Assert.h"

namespace {

bool s_context = false;

}  // namespace

void GmContextCreate() {
    ASSERT_TEXT(!s_context, "!s_context");
    s_context = true;
}

void GmContextDestroy() {
    ASSERT_TEXT(s_context, "s_context");
    s_context = false;
}

void GmContextReset() {}

bool GmContextExists() {
    return s_context;
}
