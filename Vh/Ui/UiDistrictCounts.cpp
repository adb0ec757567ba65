// The district population cache. See Vh/Ui/UiDistrictCounts.h.
#include "Vh/Ui/UiDistrictCounts.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/UiApi.h"

#include <cstring>

namespace DistrictCounts {

// Holds one heap record per (mission, territory) key in an intrusive list and answers status and
// count lookups from it without touching the network. A request creates the record and, unless an
// answer is out or still fresh, sends a query through a replaceable table of host functions. The
// reply arrives later as a posted event, is checked and copied, and is written into the matching
// record before the key is broadcast. Counts may be read only after the key was requested, because
// the read asserts that a record exists.
struct QueryRecord {
    TLink<QueryRecord> link;
    uint32_t mission;
    int32_t territory;
    uint32_t districtCounts[UI_DISTRICT_COUNT_LANGUAGES];
    bool valid;       // an answer arrived
    bool pending;     // a request is out
    uint32_t timeMs;  // of the answer
};

using QueryList = TList<QueryRecord>;
// Null while no cache exists. Find, Reset, Prune and OnPost then do nothing, while Request and
// Destroy assert.
QueryList* s_districtContext = nullptr;

}  // namespace DistrictCounts

using DistrictCounts::QueryRecord;
using DistrictCounts::s_districtContext;

namespace {

// Territories 0..6 and the international districts.
constexpr int32_t TERRITORY_LAST = 6;
constexpr uint32_t NO_ANSWER_MS = 0xffffffffu;

bool HostIsCharacterLoggedIn() {
    return GcApiIsCharacterLoggedIn();
}
void HostPortalLogin() {
    GcApiPortalLogin(nullptr, nullptr, nullptr);
}
uint32_t HostConnectFlags(uint32_t mission) {
    return MissionCliGetConnectFlags(mission, false);
}
void HostQuery(uint32_t flags, uint32_t mission, int32_t territory) {
    GcApiQueryDistrictCounts(flags, mission, uint32_t(territory));
}

constexpr UiDistrictCountsHost s_districtCountsProgramHost = {
    HostIsCharacterLoggedIn, HostPortalLogin, HostConnectFlags, HostQuery};
// Starts as the program's own table, so requests work even if UiDistrictCountsSetHost is never
// called.
UiDistrictCountsHost s_districtCountsHost = s_districtCountsProgramHost;
// The reply handler is registered with the first request, on the event
// context that sends it (the cache itself may be made on any thread).
bool s_handlerRegistered = false;

QueryRecord* Find(uint32_t mission, int32_t territory) {
    if (!s_districtContext)
        return nullptr;
    for (QueryRecord* record = s_districtContext->Head(); record;
         record = s_districtContext->Next(record)) {
        if (record->mission == mission && record->territory == territory)
            return record;
    }
    return nullptr;
}

// The unsigned subtraction survives a wrap of the millisecond clock: an answer at 0xffffff00 read
// at 0x100 is 0x200 (512) ms old. Callers test valid first, since timeMs means nothing before an
// answer.
uint32_t Age(const QueryRecord& record) {
    return TimeGetMs() - record.timeMs;
}

// Frees the records the test picks.
template <class Pick>
void Free(Pick pick) {
    QueryRecord* record = s_districtContext->Head();
    while (record) {
        // Fetched before the delete, because the link to the next record lives inside the record
        // being freed.
        QueryRecord* next = s_districtContext->Next(record);
        if (pick(*record)) {
            s_districtContext->Unlink(record);
            delete record;
        }
        record = next;
    }
}

bool IsTerritory(int32_t territory) {
    return (territory >= 0 && territory <= TERRITORY_LAST) || territory == TERRITORY_INTERNATIONAL;
}

void OnReply(const GcDistrictCounts& reply) {
    const uint32_t mission = reply.request[1];
    const int32_t territory = int32_t(reply.request[2]);
    if (!IsTerritory(territory)) {
        LogMsg(LOG_ERROR, "District counts: a reply for territory %d refused", territory);
        return;
    }
    QueryRecord* record = Find(mission, territory);
    // The key was never asked, or its record was reset or pruned while the request was out. The
    // answer is dropped rather than creating a record.
    if (!record)
        return;
    // Cleared before the error test, so a failed reply also lets the key be asked again. Earlier
    // counts and their time stay as they were.
    record->pending = false;
    if (reply.error)
        return;  // asked again at the next request
    uint32_t counted = 0;
    for (uint32_t language = 0; language < UI_DISTRICT_COUNT_LANGUAGES; ++language)
        counted += reply.counts[language];
    // With a total of 120 and language counts adding up to 115, the 5 remaining players are only
    // logged.
    if (reply.total > counted)
        LogMsg(LOG_ERROR,
               "District counts: %u players of mission %u in districts past the %u languages "
               "refused",
               reply.total - counted, mission, UI_DISTRICT_COUNT_LANGUAGES);
    std::memcpy(record->districtCounts, reply.counts, sizeof(record->districtCounts));
    record->valid = true;
    record->timeMs = TimeGetMs();
    // The array lives on this stack frame, so a receiver must read the key during the broadcast
    // and not keep the pointer. The record is already updated, so a receiver can fetch the new
    // counts at once.
    const uint32_t key[2] = {mission, uint32_t(territory)};
    FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, reinterpret_cast<uintptr_t>(key), 0);
}

void OnPost(const EventInfo*, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (!hdr || hdr->target || hdr->code != GC_NET_DISTRICT_COUNTS || !s_districtContext)
        return;
    // A longer payload is accepted, and only its first sizeof(GcDistrictCounts) bytes are used.
    if (hdr->bytes < sizeof(GcDistrictCounts)) {
        LogMsg(LOG_ERROR, "District counts: a reply of %u bytes refused", hdr->bytes);
        return;
    }
    GcDistrictCounts reply;
    std::memcpy(&reply, hdr + 1, sizeof(reply));
    OnReply(reply);
}

}  // namespace

void UiDistrictCountsSetHost(const UiDistrictCountsHost* host) {
    // Each call starts again from the program's own functions, so replacements from an earlier
    // call do not linger and a null host restores them all.
    s_districtCountsHost = s_districtCountsProgramHost;
    if (!host)
        return;
    if (host->isCharacterLoggedIn)
        s_districtCountsHost.isCharacterLoggedIn = host->isCharacterLoggedIn;
    if (host->portalLogin)
        s_districtCountsHost.portalLogin = host->portalLogin;
    if (host->connectFlags)
        s_districtCountsHost.connectFlags = host->connectFlags;
    if (host->query)
        s_districtCountsHost.query = host->query;
}

void UiDistrictCountsCreate() {
    ASSERT_TEXT(!s_districtContext, "!DistrictCounts::s_districtContext");
    s_districtContext = new DistrictCounts::QueryList(&QueryRecord::link);
}

void UiDistrictCountsDestroy() {
    ASSERT_TEXT(s_districtContext, "DistrictCounts::s_districtContext");
    if (s_handlerRegistered)
        EventUnregisterHandler(EVENT_POST, OnPost);
    s_handlerRegistered = false;
    // The records are heap objects made by UiDistrictCountsRequest, so they are deleted before the
    // list that links them.
    UiDistrictCountsReset();
    delete s_districtContext;
    s_districtContext = nullptr;
}

bool UiDistrictCountsExists() {
    return s_districtContext != nullptr;
}

void UiDistrictCountsReset() {
    if (s_districtContext)
        Free([](const QueryRecord&) { return true; });
}

void UiDistrictCountsPrune() {
    if (s_districtContext)
        Free([](const QueryRecord& record) {
            // Records still waiting for their first answer are kept. An age of 300999 ms stays,
            // and 301000 ms goes.
            return record.valid && Age(record) > UI_DISTRICT_COUNTS_KEEP_MS;
        });
}

uint32_t UiDistrictCountsGetStatus(uint32_t mission, int32_t territory) {
    const QueryRecord* record = Find(mission, territory);
    if (!record)
        return UI_DISTRICT_COUNTS_NONE;
    // A record without an answer reports current. An answer aged 30999 ms is current, and one aged
    // 31000 ms is stale.
    if (record->valid && Age(*record) >= UI_DISTRICT_COUNTS_FRESH_MS)
        return UI_DISTRICT_COUNTS_STALE;
    return UI_DISTRICT_COUNTS_CURRENT;
}

uint32_t UiDistrictCountsGet(uint32_t mission, int32_t territory, uint32_t language) {
    const QueryRecord* record = Find(mission, territory);
    ASSERT_TEXT(record, "queryRecord");
    ASSERT_TEXT(language < UI_DISTRICT_COUNT_LANGUAGES,
                "language < marrsize(DistrictCounts::QueryRecord, districtCounts)");
    // Zero until the first answer arrives; a stale answer is still returned.
    return record->districtCounts[language];
}

void UiDistrictCountsRequest(uint32_t mission, int32_t territory) {
    ASSERT_TEXT(s_districtContext, "DistrictCounts::s_districtContext");
    QueryRecord* record = Find(mission, territory);
    if (!record) {
        // The braces zero the counts and both flags, so the new key is neither valid nor pending
        // and falls through to the query below.
        record = new QueryRecord{};
        record->mission = mission;
        record->territory = territory;
        record->timeMs = NO_ANSWER_MS;
        s_districtContext->LinkTail(record);
    }
    if (record->pending || (record->valid && Age(*record) < UI_DISTRICT_COUNTS_FRESH_MS))
        return;
    if (!s_handlerRegistered)
        EventRegisterHandler(EVENT_POST, OnPost, 0);
    s_handlerRegistered = true;
    if (!s_districtCountsHost.isCharacterLoggedIn())
        s_districtCountsHost.portalLogin();
    s_districtCountsHost.query(s_districtCountsHost.connectFlags(mission), mission, territory);
    // Blocks further queries for this key until OnReply clears it.
    record->pending = true;
}
