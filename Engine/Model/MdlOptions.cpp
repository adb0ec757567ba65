// The model module's detail switches. The counters are touched from the game
// thread and read by render workers, hence atomics.
#include "Engine/Model/MdlOptions.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlPreload.h"

#include <atomic>

namespace {

// Keeps two counters that switch impostors off and force full detail: Step moves one by +1 for a
// positive argument and by -1 otherwise, the queries answer whether it is above zero, and
// ModelShutdown sets both back to 0 after releasing the module's resources.
std::atomic<int32_t> s_impostorsDisabled{0};
std::atomic<int32_t> s_fullDetailForced{0};

int32_t Step(std::atomic<int32_t>* counter, int32_t raise) {
    const int32_t step = raise > 0 ? 1 : -1;
    // fetch_add answers the value from before the step, so the step is added again to check the
    // new one.
    int32_t now = counter->fetch_add(step) + step;
    ASSERT_TEXT(now >= 0, "a switch is lowered only after it was raised");
    return step;
}

}  // namespace

int32_t ModelDisableImpostors(int32_t disable) {
    return Step(&s_impostorsDisabled, disable);
}
int32_t ModelForceFullDetail(int32_t force) {
    return Step(&s_fullDetailForced, force);
}
bool ModelImpostorsDisabled() {
    return s_impostorsDisabled.load() > 0;
}
bool ModelFullDetailForced() {
    return s_fullDetailForced.load() > 0;
}
void ModelShutdown() {
    ImpostorShutdown();
    ModelPreloadShutdown();
    ModelDestroyUnused();
    MdlTexShutdown();
    MdlAnimateReset();
    s_impostorsDisabled = 0;
    s_fullDetailForced = 0;
}
