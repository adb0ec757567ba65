// The reconnect record as read from the archive: any bytes read as absent
// or as a record; a record that reads as valid on the clock and build it
// names encodes back to the same bytes; the client's own reads (district
// match, connection block) take any file without harm.
#include "Vh/Mission/Cli/MissionCliInt.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "fuzz/FuzzUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const uint8_t* s_data = nullptr;
size_t s_size = 0;

bool ReadFile(uint32_t, uint8_t* bytes, uint32_t room, uint32_t* count) {
    *count = 0;
    if (s_size > room)
        return false;
    memcpy(bytes, s_data, s_size);
    *count = uint32_t(s_size);
    return true;
}

uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace MissionClient;
    if (size > 4096)
        return 0;
    if (size >= RECONNECT_RECORD_BYTES) {
        // The record's own build and, from a byte after it, a minute up to
        // eleven after the one it was written in.
        const uint32_t build = Word(data + 1);
        const uint32_t written = Word(data + 65);
        const uint32_t now = written + (size > RECONNECT_RECORD_BYTES ? data[RECONNECT_RECORD_BYTES] % 12 : 0);
        ReconnectRecord record;
        if (size != RECONNECT_RECORD_BYTES && ReconnectDecode(data, uint32_t(size), build, now, &record))
            FuzzUtil::Fail("a file of another size read as a record");
        if (ReconnectDecode(data, RECONNECT_RECORD_BYTES, build, now, &record)) {
            if (now - written > MISSION_RECONNECT_MINUTES)
                FuzzUtil::Fail("a record read as valid after its ten minutes");
            uint8_t again[RECONNECT_RECORD_BYTES];
            ReconnectEncode(record, again);
            if (memcmp(again, data, RECONNECT_RECORD_BYTES) != 0)
                FuzzUtil::Fail("a valid record encodes back to other bytes");
        }
    }
    s_data = data;
    s_size = size;
    MissionCliHost host{};
    host.recordRead = ReadFile;
    MissionCliSetHost(&host);
    const District district{1, 2, 3, 4};
    (void)MissionCliReconnectMatches(&district);
    uint8_t block[MISSION_CONNECT_BLOCK_BYTES];
    MissionCliGetReconnectBlock(block);
    FuzzUtil::DrainLog();
    return 0;
}
