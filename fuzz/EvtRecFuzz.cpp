// libFuzzer target: event record files, checked and replayed into a queue.
#include "fuzz/EvtRecFuzz.h"

#include "Base/Rtl/Log.h"

#include <cstdlib>

namespace {
LogQueue* s_quiet;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_quiet = LogQueueCreate(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!EvtRecFuzz::CheckOne(data, size))
        std::abort();
    unsigned severity;
    while (LogQueueRead(s_quiet, &severity))
        ;
    return 0;
}
