// libFuzzer target: whatever CmpCompress writes, CmpDecompress gives back.
#include "fuzz/CmpFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CmpFuzz::RoundTripOne(data, size))
        __builtin_trap();
    return 0;
}
