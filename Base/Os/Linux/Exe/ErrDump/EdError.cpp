// The assertion and crash-report path: ErrDumpAssert, the fault handlers,
// the thread dump of the watchdog and the dump folder.
//
// Invariants:
// - One report at a time: the first failing thread writes the report and
//   ends the process with exit code 1; another thread that fails meanwhile
//   waits for that end; a fault inside the report writer itself ends the
//   process at once (exit code 1) with one line on stderr. A report that
//   does not finish within REPORT_TIME_LIMIT_S ends the process too.
// - Fault handlers run on an alternate signal stack, so a stack overflow is
//   reported like any other fault.
// - Report and dump go to fixed files in fixed folders, created 0600.
#include "Base/Os/ErrDump.h"

#include "Base/Os/Linux/Exe/ErrDump/EdInternal.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsRtl.h"
#include "Base/Os/Thread.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

static const char s_ownPath[] = "Base/Os/Linux/Exe/ErrDump/EdError.cpp";
static const char16_t s_logName[] = u"Corvantis.log";
static const char16_t s_dumpName[] = u"Crash.dmp";
constexpr unsigned REPORT_TIME_LIMIT_S = 60;
constexpr size_t ALT_STACK_BYTES = 256 * 1024;

static std::mutex s_dumpDirLock;
static char16_t s_dumpDir[MAX_PATH];

static pid_t CurrentTid() {
    return pid_t(syscall(SYS_gettid));
}

static void WriteStderr(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

// ---------------------------------------------------------------------------
// Dump folder

void ErrDumpSetDumpDir(const char16_t* path) {
    std::lock_guard<std::mutex> lock(s_dumpDirLock);
    if (s_dumpDir[0] || !path || !path[0])
        return;
    if (PathIsRelative(path)) {
        char16_t base[MAX_PATH];
        PathGetProgramDir(base, MAX_PATH);
        PathCombine(s_dumpDir, base, path, MAX_PATH);
    } else if (!PathFromString(s_dumpDir, path, MAX_PATH)) {
        s_dumpDir[0] = 0;
        return;
    }
    PathCreateDirectory(s_dumpDir, PATH_CREATE_ALL_LEVELS);
}

void ErrDumpResetDumpDir() {
    std::lock_guard<std::mutex> lock(s_dumpDirLock);
    s_dumpDir[0] = 0;
}

// Until a dump folder is set the dump goes beside the log, never into
// whatever folder the program was started from.
static void DumpPath(char16_t* dst) {
    char16_t folder[MAX_PATH];
    StrCopy(folder, s_dumpDir, MAX_PATH);
    if (!folder[0])
        OsGetUserDataDir(folder, MAX_PATH);
    PathCombine(dst, folder, s_dumpName, MAX_PATH);
}

// ---------------------------------------------------------------------------
// One report at a time

static std::atomic<pid_t> s_reporter{0};

static void ReportTimeUp(int) {
    WriteStderr("The crash report did not finish in time\n");
    _exit(1);
}

static void EnterReport() {
    pid_t self = CurrentTid();
    pid_t expected = 0;
    if (s_reporter.compare_exchange_strong(expected, self)) {
        struct sigaction action = {};
        action.sa_handler = ReportTimeUp;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        sigset_t alarmOnly;
        sigemptyset(&alarmOnly);
        sigaddset(&alarmOnly, SIGALRM);
        pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
        alarm(REPORT_TIME_LIMIT_S);
        return;
    }
    if (expected == self) {
        WriteStderr("A second failure occurred while the crash report was written\n");
        _exit(1);
    }
    // Another thread writes the report and ends the process.
    for (;;)
        pause();
}

// ---------------------------------------------------------------------------
// The report of a failing thread

// A report that goes to the log in the user data folder, with the path its
// dump is to be written to in dumpPath (MAX_PATH units); null without memory.
static EdReport* NewReport(char16_t* dumpPath) {
    EdReport* report = EdReportCreate();
    if (!report)
        return nullptr;
    char16_t folder[MAX_PATH];
    OsGetUserDataDir(folder, MAX_PATH);
    PathCombine(report->logPath, folder, s_logName, MAX_PATH);
    DumpPath(dumpPath);
    return report;
}

[[noreturn]] static void ReportAndExit(const char* expression, const char* sourcePath, int line,
                                       const EdThread& thread, const EdException* exception) {
    char16_t dumpPath[MAX_PATH];
    EdReport* report = NewReport(dumpPath);
    if (!report) {
        WriteStderr("The crash report could not be written: no memory\n");
        _exit(1);
    }

    EdAppendTitle(report, "Crash");
    if (exception) {
        EdAppend(report, "%s: %08x %s\r\n", "Exception", exception->code, "");
        if (exception->code == ERRDUMP_ACCESS_VIOLATION)
            EdAppend(report, "Memory at address %p could not be %s\r\n",
                     reinterpret_cast<void*>(exception->accessAddress),
                     exception->accessWrite ? "written" : "read");
    } else {
        EdAppend(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, sourcePath, line);
    }
    EdWriteHeader(report, dumpPath);
    EdWriteSystem(report);
    EdWriteModules(report);
    EdWriteThread(report, thread, true);
    EdWriteErrorLogs(report);
    EdWriteAddedSections(report);

    EdWriteMiniDump(dumpPath, &thread, 1, exception);
    EdSaveReport(report);
    ExeHideTopmostWindow();
    EdRunDialog(exception ? "Exception" : "Assertion", sourcePath, unsigned(line), report->text);
    EdReportFree(report);
    MemSuppressLeakReport();
    _exit(1);
}

// The general registers of the calling thread, in a frame of its own (the
// context call returns twice in principle, which must not touch the
// caller's variables).
__attribute__((noinline)) static void CaptureRegisters(EdRegisters* regs) {
    ucontext_t context;
    if (getcontext(&context) == 0)
        EdRegistersFromContext(regs, &context);
}

void ErrDumpAssertReport(const char* expression, const char* sourcePath, int line) {
    // This function's own position, so the report starts at the asserting
    // code's call instead of inside the report writer.
    uint64_t pc, sp;
    __asm__ volatile("lea 0(%%rip), %0\n\tmov %%rsp, %1" : "=r"(pc), "=r"(sp));
    uint64_t fp = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    if (!sourcePath)
        sourcePath = s_ownPath;
    if (!expression)
        expression = "";
    EnterReport();

    EdThread thread = {};
    thread.tid = uint32_t(CurrentTid());
    CaptureRegisters(&thread.regs);
    thread.regs.rip = pc;
    thread.regs.rsp = sp;
    thread.regs.rbp = fp;
    ReportAndExit(expression, sourcePath, line, thread, nullptr);
}

// ---------------------------------------------------------------------------
// Faults

int ErrDumpBreakpointFilter(const void* address) {
    uint8_t bytes[2];
    if (!EdReadMemory(bytes, reinterpret_cast<uint64_t>(address), sizeof(bytes)))
        return -1;
    if (bytes[0] == 0xCC && (bytes[1] == 0xC3 || bytes[1] == 0xCC))
        return 1;
    return -1;
}

static uint32_t FloatCode(int code) {
    switch (code) {
        case FPE_INTDIV:
            return ERRDUMP_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
            return ERRDUMP_INT_OVERFLOW;
        case FPE_FLTDIV:
            return ERRDUMP_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return ERRDUMP_FLT_OVERFLOW;
        case FPE_FLTUND:
            return ERRDUMP_FLT_UNDERFLOW;
        case FPE_FLTRES:
            return ERRDUMP_FLT_INEXACT_RESULT;
        default:
            return ERRDUMP_FLT_INVALID_OPERATION;
    }
}

// A fault next to the stack pointer on a page that cannot be read is the
// stack running into its guard page.
static bool IsStackOverflow(uint64_t faultAddress, uint64_t sp) {
    uint64_t distance = faultAddress > sp ? faultAddress - sp : sp - faultAddress;
    uint8_t probe;
    return distance <= 64 * 1024 && !EdReadMemory(&probe, faultAddress, 1);
}

static void FaultHandler(int sig, siginfo_t* info, void* contextPtr) {
    const ucontext_t* context = static_cast<const ucontext_t*>(contextPtr);
    uint64_t rip = uint64_t(context->uc_mcontext.gregs[REG_RIP]);
    if (sig == SIGTRAP && ErrDumpBreakpointFilter(reinterpret_cast<const void*>(rip - 1)) < 0)
        return;
    EnterReport();

    EdThread thread = {};
    thread.tid = uint32_t(CurrentTid());
    EdRegistersFromContext(&thread.regs, context);
    if (const char16_t* name = ThreadGetCurrentName())
        StrCopy(thread.name, name, 16);
    EdException exception = {};
    exception.signal = sig;
    exception.address = rip;
    switch (sig) {
        case SIGSEGV:
        case SIGBUS: {
            uint64_t address = reinterpret_cast<uint64_t>(info->si_addr);
            if (sig == SIGSEGV && IsStackOverflow(address, thread.regs.rsp)) {
                exception.code = ERRDUMP_STACK_OVERFLOW;
                thread.suppressRegisterMemory = true;
            } else {
                exception.code = ERRDUMP_ACCESS_VIOLATION;
                exception.accessAddress = address;
                // Bit 1 of the page-fault error code: the access was a write.
                exception.accessWrite = (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
            }
            break;
        }
        case SIGILL:
            exception.code = ERRDUMP_ILLEGAL_INSTRUCTION;
            break;
        case SIGTRAP:
            exception.code = ERRDUMP_BREAKPOINT;
            break;
        case SIGFPE:
            exception.code = FloatCode(info->si_code);
            break;
        default:
            exception.code = ERRDUMP_ACCESS_VIOLATION;
            break;
    }
    ReportAndExit(nullptr, s_ownPath, 0, thread, &exception);
}

// ---------------------------------------------------------------------------
// Alternate signal stacks

namespace {

struct AltStack {
    void* block = nullptr;
    ~AltStack() {
        if (!block)
            return;
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(block, ALT_STACK_BYTES);
    }
};

thread_local AltStack t_altStack;

}  // namespace

void ErrDumpInitThread() {
    if (t_altStack.block)
        return;
    void* block = mmap(nullptr, ALT_STACK_BYTES, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED)
        return;
    stack_t stack = {};
    stack.ss_sp = block;
    stack.ss_size = ALT_STACK_BYTES;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(block, ALT_STACK_BYTES);
        return;
    }
    t_altStack.block = block;
}

// ---------------------------------------------------------------------------
// Thread dump

constexpr unsigned MAX_DUMP_THREADS = 64;
constexpr long CAPTURE_WAIT_MS = 2000;

static std::mutex s_captureLock;
// Read by the capture signal handler on the other threads.
static std::atomic<pid_t> s_captureTids[MAX_DUMP_THREADS];
static EdRegisters s_captureRegs[MAX_DUMP_THREADS];
static std::atomic<bool> s_captured[MAX_DUMP_THREADS];
static std::atomic<bool> s_release{true};
static std::atomic<int> s_parked{0};

static int CaptureSignal() {
    return SIGRTMIN + 5;
}

static void ErrorSleepMs(long ms) {
    timespec wait = {0, ms * 1000000};
    nanosleep(&wait, nullptr);
}

// Runs on a registered thread: hands over its registers, then waits until
// the dump is written.
static void CaptureHandler(int, siginfo_t*, void* contextPtr) {
    pid_t self = CurrentTid();
    for (unsigned i = 0; i < MAX_DUMP_THREADS; ++i) {
        if (s_captureTids[i] != self)
            continue;
        s_parked.fetch_add(1);
        EdRegistersFromContext(&s_captureRegs[i], static_cast<const ucontext_t*>(contextPtr));
        s_captured[i].store(true);
        for (long waited = 0; !s_release.load() && waited < 10 * CAPTURE_WAIT_MS; ++waited)
            ErrorSleepMs(1);
        s_parked.fetch_sub(1);
        return;
    }
}

void ErrDumpThreads(const char* reason, ThreadRecord* const* records, unsigned count) {
    std::lock_guard<std::mutex> lock(s_captureLock);
    char16_t dumpPath[MAX_PATH];
    EdReport* report = NewReport(dumpPath);
    if (!report)
        return;
    EdAppendTitle(report, "Crash");
    EdAppend(report, "%s\r\n", "Check Deadlock");
    if (reason && reason[0])
        EdAppend(report, "%s\r\n", reason);
    EdWriteHeader(report, dumpPath);
    EdWriteSystem(report);
    EdWriteModules(report);

    // Stop every registered thread (never the caller) and take its registers.
    if (count > MAX_DUMP_THREADS)
        count = MAX_DUMP_THREADS;
    pid_t self = CurrentTid();
    s_release.store(false);
    for (unsigned i = 0; i < count; ++i) {
        s_captured[i].store(false);
        pid_t tid = records[i]->m_tid && records[i]->m_tid != self ? records[i]->m_tid : 0;
        s_captureTids[i].store(tid);
        if (tid)
            syscall(SYS_tgkill, getpid(), tid, CaptureSignal());
    }
    for (long waited = 0; waited < CAPTURE_WAIT_MS; ++waited) {
        bool all = true;
        for (unsigned i = 0; i < count; ++i)
            all = all && (!s_captureTids[i] || s_captured[i].load());
        if (all)
            break;
        ErrorSleepMs(1);
    }

    static EdThread threads[MAX_DUMP_THREADS];
    unsigned captured = 0;
    for (unsigned i = 0; i < count; ++i) {
        EdThread& thread = threads[captured];
        thread = {};
        thread.tid = uint32_t(records[i]->m_tid);
        StrCopy(thread.name, records[i]->m_name, 16);
        if (!s_captureTids[i] || !s_captured[i].load()) {
            EdAppend(report,
                     "*--> %SThread %#x <--*\r\nNo registers: the thread did not answer\r\n\r\n",
                     thread.name, thread.tid);
            continue;
        }
        thread.regs = s_captureRegs[i];
        EdWriteThread(report, thread, false);
        ++captured;
    }
    EdWriteMiniDump(dumpPath, threads, captured, nullptr);

    s_release.store(true);
    for (long waited = 0; s_parked.load() && waited < CAPTURE_WAIT_MS; ++waited)
        ErrorSleepMs(1);
    for (unsigned i = 0; i < MAX_DUMP_THREADS; ++i)
        s_captureTids[i] = 0;
    EdSaveReport(report);
    EdReportFree(report);
}

// ---------------------------------------------------------------------------
// Installation

void ErrDumpInstall() {
    ErrDumpInitThread();
    struct sigaction fault = {};
    fault.sa_sigaction = FaultHandler;
    // SA_NODEFER lets a fault inside the handler reach the re-entry guard
    // instead of killing the process without a word.
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&fault.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGFPE})
        sigaction(sig, &fault, nullptr);

    struct sigaction capture = {};
    capture.sa_sigaction = CaptureHandler;
    capture.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&capture.sa_mask);
    sigaction(CaptureSignal(), &capture, nullptr);
    ThreadSetDumpProc(ErrDumpThreads);
    AssertSetFatalProc(ErrDumpAssertReport);
}

// The product installs the handlers before main() runs. Under a sanitizer
// the sanitizer's own fault reports are kept (and a fuzzer keeps the input
// that failed an assertion); tests install explicitly. GCC names the
// sanitizers with macros, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ED_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define ED_SANITIZED 1
#endif
#endif
#ifdef ED_SANITIZED
static const bool s_installed = false;
#else
static const bool s_installed = (ErrDumpInstall(), true);
#endif

bool ErrDumpInstalledAtStart() {
    return s_installed;
}
