// The dependency table: loading with validation, and resolution of base ids
// into the files to fetch, dependencies first.
#include "Net/FileCli/FileCliDepend.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Net/FileCli/FileCliPacket.h"

#include <atomic>
#include <new>

namespace {

// A power-of-two pair: starting at 2048 slots, nine doublings reach the grow limit of 1u << 20,
// which the state's constructor sets on the table.
constexpr unsigned DEPEND_SLOTS = 2048;  // to start with; the table doubles as it fills
constexpr unsigned DEPEND_MAX_SLOTS = 1u << 20;
// ParseTable polls the stop flag at record 0, 4096, 8192 and so on, while ValidateLocked polls it
// at the 4096th root, the 8192nd and so on.
constexpr unsigned STOP_CHECK_RECORDS = 4096;
// The limits and the stop flag are atomics because FcDepSetLimits and FcDepStopLoads write them
// without the dependency lock, and FcDepParse reads them without it.
std::atomic<unsigned> s_maxRecords{FCDEP_MAX_RECORDS};
std::atomic<unsigned> s_maxDependencies{FCDEP_MAX_DEPENDENCIES};
std::atomic<bool> s_stopLoads{false};
constexpr unsigned RESOLVE_STACK_GROWTH = 64;

// One table record, keyed by base id. Its dependencies are a range of the shared id array, kept as
// an index because that array's storage can move as later records append to it.
struct LookupFileDepend : THashKeyVal<uint32_t> {
    explicit LookupFileDepend(uint32_t baseId) : THashKeyVal<uint32_t>(baseId) {}

    THashLink<LookupFileDepend> m_hashLink;
    uint32_t m_fileId = 0;
    unsigned m_depCount = 0;
    unsigned m_depFirst = 0;  // index of the first dependency in the dependency-id array

    // Scratch of the walks below, only touched under the dependency lock.
    uint64_t m_emitSerial = 0;  // the resolve call that last emitted this entry
    // Set when the entry's dependencies are pushed and cleared when its EXPANDED item is popped,
    // so it is false again for every entry once a resolve call ends.
    bool m_onPath = false;      // being expanded by the running resolve call
    uint8_t m_visit = 0;        // load check: 0 unseen, 1 on the path, 2 done
};

struct FcDepState {
    CCritSect m_lock;
    // Declared before the table so that at exit the table unlinks its
    // entries before their blocks go back to the heap.
    CBlockAlloc m_entryAlloc;
    THashDeclare<LookupFileDepend, &LookupFileDepend::m_hashLink, DEPEND_SLOTS> m_fileDeps;
    TArray<uint32_t> m_depIds;
    // Incremented before use, so the first resolve runs with 1 and a new entry's m_emitSerial of 0
    // does not look emitted.
    uint64_t m_resolveSerial = 0;

    FcDepState() {
        m_fileDeps.SetGrowLimit(DEPEND_MAX_SLOTS);
    }
};

// Built on first use: loads may come from any thread after start-up.
FcDepState& State() {
    static FcDepState s_state;
    return s_state;
}

// Reads a little-endian word byte by byte, so p needs no alignment: bytes 2C 01 00 00 give 300.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The caller holds the lock. Each destructor unlinks its entry, which is what moves Head() on and
// ends the loop; the blocks may be released as a whole only after that. The resolve serial keeps
// counting across clears.
void ClearLocked(FcDepState& s) {
    while (LookupFileDepend* dep = s.m_fileDeps.Head()) {
        dep->~LookupFileDepend();  // unlinks it
        s.m_entryAlloc.Free(dep);
    }
    s.m_entryAlloc.FreeAll();
    s.m_depIds.Destroy();
}

LookupFileDepend* Find(const FcDepState& s, uint32_t baseId) {
    return s.m_fileDeps.Find(baseId);
}

// Walks the records of a table file, calling record(fileId, baseId, deps,
// count) with the dependency words still in file form; a non-zero result of
// record ends the walk with that code.
template <class F>
unsigned ParseTable(uint32_t bytes, const void* data, F&& record) {
    // The header word alone is a valid table: 4 zero bytes give FCDEP_OK with no records.
    if (bytes < 4 || !data)
        return FCDEP_ERROR_SHORT;
    auto* p = static_cast<const uint8_t*>(data);
    if (ReadU32(p))
        return FCDEP_ERROR_HEADER;
    uint32_t offset = 4;
    unsigned maxRecords = s_maxRecords.load(), maxDependencies = s_maxDependencies.load();
    for (unsigned records = 0; offset < bytes; ++records) {
        // Reached only while bytes remain, so a table of exactly maxRecords records passes and the
        // next one fails.
        if (records == maxRecords) {
            LogMsg(LOG_ERROR, "FcDep: table holds more than %u records", maxRecords);
            return FCDEP_ERROR_TOO_LARGE;
        }
        if (!(records % STOP_CHECK_RECORDS) && s_stopLoads.load())
            return FCDEP_ERROR_STOPPED;
        // Compared by subtraction because offset + 8 could wrap near the top of the 32-bit range;
        // offset < bytes holds here, so the difference cannot.
        if (bytes - offset < 8)
            return FCDEP_ERROR_SHORT;
        uint32_t fileId = ReadU32(p + offset);
        uint32_t baseId = ReadU32(p + offset + 4);
        if (!FcFileIdIsValid(fileId))
            return FCDEP_ERROR_FILE_ID;
        if (!FcFileIdIsValid(baseId))
            return FCDEP_ERROR_BASE_ID;
        uint32_t first = offset + 8;
        uint32_t pos = first;
        // pos moves only when a full word is left, so it stays at or below bytes. For a first
        // record with two dependencies, first is 12, pos stops on the zero word at 20, the count
        // is (20 - 12) / 4 = 2 and the next record starts at 24.
        while (bytes - pos >= 4 && ReadU32(p + pos)) {
            pos += 4;
            if ((pos - first) / 4 > maxDependencies) {
                LogMsg(LOG_ERROR, "FcDep: base id %#x lists more than %u dependencies", baseId,
                       maxDependencies);
                return FCDEP_ERROR_TOO_LARGE;
            }
        }
        // The loop ends either on a zero word or for lack of a full word; only the zero word
        // closes a list, even for the last record.
        if (bytes - pos < 4)
            return FCDEP_ERROR_UNTERMINATED;
        if (unsigned code = record(fileId, baseId, p + first, (pos - first) / 4))
            return code;
        offset = pos + 4;
    }
    return FCDEP_OK;
}

// The caller holds the lock and has made sure the base id is new. The ids come from depWords (file
// form, any alignment) if given, else from depIds; with a count of 0 neither is read.
void AddLocked(FcDepState& s, uint32_t baseId, uint32_t fileId, unsigned depCount,
               const uint8_t* depWords, const uint32_t* depIds) {
    ASSERT_TEXT(!Find(s, baseId), "!s_fileDeps.Find(THashKeyVal<unsigned>(baseId))");
    void* block = s.m_entryAlloc.Alloc(sizeof(LookupFileDepend), "LookupFileDepend");
    auto* dep = new (block) LookupFileDepend(baseId);
    dep->m_fileId = fileId;
    dep->m_depCount = depCount;
    // Taken before AddCount, while the count is still the index where this entry's ids will begin.
    dep->m_depFirst = s.m_depIds.Count();
    uint32_t* out = s.m_depIds.AddCount(depCount);
    for (unsigned i = 0; i < depCount; ++i)
        out[i] = depWords ? ReadU32(depWords + 4 * i) : depIds[i];
    s.m_fileDeps.Add(dep);
}

// Checks that every dependency exists and that no chain of dependencies
// returns to its start, depth first from every entry in load order.
unsigned ValidateLocked(FcDepState& s) {
    struct Frame {
        LookupFileDepend* dep;
        unsigned next;
    };
    // An explicit stack, so a long dependency chain in a table uses heap memory and not the
    // thread's call stack.
    TArray<Frame> stack(RESOLVE_STACK_GROWTH);
    for (LookupFileDepend* root : s.m_fileDeps)
        root->m_visit = 0;
    unsigned roots = 0;
    for (LookupFileDepend* root : s.m_fileDeps) {
        if (!(++roots % STOP_CHECK_RECORDS) && s_stopLoads.load())
            return FCDEP_ERROR_STOPPED;
        // The stack is empty between roots, so a non-zero mark here means 2: the entry was
        // finished under an earlier root.
        if (root->m_visit)
            continue;
        root->m_visit = 1;
        stack.Add({root, 0});
        while (stack.Count()) {
            Frame& top = stack.Top();
            LookupFileDepend* dep = top.dep;
            if (top.next == dep->m_depCount) {
                dep->m_visit = 2;
                stack.Pop();
                continue;
            }
            // next advances before the child is pushed, so this frame goes on with the following
            // dependency when it is on top again.
            uint32_t depBaseId = s.m_depIds[dep->m_depFirst + top.next++];
            LookupFileDepend* child = Find(s, depBaseId);
            if (!child) {
                LogMsg(LOG_ERROR, "FcDep (%#x, %#x:%#x)", depBaseId, dep->m_fileId, dep->GetKey());
                return FCDEP_ERROR_MISSING;
            }
            // A mark of 1 means the child still waits on the stack below. If A lists B and B lists
            // A, A and B are both marked 1 when B's dependency A is looked up. An entry that lists
            // itself is caught the same way.
            if (child->m_visit == 1) {
                LogMsg(LOG_ERROR, "FcDep: dependency cycle through base id %#x (listed by %#x:%#x)",
                       depBaseId, dep->m_fileId, dep->GetKey());
                return FCDEP_ERROR_CYCLE;
            }
            // A child marked 2 is skipped, so each entry is pushed once however many others list
            // it.
            if (!child->m_visit) {
                child->m_visit = 1;
                stack.Add({child, 0});  // may move the storage: top is not used again
            }
        }
    }
    return FCDEP_OK;
}

}  // namespace

// Working arrays of FcDepResolve, which a caller can keep between calls to reuse their storage.
// The entry pointers in m_stack are used only under the lock, and the stack is empty again when
// the lock is released.
struct FcDepCache {
    enum EState : uint8_t {
        PENDING,   // dependencies not yet pushed
        EXPANDED,  // dependencies pushed: emit once they are done
        LEAF,      // emit without dependencies
    };
    struct Item {
        LookupFileDepend* dep;
        EState state;
    };
    TArray<Item> m_stack{RESOLVE_STACK_GROWTH};
    TArray<FcDepEntry> m_result{RESOLVE_STACK_GROWTH};
};

const char* FcDepResultText(unsigned code) {
    switch (code) {
        case FCDEP_OK:
            return "no error";
        case FCDEP_ERROR_SHORT:
            return "the dependency table is cut short";
        case FCDEP_ERROR_HEADER:
            return "the dependency table has a bad header";
        case FCDEP_ERROR_FILE_ID:
            return "the dependency table lists an invalid file id";
        case FCDEP_ERROR_BASE_ID:
            return "the dependency table lists an invalid base id";
        case FCDEP_ERROR_UNTERMINATED:
            return "a dependency list of the table has no end";
        case FCDEP_ERROR_DUPLICATE:
            return "the dependency table lists a base id twice";
        case FCDEP_ERROR_MISSING:
            return "the dependency table needs a base id it does not list";
        case FCDEP_ERROR_CYCLE:
            return "a base id of the dependency table needs itself";
        case FCDEP_ERROR_TOO_LARGE:
            return "the dependency table is larger than any real one";
        case FCDEP_ERROR_STOPPED:
            return "the dependency table's load was stopped";
        default:
            return "the dependency table is unreadable";
    }
}

// Replaces the whole table. The old one is cleared before parsing, so any error leaves the table
// empty. The lock is held throughout, so resolves on other threads wait and do not see a
// half-loaded table.
unsigned FcDepLoad(uint32_t bytes, const void* data) {
    FcDepState& s = State();
    CCritSectLock lock(s.m_lock);
    ClearLocked(s);
    // The guard keeps bytes - 4 from wrapping for 0 to 3 bytes. The quotient is an upper bound on
    // the dependency ids, since every word after the header counts: 44 bytes give 10.
    if (bytes >= 4)
        s.m_depIds.SetCount((bytes - 4) / 4, 0);

    unsigned code = ParseTable(
        bytes, data,
        [&](uint32_t fileId, uint32_t baseId, const uint8_t* deps, unsigned count) -> unsigned {
            // Tested here so that a duplicate in the data ends as an error code and does not reach
            // the assertion in AddLocked.
            if (LookupFileDepend* dep = Find(s, baseId)) {
                LogMsg(LOG_ERROR, "FcDep: base id %#x listed twice (%#x and %#x)", baseId,
                       dep->m_fileId, fileId);
                return FCDEP_ERROR_DUPLICATE;
            }
            AddLocked(s, baseId, fileId, count, deps, nullptr);
            return FCDEP_OK;
        });
    // Runs after the last record because a record may list base ids that appear later in the
    // table.
    if (!code)
        code = ValidateLocked(s);
    if (code) {
        LogMsg(LOG_ERROR, "FcDep: dependency table of %u bytes rejected: %s", bytes,
               FcDepResultText(code));
        ClearLocked(s);
        return code;
    }
    s.m_depIds.SetAlloc(s.m_depIds.Count(), s.m_depIds.Count());
    return FCDEP_OK;
}

// The base id must not be in the table yet. Dependencies are not checked, so entries may be added
// in any order; FcDepResolve logs missing ids and cycles instead.
void FcDepAdd(uint32_t baseId, uint32_t fileId, unsigned depCount, const uint32_t* depIds) {
    ASSERT_TEXT(depIds || !depCount, "depIds");
    FcDepState& s = State();
    CCritSectLock lock(s.m_lock);
    AddLocked(s, baseId, fileId, depCount, nullptr, depIds);
}

// Replaces the list with the files it needs, dependencies first and each base id once. Only baseId
// is read from the input, and unknown ones are dropped. If A lists B and C, the list {A} pushes A
// as EXPANDED, then B and C; they pop as C, B, A, which is the result.
void FcDepResolve(TArray<FcDepEntry>* list, FcDepCache** cache, bool noDependencies) {
    ASSERT_TEXT(list, "list");
    FcDepCache* temporary = nullptr;
    if (!cache)
        cache = &temporary;
    // With a cache pointer that holds null, the new cache is stored there and the caller must free
    // it with FcDepCacheFree; without one, it goes into temporary and is freed below.
    if (!*cache)
        *cache = new FcDepCache;
    FcDepCache& c = **cache;
    c.m_stack.Trim(0);
    c.m_result.Trim(0);

    FcDepState& s = State();
    {
        CCritSectLock lock(s.m_lock);
        uint64_t serial = ++s.m_resolveSerial;
        // Pushed back to front, so the first list entry is popped and resolved first.
        for (unsigned i = list->Count(); i-- > 0;) {
            if (LookupFileDepend* dep = Find(s, (*list)[i].baseId))
                c.m_stack.Add({dep, noDependencies ? FcDepCache::LEAF : FcDepCache::PENDING});
        }
        while (c.m_stack.Count()) {
            FcDepCache::Item item = c.m_stack.Top();
            c.m_stack.Pop();
            LookupFileDepend* dep = item.dep;
            if (dep->m_emitSerial == serial)
                continue;  // already placed, after its dependencies
            if (item.state == FcDepCache::PENDING && dep->m_depCount) {
                if (dep->m_onPath) {
                    // Only entries added by hand can get here: loaded tables are checked.
                    LogMsg(LOG_ERROR, "FcDep: dependency cycle through base id %#x", dep->GetKey());
                    // Only this repeated visit is dropped. The entry's EXPANDED item is still on
                    // the stack, so it is emitted once: with A and B listing each other, resolving
                    // A gives B, A.
                    continue;
                }
                dep->m_onPath = true;
                // Lies below the dependencies pushed next, so it is popped only after all of them
                // are placed.
                c.m_stack.Add({dep, FcDepCache::EXPANDED});
                // Pushed in list order, so the last dependency is placed first.
                for (unsigned i = 0; i < dep->m_depCount; ++i) {
                    uint32_t depBaseId = s.m_depIds[dep->m_depFirst + i];
                    if (LookupFileDepend* child = Find(s, depBaseId))
                        c.m_stack.Add({child, FcDepCache::PENDING});
                    else
                        LogMsg(LOG_ERROR, "FcDep (%#x, %#x:%#x)", depBaseId, dep->m_fileId,
                               dep->GetKey());
                }
                continue;
            }
            if (item.state == FcDepCache::EXPANDED)
                dep->m_onPath = false;
            // Marking with the serial saves a pass over the table to reset marks before each call.
            dep->m_emitSerial = serial;
            c.m_result.Add({dep->m_fileId, dep->GetKey()});
        }
    }

    list->Trim(0);
    list->Append(c.m_result.Ptr(), c.m_result.Count());
    c.m_result.Trim(0);
    FcDepCacheFree(temporary);
}

// Null is allowed, as delete ignores it.
void FcDepCacheFree(FcDepCache* cache) {
    delete cache;
}

// Appends to the list without clearing it, in the table's own iteration order and without sorting
// by dependency.
void FcDepGetAll(TArray<FcDepEntry>* list) {
    ASSERT_TEXT(list, "list");
    FcDepState& s = State();
    CCritSectLock lock(s.m_lock);
    for (LookupFileDepend* dep : s.m_fileDeps)
        list->Add({dep->m_fileId, dep->GetKey()});
}

// Reads a table without the lock and without touching the loaded one. It checks the form only:
// duplicates, missing dependencies and cycles pass. Entries are appended, and on an error the list
// is cut back to its former length.
unsigned FcDepParse(uint32_t bytes, const void* data, TArray<FcDepEntry>* list) {
    ASSERT_TEXT(list, "list");
    unsigned start = list->Count();
    unsigned code = ParseTable(
        bytes, data, [&](uint32_t fileId, uint32_t baseId, const uint8_t*, unsigned) -> unsigned {
            list->Add({fileId, baseId});
            return FCDEP_OK;
        });
    if (code) {
        LogMsg(LOG_ERROR, "FcDep2: dependency table of %u bytes unreadable: %s", bytes,
               FcDepResultText(code));
        list->Trim(start);
    }
    return code;
}

// 0 restores a default. ParseTable copies both limits when it starts, so a change applies to later
// parses only.
void FcDepSetLimits(unsigned maxRecords, unsigned maxDependencies) {
    s_maxRecords = maxRecords ? maxRecords : FCDEP_MAX_RECORDS;
    s_maxDependencies = maxDependencies ? maxDependencies : FCDEP_MAX_DEPENDENCIES;
}

// Takes no lock, since a running FcDepLoad holds it until it ends. The flag stays set until a call
// with false, and until then FcDepParse also stops at its first record.
void FcDepStopLoads(bool stop) {
    s_stopLoads = stop;
}

void FcDepClear() {
    FcDepState& s = State();
    CCritSectLock lock(s.m_lock);
    ClearLocked(s);
}
