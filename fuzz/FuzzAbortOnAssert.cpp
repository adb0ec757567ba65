// Linked into every libFuzzer program: a failed assertion aborts instead of
// leaving with exit code 1, so libFuzzer keeps the input that reached it
// (it saves crash inputs on signals, not on a plain exit).
#include "Base/Rtl/Assert.h"

#include <cstdlib>

namespace {

[[noreturn]] void AbortOnAssert(const char*, const char*, int) {
    std::abort();
}

[[maybe_unused]] const bool s_installed = (AssertSetFatalProc(AbortOnAssert), true);

}  // namespace
