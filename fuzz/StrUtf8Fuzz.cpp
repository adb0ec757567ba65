// libFuzzer target: UTF-8 decoding of arbitrary bytes and its round trip.
#include "fuzz/StrFuzz.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!StrFuzz::Utf8One(data, size))
        std::abort();
    return 0;
}
