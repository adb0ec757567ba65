// The file client for tools and benchmarks: on one named server (seams that
// answer the name lookups with the given address instead of asking the
// resolver, and keep no port), and a wait for a task that gives up on a stall.
#include "Net/FileCli/FileCli.h"
#include "Net/FileCli/FileCliWatch.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

FcSrvSeams s_cliDirectSeams;  // FileCliSetSeams keeps the pointer
std::mutex s_lookupLock;
std::vector<unsigned> s_lookups;

// Lookups start while the client attaches, under its locks: they are only
// noted here and answered once the attach has returned.
void Lookup(unsigned dnsIndex, const char16_t*, uint32_t) {
    std::lock_guard<std::mutex> lock(s_lookupLock);
    s_lookups.push_back(dnsIndex);
}

std::vector<unsigned> TakeLookups() {
    std::vector<unsigned> pending;
    std::lock_guard<std::mutex> lock(s_lookupLock);
    pending.swap(s_lookups);
    return pending;
}

void LookupCancel() {
    for (unsigned i : TakeLookups())
        FcSrvOnLookup(i, 0, nullptr);
}

// What is logged from the attach on: a server refusing the first connection
// can do so before the caller's wait has begun.
LogQueue* s_problems = nullptr;

// The first problem logged since the attach or the last wait (a dropped
// server, a file that failed its check, a server that cannot be reached;
// what follows it is mostly its consequence): the cause a failed wait names.
class CFirstProblem {
public:
    CFirstProblem() : m_queue(s_problems ? s_problems : LogQueueCreate(0)) {}
    ~CFirstProblem() {
        if (m_queue != s_problems)
            LogQueueFree(m_queue);
    }
    CFirstProblem(const CFirstProblem&) = delete;
    CFirstProblem& operator=(const CFirstProblem&) = delete;

    // Reads what was logged since the last call.
    void Update() {
        unsigned severity = 0;
        while (const char16_t* text = LogQueueRead(m_queue, &severity)) {
            if (severity >= LOG_PERF && severity != LOG_QUEUE_NONE && m_text.empty()) {
                char narrow[LOG_MAX_CHARS * 3];
                StrToUtf8(narrow, text, sizeof(narrow));
                m_text = narrow;
            }
        }
    }
    const char* Text(const char* otherwise) const {
        return m_text.empty() ? otherwise : m_text.c_str();
    }

private:
    LogQueue* m_queue;
    std::string m_text;
};

bool PortLoad(uint32_t*) {
    return false;
}

void PortSave(uint32_t) {}

}  // namespace

void FileCliAttachDirect(ExeArchive* primary, const IoAddress& address, uint32_t port,
                         const FileCliHost* host, ExeArchive* staticArchive) {
    if (!s_problems)
        s_problems = LogQueueCreate(0);
    s_cliDirectSeams =
        FcSrvSeams{nullptr, Lookup, LookupCancel, PortLoad, PortSave, {port, port}, false};
    FileCliSetSeams(&s_cliDirectSeams);
    FileCliAttach(primary, staticArchive, 0, host);
    bool answered = false;
    for (unsigned index : TakeLookups()) {
        FcSrvOnLookup(index, answered ? 0 : 1, answered ? nullptr : &address);
        answered = true;
    }
}

void FileCliDetachDirect() {
    FileCliShutdown();
    FileCliSetSeams(nullptr);
    if (s_problems)
        LogQueueFree(s_problems);
    s_problems = nullptr;
}

static std::atomic<FileCliWaitClockProc> s_waitClock{nullptr};

void FileCliSetWaitClock(FileCliWaitClockProc proc) {
    s_waitClock.store(proc);
}

static uint32_t WaitClockMs() {
    if (FileCliWaitClockProc proc = s_waitClock.load())
        return proc();
    return TimeGetRealMs();
}

bool FileCliWait(uint32_t sequence, uint32_t stallSeconds, FileCliWaitProc progress, void* param,
                 char* failure, unsigned chars) {
    using Clock = std::chrono::steady_clock;
    constexpr auto POLL =
        std::chrono::milliseconds(2);  // short: benchmarks time the download with it
    constexpr auto REPORT = std::chrono::milliseconds(50);
    char text[256] = {};
    Clock::time_point lastReport{};
    const uint32_t startMs = WaitClockMs();
    FileCliWatch watch;
    watch.timeoutMs = stallSeconds * 1000;
    {
        FileCliProgress p{};
        FileCliGetProgress(&p);
        FileCliWatchStart(&watch, 0, p, FileCliGetServerLosses());
    }
    CFirstProblem problem;
    for (;;) {
        if (FileCliGetTaskState(sequence) == FILECLI_STATE_COMPLETE) {
            if (progress) {
                FileCliProgress p{};
                FileCliGetProgress(&p);
                progress(p, param);
            }
            return true;
        }
        FileCliProgress p{};
        EFileCliState state = FileCliGetProgress(&p);
        Clock::time_point now = Clock::now();
        if (progress && now - lastReport >= REPORT) {
            progress(p, param);
            lastReport = now;
        }
        problem.Update();
        if (FileCliGetFailure(text, sizeof(text)))
            break;
        if (state == FILECLI_STATE_CONNECT_FAILURE) {
            std::snprintf(text, sizeof(text), "cannot connect to the server: %s",
                          problem.Text("no answer"));
            break;
        }
        uint32_t ms = WaitClockMs() - startMs;
        EFileCliWatch verdict = FileCliWatchCheck(&watch, ms, p, FileCliGetServerLosses());
        if (verdict != FILECLI_WATCH_GOING) {
            // A stall names what the client last saw go wrong, where it saw something.
            problem.Update();
            const char* cause = problem.Text("");
            if (verdict == FILECLI_WATCH_NO_PROGRESS && *cause) {
                std::snprintf(text, sizeof(text), "no progress for %u s: %s",
                              watch.timeoutMs / 1000, cause);
            } else {
                char why[160];
                FileCliWatchDescribe(watch, verdict, why, sizeof(why));
                std::snprintf(text, sizeof(text), *cause ? "%s (%s)" : "%s", why, cause);
            }
            break;
        }
        std::this_thread::sleep_for(POLL);
    }
    if (failure && chars)
        std::snprintf(failure, chars, "%s", text);
    return false;
}
