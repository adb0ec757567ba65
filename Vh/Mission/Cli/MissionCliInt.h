// The mission client's own shared pieces: the host in effect, the guild
// seam's calls, the travel and connection steps, the reconnect record and
// the message handlers.
#pragma once

#include "Vh/Mission/Cli/MissionCliContext.h"

#include <cstdint>

namespace MissionClient {

const MissionCliHost& Host();

uint32_t GuildTopValue();
void GuildShutdown();
void GuildClearPlayerGuild();

void Broadcast(uint32_t n, uintptr_t p1);
// One Error line for a server message the client refuses.
void Refuse(uint32_t msgId, const char* reason, uint32_t value);

// Travel and connection (MissionCliTravel.cpp).
// Sends a client message without fields.
void SendEmpty(uint32_t id);
void StartGameConnect(MissionCliContext* context, const MissionCliConnect& connect,
                      uint32_t noticeFlag);
void ReadyCheck(MissionCliContext* context);
// Broadcasts the map load and answers the server: 140 (and the map's files
// deleted) when no window took it, 144 when one did and noticeFlag is 1.
void MapLoad(MissionCliContext* context, uint32_t mapFileId, float x, float y, uint32_t facing,
             uint32_t loadByte, uint32_t noticeFlag);

// The reconnect record (MissionCliReconnect.cpp).
constexpr unsigned RECONNECT_RECORD_BYTES = 73;
struct ReconnectRecord {
    uint32_t build;
    MissionCliConnect connect;  // guild value unused
    District district;
    uint32_t minutes;
};
// The stored record when it is valid (the caller wipes *out after use).
bool ReconnectRead(ReconnectRecord* out);
// Writes the record of the current game connect (only for a game map of a
// non-PvP instance); nothing otherwise.
void ReconnectWrite(MissionCliContext* context);
void ReconnectDelete();
// The record's bytes and their reading back, for the record's own checks.
void ReconnectEncode(const ReconnectRecord& record, uint8_t out[RECONNECT_RECORD_BYTES]);
bool ReconnectDecode(const uint8_t* bytes, uint32_t count, uint32_t build, uint32_t nowMinutes,
                     ReconnectRecord* out);

// Manifests and the manifest cache (MissionManifest.cpp): the context's
// sub-objects, the receive handlers of 406, 407, 408 and 415, the outpost's
// next request (398), the skill file set (after a game connect) and the
// game reset's step.
void ManifestCreate(MissionCliContext* context);
void ManifestDestroy(MissionCliContext* context);
void ManifestRecv(MissionCliContext* context, uint32_t msgId, const void* record);
void ManifestOutpostStep(MissionCliContext* context);
void ManifestBuildSkillFiles(MissionCliContext* context);
void ManifestReset();

// Receive handlers (MissionCliMsg.cpp).
void MsgInstall();
void MsgUninstall();
// The handlers of the interface's and the world's messages
// (MissionCliNotify.cpp).
void NotifyInstall();
void NotifyUninstall();
// The instance state's handlers (MissionStateApi.cpp).
void StateInstall();
void StateUninstall();

}  // namespace MissionClient
