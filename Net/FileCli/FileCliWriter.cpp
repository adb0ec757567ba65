// The received-file writer. It owns one record per wanted file that is not
// present, and the work that turns received data into archive files.
//
// Versions: a base id names an asset, a file id one version of it. A file
// is present and current when stream 0 of its file id exists and its content
// is shared by exactly the ids base id (lowest) .. file id (highest). An
// older version is kept under the saved aliases of its ids (bit 31 set) while
// it may serve as the delta source of the new one. Stream 255 of a file id
// holds received data parked for later: the bytes, zero padding to a
// multiple of 4, and a trailer {check value, output bytes, compressed bytes}.
//
// Invariants:
// - The writer lock guards the records and their lists; it is not held while
//   a record is worked on (the record is marked working instead), and never
//   while calling into the file client API (API lock first, then this one).
// - One walker at a time (the busy flag): the background timer or the client
//   poll.
// - A step never blocks its thread on the archive: reads of parked data and
//   of the older version a delta needs are started and the step ends with
//   STEP_WAIT until they are in; an expansion begun while throttled runs in
//   slices, one per step. The walk that meets STEP_WAIT asks to run again
//   soon. An expansion under way keeps its data in memory (never parked).
// - Received data is outside data: a decoder failure, a check mismatch, a
//   failed expansion or a damaged parked stream never reaches stream 0; the
//   file is asked again (FcApiRetry).
#include "Net/FileCli/FileCliWriter.h"

#include "Base/Compress/Cmp.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Net/FileCli/FileCli.h"
#include "Net/FileCli/FileCliPacket.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr unsigned THREAD_CLIENT = 0;
constexpr unsigned THREAD_BG = 1;
constexpr uint32_t CLASS_UNKNOWN = 0x80000000;
constexpr uint8_t STREAM_PARKED = 255;
constexpr uint32_t PARK_TRAILER_BYTES = 12;

struct FcArchiveRecord;
using RecList = std::list<FcArchiveRecord*>;

struct FcArchiveRecord {
    uint32_t fileId = 0;
    uint32_t priority = 0;
    uint32_t baseId = 0;
    uint32_t deltaFileId = 0;
    bool savedDataOnDisk = false;
    bool working = false;
    uint32_t check = 0;
    uint32_t outputBytes = 0;
    uint32_t compressedBytes = 0;  // 0 once decoded
    std::vector<uint8_t> data;     // received, then decoded
    // The received stream once decoded, when it decodes alone: stored as
    // received instead of compressing the decoded data again.
    std::vector<uint8_t> packed;
    bool hasData = false;
    uint32_t bloatClass = CLASS_UNKNOWN;
    unsigned thread = THREAD_BG;
    // Reads under way (the step waits for them without blocking the thread)
    // and the state of an expansion run in slices; only the worker of the
    // record touches them.
    ExeStream* parkedOpened = nullptr;
    ExeStream* deltaOpened = nullptr;
    void* incrementalBloat = nullptr;
    RecList::iterator pos;
};

enum EStep : unsigned { STEP_NOT_DONE = 0, STEP_DONE = 1, STEP_WAIT = 2, STEP_CLIENT = 3 };

CCritSect s_cliWriterLock;
std::unordered_map<uint32_t, FcArchiveRecord*> s_pending;
RecList s_lists[2][FILECLI_NUM_PRIORITY];  // [thread][priority]
uint32_t s_threshold;
bool s_throttle;
std::atomic<bool> s_busy{false};
ExeTimer* s_timer;
ExeArchive* s_primary;
ExeArchive* s_cliWriterStatic;
void* s_clientContext;
const FileCliHost* s_host;
std::atomic<void (*)(uint32_t)> s_writeObserver{nullptr};

void* ActiveEventContext() {
    PropContext* prop = PropContextGet();
    if (!prop || prop == PROP_CONTEXT_FORBIDDEN || !s_host || !s_host->currentContext)
        return nullptr;
    return s_host->currentContext();
}

void WakeTimer() {
    if (s_timer)
        ExeTimerSet(s_timer, 0, EXE_TIMER_FLAG_EARLIER);
}

void ListInsert(FcArchiveRecord* rec, unsigned thread, uint32_t priority) {
    rec->thread = thread;
    rec->priority = priority;
    RecList& list = s_lists[thread][priority];
    rec->pos = list.insert(list.end(), rec);
}
void ListRemove(FcArchiveRecord* rec) {
    s_lists[rec->thread][rec->priority].erase(rec->pos);
}

bool HasStream0(ExeArchive* archive, uint32_t fileId) {
    return archive && ExeArchiveFileExists(archive, fileId, 0);
}

void SaveAside(uint32_t id) {
    ExeArchiveFileLink(s_primary, id | FILECLI_SAVED_ALIAS, id);
    ExeArchiveFileDelete(s_primary, id);
}

// Parks the record's data in stream 255 (once) and frees it.
void Save(FcArchiveRecord* rec) {
    if (rec->hasData && !rec->savedDataOnDisk) {
        uint32_t n = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
        ASSERT_TEXT(n <= rec->data.size(), "bytes");
        uint32_t padded = (n + 3) & ~3u;
        std::vector<uint8_t> out(padded + PARK_TRAILER_BYTES, 0);
        memcpy(out.data(), rec->data.data(), n);
        FcWriteU32(out.data() + padded, rec->check);
        FcWriteU32(out.data() + padded + 4, rec->outputBytes);
        FcWriteU32(out.data() + padded + 8, rec->compressedBytes);
        ExeStream* opened = nullptr;
        ExeArchiveFileWrite(s_primary, rec->fileId, STREAM_PARKED, out.data(), uint32_t(out.size()),
                            EXE_WRITE_PLAIN, &opened);
        ExeArchiveFileRelease(s_primary, &opened);
        rec->savedDataOnDisk = true;
    }
    rec->data.clear();
    rec->data.shrink_to_fit();
    rec->packed.clear();
    rec->packed.shrink_to_fit();
    rec->hasData = false;
}

// Takes parked data back into memory: STEP_DONE when it is there,
// STEP_WAIT while the stream is being read, STEP_NOT_DONE when it is
// missing or damaged (then it is gone and the file must be asked again).
unsigned LoadParked(FcArchiveRecord* rec) {
    if (!rec->parkedOpened && (!ExeArchiveFileOpen(s_primary, rec->fileId, STREAM_PARKED,
                                                   EXE_OPEN_READ, &rec->parkedOpened) ||
                               !rec->parkedOpened)) {
        rec->parkedOpened = nullptr;
        rec->savedDataOnDisk = false;
        return STEP_NOT_DONE;
    }
    if (!ExeArchiveFileIsReady(rec->parkedOpened))
        return STEP_WAIT;
    uint32_t bytes = 0;
    const uint8_t* stream = ExeArchiveFileLock(rec->parkedOpened, &bytes);
    bool ok = false;
    if (bytes >= PARK_TRAILER_BYTES) {
        const uint8_t* trailer = stream + bytes - PARK_TRAILER_BYTES;
        uint32_t check = FcReadU32(trailer), output = FcReadU32(trailer + 4),
                 compressed = FcReadU32(trailer + 8);
        uint32_t e = compressed ? compressed : output;
        bool empty = !output && FcFileCheck(rec->fileId, nullptr, 0) == check;
        if ((e || empty) && e <= bytes - PARK_TRAILER_BYTES && compressed <= output) {
            rec->check = check;
            rec->outputBytes = output;
            rec->compressedBytes = compressed;
            rec->data.assign(stream, stream + e);
            rec->hasData = true;
            ok = true;
        }
    }
    ExeFileUnlock(stream);
    ExeArchiveFileRelease(s_primary, &rec->parkedOpened);
    if (ok)
        return STEP_DONE;
    LogMsg(LOG_ERROR, "FileCli: parked data of file %u is damaged", rec->fileId);
    rec->savedDataOnDisk = false;
    ExeArchiveFileDelete(s_primary, rec->fileId);
    return STEP_NOT_DONE;
}

// Removes from the archive the ids of every base id that the old table
// lists and the new one does not.
void DropUnlisted(const std::vector<uint8_t>& oldTable, const std::vector<uint8_t>& newTable) {
    TArray<FcDepEntry> oldList, newList;
    if (FcDepParse(uint32_t(oldTable.size()), oldTable.data(), &oldList) != FCDEP_OK ||
        FcDepParse(uint32_t(newTable.size()), newTable.data(), &newList) != FCDEP_OK)
        return;
    std::unordered_set<uint32_t> kept;
    for (unsigned i = 0; i < newList.Count(); ++i)
        kept.insert(newList[i].baseId);
    for (unsigned i = 0; i < oldList.Count(); ++i) {
        const FcDepEntry& e = oldList[i];
        if (kept.count(e.baseId))
            continue;
        ExeArchiveFileDelete(s_primary, e.fileId);
        ExeArchiveFileDelete(s_primary, e.baseId);
        ExeArchiveFileDelete(s_primary, e.fileId | FILECLI_SAVED_ALIAS);
        ExeArchiveFileDelete(s_primary, e.baseId | FILECLI_SAVED_ALIAS);
    }
}

// Decodes the received data (against the older version when it is a
// delta): STEP_DONE when decoded, STEP_WAIT while the older version is
// being read, STEP_NOT_DONE when it failed (the file must be asked again).
unsigned Decompress(FcArchiveRecord* rec) {
    if (rec->deltaFileId && !rec->deltaOpened &&
        (!ExeArchiveFileOpen(s_primary, rec->deltaFileId | FILECLI_SAVED_ALIAS, 0, EXE_OPEN_READ,
                             &rec->deltaOpened) ||
         !rec->deltaOpened)) {
        rec->deltaOpened = nullptr;
        rec->deltaFileId =
            0;  // decoded whole; a delta then fails its check and the file is asked again
    }
    if (rec->deltaOpened && !ExeArchiveFileIsReady(rec->deltaOpened))
        return STEP_WAIT;
    std::vector<uint8_t> source;
    bool haveSource = rec->deltaOpened != nullptr;
    if (haveSource) {
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(rec->deltaOpened, &bytes);
        source.assign(data, data + bytes);
        ExeFileUnlock(data);
        ExeArchiveFileRelease(s_primary, &rec->deltaOpened);
    }
    std::vector<uint8_t> output(rec->outputBytes);
    bool ok = CmpDecompress(output.data(), rec->outputBytes, rec->data.data(), rec->compressedBytes,
                            haveSource ? source.data() : nullptr,
                            haveSource ? uint32_t(source.size()) : 0) &&
              FcFileCheck(rec->fileId, output.data(), rec->outputBytes) == rec->check;
    if (ok && haveSource &&
        (rec->baseId == FILECLI_BASE_DEPEND || rec->baseId == FILECLI_BASE_DEPEND_OLD))
        DropUnlisted(source, output);
    rec->deltaFileId = 0;
    if (!ok) {
        char text[64];
        snprintf(text, sizeof(text), "file %u failed to decode or its check", rec->fileId);
        LogMsg(LOG_ERROR, "FileCli: %s", text);
        FcApiNoteDataFault(text);
        rec->data.clear();
        rec->hasData = false;
        return STEP_NOT_DONE;
    }
    if (!haveSource && rec->compressedBytes < rec->outputBytes) {
        rec->packed = std::move(rec->data);
        rec->packed.resize(rec->compressedBytes);
    }
    rec->data = std::move(output);
    rec->compressedBytes = 0;
    return STEP_DONE;
}

struct StepOut {
    bool retry = false;
    bool expandFailed = false;
    bool parkedForClient = false;
    bool corrupt = false;
    unsigned corruptCode = 0;
};

// Expands and stores the decoded data. The expansion runs in slices when
// deferring (the writer is throttled) or once one is under way: false while
// slices are left, and the next step goes on with them; final runs them all.
bool Apply(FcArchiveRecord* rec, bool defer, bool final, StepOut* out) {
    if (!rec->incrementalBloat) {
        rec->deltaFileId = 0;
        rec->savedDataOnDisk = false;
        ExeArchiveFileDelete(s_primary, rec->fileId);  // its parked stream goes with it
    }
    TArray<uint8_t> newData(256);
    unsigned failed = 0;
    if (s_host && s_host->bloat) {
        bool sliced = rec->incrementalBloat || defer;
        s_host->bloat(rec->fileId, rec->outputBytes, rec->data.data(), &failed, &newData,
                      sliced ? &rec->incrementalBloat : nullptr);
        while (rec->incrementalBloat && final) {
            newData.Trim(0);
            s_host->bloat(rec->fileId, rec->outputBytes, rec->data.data(), &failed, &newData,
                          &rec->incrementalBloat);
        }
        if (rec->incrementalBloat)
            return false;
    }
    if (failed) {
        // The data passed its check, so the server sent what it should: the
        // expansion is ours. Asking again would only fail again.
        rec->data.clear();
        rec->hasData = false;
        out->expandFailed = true;
        return true;
    }
    ExeStream* opened = nullptr;
    if (newData.Count())
        ExeArchiveFileWrite(s_primary, rec->fileId, 0, newData.Ptr(), newData.Count(), 0, &opened);
    else
        ExeArchiveFileWritePacked(s_primary, rec->fileId, 0, rec->data.data(), rec->outputBytes,
                                  rec->packed.data(), uint32_t(rec->packed.size()), &opened);
    rec->packed.clear();
    ExeArchiveFileRelease(s_primary, &opened);
    if (auto observer = s_writeObserver.load())
        observer(rec->fileId);

    // The older version's saved aliases go.
    uint32_t low = 0, high = 0;
    while (ExeArchiveFileQuery(s_primary, rec->baseId | FILECLI_SAVED_ALIAS, &low, &high) &&
           high > rec->fileId)
        ExeArchiveFileDelete(s_primary, high);
    if (rec->baseId < rec->fileId)
        ASSERT_TEXT(ExeArchiveFileLink(s_primary, rec->baseId, rec->fileId), "result");
    if (rec->baseId == FILECLI_BASE_DEPEND || rec->baseId == FILECLI_BASE_DEPEND_OLD) {
        unsigned code = FcApiLoadBase(FILECLI_BASE_DEPEND, rec->outputBytes, rec->data.data());
        if (code) {
            out->corrupt = true;
            out->corruptCode = code;
        }
    }
    return true;
}

// Works one record on the calling thread (without the writer lock). Reads
// of parked data and of the older version are waited for by returning
// STEP_WAIT, never by blocking the thread; so are the slices of an
// expansion. defer: the writer is throttled (and this is not the final walk).
unsigned Step(FcArchiveRecord* rec, bool defer, bool final, StepOut* out) {
    if (final && !rec->incrementalBloat) {
        Save(rec);
        return STEP_DONE;
    }
    if (rec->savedDataOnDisk && !rec->hasData) {
        unsigned loaded = LoadParked(rec);
        if (loaded == STEP_WAIT)
            return STEP_WAIT;
        if (loaded != STEP_DONE) {
            out->retry = true;
            return STEP_NOT_DONE;
        }
    }
    if (rec->hasData && rec->compressedBytes) {
        unsigned decoded = Decompress(rec);
        if (decoded == STEP_WAIT)
            return STEP_WAIT;
        if (decoded != STEP_DONE) {
            out->retry = true;
            return STEP_NOT_DONE;
        }
    }
    if (!rec->hasData)
        return STEP_NOT_DONE;
    if (rec->bloatClass == CLASS_UNKNOWN)
        rec->bloatClass =
            s_host && s_host->classify ? s_host->classify(rec->outputBytes, rec->data.data()) : 0;
    if (rec->bloatClass & FILECLI_BLOAT_CLIENT_THREAD) {
        if (!s_clientContext) {
            Save(rec);
            out->parkedForClient = true;
            return STEP_DONE;
        }
        if (ActiveEventContext() != s_clientContext)
            return STEP_CLIENT;
    }
    if (defer && (rec->bloatClass & FILECLI_BLOAT_HEAVY) && !rec->incrementalBloat)
        return STEP_NOT_DONE;
    return Apply(rec, defer, final, out) ? STEP_DONE : STEP_WAIT;
}

void Destroy(FcArchiveRecord* rec) {
    ASSERT_TEXT(!rec->incrementalBloat,
                "an expansion under way is finished before its record goes");
    if (rec->parkedOpened)
        ExeArchiveFileRelease(s_primary, &rec->parkedOpened);
    if (rec->deltaOpened)
        ExeArchiveFileRelease(s_primary, &rec->deltaOpened);
    ListRemove(rec);
    s_pending.erase(rec->fileId);
    delete rec;
}

// A record of the list that has work now; null when none.
FcArchiveRecord* NextWork(unsigned thread, bool final) {
    for (int p = int(FILECLI_NUM_PRIORITY) - 1; p >= 0; --p) {
        if (!final && uint32_t(p) < s_threshold)
            return nullptr;
        for (FcArchiveRecord* rec : s_lists[thread][p]) {
            if (rec->working)
                continue;
            if (final)
                return rec;
            if (!rec->hasData && !rec->savedDataOnDisk)
                continue;  // waits for its data; the ones behind it go on
            if (s_throttle && rec->bloatClass != CLASS_UNKNOWN &&
                (rec->bloatClass & FILECLI_BLOAT_HEAVY))
                continue;
            return rec;
        }
    }
    return nullptr;
}

// Works the records of one list until one is finished or none has work.
// Bit 0: a file was finished; bit 1: run again soon.
unsigned Work(unsigned thread, bool final) {
    for (;;) {
        FcArchiveRecord* rec;
        bool defer;
        {
            CCritSectLock lock(s_cliWriterLock);
            rec = NextWork(thread, final);
            if (!rec)
                return 0;
            rec->working = true;
            defer = s_throttle && !final;
        }
        StepOut out;
        unsigned result = Step(rec, defer, final, &out);
        uint32_t fileId = rec->fileId, baseId = rec->baseId;
        {
            CCritSectLock lock(s_cliWriterLock);
            rec->working = false;
            if (result == STEP_DONE || final) {
                Destroy(rec);
            } else if (result == STEP_CLIENT) {
                ASSERT_TEXT(thread == THREAD_BG, "thread == THREAD_BG");
                ListRemove(rec);
                ListInsert(rec, THREAD_CLIENT, rec->priority);
            }
        }
        if (out.retry)
            FcApiRetry(fileId, baseId);
        if (out.expandFailed)
            FcApiExpandFailed(fileId, baseId);
        if (out.parkedForClient)
            FcApiParkedForClient(fileId, baseId);
        if (out.corrupt)
            FcApiReportCorrupt(fileId, baseId, out.corruptCode, true);
        if (result == STEP_DONE && !final)
            return 3;
        if (result == STEP_WAIT)
            return 2;  // a read or a slice of an expansion: run again soon
    }
}

// Parks the data of records below the priority threshold.
void ParkWaiting() {
    std::vector<FcArchiveRecord*> waiting;
    {
        CCritSectLock lock(s_cliWriterLock);
        for (uint32_t p = 0; p < s_threshold && p < FILECLI_NUM_PRIORITY; ++p)
            for (unsigned t = 0; t < 2; ++t)
                for (FcArchiveRecord* rec : s_lists[t][p])
                    if (rec->hasData && !rec->working && !rec->savedDataOnDisk &&
                        !rec->incrementalBloat) {
                        rec->working = true;
                        waiting.push_back(rec);
                    }
    }
    for (FcArchiveRecord* rec : waiting)
        Save(rec);
    CCritSectLock lock(s_cliWriterLock);
    for (FcArchiveRecord* rec : waiting)
        rec->working = false;
}

void OnQuit() {
    if (!s_busy.exchange(true)) {
        Work(THREAD_CLIENT, true);
        s_busy = false;
    }
    CCritSectLock lock(s_cliWriterLock);
    s_clientContext = nullptr;
}

// Query step 3: moves the stored versions of the base id aside and finds
// the older version to ask a delta against.
uint32_t PrepareDelta(uint32_t fileId, uint32_t baseId) {
    if (baseId > fileId)
        return 0;  // a special file stored under its file id alone: no older version to find
    uint32_t suffix = 0;
    for (unsigned guard = 0; guard < 64; ++guard) {
        uint32_t low = 0, high = 0;
        if (!ExeArchiveFileQuery(s_primary, baseId | suffix, &low, &high)) {
            if (suffix)
                return 0;
            suffix = FILECLI_SAVED_ALIAS;
            continue;
        }
        if ((low & ~FILECLI_SAVED_ALIAS) < baseId) {
            ExeArchiveFileDelete(s_primary, low);
            continue;
        }
        if ((high & ~FILECLI_SAVED_ALIAS) > fileId) {
            ExeArchiveFileDelete(s_primary, high);
            continue;
        }
        bool moved = false;
        if (low != fileId && !(low & FILECLI_SAVED_ALIAS)) {
            SaveAside(low);
            moved = true;
        }
        if (high != fileId && high != low && !(high & FILECLI_SAVED_ALIAS)) {
            SaveAside(high);
            moved = true;
        }
        if (moved)
            continue;
        if (high == fileId)
            return 0;
        if (!ExeArchiveFileExists(s_primary, high, 0)) {
            ExeArchiveFileDelete(s_primary, high);
            continue;
        }
        if ((high & ~FILECLI_SAVED_ALIAS) < fileId)
            return high & ~FILECLI_SAVED_ALIAS;
        if ((low & ~FILECLI_SAVED_ALIAS) < fileId)
            return low & ~FILECLI_SAVED_ALIAS;
        return 0;
    }
    LogMsg(LOG_ERROR, "FileCli: versions of base id %u could not be sorted out", baseId);
    return 0;
}

bool IsCurrent(ExeArchive* archive, uint32_t fileId, uint32_t baseId) {
    uint32_t low = 0, high = 0;
    if (baseId > fileId)
        baseId = fileId;  // never linked (see Apply)
    return HasStream0(archive, fileId) && ExeArchiveFileQuery(archive, fileId, &low, &high) &&
           low == baseId && high == fileId;
}

}  // namespace

void FcArchiveAttachClient(const FileCliHost* host) {
    s_host = host;
    void* context = ActiveEventContext();
    CCritSectLock lock(s_cliWriterLock);
    s_clientContext = context;
    if (context && host->onQuit)
        host->onQuit(OnQuit);
}

void FcArchiveInitialize(ExeArchive* primary, ExeArchive* staticArchive) {
    {
        CCritSectLock lock(s_cliWriterLock);
        s_primary = primary;
        s_cliWriterStatic = staticArchive;
        s_threshold = 0;
        s_throttle = false;
    }
    ExeTimerCreate(&s_timer, FcArchiveTimer, 0, 0, FcApiGetPropContext());
}

void FcArchiveShutdown() {
    ASSERT_TEXT(!s_clientContext, "!s_clientContext");
    if (s_timer) {
        ExeTimerDelete(s_timer, EXE_TIMER_FLAG_WAIT);
        s_timer = nullptr;
    }
    while (s_busy.exchange(true))
        std::this_thread::yield();  // the client poll is finishing a step
    Work(THREAD_BG, true);
    Work(THREAD_CLIENT, true);
    s_busy = false;
    CCritSectLock lock(s_cliWriterLock);
    ASSERT_TEXT(s_pending.empty(), "!s_pending.Head()");
    s_primary = nullptr;
    s_cliWriterStatic = nullptr;
}

void FcArchiveSetPriority(unsigned threshold, bool throttle) {
    CCritSectLock lock(s_cliWriterLock);
    if (!s_timer)
        return;
    s_threshold = threshold < FILECLI_NUM_PRIORITY ? threshold : FILECLI_NUM_PRIORITY - 1;
    s_throttle = throttle;
    WakeTimer();
}

bool FcArchiveQuery(FcDepCache** cache, unsigned priority, uint32_t fileId, uint32_t baseId,
                    uint32_t* deltaFileId, bool* held) {
    ASSERT_TEXT(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERT_TEXT(int32_t(fileId) > 0, "(int) fileId > 0");
    ASSERT_TEXT(int32_t(baseId) > 0, "(int) baseId > 0");
    *deltaFileId = 0;
    *held = false;
    CCritSectLock lock(s_cliWriterLock);
    if (!s_primary)
        return false;
    auto found = s_pending.find(fileId);
    if (found != s_pending.end()) {
        FcArchiveRecord* rec = found->second;
        if (rec->priority < priority) {
            // Raise the file and everything it needs.
            TArray<FcDepEntry> list;
            list.Add(FcDepEntry{fileId, rec->baseId});
            FcDepResolve(&list, cache, false);
            bool changed = false;
            for (unsigned i = 0; i < list.Count(); ++i) {
                auto it = s_pending.find(list[i].fileId);
                if (it == s_pending.end() || it->second->priority >= priority)
                    continue;
                FcArchiveRecord* dep = it->second;
                unsigned thread = dep->thread;
                ListRemove(dep);
                ListInsert(dep, thread, priority);
                changed = true;
            }
            if (rec->priority < priority) {
                unsigned thread = rec->thread;
                ListRemove(rec);
                ListInsert(rec, thread, priority);
                changed = true;
            }
            if (changed)
                WakeTimer();
        }
        if (rec->working) {
            // Only records with their data are worked on, and the worker owns
            // the fields meanwhile; a failure asks the file again afterwards.
            *held = true;
        } else {
            *deltaFileId = rec->deltaFileId;
            *held = rec->hasData || rec->savedDataOnDisk;
        }
        return false;
    }
    if (IsCurrent(s_primary, fileId, baseId) || IsCurrent(s_cliWriterStatic, fileId, baseId))
        return true;
    uint32_t delta = PrepareDelta(fileId, baseId);
    auto* rec = new FcArchiveRecord;
    rec->fileId = fileId;
    rec->baseId = baseId;
    rec->deltaFileId = delta;
    rec->savedDataOnDisk = ExeArchiveFileExists(s_primary, fileId, STREAM_PARKED);
    s_pending[fileId] = rec;
    ListInsert(rec, THREAD_BG, priority);
    *deltaFileId = delta;
    if (rec->savedDataOnDisk) {
        *held = true;
        if (priority >= s_threshold)
            WakeTimer();
    }
    return false;
}

bool FcArchiveReceived(uint32_t fileId, uint32_t deltaFileId, uint32_t check, uint32_t outputBytes,
                       uint32_t compressedBytes, TArray<uint8_t>* data) {
    ASSERT_TEXT(fileId, "fileId");
    TArray<uint8_t> mine(std::move(*data));
    CCritSectLock lock(s_cliWriterLock);
    if (!s_primary)
        return true;
    auto found = s_pending.find(fileId);
    FcArchiveRecord* rec = found == s_pending.end() ? nullptr : found->second;
    // A file sent twice, or for a record already finished, is dropped.
    // An empty file arrives as sizes 0 and no data: nothing to decode, so
    // its check is taken here.
    bool empty = !outputBytes && !compressedBytes && FcFileCheck(fileId, nullptr, 0) == check;
    if (!rec || rec->working || rec->hasData || rec->savedDataOnDisk ||
        mine.Count() != compressedBytes || (!compressedBytes && !empty) ||
        compressedBytes > outputBytes) {
        LogMsg(LOG_ERROR, "FileCli: received file %u dropped (not awaited or malformed)", fileId);
        return false;
    }
    rec->deltaFileId = deltaFileId;
    rec->check = check;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data.assign(mine.Ptr(), mine.Ptr() + mine.Count());
    rec->hasData = true;
    WakeTimer();  // the timer parks it when it must wait (the archive may block; this is a socket
                  // thread)
    return true;
}

void FcArchiveResetPriorities() {
    CCritSectLock lock(s_cliWriterLock);
    for (unsigned t = 0; t < 2; ++t) {
        RecList all;
        for (int p = int(FILECLI_NUM_PRIORITY) - 1; p >= 0; --p)
            all.splice(all.end(), s_lists[t][p]);
        for (FcArchiveRecord* rec : all)
            rec->priority = 0;
        s_lists[t][0].splice(s_lists[t][0].end(), all);
    }
}

void FcArchiveRetireOutdated() {
    CCritSectLock lock(s_cliWriterLock);
    if (!s_primary)
        return;
    ExeArchiveSetAutoCommit(s_primary, false);
    TArray<FcDepEntry> entries;
    FcDepGetAll(&entries);
    std::unordered_map<uint32_t, uint32_t> fileOfBase;
    for (unsigned i = 0; i < entries.Count(); ++i)
        fileOfBase[entries[i].baseId] = entries[i].fileId;
    TArray<ArchiveFileInfo> files;
    ExeArchiveGetFiles(s_primary, &files);
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (unsigned i = 0; i < files.Count(); ++i)
        ranges.emplace_back(files[i].minFileId, files[i].maxFileId);
    std::sort(ranges.begin(), ranges.end());
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    uint32_t last = 0;
    for (auto& range : ranges) {
        uint32_t m = range.first;
        if (m == last || (m & FILECLI_SAVED_ALIAS) || m < FILECLI_SPECIAL_IDS)
            continue;
        last = m;
        auto it = fileOfBase.find(m);
        if (it == fileOfBase.end() || it->second == range.second)
            continue;
        SaveAside(m);
        if (range.second != m)
            SaveAside(range.second);
    }
    ExeArchiveSetAutoCommit(s_primary, true);
}

unsigned FcArchivePoll() {
    if (s_busy.exchange(true))
        return 0;
    unsigned result = Work(THREAD_CLIENT, false);
    s_busy = false;
    FcApiKick(result & 1);
    return result & 1;
}

int32_t FcArchiveTimer(uintptr_t) {
    if (s_busy.exchange(true))
        return 1;
    ParkWaiting();
    unsigned result = Work(THREAD_BG, false);
    s_busy = false;
    FcApiKick(result & 1);
    if (result & 2)
        return s_throttle ? 1 : 0;
    return EXE_TIMER_STOP;
}

void FcArchiveSetWriteObserver(void (*observer)(uint32_t fileId)) {
    s_writeObserver = observer;
}
