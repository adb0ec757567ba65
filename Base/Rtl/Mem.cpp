// Memory front end: forwards to the heap (Base/Rtl/MemHeap.h), holds the
// byte helpers and the two heap reports, and
// replaces the global operator new and delete so objects share the heap.
//
// The only shared state is the out-of-memory flag (taken once, never reset),
// the leak-report-suppressed flag and the report hooks.
#include "Base/Rtl/Mem.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/MemHeap.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

static std::atomic<int> s_outOfMemoryEntered{0};
static std::atomic<bool> s_leakReportSuppressed{false};

static void NoWindowToHide() {}

// The first thread's report ends the process; until then this one stays put.
static void WaitForTheReport() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

static constexpr MemHooks DEFAULT_HOOKS{NoWindowToHide, WaitForTheReport};
static MemHooks s_hooks = DEFAULT_HOOKS;

void MemSetHooks(const MemHooks* hooks) {
    ASSERT_TEXT(!hooks || (hooks->hideTopmostWindow && hooks->endThread),
                "memory hooks have both procedures");
    s_hooks = hooks ? *hooks : DEFAULT_HOOKS;
}

void* MemAlloc(size_t bytes, unsigned flags, const char* file, int line) {
    return MemHeapAlloc(bytes, flags, file, line);
}

void* MemDup(const void* source, size_t bytes, unsigned flags, const char* file, int line) {
    void* block = MemHeapAlloc(bytes, flags, file, line);
    if (bytes)
        std::memcpy(block, source, bytes);
    return block;
}

void* MemRealloc(void* block, size_t bytes, unsigned flags, const char* file, int line) {
    return MemHeapRealloc(block, bytes, flags, file, line);
}

void MemFree(void* block) {
    MemHeapFree(block);
}

size_t MemSize(const void* block) {
    return MemHeapSize(block);
}

void MemCopy(void* dest, const void* source, size_t bytes) {
    if (bytes)
        std::memcpy(dest, source, bytes);
}

void MemSet(void* dest, int value, size_t bytes) {
    if (bytes)
        std::memset(dest, value & 0xff, bytes);
}

void MemZero(void* dest, size_t bytes) {
    if (bytes)
        std::memset(dest, 0, bytes);
}

int MemCmp(const void* a, const void* b, size_t bytes) {
    if (!bytes)
        return 0;
    int r = std::memcmp(a, b, bytes);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void MemLeakReportProc(const void* block, size_t bytes, const char* file, int line,
                       MemReportContext* context) {
    if (!context->file && !context->createFailed) {
        if (context->showBoxes)
            s_hooks.hideTopmostWindow();
        context->file = std::fopen(context->fileName, "wb");
        if (!context->file) {
            context->createFailed = true;
            LogMsg(LOG_ERROR, "Unable to create file '%s' (%u)", context->fileName,
                   unsigned(errno));
        }
    }
    char text[512];
    std::snprintf(text, sizeof(text), "offset %p size %u %s:%d\r\n", block, unsigned(bytes),
                  file ? file : "", line);
    if (context->file)
        std::fputs(text, static_cast<FILE*>(context->file));
    // A report with boxes would show each line in a message box here; the
    // native dialogs do not exist yet, so the line goes to stderr instead.
    if (context->showBoxes)
        std::fputs(text, stderr);
}

void MemReportClose(MemReportContext* context) {
    if (context->file)
        std::fclose(static_cast<FILE*>(context->file));
    context->file = nullptr;
}

void MemReportOutOfMemory(const char* file, int line) {
    if (s_outOfMemoryEntered.exchange(1)) {
        s_hooks.endThread();  // only the first thread reports
        WaitForTheReport();
    }
    MemReportContext context{nullptr, false, false, "MemErr.log"};
    MemHeapWalk(MemLeakReportProc, &context);
    MemReportClose(&context);
    ErrDumpAssert("Out of memory", file, line);
}

void MemSuppressLeakReport() {
    s_leakReportSuppressed = true;
}

void MemRunLeakReport() {
    if (s_leakReportSuppressed)
        return;
    MemReportContext context{nullptr, false, true, "MemLeak.log"};
    MemHeapWalk(MemLeakReportProc, &context);
    MemReportClose(&context);
}

// Objects created with new come from the same heap, at this file's position.
static const char s_newPath[] = "Base/Rtl/Mem";

void* operator new(size_t bytes) {
    return MemAlloc(bytes, 0, s_newPath, 25);
}
void* operator new[](size_t bytes) {
    return MemAlloc(bytes, 0, s_newPath, 25);
}
void operator delete(void* block) noexcept {
    MemFree(block);
}
void operator delete[](void* block) noexcept {
    MemFree(block);
}
void operator delete(void* block, size_t) noexcept {
    MemFree(block);
}
void operator delete[](void* block, size_t) noexcept {
    MemFree(block);
}
// The nothrow forms must come from the same heap as the plain delete above.
// They never return null either: running out of memory ends the program.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return MemAlloc(bytes, 0, s_newPath, 25);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return MemAlloc(bytes, 0, s_newPath, 25);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}
