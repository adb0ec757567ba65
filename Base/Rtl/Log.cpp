// Logging. For now every message goes to stderr as "Severity: text"; the
// error queue, the log files and the throttled call come with the full log
// module, behind the same calls.
#include "Base/Rtl/Log.h"

#include "Base/Os/ErrDump.h"

#include <cstdio>

static const char* const s_types[LOG_NUM_LOGTYPES] = {"Debug", "Perf", "Error", "Fatal"};

int LogMsg(unsigned severity, const char* format, ...) {
    ASSERT(format);
    ASSERT(severity < LOG_NUM_LOGTYPES);
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", s_types[severity], text);
    return 0;
}

int LogMsg(unsigned severity, const char16_t* format, ...) {
    ASSERT(format);
    ASSERT(severity < LOG_NUM_LOGTYPES);
    // Placeholder until the wide formatter exists: the format's ASCII text.
    char text[1024];
    size_t i = 0;
    for (; format[i] && i + 1 < sizeof(text); ++i)
        text[i] = format[i] < 0x80 ? char(format[i]) : '?';
    text[i] = 0;
    std::fprintf(stderr, "%s: %s\n", s_types[severity], text);
    return 0;
}
