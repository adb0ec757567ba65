// The file client's dependency table: for every base id (an asset) the file
// id of its current version and the base ids it needs. The table is itself
// a game file that comes from the archive or a file server, so everything in
// it is outside data.
//
// Table file (little-endian u32 words): a first word 0, then records back
// to back up to the end: file id (not 0), base id (not 0), the dependency
// base ids, a 0 word.
//
// Invariants:
// - The loaded table holds each base id once, every dependency names a base
//   id of the table, and no base id depends on itself through any chain.
//   FcDepLoad checks all three and rejects a table that breaks one (nothing
//   of it stays loaded; the reason is logged), so resolving always ends.
// - A load replaces the previous table.
// - Entries added by FcDepAdd are trusted program data; the resolver still
//   logs and skips a missing dependency or a cycle among them rather than
//   fail or loop.
// - One lock (the dependency lock) guards the table; every call below takes
//   it, so loading may run on a timer or writer thread while another thread
//   resolves.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// One {file id, base id} pair: the form the table's content is handed out in.
struct FcDepEntry {
    uint32_t fileId;
    uint32_t baseId;
};
static_assert(sizeof(FcDepEntry) == 8, "entry lists are arrays of two words");

// Results of FcDepLoad and FcDepParse.
enum EFcDepResult : unsigned {
    FCDEP_OK = 0,
    FCDEP_ERROR_SHORT = 1,         // under 4 bytes, or a record cut short
    FCDEP_ERROR_HEADER = 2,        // first word not 0
    FCDEP_ERROR_FILE_ID = 3,       // a record's file id is 0 or has bit 31 set
    FCDEP_ERROR_BASE_ID = 4,       // a record's base id is 0 or has bit 31 set
    FCDEP_ERROR_UNTERMINATED = 5,  // a dependency list without its ending 0
    FCDEP_ERROR_DUPLICATE = 6,     // a base id listed twice (FcDepLoad only)
    FCDEP_ERROR_MISSING = 7,       // a dependency on a base id the table lacks (FcDepLoad only)
    FCDEP_ERROR_CYCLE = 8,         // a base id that needs itself (FcDepLoad only)
    FCDEP_ERROR_TOO_LARGE =
        9,  // more records, or dependencies in one record, than any real table has
    FCDEP_ERROR_STOPPED = 10,  // FcDepStopLoads was called while it ran
};

// The cause an EFcDepResult names, in words ("a base id needs itself", ...).
const char* FcDepResultText(unsigned code);

// What a real table can need, with a wide margin; a table beyond it is
// refused before it costs time or memory.
constexpr unsigned FCDEP_MAX_RECORDS = 1u << 20;
constexpr unsigned FCDEP_MAX_DEPENDENCIES = 4096;
// Tests scale the caps down (0: the defaults above).
void FcDepSetLimits(unsigned maxRecords, unsigned maxDependencies);

// Makes a running and every later FcDepLoad stop at once with
// FCDEP_ERROR_STOPPED (shutdown must not wait on a load); false allows
// loads again.
void FcDepStopLoads(bool stop);

// Replaces the table by a table file. FCDEP_OK, or an error code with the
// table left empty and the reason logged.
unsigned FcDepLoad(uint32_t bytes, const void* data);

// Adds one entry; the base id must be new to the table.
void FcDepAdd(uint32_t baseId, uint32_t fileId, unsigned depCount, const uint32_t* depIds);

// Work space of FcDepResolve, kept by the caller across the many calls of
// one pass and freed with FcDepCacheFree.
struct FcDepCache;

// Replaces the list (whose file ids are ignored) by the table's entries for
// its base ids: with their dependencies unless noDependencies, every
// dependency before the entries that need it, each base id once, the input
// order otherwise. Base ids the table lacks are dropped. *cache is created
// when null; a null cache pointer uses a temporary one.
void FcDepResolve(TArray<FcDepEntry>* list, FcDepCache** cache, bool noDependencies);
void FcDepCacheFree(FcDepCache* cache);

// Appends every entry of the table in load order.
void FcDepGetAll(TArray<FcDepEntry>* list);

// Appends the {file id, base id} of every record of a table file without
// storing it. On a format error (codes 1 to 5) the list is left as it was,
// and the code is logged and returned.
unsigned FcDepParse(uint32_t bytes, const void* data, TArray<FcDepEntry>* list);

// Empties the table.
void FcDepClear();
