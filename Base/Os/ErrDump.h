// Assertions and crash reports. Every module checks its invariants with
// ASSERT (Base/Rtl/Assert.h); a failed one ends in ErrDumpAssertReport, which
// writes a crash report and ends the process with exit code 1. Faults (segmentation fault, bus
// error, illegal instruction, stack overflow, breakpoint, floating-point error) take the same road
// through the process-wide signal handlers, and the deadlock watchdog asks for a report of all
// registered threads (ErrDumpThreads).
//
// A report is a text appended to "Corvantis.log" in the user-data folder
// (Base/Os/UserData.h) plus a standard minidump "Crash.dmp" in the dump
// folder (readable by `lldb -c`). Both files are created with mode 0600:
// they hold memory of the process. There is no recovery from an assertion;
// outside data must never reach one.
//
// The crash dialog needs no seam: after a report the crashed process starts its own executable
// again with ERRDUMP_HELPER_ARG (OsMain answers it with ErrDumpHelperMain) and waits for it; the
// helper draws the dialog with the OS layer's own dialog windows and mails through its sockets.
#pragma once

#include "Base/Rtl/Assert.h"

#include <cstdint>

struct ThreadRecord;

// The crash reporter's side of a failed assertion (an AssertFatalProc):
// writes the report and ends the process with exit code 1. ErrDumpInstall
// and the program entry install it as the runtime library's fatal hook.
[[noreturn]] void ErrDumpAssertReport(const char* expression, const char* sourcePath, int line);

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
// Whether the handlers were installed before main() ran (not in a sanitizer
// build, whichever compiler made it).
bool ErrDumpInstalledAtStart();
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

// ---------------------------------------------------------------------------
// Crash dialog and crash mail

// The texts of the crash dialog (UTF-8), set at start-up in the user's
// language; the pointer is kept, not a copy. Indexes 10 and up are ignored.
constexpr unsigned ERRDUMP_TEXTS = 10;
enum EErrDumpText : unsigned {
    ERRDUMP_TEXT_SEND = 0,
    ERRDUMP_TEXT_DONT_SEND = 1,
    ERRDUMP_TEXT_INTRO = 2,
    ERRDUMP_TEXT_THANKS = 3,
    ERRDUMP_TEXT_NOTES = 4,
    ERRDUMP_TEXT_INCLUDE_EMAIL = 5,
    ERRDUMP_TEXT_SENT = 6,
    ERRDUMP_TEXT_NOT_SENT = 7,
    ERRDUMP_TEXT_CANCEL_SEND = 8,  // with the seconds left (%u)
    ERRDUMP_TEXT_DETAILS = 9,
};
void ErrDumpSetText(unsigned index, const char* text);
const char* ErrDumpGetText(unsigned index);

// The player's reply address for crash mail (the account's e-mail address).
constexpr unsigned ERRDUMP_EMAIL_CHARS = 128;
void ErrDumpSetEmail(const char16_t* address);
// The reply address, or the no-reply sender when none is set.
void ErrDumpGetEmail(char* address, unsigned chars);

// Where crash mail goes. server: "host[:port]" (port in any base; 25, plain
// SMTP, when left out; any other port is the crash relay, which takes one
// leading byte 0x08); recipients: addresses separated by ';'.
struct ErrDumpMailSettings {
    const char* server;
    const char* recipients;
    const char* noReply;
    const char* heloDomain;
    uint32_t timeoutMs;  // how long the dialog waits for one attempt
};
// Null restores the product's settings. The strings must stay alive.
void ErrDumpSetMailSettings(const ErrDumpMailSettings* settings);
ErrDumpMailSettings ErrDumpGetMailSettings();

struct ErrDumpMailRequest {
    const char* exeName;
    const char* title;       // "Assertion" or "Exception"
    const char* sourceFile;  // of the failure
    unsigned line;
    const char* notes;   // the player's notes (UTF-8), may be empty
    const char* report;  // the report text
    bool includeReply;   // send the player's reply address
};

constexpr uint32_t ERRDUMP_MAIL_RUNNING = 0;
constexpr uint32_t ERRDUMP_MAIL_SENT = 1;
constexpr uint32_t ERRDUMP_MAIL_FAILED = 2;

// A crash mail on its way: it runs on the executive's sockets and host
// lookup; the caller polls or waits, and frees it.
struct ErrDumpMail;
ErrDumpMail* ErrDumpMailStart(const ErrDumpMailRequest& request);
uint32_t ErrDumpMailPoll(ErrDumpMail* mail);
// Waits up to timeoutMs for the end; returns the state then.
uint32_t ErrDumpMailWait(ErrDumpMail* mail, uint32_t timeoutMs);
// Why it failed (empty while running or sent).
void ErrDumpMailGetFailure(ErrDumpMail* mail, char* text, unsigned chars);
// Asks the mail to stop; it then finishes as failed.
void ErrDumpMailCancel(ErrDumpMail* mail);
// Cancels, waits up to timeoutMs for the end and frees the record; false
// (and the record kept) when it did not end in time.
bool ErrDumpMailFree(ErrDumpMail* mail, uint32_t timeoutMs);

// The crash dialog: after a report the program starts itself again with
// the single argument ERRDUMP_HELPER_ARG and the report on its standard
// input; that helper shows the dialog, the crashed process waits for it.
// Only a program whose entry enabled it does so (OsMain), and only with a
// display.
#define ERRDUMP_HELPER_ARG "--crash-dialog-helper"
void ErrDumpEnableDialog();
// The helper's whole run; returns its exit code.
int ErrDumpHelperMain();
