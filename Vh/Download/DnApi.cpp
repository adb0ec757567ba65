// The download API: start-up, requests, batching, waiters, pause, modes,
// callbacks and progress.
#include "Vh/Download/Download.h"

#include "Base/Os/Instance.h"
#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Os/Patch.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Net/FileCli/FileCli.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Download/DnApiInt.h"
#include "Vh/Download/DnArchive.h"
#include "Vh/Download/DnDlg.h"
#include "Vh/Download/DnFileCliHost.h"
#include "Vh/Download/DnText.h"
#include "Vh/Download/DnTrack.h"
#include "Vh/Param/Param.h"

namespace {

constexpr unsigned GROWTH = 64;

// One remembered request: what to cancel, suspend and issue again.
struct DownloadWaiter {
    // Copies the ids, because the caller's array may be s_batch, which is trimmed as soon as the
    // request has been remembered.
    DownloadWaiter(unsigned count, const uint32_t* requested, uint32_t requestFlags,
                   int32_t requestSequence, uint32_t requestOwner)
        : flags(requestFlags), sequence(requestSequence), owner(requestOwner) {
        ids.Append(requested, count);
    }
    TArray<uint32_t> ids{GROWTH};
    uint32_t flags;
    int32_t sequence;  // -1: refused while paused
    uint32_t owner;    // DOWNLOAD_OWNER_NONE or the requesting module's tag
};

bool s_disabled = false;
DownloadRequestProc s_requestProc = nullptr;
// Set when a request reaches FileCliRequest, and cleared by RunCallbacks once the file index
// equals the total, or by shutdown. DownloadAddCallback uses it to choose between calling at once
// and queueing.
bool s_active = false;
bool s_paused = false;
uint32_t s_mode = 0;
// Ids collected while s_mode is nonzero. One flags word and one owner stand for the whole batch,
// so a request that differs in either flushes it first.
TArray<uint32_t> s_batch{GROWTH};
uint32_t s_batchFlags = 0;
uint32_t s_batchOwner = DOWNLOAD_OWNER_NONE;
// Both lists own their waiters. They are separate so that DownloadRequestManifestFirst can drop
// the extra ones and leave these alone.
TArray<DownloadWaiter*> s_cancelable;
TArray<DownloadWaiter*> s_extra;
TArray<DownloadCallback> s_onCompletion;
TArray<DownloadCallback> s_onArrival;

char s_serverAddress[64] = "127.0.0.1";
uint32_t s_serverPort = 0;
bool s_attached = false;
// Remembers which way DnApiAttach connected, so that shutdown calls the matching detach function.
bool s_direct = false;

bool IsDefaultThread() {
    return PropContextGet() == nullptr;
}

void FreeList(TArray<DownloadWaiter*>* list) {
    for (DownloadWaiter* waiter : *list)
        delete waiter;
    list->Trim(0);
}

// A waiter with sequence -1 has no task to ask about and counts as not pending. The comparison
// relies on the states before FILECLI_STATE_COMPLETE being the unfinished ones.
bool TaskPending(int32_t sequence) {
    return sequence != -1 && FileCliGetTaskState(uint32_t(sequence)) < FILECLI_STATE_COMPLETE;
}

void Remember(unsigned count, const uint32_t* ids, uint32_t flags, int32_t sequence,
              uint32_t owner) {
    // The extra flag wins when both are set, so a request lands in one list at most. A request
    // with neither flag is not remembered and can be neither cancelled nor suspended from here.
    TArray<DownloadWaiter*>* list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? &s_extra
                                    : (flags & DOWNLOAD_FLAG_CANCELABLE)     ? &s_cancelable
                                                                             : nullptr;
    if (!list)
        return;
    list->Add(new DownloadWaiter(count, ids, flags, sequence, owner));
}

// Tasks that are no longer pending are not cancelled, but their waiters are freed as well, so the
// list ends up empty.
void CancelPending(TArray<DownloadWaiter*>* list) {
    for (DownloadWaiter* waiter : *list)
        if (TaskPending(waiter->sequence))
            FileCliCancel(uint32_t(waiter->sequence));
    FreeList(list);
}

// Cancels and forgets the waiters of one owner, keeping the others in order.
void CancelOwned(TArray<DownloadWaiter*>* list, uint32_t owner) {
    // Compacts the list in place. With owners 7, 9, 7 and a cancel for 7, the waiter of 9 moves to
    // slot 0 and Trim(1) drops the stale pointers behind it.
    unsigned kept = 0;
    for (unsigned i = 0; i < list->Count(); ++i) {
        DownloadWaiter* waiter = (*list)[i];
        if (waiter->owner != owner) {
            (*list)[kept++] = waiter;
            continue;
        }
        if (TaskPending(waiter->sequence))
            FileCliCancel(uint32_t(waiter->sequence));
        delete waiter;
    }
    list->Trim(kept);
}

// Keeps the list ordered by address and free of duplicates, so a procedure added twice runs once.
// Adding addresses 30, 10, 20 and 10 again leaves 10, 20, 30, which RunList calls as 30, 20, 10.
void InsertSorted(TArray<DownloadCallback>* list, DownloadCallback procedure) {
    unsigned at = 0;
    auto key = reinterpret_cast<uintptr_t>(procedure);
    while (at < list->Count() && reinterpret_cast<uintptr_t>((*list)[at]) < key)
        ++at;
    if (at < list->Count() && (*list)[at] == procedure)
        return;
    list->Insert(at, procedure);
}

void RemoveFrom(TArray<DownloadCallback>* list, DownloadCallback procedure) {
    for (unsigned i = 0; i < list->Count(); ++i) {
        if ((*list)[i] != procedure)
            continue;
        for (unsigned j = i; j + 1 < list->Count(); ++j)
            (*list)[j] = (*list)[j + 1];
        list->Pop();
        return;
    }
}

// Each entry is removed before it is called, last first.
void RunList(TArray<DownloadCallback>* list) {
    // The count is read again on each pass, so a procedure may itself add or remove callbacks.
    while (list->Count()) {
        DownloadCallback procedure = list->Top();
        list->Pop();
        procedure();
    }
}

void RunCallbacks(EFileCliState state, const FileCliProgress& progress) {
    // Index 3 of 5 returns here; 5 of 5 goes on, and so does 0 of 0. If the state is then not
    // complete, the arrival callbacks still run, while the completion callbacks and the waiters
    // stay for a later poll.
    if (progress.downloadIndex != progress.totalFileCount)
        return;
    // Cleared before any callback runs, so that a callback which issues a request can set it again
    // without the new value being overwritten.
    s_active = false;
    RunList(&s_onArrival);
    if (state != FILECLI_STATE_COMPLETE)
        return;
    // While paused, the waiters hold what the resume will issue again, so they must outlive the
    // completion of other tasks.
    if (!s_paused) {
        FreeList(&s_cancelable);
        FreeList(&s_extra);
    }
    RunList(&s_onCompletion);
}

void RequestManifest(uint32_t manifest, uint32_t flags) {
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGet(manifest, &count);
    DownloadRequest(count, ids, flags);
}

}  // namespace

// --- Shared with the headless path -------------------------------------------------

void DnApiAttach(uint32_t fqdn) {
    ASSERT_TEXT(!s_attached, "!s_attached");
    // A nonzero port from DownloadSetServer selects the direct connection; with port 0 the fqdn is
    // used instead.
    if (s_serverPort) {
        IoAddress address{};
        if (!ExeAddrFromString(&address, s_serverAddress, s_serverPort))
            LogMsg(LOG_ERROR, "Download: file server address %s is not usable", s_serverAddress);
        FileCliAttachDirect(DnArchiveGet(), address, s_serverPort, DnFileCliHost(),
                            DnArchiveGetSnapshot());
        s_direct = true;
    } else {
        FileCliAttach(DnArchiveGet(), DnArchiveGetSnapshot(), fqdn, DnFileCliHost());
        s_direct = false;
    }
    s_attached = true;
    // Flushed after attaching, so that batched requests go to the attached client. The word 1
    // below is the one DownloadSetMode sends for mode 0, which keeps s_mode and the client in
    // step.
    DownloadFlushBatch();
    s_mode = 0;
    FileCliSetMode(1);
}

// --- Start-up and shutdown -------------------------------------------------------------

void DownloadSetServer(const char* address, uint32_t port) {
    // A null address falls back to the local machine. The values are read in DnApiAttach, so a
    // change after that has no effect on the existing connection.
    StrCopy(s_serverAddress, address ? address : "127.0.0.1", sizeof(s_serverAddress));
    s_serverPort = port;
}

void DownloadSetEnabled(bool enabled) {
    s_disabled = !enabled;
    if (s_disabled) {
        // Forgets the requests without cancelling their tasks; use DownloadCancelAll beforehand to
        // stop them.
        FreeList(&s_cancelable);
        FreeList(&s_extra);
    }
}

bool DownloadIsEnabled() {
    return !s_disabled;
}

// The exits that refuse to start still call DnArchiveOpen, with false, and then return false
// whatever it reports. The multi-client flag skips the single-instance check. Otherwise the result
// is that of DnArchiveOpen(true).
bool DownloadStartup() {
    ASSERT_TEXT(IsDefaultThread(), "PropIsDefault()");
    if (!OsPatchInstallImage()) {
        DnArchiveOpen(false);
        return false;
    }
    if (ParamGetFlag(PARAM_FLAG_MULTI_CLIENT))
        return DnArchiveOpen(true);
    unsigned failed = 0;
    if (OsCheckSingleInstance(DN_TITLE, &failed)) {
        if (failed)
            DownloadErrorDialog(DnTextGet(DN_TEXT_ALREADY_RUNNING));
        DnArchiveOpen(false);
        return false;
    }
    return DnArchiveOpen(true);
}

const char* DownloadGetArchiveFailure() {
    return DnArchiveGetFailure();
}

void DownloadShutdown() {
    ASSERT_TEXT(IsDefaultThread(), "PropIsDefault()");
    DownloadCloseSplash();
    // The file client was given the archive when it was attached, so it is detached before the
    // archive is released.
    if (s_attached) {
        if (s_direct)
            FileCliDetachDirect();
        else
            FileCliShutdown();
        s_attached = false;
    }
    DnArchiveRelease();
    FreeList(&s_cancelable);
    FreeList(&s_extra);
    s_batch.Trim(0);
    s_onArrival.Trim(0);
    s_onCompletion.Trim(0);
    s_active = s_paused = false;
    s_mode = 0;
    DnHeadlessReset();
}

// --- Requests ------------------------------------------------------------------------------

int32_t IDownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags) {
    ASSERT_TEXT(count && DownloadIsEnabled(), "count && DownloadIsEnabled()");
    ASSERT_TEXT(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) ||
                    (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)),
                "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | "
                "DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
    ASSERT_TEXT(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive(),
                "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
    // Returns before the client is called and before s_active is set. The -1 is stored in the
    // waiter, and DownloadSetPaused(false) issues the request then.
    if (s_paused && (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)))
        return -1;
    // High priority wins if both priority flags are set. High, normal and low become 2, 1 and 0,
    // and the option bits are added to that number.
    uint32_t word = (flags & DOWNLOAD_FLAG_HIGH_PRIORITY)  ? 2u
                    : (flags & DOWNLOAD_FLAG_LOW_PRIORITY) ? 0u
                                                           : 1u;
    if (flags & DOWNLOAD_FLAG_NO_DEPENDENCIES)
        word |= FILECLI_REQUEST_NO_DEPENDENCIES;
    if (flags & DOWNLOAD_FLAG_ALL_FILES)
        word |= FILECLI_REQUEST_ALL_FILES;
    uint32_t sequence = FileCliRequest(ids, count, word);
    s_active = true;
    return int32_t(sequence);
}

void DownloadFlushBatch() {
    if (!s_batch.Count())
        return;
    uint32_t flags = s_batchFlags;
    // Remember needs the ids as well, so the batch is trimmed after both calls.
    int32_t sequence = IDownloadRequest(s_batch.Count(), s_batch.Ptr(), flags);
    Remember(s_batch.Count(), s_batch.Ptr(), flags, sequence, s_batchOwner);
    s_batch.Trim(0);
    if (flags & DOWNLOAD_FLAG_BEGINS_PROGRESS)
        DnTrackClearWaiting();
}

void DownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags) {
    DownloadRequestOwned(count, ids, flags, DOWNLOAD_OWNER_NONE);
}

void DownloadSetRequestProc(DownloadRequestProc proc) {
    s_requestProc = proc;
}

void DownloadRequestOwned(unsigned count, const uint32_t* ids, uint32_t flags, uint32_t owner) {
    if (!count)
        return;
    // An installed procedure takes over the request entirely: it is called even while downloads
    // are disabled, and nothing is batched or remembered.
    if (s_requestProc) {
        s_requestProc(count, ids, flags, owner);
        return;
    }
    if (s_disabled)
        return;
    // In a batching mode, two requests with equal flags and owner share one batch; a third with
    // other flags first sends those two, then starts a new batch. This keeps the order of issue
    // and the flags of each request.
    if (s_batch.Count() && (!s_mode || flags != s_batchFlags || owner != s_batchOwner))
        DownloadFlushBatch();
    if (s_mode) {
        s_batch.Append(ids, count);
        s_batchFlags = flags;
        s_batchOwner = owner;
        return;
    }
    int32_t sequence = IDownloadRequest(count, ids, flags);
    Remember(count, ids, flags, sequence, owner);
    if (flags & DOWNLOAD_FLAG_BEGINS_PROGRESS)
        DnTrackClearWaiting();
}

void DownloadFlush() {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    DownloadFlushBatch();
    FileCliPoll();
}

bool DownloadPump() {
    return FileCliPoll() != 0;
}

// Flushing first turns a batched extra request into a waiter, so that the cancel reaches it too.
// Manifest 1 is then requested at normal priority.
void DownloadRequestManifestFirst() {
    DownloadFlushBatch();
    CancelPending(&s_extra);
    RequestManifest(1, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
}

void DownloadRequestManifestAll() {
    DownloadRequestManifestFirst();
    // The low-priority flag makes these flags differ from those of manifest 1, so in a batching
    // mode the two manifests do not merge into one batch.
    RequestManifest(2, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadCancelAll() {
    // Without this flush, batched ids would escape the cancel and be requested later.
    DownloadFlushBatch();
    CancelPending(&s_cancelable);
    CancelPending(&s_extra);
}

void DownloadCancelOwner(uint32_t owner) {
    ASSERT_TEXT(owner != DOWNLOAD_OWNER_NONE, "an owner's tag is not DOWNLOAD_OWNER_NONE");
    DownloadFlushBatch();
    CancelOwned(&s_cancelable, owner);
    CancelOwned(&s_extra, owner);
}

void DownloadSetPaused(bool paused) {
    // The batch is issued under the old pause state. The new state must be set before the loop,
    // because IDownloadRequest refuses cancelable requests while s_paused is true.
    DownloadFlushBatch();
    s_paused = paused;
    for (TArray<DownloadWaiter*>* list : {&s_cancelable, &s_extra}) {
        if (!paused) {
            for (DownloadWaiter* waiter : *list)
                waiter->sequence =
                    IDownloadRequest(waiter->ids.Count(), waiter->ids.Ptr(), waiter->flags);
            continue;
        }
        // Pending tasks are cancelled and kept for the resume; finished ones are gone.
        unsigned kept = 0;
        for (unsigned i = 0; i < list->Count(); ++i) {
            DownloadWaiter* waiter = (*list)[i];
            // A waiter with -1 was refused during an earlier pause and has no task to cancel, yet
            // it is kept for the resume. Requests without a cancelable flag have no waiter and
            // carry on during a pause.
            if (waiter->sequence != -1) {
                if (!TaskPending(waiter->sequence)) {
                    delete waiter;
                    continue;
                }
                FileCliCancel(uint32_t(waiter->sequence));
            }
            (*list)[kept++] = waiter;
        }
        list->Trim(kept);
    }
}

void DownloadSetMode(uint32_t mode) {
    // Sends what was collected under the old mode before the new one applies.
    DownloadFlushBatch();
    uint32_t word;
    switch (mode) {
        case 0:
        // Modes 0 and 3 send the same word to the client, but mode 3 is nonzero and therefore
        // still batches requests.
        case 3:
            word = 1;
            break;
        case 1:
        case 2:
            word = 0x40000002;
            break;
        case 4:
            word = 0xC0000002;
            break;
        default:
            FATAL_SWITCH(mode);
    }
    s_mode = mode;
    FileCliSetMode(word);
}

bool DownloadIsActive() {
    return s_active;
}

void DownloadGetWaiterCounts(unsigned* cancelable, unsigned* extra) {
    *cancelable = s_cancelable.Count();
    *extra = s_extra.Count();
}

// --- Callbacks and progress ---------------------------------------------------------------

void DownloadAddCallback(DownloadCallback procedure, bool onCompletion) {
    // Flushing lets a batched request set s_active first. Otherwise the procedure could be called
    // at once, while the files it waits for had not even been requested.
    DownloadFlushBatch();
    if (!s_active) {
        procedure();
        return;
    }
    InsertSorted(onCompletion ? &s_onCompletion : &s_onArrival, procedure);
}

void DownloadRemoveCallback(DownloadCallback procedure) {
    DownloadFlushBatch();
    RemoveFrom(&s_onCompletion, procedure);
    RemoveFrom(&s_onArrival, procedure);
}

void DownloadBeginProgress(bool waitForRequest, bool loadingScreen) {
    // Requests made before this call are issued before tracking starts, so their flags cannot
    // affect the new progress period through a later flush.
    DownloadFlushBatch();
    DnTrackBegin(waitForRequest, loadingScreen);
}

void DownloadEndProgress() {
    DnTrackEnd();
}

bool DownloadIsLoadingScreenActive() {
    return ITrackIsLoadingScreenActive();
}

void DownloadGetProgress(uint32_t* bytes) {
    DownloadFlushBatch();
    // Polls before reading the progress, so that the figures include what the client has just
    // handled.
    FileCliPoll();
    FileCliProgress progress{};
    EFileCliState state = FileCliGetProgress(&progress);
    *bytes = DnTrackBytes(state, progress);
    // Comes last because callbacks may start new requests; the caller's figures are already stored
    // by then.
    RunCallbacks(state, progress);
}

void DownloadPollProgress(uint32_t* signature, uint32_t* percent, uint32_t* displayState,
                          uint32_t* bytes, uint32_t* rate, int32_t* filesRemaining) {
    DownloadFlushBatch();
    FileCliPoll();
    FileCliProgress progress{};
    EFileCliState state = FileCliGetProgress(&progress);
    DnTrackPollResult r = DnTrackPoll(state, progress);
    *signature = r.signature;
    *percent = r.percent;
    *displayState = r.displayState;
    *bytes = r.bytes;
    *rate = r.rate;
    *filesRemaining = r.filesRemaining;
    // As in DownloadGetProgress, callbacks are driven by this poll: if neither function is called,
    // queued callbacks wait even after the files have arrived.
    RunCallbacks(state, progress);
}
