// Named threads and the deadlock watchdog.
//
// Every thread the program's own code starts (except the watchdog itself)
// is started through ThreadCreate: it gets a name (pthread_setname_np, at
// most 15 bytes) and sits in the thread registry from before its body runs
// until its procedure returns. The registry serves the thread dump of the
// crash reporter and the shutdown check. The watchdog is a separate thread
// that wakes every 5000 ms and, while the key chord Ctrl+Shift+Alt+D+L is
// held (and honoured), dumps the registered threads; at shutdown it gives the
// registered threads 10 s to end and reports "Deadlock on shutdown" when
// any remains.
//
// Invariants:
// - A record is in the registry exactly while its thread may run its
//   procedure; counter IOPERF_THREADS_RUNNING counts them.
// - A thread handle belongs to the caller of ThreadCreate, who waits for it
//   (ThreadWaitAndClose, ThreadWaitTimed) or lets it go (ThreadClose).
#pragma once

#include "Base/Rtl/List.h"

#include <pthread.h>
#include <cstdint>

constexpr unsigned THREAD_NAME_CHARS = 16;  // with the terminator

struct ThreadRecord;
using ThreadProc = uint32_t (*)(ThreadRecord* record);

struct ThreadRecord {
    TLink<ThreadRecord> m_link;  // in the registry
    ThreadProc m_proc;
    pthread_t m_thread;  // valid once ThreadCreate has returned
    int m_tid;           // kernel thread id, set as the thread starts
    uintptr_t m_param;   // the value given to ThreadCreate
    char16_t m_name[THREAD_NAME_CHARS];
};

struct OsThread;
using HThread = OsThread*;

// Starts a named thread running proc(record); record->m_param is `param`.
// Names longer than 15 characters are cut. Failure to start is fatal.
HThread ThreadCreate(ThreadProc proc, uintptr_t param, const char16_t* name);
// Waits for the thread without limit and frees the handle.
void ThreadWaitAndClose(HThread thread);
// Waits up to timeoutMs (IO_INFINITE: no limit); true when the thread ended,
// and then the handle is freed. On false the handle stays valid.
bool ThreadWaitTimed(HThread thread, uint32_t timeoutMs);
// Lets the thread run on alone and frees the handle.
void ThreadClose(HThread thread);
// The name of the calling thread when it is a registered one, else null.
const char16_t* ThreadGetCurrentName();

// Watchdog flags.
constexpr uint32_t THREAD_WATCHDOG_CHORD = 1;  // the key chord requests a dump

// flags = (flags | setFlags) & ~clearFlags; a non-zero setFlags starts the
// watchdog thread once.
void ThreadWatchdogStart(uint32_t setFlags, uint32_t clearFlags);
// Stops the watchdog (waiting up to timeoutMs for it), then waits at most
// 10 s for the registered threads to end and reports the ones left.
void ThreadWatchdogShutdown(uint32_t timeoutMs);

// One wake-up of the watchdog: dumps the registry when the chord is honoured
// and held. The watchdog thread calls it every 5000 ms.
void ThreadWatchdogCheck();

// Seam for the input layer: reports whether D, L, Alt, Shift and Ctrl are
// all held. Without one the chord is never held.
void ThreadWatchdogSetChordProc(bool (*isChordHeld)());

// The thread dump of the crash reporter, called with the registry lock held
// and the registered records in creation order. The default logs each
// thread's name and id.
using ThreadDumpProc = void (*)(const char* reason, ThreadRecord* const* records, unsigned count);
void ThreadSetDumpProc(ThreadDumpProc proc);

// Test seam: how the shutdown check sleeps between looks (null: IoSleep).
void ThreadSetShutdownSleepProc(void (*sleepMs)(uint32_t ms));
