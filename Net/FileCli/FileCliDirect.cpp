// The file client for tools and benchmarks: on one named server (seams that
// answer the name lookups with the given address instead of asking the
// resolver, and keep no port), and a wait for a task that gives up on a stall.
#include "Net/FileCli/FileCli.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

FcSrvSeams s_seams;  // FileCliSetSeams keeps the pointer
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

bool PortLoad(uint32_t*) {
    return false;
}

void PortSave(uint32_t) {
}

}  // namespace

void FileCliAttachDirect(ExeArchive* primary, const IoAddress& address, uint32_t port, const FileCliHost* host) {
    s_seams = FcSrvSeams{nullptr, Lookup, LookupCancel, PortLoad, PortSave, {port, port}, false};
    FileCliSetSeams(&s_seams);
    FileCliAttach(primary, nullptr, 0, host);
    bool answered = false;
    for (unsigned index : TakeLookups()) {
        FcSrvOnLookup(index, answered ? 0 : 1, answered ? nullptr : &address);
        answered = true;
    }
}

void FileCliDetachDirect() {
    FileCliShutdown();
    FileCliSetSeams(nullptr);
}

bool FileCliWait(uint32_t sequence, uint32_t stallSeconds, FileCliWaitProc progress, void* param, char* failure,
                 unsigned chars) {
    using Clock = std::chrono::steady_clock;
    constexpr auto POLL = std::chrono::milliseconds(2);  // short: benchmarks time the download with it
    constexpr auto REPORT = std::chrono::milliseconds(50);
    char text[256] = {};
    Clock::time_point lastChange = Clock::now(), lastReport{};
    FileCliProgress last{};
    bool first = true;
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
        if (FileCliGetFailure(text, sizeof(text)))
            break;
        if (state == FILECLI_STATE_CONNECT_FAILURE) {
            std::snprintf(text, sizeof(text), "cannot connect to the server");
            break;
        }
        if (first || p.bytesReceived != last.bytesReceived || p.bloatIndex != last.bloatIndex ||
            p.downloadIndex != last.downloadIndex || p.fileBytesReceived != last.fileBytesReceived ||
            p.totalFileCount != last.totalFileCount || p.busy != last.busy) {
            last = p;
            lastChange = now;
            first = false;
        } else if (now - lastChange > std::chrono::seconds(stallSeconds)) {
            std::snprintf(text, sizeof(text), "no progress for %u s (%u of %u files); the server may lack a file",
                          stallSeconds, p.bloatIndex, p.totalFileCount);
            break;
        }
        std::this_thread::sleep_for(POLL);
    }
    if (failure && chars)
        std::snprintf(failure, chars, "%s", text);
    return false;
}
