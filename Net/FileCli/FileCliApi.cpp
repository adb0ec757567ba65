// The file client API: download tasks and the file requests they share.
//
// A task (owned by the task list) holds the base ids it was given until the
// dependency table is loaded, then one reference to the request of each
// file it still needs. A request (one per file id, in the request hash) is
// shared by every task that wants the file and, while it is asked of the
// server, held once more by the outstanding list. A task completes when
// every one of its files is present and current in the archive.
//
// Invariants:
// - The API lock guards everything here. Lock order: the API lock, then the
//   connection lock and the writer lock; the connection layer and the writer
//   call in without their own locks held.
// - At most 32 requests are outstanding, sent in batches of at most 16, a
//   new batch only when 16 places are free.
// - The task list stands in descending priority, arrival order within one,
//   except single-file tasks (retries, special files) at the head.
// - Losing the server rewinds every task, so nothing not yet received is
//   lost; the next server is asked again.
// - Task sequences come from slot 8 of the owner's property context, never 0.
#include "Net/FileCli/FileCli.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Net/FileCli/FileCliDepend.h"
#include "Net/FileCli/FileCliWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Turns wanted base ids into batched file requests and tells each task's owner when nothing is
// left to fetch. FileCliRequest queues a task; once LoadDependTimer or the writer has loaded the
// dependency table, ExpandTask and TaskAdd give it its shared requests. Issue then walks the tasks
// and sends, and Sweep removes what is satisfied and completes empty tasks. Most events, such as a
// received file, a new server or a retry, change the state under the API lock and then call Issue
// and Sweep in that order. On a loss or a purge the tasks are just rewound, and a later Issue asks
// again.
constexpr unsigned MAX_OUTSTANDING = 32;
constexpr unsigned BATCH = 16;
// The request is already counted in s_downloadIndex, because its data came or was held when it was
// created. It keeps a file that is received twice from being counted twice.
constexpr uint32_t REQ_DOWNLOADED = 0x80000000;
// Set after a failed attempt: from then on the whole file is asked for instead of a delta.
constexpr uint32_t REQ_NO_DELTA = 0x40000000;
constexpr uint32_t TASK_NO_DEPENDENCIES = 1;
constexpr uint32_t TASK_POST = 2;
constexpr uint32_t TASK_ALL_FILES = 4;

struct FcRequest;
using ReqList = std::list<FcRequest*>;

// Lives as long as refs is above zero: one reference for each task entry, one while linked, and
// short ones held across calls. reqLink is valid only while linked is true.
struct FcRequest {
    uint32_t fileId = 0;  // 0 only for a purge marker
    uint32_t baseId = 0;
    uint32_t deltaFileId = 0;
    uint32_t flags = 0;
    unsigned refs = 0;
    bool linked = false;
    ReqList::iterator reqLink;
};

struct FcTask {
    uint32_t priority = 0;
    uint32_t sequence = 0;
    // The first request Issue has not dealt with yet. Those before it were sent, found present or
    // held, or skipped; setting it to 0 has them looked at again.
    unsigned nextIndex = 0;
    void* ownerEvent = nullptr;
    PropContext* ownerProp = nullptr;
    uint32_t flags = 0;
    std::vector<uint32_t> baseIds;
    // False while baseIds still wait for the dependency table. Sweep passes over such a task, as
    // its empty request list does not mean that it is done.
    bool expanded = false;
    std::vector<FcRequest*> requests;
};

// The holder must be able to enter this lock again: LoadDependTimer calls FcApiReportCorrupt,
// which takes it too, while holding it.
CCritSect s_cliApiLock;
std::list<FcTask*> s_tasks;
std::unordered_map<uint32_t, FcRequest*> s_requests;
// Not stored in this run (the expansion failed, or the file waits parked for
// a client thread that this run lacks): never asked again.
std::unordered_set<uint32_t> s_failedFiles;
ReqList s_outstanding;
// Leaves out purge markers, which stand in s_outstanding but ask for no file, so it can be smaller
// than the list.
unsigned s_outstandingCount;
// s_connected falls with the server, but s_idsKnown stays set until shutdown. The table load needs
// s_idsKnown and s_baseIdsRequested and is started once.
bool s_connected, s_idsKnown, s_baseIdsRequested, s_dependLoadStarted;
// Atomic because FcApiLoadBase sets it without taking the API lock.
std::atomic<bool> s_dependLoaded{false};
PropContext* s_propContext;
ExeArchive* s_cliApiPrimary;
ExeArchive* s_static;
uint32_t s_programFileId, s_dependFileId, s_thirdValue;
uint32_t s_serverLosses;
// When no request is left, s_downloadIndex and s_bloatIndex both equal s_indexTotal;
// FileCliGetProgress asserts this.
uint32_t s_indexTotal, s_downloadIndex, s_skippedCount, s_bloatIndex;
ExeTimer* s_dependTimer;
std::string s_failure;
// The faults of received data: a leaf lock, taken under the others.
CCritSect s_faultLock;
uint32_t s_dataFaults;
char s_dataFault[160];
const FcSrvSeams* s_cliApiSeams;
const FileCliHost* s_cliApiHost;
// Cleared when this file's statics are destroyed: the slot-8 procedure may
// still be called at exit.
bool s_apiAlive = true;
struct ApiExit {
    ~ApiExit() {
        s_apiAlive = false;
    }
} s_apiExit;

// Null when the thread has no usable property context or the host gives no event context; a task
// created then completes without telling anyone.
void* CliApiActiveEventContext() {
    PropContext* prop = PropContextGet();
    if (!prop || prop == PROP_CONTEXT_FORBIDDEN || !s_cliApiHost || !s_cliApiHost->currentContext)
        return nullptr;
    return s_cliApiHost->currentContext();
}

PropContext* CallerProp() {
    PropContext* prop = PropContextGet();
    return prop == PROP_CONTEXT_FORBIDDEN ? nullptr : prop;
}

void RequestRelease(FcRequest* req) {
    ASSERT_TEXT(req->refs, "request reference");
    if (--req->refs)
        return;
    ASSERT_TEXT(!req->linked, "!reqLink.IsLinked()");
    if (req->fileId) {
        ++s_bloatIndex;
        // A request that ends without its data still counts as passed, or the progress would never
        // reach the total. Of three requests with two received and one canceled, the counts end at
        // 3 downloaded, 1 skipped and 3 finished.
        if (!(req->flags & REQ_DOWNLOADED)) {
            ++s_downloadIndex;
            ++s_skippedCount;
        }
        s_requests.erase(req->fileId);
    }
    delete req;
}

// The list takes a reference of its own, so a request on its way to the server outlives a canceled
// task. The first real file turns the connection busy.
void LinkRequest(FcRequest* req) {
    if (req->linked)
        return;
    if (req->fileId && s_outstandingCount++ == 0)
        FcSrvSetBusy(true);
    req->reqLink = s_outstanding.insert(s_outstanding.end(), req);
    req->linked = true;
    ++req->refs;
}

void UnlinkRequest(FcRequest* req) {
    if (!req->linked)
        return;
    // Worked out before the release, which may delete req.
    bool idle = req->fileId && --s_outstandingCount == 0;
    s_outstanding.erase(req->reqLink);
    req->linked = false;
    RequestRelease(req);
    if (idle)
        FcSrvSetBusy(false);
}

// The task must already be off s_tasks. Requests that another task or the outstanding list still
// holds stay alive.
void TaskFree(FcTask* task) {
    for (FcRequest* req : task->requests)
        if (req)
            RequestRelease(req);
    delete task;
}

// Sequences are counted per property context, so two contexts can use the same number; the owner
// has to match as well.
FcTask* TaskFind(uint32_t sequence) {
    PropContext* prop = CallerProp();
    for (FcTask* task : s_tasks)
        if (task->sequence == sequence && task->ownerProp == prop)
            return task;
    return nullptr;
}

// Takes the number after the last one in the slot: after 0xFFFFFFFF the sum wraps to 0 and 1 is
// used. The new task is not queued yet; the caller has to insert it into s_tasks.
FcTask* TaskCreate(uint32_t priority) {
    uint32_t sequence = uint32_t(reinterpret_cast<uintptr_t>(PropGet(PROP_SLOT_FILECLI))) + 1;
    if (!sequence)
        sequence = 1;
    PropSet(PROP_SLOT_FILECLI, reinterpret_cast<void*>(uintptr_t(sequence)));
    ASSERT_TEXT(!TaskFind(sequence), "!TaskFind(sequence)");
    auto* task = new FcTask;
    task->priority = priority;
    task->sequence = sequence;
    task->ownerEvent = CliApiActiveEventContext();
    task->ownerProp = CallerProp();
    return task;
}

void TaskAdd(FcTask* task, const FcDepEntry* entries, unsigned count) {
    FcDepCache* cache = nullptr;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t fileId = entries[i].fileId, baseId = entries[i].baseId;
        // Entries without a file id, and files given up in this run, are left out, so a task does
        // not wait for them.
        if (!fileId || s_failedFiles.count(fileId))
            continue;
        // The delta found here is not kept. Issue queries again when it sends, as the archive may
        // have changed by then.
        uint32_t delta = 0;
        bool held = false;
        if (FcArchiveQuery(&cache, task->priority, fileId, baseId, &delta, &held))
            continue;
        FcRequest* req;
        auto found = s_requests.find(fileId);
        // A file another task already wants shares that task's request and is counted once in the
        // total.
        if (found != s_requests.end()) {
            req = found->second;
        } else {
            req = new FcRequest;
            req->fileId = fileId;
            req->baseId = baseId;
            s_requests[fileId] = req;
            ++s_indexTotal;
            // A held file needs no download, so it counts as passed and skipped right away, while
            // the task still waits until the file is present.
            if (held) {
                req->flags |= REQ_DOWNLOADED;
                ++s_downloadIndex;
                ++s_skippedCount;
            }
        }
        ++req->refs;
        task->requests.push_back(req);
    }
    FcDepCacheFree(cache);
}

// Goes in front of all other tasks and needs no table, which is how the table itself can be
// fetched. If the file is present or given up, the task stays empty and ends at the next Sweep.
// The caller holds the lock and runs Issue.
uint32_t RequestSingle(uint32_t fileId, uint32_t baseId) {
    FcTask* task = TaskCreate(2);
    task->expanded = true;
    s_tasks.push_front(task);
    FcDepEntry entry{fileId, baseId};
    TaskAdd(task, &entry, 1);
    return task->sequence;
}

// Returns false just while the table is not loaded. The base ids go in with file id 0 for
// FcDepResolve to work on, and TaskAdd drops entries whose file id is still 0.
bool ExpandTask(FcTask* task) {
    if (task->expanded)
        return true;
    if (!s_dependLoaded)
        return false;
    TArray<FcDepEntry> list;
    if (task->flags & TASK_ALL_FILES) {
        FcDepGetAll(&list);
    } else {
        for (uint32_t baseId : task->baseIds) {
            ASSERT_TEXT(baseId, "task->baseIds[i]");
            list.Add(FcDepEntry{0, baseId});
        }
    }
    FcDepCache* cache = nullptr;
    FcDepResolve(&list, &cache, (task->flags & TASK_NO_DEPENDENCIES) != 0);
    FcDepCacheFree(cache);
    TaskAdd(task, list.Ptr(), list.Count());
    task->baseIds.clear();
    task->baseIds.shrink_to_fit();
    task->expanded = true;
    return true;
}

// Needs the API lock. Each task continues at its nextIndex, so repeated calls do not ask twice
// unless the tasks were rewound.
void Issue() {
    if (!s_connected)
        return;
    FcDepCache* cache = nullptr;
    std::vector<FcRequestEntry> batch;
    for (FcTask* task : s_tasks) {
        // The walk ends at the first task that waits for the table. Single-file tasks stand before
        // it already expanded, so the request for the table still goes out.
        if (!ExpandTask(task))
            break;
        while (task->nextIndex < task->requests.size()) {
            FcRequest* req = task->requests[task->nextIndex];
            if (req && !s_failedFiles.count(req->fileId)) {
                uint32_t delta = 0;
                bool held = false;
                bool present =
                    FcArchiveQuery(&cache, task->priority, req->fileId, req->baseId, &delta, &held);
                // A linked request was already asked for, perhaps by another task, so this task
                // just moves past it.
                if (!present && !held && !req->linked) {
                    unsigned free = MAX_OUTSTANDING - s_outstandingCount;
                    // A batch starts only with 16 free places but may then fill up. With 20
                    // outstanding, 12 are free and nothing is sent; with 12 outstanding, 20 are
                    // free, one batch goes out and the 4 left are not used. The break keeps
                    // nextIndex here, so the next call resumes at this request.
                    if (!free || (batch.empty() && free < BATCH))
                        break;  // on with the next task; this request waits
                    // Remembered in the request because ApiFileReceived must tell the writer which
                    // delta base the data was made against.
                    req->deltaFileId = (req->flags & REQ_NO_DELTA) ? 0 : delta;
                    LinkRequest(req);
                    batch.push_back(FcRequestEntry{req->fileId, req->deltaFileId});
                    if (batch.size() == BATCH) {
                        FcSrvSendRequests(BATCH, batch.data());
                        batch.clear();
                    }
                }
            }
            ++task->nextIndex;
        }
    }
    if (!batch.empty())
        FcSrvSendRequests(unsigned(batch.size()), batch.data());
    FcDepCacheFree(cache);
}

// Normally checks just the requests Issue has passed; minScan 0xffffffff makes it check them all,
// for changes that can concern requests not yet reached.
void Sweep(uint32_t minScan) {
    FcDepCache* cache = nullptr;
    for (auto it = s_tasks.begin(); it != s_tasks.end();) {
        FcTask* task = *it;
        if (!task->expanded) {
            ++it;
            continue;
        }
        for (size_t i = 0;
             i < task->requests.size() && i < std::max<size_t>(task->nextIndex, minScan);) {
            FcRequest* req = task->requests[i];
            uint32_t delta = 0;
            bool held = false;
            // A request stays only while its file is neither present nor given up, so a failed
            // file lets its task complete instead of holding it forever.
            if (req && !s_failedFiles.count(req->fileId) &&
                !FcArchiveQuery(&cache, task->priority, req->fileId, req->baseId, &delta, &held)) {
                ++i;
                continue;
            }
            task->requests.erase(task->requests.begin() + ptrdiff_t(i));
            // Keeps nextIndex on the same request after the erase: with nextIndex 5 and entry 2
            // removed, it becomes 4.
            if (i < task->nextIndex)
                --task->nextIndex;
            if (req)
                RequestRelease(req);
        }
        if (!task->requests.empty()) {
            ++it;
            continue;
        }
        // Off the list before the owner is told, so that a state query for this sequence already
        // finds it gone. The task is freed after the call, which still reads its fields.
        it = s_tasks.erase(it);
        if (task->ownerEvent && s_cliApiHost && s_cliApiHost->complete)
            s_cliApiHost->complete(task->ownerEvent, task->sequence,
                                   (task->flags & TASK_POST) != 0);
        TaskFree(task);
    }
    FcDepCacheFree(cache);
}

void StartDependLoad();

// Tries the read-only archive, then the primary one, and asks the server if the table cannot be
// opened there. It runs once; a table that comes from the server arrives through FcApiLoadBase.
int32_t LoadDependTimer(uintptr_t) {
    CCritSectLock lock(s_cliApiLock);
    uint32_t d = s_dependFileId;
    if (!d)
        return EXE_TIMER_STOP;
    bool loaded = false;
    ExeStream* opened = nullptr;
    if (s_static && ExeArchiveFileOpen(s_static, d, 0, EXE_OPEN_READ, &opened) && opened) {
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
        if (FcDepLoad(bytes, data) == FCDEP_OK) {
            FcArchiveRetireOutdated();
            s_dependLoaded = true;
            loaded = true;
        } else {
            LogMsg(LOG_ERROR,
                   "Static archive contained corrupt depend table for file %u. Attempting to load "
                   "from primary "
                   "archive.",
                   d);
        }
        ExeFileUnlock(data);
        ExeArchiveFileRelease(s_static, &opened);
    }
    if (!loaded) {
        unsigned code = 0;
        opened = nullptr;
        if (ExeArchiveFileOpen(s_cliApiPrimary, d, 0, EXE_OPEN_READ, &opened) && opened) {
            uint32_t bytes = 0;
            const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
            code = FcDepLoad(bytes, data);
            if (code == FCDEP_OK) {
                FcArchiveRetireOutdated();
                s_dependLoaded = true;
            }
            ExeFileUnlock(data);
            ExeArchiveFileRelease(s_cliApiPrimary, &opened);
        } else {
            RequestSingle(d, FILECLI_BASE_DEPEND);
        }
        // The bytes did not come from a server in this run, so the stored copy is reported but not
        // deleted.
        if (code)
            FcApiReportCorrupt(d, FILECLI_BASE_DEPEND, code, false);
    }
    // The waiting tasks can be expanded now; those whose files are all present complete in the
    // sweep.
    Issue();
    Sweep(0);
    return EXE_TIMER_STOP;
}

// Called both when the server ids arrive and when the first task is queued, in either order; the
// later call starts the load. A timer does the work so that the caller does not wait for it.
void StartDependLoad() {
    if (!s_idsKnown || s_dependLoadStarted || !s_baseIdsRequested)
        return;
    s_dependLoadStarted = true;
    ExeTimerCreate(&s_dependTimer, LoadDependTimer, 0, 0, s_propContext);
}

// Costs just new archive queries: Issue passes over what is present, held or still outstanding and
// sends the rest.
void RewindTasks() {
    for (FcTask* task : s_tasks)
        task->nextIndex = 0;
}

void ApiServerChanged(void*, uint32_t programFileId, uint32_t dependFileId, uint32_t third) {
    CCritSectLock lock(s_cliApiLock);
    if (programFileId) {
        // The ids of the first server are kept until shutdown, even if a later server names
        // others.
        if (!s_programFileId) {
            s_programFileId = programFileId;
            s_dependFileId = dependFileId;
            s_thirdValue = third;
        }
        s_connected = true;
        s_idsKnown = true;
        StartDependLoad();
        Issue();
        Sweep(0);
        return;
    }
    // A program file id of 0 means that the server was lost. Nothing is issued until the next
    // server calls in.
    s_connected = false;
    ++s_serverLosses;
    RewindTasks();
    // Requests a task still wants survive the unlink, as the task holds them; the others are
    // deleted and counted as skipped.
    while (!s_outstanding.empty())
        UnlinkRequest(s_outstanding.front());
}

bool ApiFileReceived(void*, uint32_t fileId, uint32_t check, uint32_t outputBytes,
                     uint32_t compressedBytes, TArray<uint8_t>* data) {
    ASSERT_TEXT(data, "data");
    CCritSectLock lock(s_cliApiLock);
    auto found = s_requests.find(fileId);
    // No task wants the file any more and it is no longer outstanding, so the data is refused.
    if (found == s_requests.end())
        return false;
    FcRequest* req = found->second;
    ++req->refs;  // kept across the unlink
    bool taken =
        FcArchiveReceived(fileId, req->deltaFileId, check, outputBytes, compressedBytes, data);
    if (!(req->flags & REQ_DOWNLOADED)) {
        req->flags |= REQ_DOWNLOADED;
        ++s_downloadIndex;
    }
    // Unlinked before Issue runs, so that the place it frees can go to the next batch.
    UnlinkRequest(req);
    RequestRelease(req);
    if (!taken)
        RewindTasks();  // asked again by this issue pass
    Issue();
    Sweep(0);
    return true;
}

// The list is in sending order with a marker for each purge. Files up to and including fileId
// stay; those after it, up to and including the first marker, are dropped. With A B C marker D and
// fileId B, C and the marker go. With fileId 0, or one not found before the marker, A, B, C and
// the marker go.
void ApiPurged(void*, uint32_t fileId) {
    CCritSectLock lock(s_cliApiLock);
    auto keepUntil = s_outstanding.end();
    for (auto it = s_outstanding.begin(); it != s_outstanding.end() && (*it)->fileId; ++it)
        if (fileId && (*it)->fileId == fileId) {
            keepUntil = it;
            break;
        }
    auto it = keepUntil == s_outstanding.end() ? s_outstanding.begin() : std::next(keepUntil);
    while (it != s_outstanding.end()) {
        // Moves on before the unlink, which erases the list node.
        FcRequest* req = *it++;
        bool marker = !req->fileId;
        UnlinkRequest(req);
        if (marker)
            break;
    }
    // A task queued after the purge may still want a dropped file, so the next Issue has to look
    // at it again.
    RewindTasks();
}

// Slot 8's destroy procedure: a property context that goes takes its tasks
// with it.
void OnContextDestroyed(void*) {
    PropContext* prop = PropContextGet();
    if (!s_apiAlive || !prop)
        return;
    CCritSectLock lock(s_cliApiLock);
    for (auto it = s_tasks.begin(); it != s_tasks.end();) {
        FcTask* task = *it;
        if (task->ownerProp != prop) {
            ++it;
            continue;
        }
        // The owner is going away, so no completion is reported. Requests already sent stay
        // outstanding until their file or a purge arrives.
        it = s_tasks.erase(it);
        TaskFree(task);
    }
}
const TPropModule<PROP_SLOT_FILECLI, nullptr, OnContextDestroyed> s_propModule;

}  // namespace

void FileCliSetSeams(const FcSrvSeams* seams) {
    s_cliApiSeams = seams;
}

PropContext* FcApiGetPropContext() {
    return s_propContext;
}

void FileCliAttach(ExeArchive* primary, ExeArchive* staticArchive, uint32_t dnsFlags,
                   const FileCliHost* host) {
    s_cliApiHost = host;
    FcArchiveAttachClient(host);
    {
        CCritSectLock lock(s_cliApiLock);
        s_cliApiPrimary = primary;
        s_static = staticArchive;
        // Cleared here and not at shutdown, so the last failure can still be read after the client
        // has stopped.
        s_failure.clear();
        s_serverLosses = 0;
    }
    {
        CCritSectLock lock(s_faultLock);
        s_dataFaults = 0;
        s_dataFault[0] = 0;
    }
    {
        CCritSectLock lock(s_cliApiLock);
        s_propContext = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    }
    // The archive side comes before FcSrvInitialize, since the server callbacks query it through
    // Issue and Sweep.
    FcArchiveInitialize(primary, staticArchive);
    FcDepStopLoads(false);
    FcSrvSetSeams(s_cliApiSeams);
    FcSrvApi api{nullptr, ApiServerChanged, ApiFileReceived, ApiPurged};
    FcSrvSetApi(&api);
    FcSrvInitialize(dnsFlags);
}

void FileCliShutdown() {
    FcDepStopLoads(true);  // a table load in progress ends now instead of holding up the timer
    FcSrvShutdown();
    FcSrvSetApi(nullptr);
    if (s_dependTimer) {
        // Waits for a running LoadDependTimer, which takes the API lock; holding that lock here
        // would deadlock.
        ExeTimerDelete(s_dependTimer, EXE_TIMER_FLAG_WAIT);
        s_dependTimer = nullptr;
    }
    FcArchiveShutdown();  // the writer's last table load has stopped too
    FcDepStopLoads(false);
    CCritSectLock lock(s_cliApiLock);
    while (!s_outstanding.empty())
        UnlinkRequest(s_outstanding.front());
    while (!s_tasks.empty()) {
        FcTask* task = s_tasks.front();
        s_tasks.pop_front();
        TaskFree(task);
    }
    if (s_propContext)
        PropContextDestroy(s_propContext);
    s_propContext = nullptr;
    s_cliApiPrimary = s_static = nullptr;
    s_failedFiles.clear();
    s_programFileId = s_dependFileId = s_thirdValue = 0;
    // Reset after the tasks are freed, because each released request still raises these counters.
    s_indexTotal = s_downloadIndex = s_skippedCount = s_bloatIndex = 0;
    s_connected = s_idsKnown = s_baseIdsRequested = s_dependLoadStarted = false;
    s_dependLoaded = false;
    FcDepClear();
}

uint32_t FileCliRequest(const uint32_t* baseIds, unsigned count, uint32_t flags) {
    ASSERT_TEXT(baseIds || !count, "baseIds");
    CCritSectLock lock(s_cliApiLock);
    s_baseIdsRequested = true;
    StartDependLoad();
    uint32_t priority = flags & FILECLI_REQUEST_PRIORITY_MASK;
    // The mask allows 3, which is treated as the highest priority, 2.
    if (priority >= FILECLI_NUM_PRIORITY)
        priority = FILECLI_NUM_PRIORITY - 1;
    FcTask* task = TaskCreate(priority);
    auto pos = s_tasks.begin();
    // Equal priorities keep their order of arrival: a new 1 among 2, 1, 0 goes between the 1 and
    // the 0.
    while (pos != s_tasks.end() && (*pos)->priority >= priority)
        ++pos;
    s_tasks.insert(pos, task);
    task->baseIds.assign(baseIds, baseIds + count);
    task->expanded = count == 0;
    if (flags & FILECLI_REQUEST_NO_DEPENDENCIES)
        task->flags |= TASK_NO_DEPENDENCIES;
    if (flags & FILECLI_REQUEST_POST)
        task->flags |= TASK_POST;
    if (flags & FILECLI_REQUEST_ALL_FILES)
        task->flags |= TASK_ALL_FILES;
    // Copied now, because Sweep deletes the task if all its files are already present.
    uint32_t sequence = task->sequence;
    Issue();
    Sweep(0);
    return sequence;
}

uint32_t FileCliRequestProgram() {
    CCritSectLock lock(s_cliApiLock);
    ASSERT_TEXT(s_programFileId, "s_programFileId");
    uint32_t sequence = RequestSingle(s_programFileId, FILECLI_BASE_PROGRAM);
    Issue();
    Sweep(0);
    return sequence;
}

void FileCliCancel(uint32_t sequence) {
    {
        CCritSectLock lock(s_cliApiLock);
        FcTask* task = TaskFind(sequence);
        if (!task)
            return;
        s_tasks.remove(task);
        TaskFree(task);
        // With no task left, everything outstanding is unwanted. The marker is linked before the
        // purge is sent, so that ApiPurged can tell requests made before it from later ones.
        if (s_tasks.empty()) {
            // The outstanding list holds the marker's only reference.
            // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
            auto* marker = new FcRequest;
            LinkRequest(marker);
            FcSrvSendPurge();
            // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
        }
        FcArchiveResetPriorities();
        Sweep(0xffffffffu);
    }
}

EFileCliState FileCliGetTaskState(uint32_t sequence) {
    bool exists;
    {
        CCritSectLock lock(s_cliApiLock);
        // A canceled or unknown sequence is not found either and so also reads as complete.
        exists = sequence ? TaskFind(sequence) != nullptr : !s_tasks.empty();
    }
    return exists ? FcSrvGetState() : FILECLI_STATE_COMPLETE;
}

EFileCliState FileCliGetState(uint32_t* programFileId) {
    uint32_t id;
    {
        CCritSectLock lock(s_cliApiLock);
        id = s_programFileId;
    }
    if (programFileId)
        *programFileId = id;
    // Once a server has named the program file this stays complete, even after that server is
    // lost.
    return id ? FILECLI_STATE_COMPLETE : FcSrvGetState();
}

EFileCliState FileCliGetProgress(FileCliProgress* progress) {
    ASSERT_TEXT(progress, "progress");
    FcSrvGetProgress(&progress->fileBytesReceived, &progress->fileBytesExpected,
                     &progress->bytesReceived);
    bool complete;
    {
        CCritSectLock lock(s_cliApiLock);
        progress->downloadIndex = s_downloadIndex;
        progress->skippedCount = s_skippedCount;
        progress->bloatIndex = s_bloatIndex;
        progress->totalFileCount = s_indexTotal;
        bool expanding = false;
        for (FcTask* task : s_tasks)
            expanding |= !task->expanded;
        progress->busy = expanding || !s_programFileId;
        // Requests of canceled tasks can still be outstanding, so an empty task list alone is not
        // enough.
        complete = s_programFileId && s_tasks.empty() && s_requests.empty();
        if (complete) {
            ASSERT_TEXT(progress->downloadIndex == s_indexTotal,
                        "progress->downloadIndex == s_indexTotal");
            ASSERT_TEXT(progress->bloatIndex == s_indexTotal,
                        "progress->bloatIndex == s_indexTotal");
        }
    }
    return complete ? FILECLI_STATE_COMPLETE : FcSrvGetState();
}

void FileCliSetMode(uint32_t mode) {
    // The mode packs three settings: 0x80000002 gives the archive priority 2 with its flag off and
    // passes 0x80000000 to the connection.
    FcArchiveSetPriority(mode & 3, (mode & 0x40000000) != 0);
    FcSrvSetMode(mode & 0x80000000);
}

unsigned FileCliPoll() {
    {
        CCritSectLock lock(s_cliApiLock);
        if (!s_cliApiPrimary)
            return 0;
    }
    return FcArchivePoll();
}

uint32_t FileCliGetServerLosses() {
    CCritSectLock lock(s_cliApiLock);
    return s_serverLosses;
}

bool FileCliGetFailure(char* text, unsigned chars) {
    CCritSectLock lock(s_cliApiLock);
    if (text && chars)
        snprintf(text, chars, "%s", s_failure.c_str());
    return !s_failure.empty();
}

uint32_t FileCliGetDataFaults(char* text, unsigned chars) {
    CCritSectLock lock(s_faultLock);
    if (text && chars)
        snprintf(text, chars, "%s", s_dataFault);
    return s_dataFaults;
}

void FcApiNoteDataFault(const char* text) {
    CCritSectLock lock(s_faultLock);
    ++s_dataFaults;
    // A null text is still counted, and a longer one is cut to 159 characters.
    snprintf(s_dataFault, sizeof(s_dataFault), "%s", text ? text : "");
}

void FcApiRetry(uint32_t fileId, uint32_t baseId) {
    bool drop = false;
    {
        CCritSectLock lock(s_cliApiLock);
        auto found = s_requests.find(fileId);
        if (found != s_requests.end()) {
            FcRequest* req = found->second;
            // The first failure asks again for the whole file; if that fails too, the server is
            // dropped. A file without a live request starts over with deltas allowed.
            if (req->flags & REQ_NO_DELTA) {
                LogMsg(LOG_ERROR,
                       "FileCli: file %u failed again without delta; dropping the server", fileId);
                drop = true;
            } else {
                req->flags |= REQ_NO_DELTA;
            }
        }
        RequestSingle(fileId, baseId);
        // When the server is dropped nothing is issued here, as the loss rewinds the tasks for the
        // next one.
        if (!drop) {
            Issue();
            Sweep(0);
        }
    }
    // Dropping calls back into the server-changed procedure, which takes
    // the API lock itself.
    if (drop)
        FcSrvDropCurrent();
}

void FcApiExpandFailed(uint32_t fileId, uint32_t baseId) {
    char text[128];
    snprintf(text, sizeof(text), "File %#x:%#x could not be expanded", fileId, baseId);
    CCritSectLock lock(s_cliApiLock);
    // The insert fails if the file was already given up, so it is logged once.
    if (!s_failedFiles.insert(fileId).second)
        return;
    LogMsg(LOG_ERROR, "FileCli: %s", text);
    s_failure.assign(text, strlen(text));
    // The file may belong to tasks Issue has not brought that far, so all requests are checked.
    Sweep(0xffffffffu);
}

void FcApiParkedForClient(uint32_t fileId, uint32_t baseId) {
    CCritSectLock lock(s_cliApiLock);
    // Shares the set with failed files but leaves s_failure alone, so a waiter does not take the
    // parked file for a fault.
    if (!s_failedFiles.insert(fileId).second)
        return;
    LogMsg(LOG_DEBUG, "FileCli: file %#x:%#x is kept for the client to expand", fileId, baseId);
    Sweep(0xffffffffu);
}

unsigned FcApiLoadBase(uint32_t baseId, uint32_t bytes, const void* data) {
    if (baseId != FILECLI_BASE_DEPEND)
        FATAL("No valid case for switch variable 'baseId'");
    unsigned code = FcDepLoad(bytes, data);
    if (code == FCDEP_OK) {
        // Outdated files are retired before the flag is set, so no task is expanded against them.
        FcArchiveRetireOutdated();
        s_dependLoaded = true;
    }
    return code;
}

void FcApiReportCorrupt(uint32_t fileId, uint32_t baseId, unsigned code, bool received) {
    if (!code || code == FCDEP_ERROR_STOPPED)
        return;  // a load cut short by shutdown says nothing about the table
    char text[128];
    snprintf(text, sizeof(text), "File %#x:%#x is corrupt: %s", fileId, baseId,
             FcDepResultText(code));
    CCritSectLock lock(s_cliApiLock);
    if (s_cliApiPrimary && received) {
        // Removing the entries under both ids makes the archive report the table as missing, so it
        // is asked for again.
        ExeArchiveFileDelete(s_cliApiPrimary, fileId);
        ExeArchiveFileDelete(s_cliApiPrimary, baseId);
        ExeArchiveSetAutoCommit(s_cliApiPrimary, true);
    }
    LogMsg(LOG_ERROR, "FileCli: %s", text);
    s_failure.assign(text, strlen(text));
}

// Without sweep, files may be requested but no task completes in this call.
void FcApiKick(bool sweep) {
    CCritSectLock lock(s_cliApiLock);
    Issue();
    if (sweep)
        Sweep(0);
}
