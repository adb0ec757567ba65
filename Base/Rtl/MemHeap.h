// The heap under the memory front end (Base/Rtl/Mem.h), and the two things
// its out-of-memory report needs from the layers above.
//
// The heap is the C runtime heap, with the size limit, zero-fill, in-place
// resizing and the hand-over to the out-of-memory report added. It keeps no
// record of its blocks, so a report's walk visits nothing. It belongs to the
// runtime library itself: the first objects are made before any program
// code can install anything, and every block must go back to the heap it
// came from.
//
// The hooks are a seam: the OS layer installs its own at start-up
// (OsRtlInstall, Base/Os/OsRtl.h). Without them there is no window to hide,
// and a second thread that runs out of memory while the first one reports
// waits for that report to end the process.
#pragma once

#include "Base/Rtl/Mem.h"

void* MemHeapAlloc(size_t bytes, unsigned flags, const char* file, int line);
void* MemHeapRealloc(void* block, size_t bytes, unsigned flags, const char* file, int line);
void MemHeapFree(void* block);
size_t MemHeapSize(const void* block);
// Gives the heap's free pages back to the system, after a large release: a
// freed block below one still in use otherwise keeps its pages.
void MemHeapReturnFreePages();
void MemHeapWalk(MemWalkProc proc, MemReportContext* context);

// Test seam: the next `count` requests to the C runtime heap fail as if
// memory were exhausted.
void MemHeapFailNext(unsigned count);

struct MemHooks {
    // Hides a top-most pop-up window before a report shows its own boxes.
    void (*hideTopmostWindow)();
    // Ends the calling thread (should it return, the thread waits as
    // without hooks).
    void (*endThread)();
};

// Installs hooks (null: the defaults). Both members must be set. Only while
// no thread is in an out-of-memory or leak report.
void MemSetHooks(const MemHooks* hooks);
