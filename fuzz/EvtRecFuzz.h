// The body of the event-record fuzz target, shared by the libFuzzer
// program (built with clang by `make fuzz`) and the replay of its seed
// corpus in the unit tests (built with g++ by `make test`).
//
// An input is a whole record file. A file the checker accepts is fed to a
// queue as a replaying context would take it, and every message is read
// back; a refused one must come with a reason.
#pragma once

#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace EvtRecFuzz {

// Returns false when the checker accepted a file whose records the queue
// then did not take whole.
inline bool CheckOne(const uint8_t* data, size_t size) {
    // An exactly sized copy, so that the sanitizers see any read past it.
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(size ? size : 1, 0));
    if (size)
        std::memcpy(copy, data, size);
    char error[160] = "";
    bool ok = true;
    if (EvtRecCheckFile(copy, size, error, sizeof(error))) {
        CEvtQueue queue;
        size_t consumed = 0;
        size_t body = size - EVT_REC_HEADER_BYTES;
        ok = EvtRecWriteRecords(&queue, copy + EVT_REC_HEADER_BYTES, body, &consumed) &&
             consumed == body;
        CEvtQueueReader reader(&queue);
        uint32_t id, bytes;
        bool source;
        while (const void* payload = reader.Next(&id, &bytes, &source)) {
            ok &= id < EVENT_IDS &&
                  (EventPayloadSize(id) < 0 || uint32_t(EventPayloadSize(id)) == bytes);
            if (id == EVENT_POST) {
                EventPostHdr hdr;
                std::memcpy(&hdr, payload, sizeof(hdr));
                ok &= bytes == sizeof(hdr) + hdr.bytes;
            }
        }
    } else {
        ok = error[0] != 0;
    }
    MemFree(copy);
    return ok;
}

}  // namespace EvtRecFuzz
