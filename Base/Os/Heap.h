// The heap client: the one heap under the memory front end (Base/Rtl/Mem.h).
// It takes blocks from the C runtime heap and adds the size limit, zero-fill,
// in-place resizing and the hand-over to the out-of-memory report. It keeps
// no record of its blocks, so its walk visits nothing.
#pragma once

#include "Base/Rtl/Mem.h"

void* ExeHeapCliAlloc(size_t bytes, unsigned flags, const char* file, int line);
void* ExeHeapCliRealloc(void* block, size_t bytes, unsigned flags, const char* file, int line);
void ExeHeapCliFree(void* block);
size_t ExeHeapCliSize(const void* block);
void ExeHeapCliWalk(MemWalkProc proc, MemReportContext* context);

// Hides a top-most pop-up window before a report shows its own boxes. There is
// no native window layer yet, so there is nothing to hide.
void ExeHideTopmostWindow();

// Test seam: the next `count` requests to the C runtime heap fail as if
// memory were exhausted.
void ExeHeapCliFailNext(unsigned count);
