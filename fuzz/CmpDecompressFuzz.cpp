// libFuzzer target: CmpDecompress on arbitrary streams, plain and delta,
// whole and through a decoding window.
#include "fuzz/CmpFuzz.h"

#include "Base/Rtl/Log.h"

namespace {

// A queue reader keeps the decoder's log lines off stderr; reading them after
// each input frees them, so every input ends with its allocations balanced
// (libFuzzer's leak check would otherwise scan the heap after every run).
LogQueue* s_quiet;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_quiet = LogQueueCreate(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool same = CmpFuzz::DecompressOne(data, size);
    unsigned severity;
    while (LogQueueRead(s_quiet, &severity))
        ;
    if (!same)
        __builtin_trap();
    return 0;
}
