// libFuzzer target: the net client's dispatcher posts as a replayed event
// record brings them back. The input is a record file; one the file check
// accepts becomes queue messages as a replaying context takes them (a post's
// stable target id resolved to its handler), and every post goes to the
// dispatcher's handler as the context dispatches it, as replayed. No
// network: a recorded connection gets a record without socket and its
// protocol's callbacks run (the protocols' channels are not registered, so
// they refuse it); a damaged post is refused with a line, never an
// assertion. The posts the dispatcher makes go to a property context of the
// run whose event context is closing, so they are refused and nothing piles
// up; the dispatcher lets go of every connection after each input.
//
// Input: a whole event record file (seeds: the record writer's output,
// tests/Vh/Net/Cli/GcSrvRecordSeedsTest.cpp).
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"
#include "Vh/Net/Cli/GcInt.h"

#include <cstdlib>
#include <vector>

namespace {

void TimerAdd(float, EventHandler, uint32_t) {}
void TimerRemove(EventHandler, uint32_t) {}
bool StoreRead(uint32_t, uint32_t, TArray<uint8_t>* data) {
    data->SetCount(0);
    return false;
}
bool StoreWrite(uint32_t, uint32_t, const void*, uint32_t) {
    return true;
}
void StoreDelete(uint32_t) {}

PropContext* s_gcSrvRecordContext = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GcSeams seams{};
    seams.timerAdd = TimerAdd;
    seams.timerRemove = TimerRemove;
    seams.storeRead = StoreRead;
    seams.storeWrite = StoreWrite;
    seams.storeDelete = StoreDelete;
    GcApiSetSeams(&seams);
    EventRegisterPostTarget(GC_POST_TARGET_ID, GcSrvCallback);
    s_gcSrvRecordContext = PropContextCreate(0);
    PropContextSet(s_gcSrvRecordContext);
    EventContextQuit();
    GcSrvInitialize();
    PropContextSet(nullptr);
    // The event context holds the scheduler's idle procedure, which the I/O
    // layer's shutdown at exit expects gone.
    std::atexit([] {
        PropContextSet(s_gcSrvRecordContext);
        GcSrvShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(s_gcSrvRecordContext);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exactly sized copy, so that the sanitizers see any read past it.
    std::vector<uint8_t> file(data, data + size);
    char error[160] = "";
    if (!EvtRecCheckFile(file.data(), file.size(), error, sizeof(error))) {
        FUZZ_CHECK(error[0]);
        FuzzUtil::DrainLog();
        return 0;
    }
    PropContextSet(s_gcSrvRecordContext);
    CEvtQueue queue;
    size_t consumed = 0;
    const size_t body = size - EVT_REC_HEADER_BYTES;
    FUZZ_CHECK(EvtRecWriteRecords(&queue, file.data() + EVT_REC_HEADER_BYTES, body, &consumed));
    FUZZ_CHECK(consumed == body);
    CEvtQueueReader reader(&queue);
    uint32_t id, bytes;
    bool source;
    while (const void* payload = reader.Next(&id, &bytes, &source)) {
        if (id != EVENT_POST)
            continue;
        uint32_t stop = 0;
        const EventInfo info{EVENT_INFO_COPY | (source ? EVENT_INFO_SOURCE : 0u), id, bytes, &stop,
                             nullptr};
        GcSrvCallback(&info, payload);
    }
    GcSrvShutdown();
    GcSrvInitialize();
    PropContextSet(nullptr);
    FuzzUtil::DrainLog();
    return 0;
}
