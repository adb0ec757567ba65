// The model module's detail switches. The counters are touched from the game
// thread and read by render workers, hence atomics.
#include "Engine/Model/MdlOptions.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlPreload.h"

#include <atomic>

namespace {

std::atomic<int32_t> s_impostorsDisabled{0};
std::atomic<int32_t> s_fullDetailForced{0};

void Step(std::atomic<int32_t>* counter, int32_t step) {
    ASSERT_TEXT(step == 1 || step == -1, "a switch moves one step at a time");
    int32_t now = counter->fetch_add(step) + step;
    ASSERT_TEXT(now >= 0, "a switch is lowered only after it was raised");
}

}  // namespace

void ModelDisableImpostors(int32_t step) {
    Step(&s_impostorsDisabled, step);
}
void ModelForceFullDetail(int32_t step) {
    Step(&s_fullDetailForced, step);
}
bool ModelImpostorsDisabled() {
    return s_impostorsDisabled.load() > 0;
}
bool ModelFullDetailForced() {
    return s_fullDetailForced.load() > 0;
}
void ModelShutdown() {
    ModelPreloadShutdown();
    ModelDestroyUnused();
    MdlTexShutdown();
    s_impostorsDisabled = 0;
    s_fullDetailForced = 0;
}
