// Assertions and crash reports. Every module checks its invariants with
// ASSERT; a failed one ends in ErrDumpAssert, which writes a crash report and
// ends the process with exit code 1. Faults (segmentation fault, bus error,
// illegal instruction, stack overflow, breakpoint, floating-point error) take
// the same road through the process-wide signal handlers, and the deadlock
// watchdog asks for a report of all registered threads (ErrDumpThreads).
//
// A report is a text appended to "Corvantis.log" in the user-data folder
// (Base/Os/UserData.h) plus a standard minidump "Crash.dmp" in the dump
// folder (readable by `lldb -c`). Both files are created with mode 0600:
// they hold memory of the process. There is no recovery from an assertion;
// outside data must never reach one.
#pragma once

#include <cstdint>

struct ThreadRecord;

// Also prints "Assertion failed: <expression>", "File: <path>" and
// "Line: <n>" to stderr before the report is written.
[[noreturn]] void ErrDumpAssert(const char* expression, const char* sourcePath, int line);

// ASSERT(expr): a contract of the program's own code.
#define ASSERT(expr) \
    ((expr) ? (void)0 : ErrDumpAssert(#expr, __FILE__, __LINE__))

// ASSERT_TEXT(expr, text): as ASSERT, reporting the given text instead of the expression.
#define ASSERT_TEXT(expr, text) \
    ((expr) ? (void)0 : ErrDumpAssert((text), __FILE__, __LINE__))

// FATAL(text): an unconditional assertion.
#define FATAL(text) ErrDumpAssert((text), __FILE__, __LINE__)

// The default branch of a switch over an enumeration.
#define FATAL_SWITCH(var) \
    ErrDumpAssert("No valid case for switch variable '" #var "'", __FILE__, __LINE__)

// Adds a titled section that every later report carries, in the order
// added. Sections are never removed.
void ErrDumpAddSection(const char* title, const char* text);

// A procedure run on the failing thread while its report is written: it
// may fill `text` (at most `bytes`, terminated) with what that thread was
// doing and return the section's title, or return null for no section.
// Installed once by a layer above (the event system names the context the
// thread was running).
using ErrDumpThreadSectionProc = const char* (*)(char* text, unsigned bytes);
void ErrDumpSetThreadSectionProc(ErrDumpThreadSectionProc proc);

// Sets the folder of "Crash.dmp" (until set: the current folder). Only the
// first call has an effect; a relative path is taken below the executable's
// folder. The folder and its parents are created.
void ErrDumpSetDumpDir(const char16_t* path);

// Installs the fault handlers (with an alternate signal stack for the
// calling thread) and makes ErrDumpThreads the thread registry's dump
// procedure. The product installs them before main() runs; a sanitizer
// build leaves the faults to the sanitizer unless this is called.
void ErrDumpInstall();
// Gives the calling thread an alternate signal stack, so that a stack
// overflow on it can still be reported. Every thread the program starts
// calls it; the stack is freed when the thread ends.
void ErrDumpInitThread();

// The breakpoint rule for the two bytes at a breakpoint's address: a
// breakpoint instruction followed by a return or by another breakpoint (a
// break routine, or the fill between routines) is a failure (1: report it);
// anything else is stepped over (-1: continue). Unreadable bytes count as
// "step over". The processor has already moved past the instruction when
// the trap arrives, so stepping over changes no register here.
int ErrDumpBreakpointFilter(const void* address);

// The thread dump of the deadlock watchdog (a ThreadDumpProc): writes a
// report of the registered threads and returns. The caller holds the
// registry's lock. Each thread is stopped briefly by the signal
// ERRDUMP_CAPTURE_SIGNAL (SIGRTMIN + 5) while its registers are read.
void ErrDumpThreads(const char* reason, ThreadRecord* const* records, unsigned count);

// The exception codes the report names faults by.
constexpr uint32_t ERRDUMP_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t ERRDUMP_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr uint32_t ERRDUMP_STACK_OVERFLOW = 0xC00000FD;
constexpr uint32_t ERRDUMP_BREAKPOINT = 0x80000003;
constexpr uint32_t ERRDUMP_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr uint32_t ERRDUMP_INT_OVERFLOW = 0xC0000095;
constexpr uint32_t ERRDUMP_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr uint32_t ERRDUMP_FLT_INEXACT_RESULT = 0xC000008F;
constexpr uint32_t ERRDUMP_FLT_INVALID_OPERATION = 0xC0000090;
constexpr uint32_t ERRDUMP_FLT_OVERFLOW = 0xC0000091;
constexpr uint32_t ERRDUMP_FLT_UNDERFLOW = 0xC0000093;

// Test seam: forgets the dump folder so a test can set its own.
void ErrDumpResetDumpDir();
