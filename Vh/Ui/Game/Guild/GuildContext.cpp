// The guild windows' UI context. See GuildContext.h.
#include "Vh/Ui/Game/Guild/GuildContext.h"

#include "Base/Rtl/Assert.h"

namespace {

GuildUiContext* s_context = nullptr;

}  // namespace

void GuildUiContextCreate() {
    ASSERT_TEXT(!s_context, "!s_context");
    s_context = new GuildUiContext;
}

void GuildUiContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void GuildUiContextReset() {
    ASSERT_TEXT(s_context, "s_context");
    if (s_context)
        *s_context = GuildUiContext{};
}

GuildUiContext* GuildUiContextGet() {
    ASSERT_TEXT(s_context, "s_context");
    return s_context;
}
