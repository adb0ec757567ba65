// Logging and the error queue.
//
// Owns the sink table, the error queue with its readers, the open log files
// and the throttle list, all guarded by one re-entrant lock.
//
// Invariants:
// - The module state is built on first use and never destroyed, so logging
//   works from static initialisers and exit-time code of other modules.
// - The error-queue sink is installed exactly while a reader exists, the
//   file sink exactly while a file is open.
// - The queue holds the messages [m_first, m_next) by sequence number in a
//   ring of LOG_QUEUE_MAX_MESSAGES slots; every reader's next sequence lies
//   in [m_first, m_next]. Messages before every reader's next are freed.
// - Sinks are called without the lock held by the caller; each takes the
//   lock itself, and a sink removed meanwhile finds nothing to do.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/LogThrottle.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <cstdio>
#include <new>

namespace {

constexpr unsigned LOG_SINKS = 4;
using LogSinkProc = int (*)(unsigned severity, const char16_t* text);

const char* const s_types[LOG_NUM_LOGTYPES] = {"Debug", "Perf", "Error", "Fatal"};

struct LogMessage {
    unsigned severity;
    char16_t text[1];  // allocated to its length + 1
};

struct LogThrottleRecord {
    TLink<LogThrottleRecord> link;
    const char* path;  // compared by address
    int line;
    uint32_t time;
    char16_t* text;  // StrDup copy
};

}  // namespace

struct LogQueue {
    TLink<LogQueue> link;
    uint64_t next;                 // sequence number of the next message to read
    unsigned dropped;              // messages dropped before this reader read them
    char16_t text[LOG_MAX_CHARS];  // the message handed out last
};

namespace {

struct LogState {
    CCritSect lock;
    LogSinkProc sinks[LOG_SINKS] = {};

    LogMessage* ring[LOG_QUEUE_MAX_MESSAGES] = {};
    uint64_t first = 0;  // oldest message held
    uint64_t next = 0;   // sequence number of the next message
    LIST_DECLARE(LogQueue, link) readers;
    unsigned readerCount = 0;

    TArray<FILE*> files{64};

    LIST_DECLARE(LogThrottleRecord, link) throttle;
};

LogState& State() {
    alignas(LogState) static unsigned char s_storage[sizeof(LogState)];
    static LogState* s_state = new (s_storage) LogState;
    return *s_state;
}

void InstallSink(LogState& state, LogSinkProc sink) {
    CCritSectLock hold(state.lock);
    for (LogSinkProc& slot : state.sinks) {
        if (!slot) {
            slot = sink;
            return;
        }
    }
    FATAL("No free log sink slot");
}

void RemoveSink(LogState& state, LogSinkProc sink) {
    CCritSectLock hold(state.lock);
    for (LogSinkProc& slot : state.sinks) {
        if (slot == sink)
            slot = nullptr;
    }
}

// "Severity: text\n" in UTF-8. Returns the bytes written.
unsigned FormatLine(char* line, unsigned lineBytes, unsigned severity, const char16_t* text) {
    ASSERT_TEXT(severity < LOG_NUM_LOGTYPES, "severity < arrsize(s_types)");
    return unsigned(StrPrintf(line, lineBytes, "%s: %S\n", s_types[severity], text));
}

// Room for LOG_MAX_CHARS UTF-16 units as UTF-8 plus the severity name.
constexpr unsigned LOG_LINE_BYTES = 3 * LOG_MAX_CHARS + 16;

// ---------------------------------------------------------------------------
// Error queue

void FreeOldest(LogState& state) {
    LogMessage*& slot = state.ring[state.first % LOG_QUEUE_MAX_MESSAGES];
    MemFree(slot);
    slot = nullptr;
    ++state.first;
}

// Frees the messages every reader has passed (all of them without readers).
void TrimQueue(LogState& state) {
    uint64_t keepFrom = state.next;
    for (LogQueue* reader : state.readers) {
        if (reader->next < keepFrom)
            keepFrom = reader->next;
    }
    while (state.first < keepFrom)
        FreeOldest(state);
}

int QueueSink(unsigned severity, const char16_t* text) {
    LogState& state = State();
    unsigned length = StrLen(text);
    auto* message = static_cast<LogMessage*>(
        MEM_ALLOC(sizeof(LogMessage) + size_t(length) * sizeof(char16_t), 0));
    message->severity = severity;
    MemCopy(message->text, text, (size_t(length) + 1) * sizeof(char16_t));

    CCritSectLock hold(state.lock);
    if (!state.readerCount) {  // the last reader went while this message was on its way
        MemFree(message);
        return 0;
    }
    // A reader that never reads must not make the queue grow without bound:
    // the oldest message goes, and the readers that had not read it count it.
    if (state.next - state.first == LOG_QUEUE_MAX_MESSAGES) {
        for (LogQueue* reader : state.readers) {
            if (reader->next == state.first) {
                ++reader->next;
                ++reader->dropped;
            }
        }
        FreeOldest(state);
    }
    state.ring[state.next % LOG_QUEUE_MAX_MESSAGES] = message;
    ++state.next;
    return 0;
}

// ---------------------------------------------------------------------------
// Log files

int FileSink(unsigned severity, const char16_t* text) {
    char line[LOG_LINE_BYTES];
    unsigned bytes = FormatLine(line, sizeof(line), severity, text);
    LogState& state = State();
    CCritSectLock hold(state.lock);
    for (FILE* file : state.files) {
        std::fwrite(line, 1, bytes, file);
        std::fflush(file);
    }
    return 0;
}

// A program path (UTF-16, '\' or '/' separators) as the system takes it.
bool SystemPath(const char16_t* path, char* out, unsigned outBytes) {
    if (Utf8Size(path) > outBytes)
        return false;
    StrToUtf8(out, path, outBytes);
    for (char* p = out; *p; ++p) {
        if (*p == '\\')
            *p = '/';
    }
    return true;
}

// ---------------------------------------------------------------------------
// Dispatch

int Dispatch(unsigned severity, const char16_t* text) {
    LogState& state = State();
    LogSinkProc sinks[LOG_SINKS];
    {
        CCritSectLock hold(state.lock);
        for (unsigned i = 0; i < LOG_SINKS; ++i)
            sinks[i] = state.sinks[i];
    }
    bool delivered = false;
    int result = 0;
    for (unsigned i = 0; i < LOG_SINKS; ++i) {
        if (!sinks[i])
            continue;
        delivered = true;
        int sinkResult = sinks[i](severity, text);
        if (i == LOG_SINKS - 1)
            result = sinkResult;
    }
    if (!delivered && severity >= LOG_ERROR) {
        char line[LOG_LINE_BYTES];
        unsigned bytes = FormatLine(line, sizeof(line), severity, text);
        std::fwrite(line, 1, bytes, stderr);
    }
    return result;
}

void LogCheckArgs(unsigned severity, const void* format) {
    ASSERT_TEXT(format, "format");
    ASSERT_TEXT(severity < LOG_NUM_LOGTYPES, "severity >= 0 && severity < LOG_NUM_LOGTYPES");
}

// Narrow messages are formatted in UTF-8 with room for LOG_MAX_CHARS
// characters of any width, then converted.
void FormatNarrow(char16_t* text, const char* format, va_list args) {
    char narrow[3 * LOG_MAX_CHARS];
    StrPrintfV(narrow, sizeof(narrow), format, args);
    Utf8ToStr(text, narrow, LOG_MAX_CHARS);
}

// The repeat rule: true when the message is logged (and recorded).
bool ThrottlePass(const char* sourcePath, int line, const char16_t* text) {
    LogState& state = State();
    CCritSectLock hold(state.lock);
    uint32_t now = TimeGetMs();
    while (LogThrottleRecord* record = state.throttle.Head()) {
        if (uint32_t(now - record->time) < LOG_THROTTLE_MS)
            break;
        MemFree(record->text);
        delete record;
    }
    for (LogThrottleRecord* record = state.throttle.Tail(); record;
         record = state.throttle.Prev(record)) {
        if (record->path == sourcePath && record->line == line && !StrCmp(record->text, text))
            return false;
    }
    auto* record = new LogThrottleRecord;
    record->path = sourcePath;
    record->line = line;
    record->time = now;
    record->text = StrDup(text);
    state.throttle.LinkTail(record);
    return true;
}

}  // namespace

int LogMsgV(unsigned severity, const char* format, va_list args) {
    LogCheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    FormatNarrow(text, format, args);
    return Dispatch(severity, text);
}

int LogMsgV(unsigned severity, const char16_t* format, va_list args) {
    LogCheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    StrPrintfV(text, LOG_MAX_CHARS, format, args);
    return Dispatch(severity, text);
}

int LogMsg(unsigned severity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = LogMsgV(severity, format, args);
    va_end(args);
    return result;
}

int LogMsg(unsigned severity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = LogMsgV(severity, format, args);
    va_end(args);
    return result;
}

int LogMsgThrottled(unsigned severity, const char* sourcePath, int line, const char* format, ...) {
    LogCheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    FormatNarrow(text, format, args);
    va_end(args);
    return ThrottlePass(sourcePath, line, text) ? Dispatch(LOG_PERF, text) : 0;
}

int LogMsgThrottled(unsigned severity, const char* sourcePath, int line, const char16_t* format,
                    ...) {
    LogCheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_MAX_CHARS, format, args);
    va_end(args);
    return ThrottlePass(sourcePath, line, text) ? Dispatch(LOG_PERF, text) : 0;
}

void LogThrottleClear() {
    LogState& state = State();
    CCritSectLock hold(state.lock);
    while (LogThrottleRecord* record = state.throttle.Head()) {
        MemFree(record->text);
        delete record;
    }
}

LogQueue* LogQueueCreate(unsigned flags) {
    LogState& state = State();
    auto* reader = new LogQueue;
    reader->dropped = 0;
    reader->text[0] = 0;
    CCritSectLock hold(state.lock);
    reader->next = (flags & LOG_QUEUE_FROM_HEAD) ? state.first : state.next;
    state.readers.LinkTail(reader);
    if (state.readerCount++ == 0)
        InstallSink(state, QueueSink);
    return reader;
}

const char16_t* LogQueueRead(LogQueue* reader, unsigned* severity) {
    ASSERT_TEXT(reader, "node");
    ASSERT_TEXT(severity, "severity");
    LogState& state = State();
    CCritSectLock hold(state.lock);
    if (reader->next == state.next) {
        *severity = LOG_QUEUE_NONE;
        return nullptr;
    }
    const LogMessage* message = state.ring[reader->next % LOG_QUEUE_MAX_MESSAGES];
    StrCopy(reader->text, message->text, LOG_MAX_CHARS);
    *severity = message->severity;
    ++reader->next;
    TrimQueue(state);
    return reader->text;
}

unsigned LogQueueDropped(const LogQueue* reader) {
    ASSERT_TEXT(reader, "node");
    LogState& state = State();
    CCritSectLock hold(state.lock);
    return reader->dropped;
}

void LogQueueFree(LogQueue* reader) {
    ASSERT_TEXT(reader, "logQ");
    LogState& state = State();
    CCritSectLock hold(state.lock);
    state.readers.Unlink(reader);
    delete reader;
    TrimQueue(state);
    if (--state.readerCount == 0)
        RemoveSink(state, QueueSink);
}

unsigned LogOpenFile(const char16_t* path) {
    ASSERT_TEXT(path, "path");
    char systemPath[4096];
    if (!SystemPath(path, systemPath, sizeof(systemPath)))
        return 0;
    FILE* file = std::fopen(systemPath, "we");
    if (!file)
        return 0;
    LogState& state = State();
    CCritSectLock hold(state.lock);
    unsigned index = state.files.Add(file);
    if (index == 0)
        InstallSink(state, FileSink);
    return index + 1;
}

void LogCloseFile(unsigned handle) {
    LogState& state = State();
    CCritSectLock hold(state.lock);
    if (handle < 1 || handle > state.files.Count())
        return;
    std::fclose(state.files[handle - 1]);
    state.files.DeleteUnordered(handle - 1);
    if (!state.files.Count())
        RemoveSink(state, FileSink);
}
