// libFuzzer target: combining two part files under a composited skeleton.
// The bytes are the two parts' expanded geometry chunks
// (tests/TestUtil/Model/MdlCombineFuzzInput.h); whatever they hold, a part
// the loader takes is combined or refused without an assertion, and what
// is written holds together.
#include "fuzz/FuzzUtil.h"

#include "tests/TestUtil/Model/MdlCombineFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_CHECK(MdlCombineFuzzRun(data, size));
    return 0;
}
