// Shared pieces of the crash reporter: the register record of a thread, the
// report buffer, safe memory reads and the module list.
//
// Everything here may run inside a fault handler: no allocation from the
// program's heap, memory of the process is read only through
// process_vm_readv (which fails cleanly on unmapped pages and is not seen by
// the sanitizers), files are written with plain system calls.
#pragma once

#include "Base/Rtl/Path.h"

#include <ucontext.h>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Registers of one thread, x86-64.
struct EdRegisters {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, eflags;
    uint16_t cs, ss, ds, es, fs, gs;
};

void EdRegistersFromContext(EdRegisters* regs, const ucontext_t* context);

// Copies bytes of this process's memory; false when any byte is unreadable.
bool EdReadMemory(void* dst, uint64_t address, size_t bytes);

// Report buffer, taken from the system's pages, never from the heap.
constexpr size_t ED_TEXT_BYTES = 0x80000;

struct EdReport {
    uint32_t used;
    char16_t logPath[MAX_PATH];
    char text[ED_TEXT_BYTES];
    char terminator;
};

EdReport* EdReportCreate();
void EdReportFree(EdReport* report);
// Appends formatted text; a bare line feed becomes a blank.
void EdAppend(EdReport* report, const char* format, ...);
void EdAppendTitle(EdReport* report, const char* title);

// Loaded modules from /proc/self/maps: the first mapping of each file and
// the end of its last mapping.
struct EdModule {
    uint64_t base;
    uint64_t end;
    char path[256];
};
constexpr unsigned ED_MAX_MODULES = 256;
// Returns the number of modules found (at most maxModules).
unsigned EdListModules(EdModule* modules, unsigned maxModules);
// The module holding address, or null.
const EdModule* EdFindModule(const EdModule* modules, unsigned count, uint64_t address);
// The [start, end) of the mapping holding address; false when none does.
bool EdFindMapping(uint64_t address, uint64_t* start, uint64_t* end);

// What a report is about.
enum EEdKind { ED_ASSERT, ED_EXCEPTION, ED_THREADS };

struct EdThread {
    uint32_t tid;
    char16_t name[16];
    EdRegisters regs;
    bool suppressRegisterMemory;
};

struct EdException {
    uint32_t code;           // ERRDUMP_* code
    int signal;              // the signal behind it
    uint64_t address;        // the faulting instruction
    bool accessWrite;        // access violation: written (else read)
    uint64_t accessAddress;  // access violation: the address
};

// Report sections.
void EdWriteHeader(EdReport* report, const char16_t* dumpPath);
void EdWriteSystem(EdReport* report);
void EdWriteModules(EdReport* report);
// For the failing thread of an assertion, the trace begins at the frame
// holding regs.rip; `unwind` walks the calling thread's own stack.
void EdWriteThread(EdReport* report, const EdThread& thread, bool unwind);
void EdWriteErrorLogs(EdReport* report);
void EdWriteAddedSections(EdReport* report);
// Appends the report text to logPath (created 0600).
void EdSaveReport(const EdReport* report);

// Writes the minidump of the given threads (the first is the failing one),
// with an exception stream when exception is given. Returns false when the
// file could not be written.
bool EdWriteMiniDump(const char16_t* path, const EdThread* threads, unsigned count,
                     const EdException* exception);

// After a report: shows the crash dialog in a helper process and waits for
// it (nothing without a display, or unless the program entry enabled it).
void EdRunDialog(const char* title, const char* sourceFile, unsigned line, const char* report);

// The report without raw memory rows, for mailing (EdMail.cpp).
template <class T>
class TArray;
void ErrDumpMailFilterReport(const char* report, TArray<char>* out);

// The program path as UTF-8 system path (for open()); false when it cannot be converted.
bool EdNativePath(const char16_t* path, char* native, unsigned nativeBytes);
