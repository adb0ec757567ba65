// The reconnect record (archive file 11) and its upkeep. See
// Vh/Mission/Cli/MissionClient.h.
//
// The record, 73 bytes little-endian: version 1; build id; server value,
// mission, map kind, 24-byte connection block, key value and extra value of
// the game connect; the district asked for (four words); the minute it was
// written (since 2001); the CRC-32 of the 69 bytes before it. It holds a
// game server's credentials, so every copy in memory is wiped after use and
// nothing of it is ever logged.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc32.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Time.h"
#include "Vh/Const/Const.h"

#include <cstddef>
#include <cstring>

using namespace MissionClient;

namespace {

// Turns the current game connect and its district into a fixed-size block of bytes and back, so
// that a dropped player can rejoin. ReconnectWrite fills a record from the context and gives the
// encoded bytes to the host; ReconnectRead fetches them and lets ReconnectDecode judge them, and
// the functions outside the namespace work on such a decoded copy or on the live connect. While
// MISSION_CONN_RECONNECT_KEPT is set, MissionCliOnUpkeep rewrites the file and arms its timer
// again, which keeps the stored minute fresh.
constexpr uint8_t RECORD_VERSION = 1;
constexpr unsigned CRC_OFFSET = 69;

// All members are bytes or byte arrays, so there is no padding and the struct can be copied whole
// to and from the file. A member of a wider type would bring in alignment and break both asserts
// below.
struct RecordLayout {
    uint8_t version;
    uint8_t build[4];
    uint8_t server[4];
    uint8_t mission[4];
    uint8_t map[4];
    uint8_t block[MISSION_CONNECT_BLOCK_BYTES];
    uint8_t key[4];
    uint8_t extra[4];
    uint8_t district[16];
    uint8_t minutes[4];
    uint8_t crc[4];
};
static_assert(sizeof(RecordLayout) == RECONNECT_RECORD_BYTES, "the reconnect record is 73 bytes");
static_assert(offsetof(RecordLayout, crc) == CRC_OFFSET, "the CRC covers the bytes before it");

// Shifts fix the byte order whatever the machine's own is: 0x11223344 is stored as 44 33 22 11,
// and Get reverses it.
void Put(uint8_t* p, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}
uint32_t Get(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

namespace MissionClient {

void ReconnectEncode(const ReconnectRecord& record, uint8_t out[RECONNECT_RECORD_BYTES]) {
    RecordLayout r{};
    r.version = RECORD_VERSION;
    Put(r.build, record.build);
    Put(r.server, record.connect.server);
    Put(r.mission, record.connect.mission);
    Put(r.map, record.connect.map);
    memcpy(r.block, &record.connect.block, MISSION_CONNECT_BLOCK_BYTES);
    Put(r.key, record.connect.key);
    Put(r.extra, record.connect.extra);
    Put(r.district + 0, record.district.mission);
    Put(r.district + 4, record.district.territory);
    Put(r.district + 8, record.district.language);
    Put(r.district + 12, record.district.instance);
    Put(r.minutes, record.minutes);
    // Comes last because the sum covers the members filled above; a member set after this line
    // would make ReconnectDecode refuse the record.
    Put(r.crc, Crc32(0, &r, CRC_OFFSET));
    memcpy(out, &r, RECONNECT_RECORD_BYTES);
    OsSecureZero(&r, sizeof(r));
}

bool ReconnectDecode(const uint8_t* bytes, uint32_t count, uint32_t build, uint32_t nowMinutes,
                     ReconnectRecord* out) {
    // Zeroed before the first check, so a refused record leaves zeros in *out.
    // MissionCliGetReconnectBlock relies on this.
    memset(out, 0, sizeof(*out));
    if (count != RECONNECT_RECORD_BYTES)
        return false;
    RecordLayout r;
    memcpy(&r, bytes, sizeof(r));
    // The age test first asks that the clock is not behind the record, which keeps the unsigned
    // subtraction from wrapping. A record written at minute 1000 is accepted from 1000 to 1010 and
    // refused at 999 and 1011.
    bool valid = r.version == RECORD_VERSION && Get(r.build) == build &&
                 Get(r.crc) == Crc32(0, &r, CRC_OFFSET) && nowMinutes >= Get(r.minutes) &&
                 nowMinutes - Get(r.minutes) <= MISSION_RECONNECT_MINUTES;
    // Only game maps of known missions are ever written.
    valid = valid && Get(r.map) == MISSION_MAP_GAME && Get(r.mission) < MISSIONS;
    if (valid) {
        out->build = Get(r.build);
        out->connect.server = Get(r.server);
        out->connect.mission = Get(r.mission);
        out->connect.map = Get(r.map);
        memcpy(&out->connect.block, r.block, MISSION_CONNECT_BLOCK_BYTES);
        out->connect.key = Get(r.key);
        out->connect.extra = Get(r.extra);
        out->district = {Get(r.district), Get(r.district + 4), Get(r.district + 8),
                         Get(r.district + 12)};
        out->minutes = Get(r.minutes);
    }
    // Reached by good and bad records alike; this is why the checks collect into a flag instead of
    // returning early.
    OsSecureZero(&r, sizeof(r));
    return valid;
}

bool ReconnectRead(ReconnectRecord* out) {
    // One byte more than a record, so that a count of 74 can be told from an exact fit and is
    // refused by ReconnectDecode.
    uint8_t bytes[RECONNECT_RECORD_BYTES + 1];
    uint32_t count = 0;
    bool valid = false;
    if (Host().recordRead(MISSION_RECONNECT_FILE_ID, bytes, sizeof(bytes), &count))
        valid = ReconnectDecode(bytes, count, BuildGetId(), TimeGetMinutes(), out);
    else
        memset(out, 0, sizeof(*out));
    OsSecureZero(bytes, sizeof(bytes));
    return valid;
}

void ReconnectWrite(MissionCliContext* context) {
    // Outposts and PvP instances are not rejoined. The return leaves a file that already exists as
    // it is; removing it is ReconnectDelete's work.
    if (context->m_gameConnect.map == MISSION_MAP_OUTPOST ||
        (context->m_connFlags & MISSION_CONN_PVP))
        return;
    ReconnectRecord record{};
    record.build = BuildGetId();
    record.connect = context->m_gameConnect;
    record.district = context->m_district;
    // Each write stamps the current minute and so starts the ten-minute window anew.
    record.minutes = TimeGetMinutes();
    uint8_t bytes[RECONNECT_RECORD_BYTES];
    ReconnectEncode(record, bytes);
    Host().recordWrite(MISSION_RECONNECT_FILE_ID, bytes, sizeof(bytes));
    OsSecureZero(bytes, sizeof(bytes));
    OsSecureZero(&record, sizeof(record));
}

void ReconnectDelete() {
    Host().fileDelete(MISSION_RECONNECT_FILE_ID);
}

}  // namespace MissionClient

// ---------------------------------------------------------------------------

bool MissionCliReconnect() {
    ReconnectRecord record;
    if (!ReconnectRead(&record))
        return false;
    GuildShutdown();
    // The record is already in memory, so it does not matter that StartGameConnect may delete the
    // file while leaving a connected instance. It copies the connect into the context, which
    // allows the wipe that follows.
    StartGameConnect(MissionCliGetContext(), record.connect, 0);
    OsSecureZero(&record, sizeof(record));
    return true;
}

bool MissionCliReconnectMatches(const District* district) {
    ASSERT_TEXT(district, "district");
    ReconnectRecord record;
    // The result of the read is tested first, so an absent record does not match a district of
    // four zero words.
    const bool matches = ReconnectRead(&record) && record.district.mission == district->mission &&
                         record.district.territory == district->territory &&
                         record.district.language == district->language &&
                         record.district.instance == district->instance;
    OsSecureZero(&record, sizeof(record));
    return matches;
}

void MissionCliForgetReconnect() {
    ReconnectDelete();
}

void MissionCliGetConnectBlock(uint8_t out[MISSION_CONNECT_BLOCK_BYTES]) {
    memcpy(out, &MissionCliGetContext()->m_gameConnect.block, MISSION_CONNECT_BLOCK_BYTES);
}

bool MissionCliGetServerAddress(IoAddress* out) {
    static_assert(sizeof(IoAddress) == MISSION_CONNECT_BLOCK_BYTES, "the block is an address");
    memcpy(out, &MissionCliGetContext()->m_gameConnect.block, sizeof(*out));
    // The block is copied out in either case; an address of 0 is what marks it as unknown.
    return out->address != 0;
}

void MissionCliGetReconnectBlock(uint8_t out[MISSION_CONNECT_BLOCK_BYTES]) {
    ReconnectRecord record;
    ReconnectRead(&record);  // zeros when there is no valid record
    memcpy(out, &record.connect.block, MISSION_CONNECT_BLOCK_BYTES);
    OsSecureZero(&record, sizeof(record));
}

void MissionCliOnUpkeep(const EventInfo*, const void*) {
    MissionCliContext* context = MissionCliGetContext();
    if (!(context->m_connFlags & MISSION_CONN_RECONNECT_KEPT))
        return;  // the upkeep ended before its timer
    ReconnectWrite(context);
    // Armed again even when ReconnectWrite skipped the file. With a write each minute, a client
    // that ends without a closing notice leaves a record about a minute old at most, and some nine
    // minutes to rejoin.
    Host().timerAdd(MISSION_RECONNECT_UPKEEP_SECONDS, MissionCliOnUpkeep, 0);
}
