// Logging and the error queue: recoverable problems are logged, never thrown.
//
// A message is formatted (at most LOG_MAX_CHARS - 1 characters, UTF-16 once
// formatted) and handed to the installed sinks: the error queue, present
// while a queue reader exists, and the log-file sink, present while a log
// file is open. With no sink installed, Error and Fatal messages go to
// stderr so they are never lost silently.
//
// Formats follow the formatter of Base/Rtl/Str.h: in a narrow format %s is a
// narrow and %S a wide string; in a wide format the reverse.
#pragma once

#include <cstdarg>
#include <cstdint>

enum ELogType : unsigned {
    LOG_DEBUG = 0,
    LOG_PERF = 1,
    LOG_ERROR = 2,
    LOG_FATAL = 3,
    LOG_NUM_LOGTYPES = 4,
};

// Reported by LogQueueRead when no message is waiting.
constexpr unsigned LOG_QUEUE_NONE = LOG_NUM_LOGTYPES;

constexpr unsigned LOG_MAX_CHARS = 1024;           // message buffer, terminator included
constexpr unsigned LOG_QUEUE_MAX_MESSAGES = 1024;  // newest messages the error queue holds
constexpr uint32_t LOG_THROTTLE_MS = 10000;        // LogMsgThrottled's repeat window
constexpr unsigned LOG_QUEUE_FROM_HEAD = 1;        // LogQueueCreate: read every message held

// Formats one message and hands it to the sinks. Returns the result of the
// sink in the fourth slot (0 when that slot is empty).
int LogMsg(unsigned severity, const char* format, ...);
int LogMsg(unsigned severity, const char16_t* format, ...);
int LogMsgV(unsigned severity, const char* format, va_list args);
int LogMsgV(unsigned severity, const char16_t* format, va_list args);

// As LogMsg, but a message with the same source path (compared by address),
// line and text as one logged in the last LOG_THROTTLE_MS is dropped. A
// message that is logged goes out at LOG_PERF whatever severity is given.
int LogMsgThrottled(unsigned severity, const char* sourcePath, int line, const char* format, ...);
int LogMsgThrottled(unsigned severity, const char* sourcePath, int line, const char16_t* format,
                    ...);
#define LOG_THROTTLED(severity, format, ...) \
    LogMsgThrottled((severity), __FILE__, __LINE__, (format), ##__VA_ARGS__)

// Error queue. A reader created with LOG_QUEUE_FROM_HEAD reads every message
// still held, otherwise only later ones. The queue holds at most
// LOG_QUEUE_MAX_MESSAGES messages: beyond that the oldest are dropped, and
// each reader counts those it had not read yet.
struct LogQueue;
LogQueue* LogQueueCreate(unsigned flags);
// The next message for this reader and its severity, or null and
// LOG_QUEUE_NONE. The text stays valid until the reader's next read or free.
const char16_t* LogQueueRead(LogQueue* reader, unsigned* severity);
// Messages dropped from the queue before this reader read them.
unsigned LogQueueDropped(const LogQueue* reader);
void LogQueueFree(LogQueue* reader);

// Opens (replacing) a log file that receives one line "Severity: text" per
// message, flushed. Returns a handle from 1, or 0 when it cannot be opened.
// Closing a handle moves the last open file into its place.
unsigned LogOpenFile(const char16_t* path);
void LogCloseFile(unsigned handle);
