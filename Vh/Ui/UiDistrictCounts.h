// How many players are in each language district of a map, as the
// authentication server counts them (net code 27), cached per key
// (mission, territory) for the district chooser and the world map's travel
// panel. An answer younger than 31 s is current; a key is asked again only
// when its answer is stale and no request is out. The cache lives with the
// interface's context (UiContextCreate to UiContextDestroy); a new account
// forgets it and a closed game connection drops answers older than 301 s.
//
// Invariants:
// - At most one request per key is out at a time.
// - A reply changes only the record of its own key, and only when that key
//   was asked for; a reply for a territory outside 0..6 and the
//   international one is refused with one log line, and the players of
//   districts past the eleven languages are never counted in a language.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Broadcast when counts arrive; p1 uint32_t[2] {mission, territory}.
constexpr uint32_t UI_MSG_DISTRICT_COUNTS = FRAME_MSG_GAME + 0x173;
constexpr uint32_t UI_DISTRICT_COUNT_LANGUAGES = 11;
// An answer this young is current; one this old goes at the prune.
constexpr uint32_t UI_DISTRICT_COUNTS_FRESH_MS = 31000;
constexpr uint32_t UI_DISTRICT_COUNTS_KEEP_MS = 300999;

enum EUiDistrictCountsStatus : uint32_t {
    UI_DISTRICT_COUNTS_NONE = 0,     // never asked
    UI_DISTRICT_COUNTS_CURRENT = 1,  // asked, or answered less than 31 s ago
    UI_DISTRICT_COUNTS_STALE = 2,    // answered 31 s ago or more
};

// What the cache asks of the network client. A null member keeps the
// program's own (in brackets).
struct UiDistrictCountsHost {
    bool (*isCharacterLoggedIn)();               // GcApiIsCharacterLoggedIn
    void (*portalLogin)();                       // GcApiPortalLogin with no account
    uint32_t (*connectFlags)(uint32_t mission);  // MissionCliGetConnectFlags (mission, 0)
    void (*query)(uint32_t flags, uint32_t mission, int32_t territory);  // GcApiQueryDistrictCounts
};
void UiDistrictCountsSetHost(const UiDistrictCountsHost* host);

// Create asserts that none exists; Destroy asserts that one exists and
// unregisters the reply handler, which the first request registers on its
// thread's event context (so Destroy runs on that thread).
void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
bool UiDistrictCountsExists();
// Forgets every key (a new account).
void UiDistrictCountsReset();
// Forgets the keys answered more than UI_DISTRICT_COUNTS_KEEP_MS ago.
void UiDistrictCountsPrune();
uint32_t UiDistrictCountsGetStatus(uint32_t mission, int32_t territory);
// The players of a language district (asserts an asked key and a language
// below UI_DISTRICT_COUNT_LANGUAGES).
uint32_t UiDistrictCountsGet(uint32_t mission, int32_t territory, uint32_t language);
// Asks the server for the key's counts unless a request is out or the
// answer is current. Without a character logged in, the portal login comes
// first (the server counts only for a session).
void UiDistrictCountsRequest(uint32_t mission, int32_t territory);
