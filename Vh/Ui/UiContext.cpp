// The interface's context record and the district counts that go with it.
// The game view's context belongs to windows not built yet.
#include "Vh/Ui/UiContext.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Vh/Ui/UiDistrictCounts.h"

#include <cstring>

namespace {

UiContext s_record;
UiContext* s_context = nullptr;

}  // namespace

void UiContextCreate() {
    ASSERT_TEXT(!s_context, "!s_context");
    s_record = UiContext{};
    s_context = &s_record;
    UiDistrictCountsCreate();
}

void UiContextDestroy() {
    if (!s_context)
        return;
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
    std::memcpy(context->key, key, sizeof(context->key));
    const uint32_t now = TimeGetMinutes();
    context->playStartMinutes = now;
    context->lastNoticeMinutes = now;
}
