// The mission client's context (property slot 17) for the code of the
// mission client's parts: the instance state of MissionClient.h and the
// sub-objects of the parts built on it, each owned through a pointer (the
// instance state's are made with the context; the clock is null while there
// is none; the others are null until their part creates them).
//
// Invariants:
// - One context per property context; MissionCliGetContext makes the
//   default context's on first use.
// - The instance reset (MissionCliInstanceReset) clears what belongs to one
//   instance and keeps the player's own mission and map, the player id, the
//   chosen district, the account name, the last game connect and request,
//   the event value, the server settings and the manifest cache.
// - The instance object list is empty when the context is freed.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Fifo.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"

#include <cstdint>

// The manifest part's sub-objects (MissionManifest.h): the manifest cache
// of archive file 5 and the set of file ids used by skills.
struct MissionCliManifestCache;
struct MissionCliSkillFiles;

// An object that lives as long as the instance; receive 390 destroys them.
class CMissionCliInstanceObject {
public:
    virtual ~CMissionCliInstanceObject() = default;
    virtual void Destroy() = 0;
};

// m_connFlags.
constexpr uint32_t MISSION_CONN_PVP = 0x1;
constexpr uint32_t MISSION_CONN_GAME_CANCELLED = 0x2;
constexpr uint32_t MISSION_CONN_MAP_CANCELLED = 0x4;
constexpr uint32_t MISSION_CONN_RECONNECT_KEPT = 0x8;
constexpr uint32_t MISSION_CONN_QUEUED = 0x10;
constexpr uint32_t MISSION_CONN_GAME_CONNECTING = 0x20;
constexpr uint32_t MISSION_CONN_SETTLED = 0x40;
constexpr uint32_t MISSION_CONN_DESCRIBED = 0x80;
constexpr uint32_t MISSION_CONN_MAP_CONNECTING = 0x200;

// The arguments of a game connect.
struct MissionCliConnect {
    uint32_t server;
    uint32_t mission;
    uint32_t map;
    IoAddress block;  // the 24-byte connection block
    uint32_t key;
    uint32_t guild;
    uint32_t extra;
};

// Travel request kinds.
enum EMissionCliRequest : uint32_t {
    MISSION_REQUEST_NONE = 0,
    MISSION_REQUEST_DEFAULT = 1,
    MISSION_REQUEST_DISTRICT = 2,
    MISSION_REQUEST_REDIRECT = 3,
};
struct MissionCliRequest {
    uint32_t kind;
    uint32_t gameType;  // kind 2: the mission; kind 3: the game type
    uint32_t mission;   // kind 3
    District target;    // kind 2
    int32_t territory;  // kind 3
    uint32_t second;    // kind 3
    int32_t third;      // kind 3
    uint32_t flag;      // kind 1: 0 or 1
};

constexpr uint32_t MANIFEST_PHASE_NONE = 2;
constexpr uint32_t MANIFEST_TYPES = 4;

constexpr uint32_t MISSION_MASK_BYTES = 112;  // a bit per mission

// The manifest download (MissionManifest.cpp): the manifest being received
// in its two phases, the one being fetched, the missions whose manifest is
// still to be asked for and the skill files of a game map's manifests.
struct MissionCliDownload {
    uint32_t phase;    // MANIFEST_PHASE_NONE when no manifest is received
    uint32_t type;     // MANIFEST_TYPES: none
    uint32_t mission;  // the manifest's mission; MISSIONS: none
    uint32_t value;
    TArray<uint8_t> phaseBytes[2];
    bool discarding;        // a phase overflowed: its manifest is dropped up to its 407
    TFifo<uint16_t> queue;  // no mission twice (queued)
    uint8_t queued[MISSION_MASK_BYTES];
    TArray<uint32_t> preloadFiles{64};
};

struct MissionCliContext {
    MsnTournBlock* tournaments;
    District m_district;
    char16_t m_characterName[MISSION_CHARACTER_NAME_CHARS + 1];
    MsnClock* m_clock;  // null: no clock
    MsnSettings* settings;
    uint32_t m_eventValue;
    MissionCliDownload download;
    MsnFeats* feats;
    uint32_t m_connFlags;
    MissionCliConnect m_gameConnect;
    MissionCliConnect m_pendingConnect;
    MissionCliRequest m_request;
    int32_t m_districtInstance;
    uint32_t m_districtLanguage;
    uint32_t m_missionId;
    uint32_t m_ownMissionId;
    uint32_t map;
    uint32_t m_ownMap;
    TArray<CMissionCliInstanceObject*> m_instanceObjects{16};
    MsnObserveTable* observeTable;
    uint32_t m_observeRefreshMs;
    TArray<char16_t> m_eventText{128};
    uint32_t playerFlags;
    uint32_t m_playerId;
    MissionCliManifestCache* m_cache;
    MsnBars* bars;
    MsnScore* scores;
    int64_t m_timeOffset;  // server minus local file time
    MissionCliSkillFiles* m_skillFileIds;
    uint32_t m_instanceValue;
    MsnTeam* teams;
    char16_t m_accountName[MISSION_ACCOUNT_NAME_CHARS + 1];
    // The chapters open to role-playing and to PvP characters, each as
    // computed and as last shown; MISSION_CHAPTER_MASK_STALE until computed.
    uint32_t m_chapterMasks[MISSION_CHAPTER_MASKS];
};

// The calling thread's context.
MissionCliContext* MissionCliGetContext();
// Clears the state of one instance (see the invariants above).
void MissionCliInstanceReset(MissionCliContext* context);
// An object destroyed by receive 390 or the context's end (the caller gives
// up ownership).
void MissionCliInstanceObjectAdd(CMissionCliInstanceObject* object);
// Destroys every instance object in the order they were added (receive 390).
void MissionCliInstanceObjectsDestroy();
