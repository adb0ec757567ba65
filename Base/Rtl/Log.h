// Logging: recoverable problems are logged, never thrown.
#pragma once

#include <cstdarg>

enum ELogType : unsigned {
    LOG_DEBUG = 0,
    LOG_PERF = 1,
    LOG_ERROR = 2,
    LOG_FATAL = 3,
    LOG_NUM_LOGTYPES = 4,
};

// Formats one message (at most 1024 characters) and hands it to the sinks.
// Returns the result of the sink in the fourth slot (0 when empty).
int LogMsg(unsigned severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
int LogMsg(unsigned severity, const char16_t* format, ...);
