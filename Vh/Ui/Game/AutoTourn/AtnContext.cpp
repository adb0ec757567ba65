// The automated tournament window's context. See AtnContext.h.
#include "Vh/Ui/Game/AutoTourn/AtnContext.h"

#include "Base/Rtl/Assert.h"

namespace {

// Null means no context exists; callers share this one object, so a pointer from AtnContextGet
// dangles once AtnContextDestroy runs.
AtnContext* s_context = nullptr;

}  // namespace

void AtnContextCreate() {
    ASSERT_TEXT(!s_context, "!s_context");
    s_context = new AtnContext;
}

void AtnContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void AtnContextReset() {
    ASSERT_TEXT(s_context, "s_context");
    // Only the arrays are emptied; the object stays, so pointers to it remain valid.
    s_context->lastInstance.SetCount(0);
    s_context->reported.SetCount(0);
}

AtnContext* AtnContextGet() {
    ASSERT_TEXT(s_context, "s_context");
    return s_context;
}

bool AtnContextExists() {
    return s_context != nullptr;
}

uint32_t AtnContextChooseInstance(uint32_t tournId, uint32_t requested, uint32_t instanceCount,
                                  uint32_t joinedInstance) {
    TArray<uint32_t>& last = AtnContextGet()->lastInstance;
    uint32_t instance = requested;
    if (!instance && tournId < last.Count())
        instance = last[tournId];
    // The joined instance is the server's word, not checked against the count.
    if (!instance || instance > instanceCount)
        instance = joinedInstance ? joinedInstance : 1;
    if (tournId < ATN_MAX_TOURNAMENT_ID) {
        if (tournId >= last.Count()) {
            const unsigned former = last.Count();
            last.SetCount(tournId + 1);
            // Zero only the added entries, keeping earlier choices: growing from 2 for id 5 clears
            // entries 2 to 5.
            last.Zero(former, tournId + 1 - former);
        }
        last[tournId] = instance;
    }
    return instance;
}
