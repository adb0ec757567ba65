// Assertion path. For now an assertion prints the expression, the source
// path and the line to stderr and aborts; the crash report writer replaces
// this body, not the callers.
#include "Base/Os/ErrDump.h"

#include <cstdio>
#include <cstdlib>

static const char s_ownPath[] = "Base/Os/Linux/Exe/ErrDump/EdError.cpp";

void ErrDumpAssert(const char* expression, const char* sourcePath, int line) {
    if (!sourcePath)
        sourcePath = s_ownPath;
    std::fprintf(stderr, "Assertion failed: %s\nFile: %s\nLine: %d\n",
                 expression ? expression : "", sourcePath, line);
    std::fflush(stderr);
    std::abort();
}
