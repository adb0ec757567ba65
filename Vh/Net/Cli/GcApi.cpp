// The net client's start and end, the fixed authentication server, the send
// queue and the seams. See GcApi.h for what the module owns.
#include "Vh/Net/Cli/GcInt.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Net/Cli/GcTrans.h"

#include "Base/Os/Gamepad.h"
#include "Base/Os/Input.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Time.h"
#include "Vh/Param/Param.h"

namespace {

EventContext* s_apiContext;
// Non-null only between GcApiInitialize and GcApiShutdown; the functions below use it as the sign
// that the client is running.
MsgQueue* s_queue;
GcSeams s_seams;

void DefaultLookup(uint32_t* cancelIdOut, ExeAddrLookupProc proc, const char16_t* name,
                   uint32_t port, uintptr_t userData) {
    ExeAddrLookup(cancelIdOut, proc, name, port, userData);
}

// Updates the transaction list right after one ends, so the next need not wait for a tick.
void CompleteTransaction(uint32_t transId, uint32_t error) {
    GcTransComplete(transId, error);
    GcApiUpdateTransactions();
}

// Stream 0 means the file's plain path, without a stream part.
void IdPath(uint32_t fileId, uint32_t stream, char16_t (&path)[FILE_ID_PATH_CHARS]) {
    if (stream)
        FileIdToPathStream(fileId, stream, path);
    else
        FileIdToPath(fileId, path);
}

bool StoreRead(uint32_t fileId, uint32_t stream, TArray<uint8_t>* data) {
    char16_t path[FILE_ID_PATH_CHARS];
    IdPath(fileId, stream, path);
    return FileTextReadAll(path, data);
}

bool StoreWrite(uint32_t fileId, uint32_t stream, const void* data, uint32_t bytes) {
    char16_t path[FILE_ID_PATH_CHARS];
    IdPath(fileId, stream, path);
    return FileTextWriteAll(path, data, bytes);
}

// The store seam has no result for a deletion, so the error is dropped here.
void StoreDelete(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    IdPath(fileId, 0, path);
    uint32_t error = 0;
    FileDeletePath(path, &error);
}

uint32_t CountGamepads() {
    uint32_t count = 0;
    for (unsigned i = 0; i < OS_INPUT_MAX_GAMEPADS; ++i) {
        OsGamepadState state{};
        count += OsGamepadGetState(i, &state) ? 1 : 0;
    }
    return count;
}

// Every tick writes out what the connections buffered once the queue is due.
void OnTime(const EventInfo*, const void*) {
    if (s_queue && !(MsgQueueGetFlushDelay(s_queue) > 0.0f))
        MsgQueueFlush(s_queue);
    // A transaction's deadline passes on the clock, not on a reply.
    GcApiUpdateTransactions();
}

// A ticket request of the gaming platform ended.
void PlatformNotify(const GcPlatformNotice& notice, uintptr_t) {
    if (notice.kind != GC_PLATFORM_NOTICE_TICKET)
        return;
    // The post carries only the outcome, 0 or 250, and not the ticket.
    const uint32_t error = notice.ticket ? 0 : GC_ERROR_PLATFORM;
    GcPost(GC_NET_PLATFORM_TICKET, &error, sizeof(error));
}

GcSeams Defaults() {
    return GcSeams{DefaultLookup, ExeAddrLookupCancel, EventTimerAdd, EventTimerRemove,
                   TimeGetMs,     CompleteTransaction, CountGamepads, StoreRead,
                   StoreWrite,    StoreDelete};
}

}  // namespace

void GcApiSetSeams(const GcSeams* seams) {
    const GcSeams defaults = Defaults();
    // The seams are copied, so the caller's record need not outlive the call.
    s_seams = seams ? *seams : defaults;
    // Functions that belong together are replaced together: a cancel id means something only to
    // the lookup that issued it. A record with `lookup` but no `lookupCancel` therefore gets both
    // defaults. The timers and the three store functions follow the same rule.
    if (!s_seams.lookup || !s_seams.lookupCancel) {
        s_seams.lookup = defaults.lookup;
        s_seams.lookupCancel = defaults.lookupCancel;
    }
    if (!s_seams.timerAdd || !s_seams.timerRemove) {
        s_seams.timerAdd = defaults.timerAdd;
        s_seams.timerRemove = defaults.timerRemove;
    }
    if (!s_seams.nowMs)
        s_seams.nowMs = defaults.nowMs;
    if (!s_seams.transComplete)
        s_seams.transComplete = defaults.transComplete;
    if (!s_seams.gamepadCount)
        s_seams.gamepadCount = defaults.gamepadCount;
    if (!s_seams.storeRead || !s_seams.storeWrite || !s_seams.storeDelete) {
        s_seams.storeRead = defaults.storeRead;
        s_seams.storeWrite = defaults.storeWrite;
        s_seams.storeDelete = defaults.storeDelete;
    }
}

const GcSeams& GcSeamsGet() {
    // `lookup` is never null once the seams are set, so a null one means that nobody has set them
    // yet and the defaults go in on first use.
    if (!s_seams.lookup)
        GcApiSetSeams(nullptr);
    return s_seams;
}

bool GcApiReadChatFilterList(TArray<uint8_t>* data) {
    return GcSeamsGet().storeRead(GC_FILE_CHAT_FILTER, 0, data);
}

void GcTransNotifyComplete(uint32_t transId, uint32_t error) {
    GcSeamsGet().transComplete(transId, error);
}

MsgQueue* GcApiGetQueue() {
    return s_queue;
}

EventContext* GcApiGetContext() {
    return s_apiContext;
}

// Null and unreadable text both remove the fixed address; the result tells them apart, true for
// null and false for text that is not an address.
bool GcApiSetAuthServer(const char16_t* text) {
    IoAddress address{};
    if (text && ExeAddrFromString(&address, text, GC_DEFAULT_PORT)) {
        LogMsg(LOG_PERF, u"AuthSrv (%s)", text);
        GcConnSetFixedAuthServer(&address);
        return true;
    }
    GcConnSetFixedAuthServer(nullptr);
    return !text;
}

bool GcApiInitialize(uint32_t port) {
    s_apiContext = EventContextGetActive();
    ASSERT_TEXT(s_apiContext, "the net client starts on an event context");
    char16_t programDir[MAX_PATH];
    PathGetProgramDir(programDir, MAX_PATH);
    GcWriteLicenseFile(programDir);
    s_queue = MsgQueueCreate(16);
    // The flag is stored as the opposite of PARAM_FLAG_NOFQDN, so giving that one turns it off.
    ParamSetFlag(PARAM_FLAG_FQDN, ParamGetFlag(PARAM_FLAG_NOFQDN) ? 0 : 1);
    GcAuthInitialize();
    GcGameInitialize();
    GcConnInitialize(s_apiContext, port);
    GcSrvInitialize();
    EventRegisterHandler(EVENT_TIME, OnTime, 0);
    IoAddress cached;
    GcAuthGetCachedServer(&cached);
    // The server reached last time is only a preference for generation 0. It is read after
    // GcAuthInitialize and used after GcConnInitialize, so this step stays behind both.
    GcConnSelectAuthServer(0, &cached);
    GcApiClearSession();
    GcPlatformInitialize(PlatformNotify, 0);
    // A refused portal host leaves the portal unusable (logged); the
    // portal login then says so.
    GcPortalInitialize(ParamGetString(PARAM_STRING_PORTAL), ParamGetValue(PARAM_VALUE_PORTAL_PORT));
    GcApiPortalInitialize();
    return true;
}

void GcApiShutdown() {
    // Makes a second shutdown, or one without a start, do nothing.
    if (!s_queue)
        return;
    // Goes first so that no tick flushes the queue or advances transactions while the parts below
    // are taken down.
    EventUnregisterHandler(EVENT_TIME, OnTime);
    GcPortalShutdown();
    GcApiPortalShutdown();
    GcPlatformShutdown();
    Gc::GcTransDeleteAll();
    // Sends what is still buffered while the connections exist; after the disconnect it would have
    // nowhere to go.
    MsgQueueFlush(s_queue);
    GcSrvDisconnectAll();
    GcConnShutdown();
    GcSrvShutdown();
    GcConnWaitIdle();
    GcAuthShutdown();
    GcGameShutdown();
    // Destroyed only after the connections and both protocol parts have ended.
    MsgQueueDestroy(s_queue);
    s_queue = nullptr;
    s_apiContext = nullptr;
}

void GcApiSetMsgQueueFlushMs(uint32_t ms) {
    if (!s_queue)
        return;
    MsgQueueSetFlushMs(s_queue, ms);
    // A shorter interval can make the queue due at once, so it is flushed here and not on the next
    // tick.
    if (!(MsgQueueGetFlushDelay(s_queue) > 0.0f))
        MsgQueueFlush(s_queue);
}
