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
    if (s_context)
        *s_context = GuildUiContext{};
}

GuildUiContext* GuildUiContextGet() {
    // The game UI context makes it; where the program opens a guild window
    // without one, it is made on first use instead of failing.
    if (!s_context)
        s_context = new GuildUiContext;
    return s_context;
}
