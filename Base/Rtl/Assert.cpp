// The assertion path below the crash reporter: prints the failure and hands
// over to the fatal hook the OS layer installed.
#include "Base/Rtl/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

static std::atomic<AssertFatalProc> s_fatalProc{nullptr};

void AssertSetFatalProc(AssertFatalProc proc) {
    s_fatalProc.store(proc);
}

void ErrDumpAssert(const char* expression, const char* sourcePath, int line) {
    if (!sourcePath)
        sourcePath = __FILE__;
    if (!expression)
        expression = "";
    std::fprintf(stderr, "Assertion failed: %s\nFile: %s\nLine: %d\n", expression, sourcePath,
                 line);
    std::fflush(stderr);
    if (AssertFatalProc proc = s_fatalProc.load())
        proc(expression, sourcePath, line);
    std::_Exit(1);
}
