// The interface's context record, the district counts and the game UI's
// context that go with it.
#include "Vh/Ui/UiContext.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Vh/Ui/UiDistrictCounts.h"

#include <cstring>

namespace {

UiContext s_record;
UiContext* s_context = nullptr;
const UiContextGameHooks* s_gameHooks = nullptr;

}  // namespace

void UiContextCreate() {
    ASSERT_TEXT(!s_context, "!s_context");
    s_record = UiContext{};
    s_context = &s_record;
    UiDistrictCountsCreate();
    if (s_gameHooks)
        s_gameHooks->create();
}

void UiContextDestroy() {
    if (!s_context)
        return;
    if (s_gameHooks)
        s_gameHooks->destroy();
    UiDistrictCountsDestroy();
    s_context = nullptr;
}

bool UiContextExists() {
    return s_context != nullptr;
}

UiContext* UiContextGet() {
    ASSERT_TEXT(s_context, "s_context");
    return s_context;
}

void UiContextSet(const uint32_t key[UI_CONTEXT_KEY_WORDS]) {
    UiContext* context = UiContextGet();
    if (std::memcmp(context->key, key, sizeof(context->key)) == 0)
        return;
    UiDistrictCountsReset();
    if (s_gameHooks)
        s_gameHooks->reset();
    std::memcpy(context->key, key, sizeof(context->key));
    const uint32_t now = TimeGetMinutes();
    context->playStartMinutes = now;
    context->lastNoticeMinutes = now;
}

void UiContextSetGameHooks(const UiContextGameHooks* hooks) {
    // Hooks changed under a live context would destroy what they never made.
    ASSERT_TEXT(!s_context, "the game hooks are installed before the context is made");
    s_gameHooks = hooks;
}
