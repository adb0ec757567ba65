// Memory front end: every heap block of the program comes from here.
//
// Invariants:
// - Every request is strictly below MAX_ALLOC; a larger one is a contract
//   violation of the caller (assertion), checked before any narrowing.
// - Allocation never returns null: running out of memory ends the program
//   through MemReportOutOfMemory naming the caller's path and line. The one
//   exception is the in-place probe (MEM_FLAG_IN_PLACE), which reports
//   failure by returning null and leaves the block untouched.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned MEM_FLAG_IN_PLACE =
    1;  // MemRealloc: resize where the block stands or return null
constexpr unsigned MEM_FLAG_ZERO =
    2;  // a new block is zero-filled (bytes gained by a resize are not)
constexpr size_t MAX_ALLOC = 0x7fffffff;  // every request must be below this

void* MemAlloc(size_t bytes, unsigned flags, const char* file, int line);
void* MemDup(const void* source, size_t bytes, unsigned flags, const char* file, int line);
void* MemRealloc(void* block, size_t bytes, unsigned flags, const char* file, int line);
void MemFree(void* block);
size_t MemSize(const void* block);

// Raw byte helpers. MemCopy's ranges must not overlap.
void MemCopy(void* dest, const void* source, size_t bytes);
void MemSet(void* dest, int value, size_t bytes);
void MemZero(void* dest, size_t bytes);
int MemCmp(const void* a, const void* b, size_t bytes);  // unsigned bytes; -1, 0 or 1

[[noreturn]] void MemReportOutOfMemory(const char* file, int line);
void MemSuppressLeakReport();

// One report walk over the heap's live blocks ("MemErr.log", "MemLeak.log").
struct MemReportContext {
    void* file;         // the open report file; null until the first line
    bool createFailed;  // creation was tried and failed: go on without a file
    bool showBoxes;
    const char* fileName;  // narrow path of the report file
};
using MemWalkProc = void (*)(const void* block, size_t bytes, const char* file, int line,
                             MemReportContext* context);
void MemLeakReportProc(const void* block, size_t bytes, const char* file, int line,
                       MemReportContext* context);
void MemReportClose(MemReportContext* context);

// Run once at exit by the heap, after every other module's destructors.
void MemRunLeakReport();

// Allocation at the caller's own source position.
#define MEM_ALLOC(bytes, flags) MemAlloc((bytes), (flags), __FILE__, __LINE__)
#define MEM_REALLOC(block, bytes, flags) MemRealloc((block), (bytes), (flags), __FILE__, __LINE__)
#define MEM_DUP(source, bytes, flags) MemDup((source), (bytes), (flags), __FILE__, __LINE__)
