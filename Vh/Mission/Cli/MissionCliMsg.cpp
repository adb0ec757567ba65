// The mission client's game-server messages of the instance's life: player
// flags (366), instance objects (390), the instance's description (409, 393)
// and load (420, 405), the reconnect upkeep (398) and the game-server
// redirect (421). Every handler checks the server's values before it
// changes anything and refuses a bad message with one Error line, keeping
// the connection. See Vh/Mission/Cli/MissionClient.h.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/Const.h"

#include <cstdint>
#include <cstring>

using namespace MissionClient;

namespace {

// The records as the message layer unpacks them: the id, then a word per
// integer field, two floats for a position, texts and byte blocks in full.
struct Recv366 {
    uint32_t id;
    // Only bits 0x1, 0x2 and 0x4 are used; see Recv366Flags.
    uint32_t flags;
};
// The map to load, as 405 and 420 carry it.
struct MapFields {
    uint32_t mapFileId;
    float x;
    float y;
    uint32_t plane;  // not passed on
    uint32_t facing;
    uint32_t loadByte;
};
struct Recv405 {
    uint32_t id;
    MapFields load;
    // Kept as bytes because the field starts at offset 28. A 64-bit integer would typically be
    // aligned to offset 32 and make the record 40 bytes instead of 36.
    uint8_t serverTime[8];
};
static_assert(sizeof(Recv405) == 36, "message 405's record");
struct Describe {
    uint32_t playerId;
    uint32_t mission;
    uint32_t map;
    uint32_t instance;
    uint32_t language;
    // Any nonzero value means observer.
    uint32_t observer;
};
struct Recv409 {
    uint32_t id;
    Describe describe;
};
static_assert(sizeof(Recv409) == 28, "message 409's record");
struct Recv420 {
    uint32_t id;
    Describe describe;
    MapFields load;
    char16_t name[MISSION_CHARACTER_NAME_CHARS];
    uint8_t serverTime[8];
};
// The id takes 4 bytes, the description 24, the map fields 24 and the time 8, which leaves 40
// bytes for a name of 20 UTF-16 units.
static_assert(sizeof(Recv420) == 100, "message 420's record");
struct Recv421 {
    uint32_t id;
    uint8_t block[MISSION_CONNECT_BLOCK_BYTES];
    uint32_t server;
    uint32_t territory;  // a signed byte
    uint32_t mission;
    uint32_t map;
    uint32_t key;
};
static_assert(sizeof(Recv421) == 48, "message 421's record");

// Both install and uninstall walk this list. A new message needs its id here as well as a case in
// MissionCliRecv, or its handler is never reached.
constexpr uint32_t s_recvIds[] = {366, 390, 393, 398, 405, 406, 407, 408, 409, 415, 420, 421};

template <class T>
T Read(const void* record) {
    // Copying avoids any need for the record to be aligned for T. The record must be at least
    // sizeof(T) bytes long.
    T out;
    memcpy(&out, record, sizeof(out));
    return out;
}

bool CheckDescribe(uint32_t msgId, const Describe& d) {
    // MISSIONS itself is refused too, since the context uses it to mean no mission.
    if (d.mission >= MISSIONS) {
        Refuse(msgId, "mission out of range", d.mission);
        return false;
    }
    if (d.map >= MISSION_MAPS) {
        Refuse(msgId, "map kind out of range", d.map);
        return false;
    }
    // Kept as a signed number, as message 432 keeps it.
    if (d.instance > uint32_t(INT32_MAX)) {
        // 0x7FFFFFFF still passes, while 0x80000000 would turn negative in StoreDescribe's cast.
        Refuse(msgId, "instance out of range", d.instance);
        return false;
    }
    return true;
}

bool CheckMapFile(uint32_t msgId, const MapFields& load) {
    if (!load.mapFileId || load.mapFileId >= FILE_ID_MAX) {
        Refuse(msgId, "map file id out of range", load.mapFileId);
        return false;
    }
    return true;
}

void LoadMap(MissionCliContext* context, const MapFields& load, uint32_t noticeFlag) {
    MapLoad(context, load.mapFileId, load.x, load.y, load.facing, load.loadByte, noticeFlag);
}

// Stores without checking, so CheckDescribe must have passed first: the mission is later used as a
// table index.
void StoreDescribe(MissionCliContext* context, const Describe& d) {
    context->m_playerId = d.playerId;
    context->m_missionId = d.mission;
    context->map = d.map;
    context->m_districtInstance = int32_t(d.instance);
    context->m_districtLanguage = d.language;
    // An observer sees someone else's instance, so the player's own mission and map stay as they
    // were.
    if (d.observer) {
        context->playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        context->m_ownMissionId = d.mission;
        context->m_ownMap = d.map;
    }
}

void SetTimeOffset(MissionCliContext* context, const uint8_t serverTime[8]) {
    // The bytes come lowest first: 0x10, 0x02 and six zeros give 0x210.
    uint64_t server = 0;
    for (unsigned i = 0; i < 8; ++i)
        server |= uint64_t(serverTime[i]) << (8 * i);
    // The unsigned difference is read as signed, so a server at 800 and a local clock at 1000 give
    // -200.
    context->m_timeOffset = int64_t(server - TimeGetFileTime());
}

void Recv366Flags(MissionCliContext* context, const Recv366& m) {
    const uint32_t f = m.flags;
    // The mask 0xd clears bits 0x1, 0x4 and 0x8 and keeps the rest. With old flags 0x2 and a
    // message value of 0x5, the result is 0x2 | 0x1 | 0x8, or 0xb.
    context->playerFlags = (context->playerFlags & ~0xdu) | (f & 0x1) | (f & 0x6) << 1;
    if (!Host().mapPathDataInSync()) {
        LogMsg(LOG_ERROR,
               "Client pathing data out of sync with server.  You may observe your character "
               "'warping' during movement.");
        Host().useServerPositions();
    }
    // Sent after the flags are stored, so a listener that asks the getters sees the new values.
    Broadcast(MISSION_UI_PLAYER_FLAGS, 0);
}

void Recv398Upkeep(MissionCliContext* context) {
    ManifestOutpostStep(context);
    context->m_connFlags |= MISSION_CONN_RECONNECT_KEPT;
    ReconnectWrite(context);
    // Removed before it is added, so that each message 398 restarts the wait instead of adding
    // another timer.
    Host().timerRemove(MissionCliOnUpkeep, 0);
    Host().timerAdd(MISSION_RECONNECT_UPKEEP_SECONDS, MissionCliOnUpkeep, 0);
}

void Recv421Redirect(MissionCliContext* context, const Recv421& m) {
    // Checked before the territory is set, so a refused redirect changes nothing.
    if (m.mission >= MISSIONS || m.map >= MISSION_MAPS) {
        Refuse(421, "mission or map kind out of range", m.mission);
        return;
    }
    // Only the low byte counts, read as signed: 0xFE becomes -2, the value
    // MissionCliIsMixedTerritory looks for.
    Host().setTerritory(int8_t(uint8_t(m.territory)));
    MissionCliConnect connect{};
    connect.server = m.server;
    connect.mission = m.mission;
    connect.map = m.map;
    memcpy(&connect.block, m.block, sizeof(m.block));
    connect.key = m.key;
    if (!(context->m_connFlags & MISSION_CONN_GAME_CONNECTING)) {
        StartGameConnect(context, connect, 1);
    } else {
        // A connect is already under way, so this one waits. There is a single pending place, and
        // a later redirect overwrites an earlier one.
        context->m_connFlags |= MISSION_CONN_QUEUED;
        context->m_pendingConnect = connect;
        context->m_pendingConnect.guild = GuildTopValue();
    }
    // The local copy holds the key and is wiped on both paths.
    OsSecureZero(&connect, sizeof(connect));
}

// Returns 1 for refused and unknown messages as well as for handled ones.
uint32_t MissionCliRecv(const void* record, void*) {
    MissionCliContext* context = MissionCliGetContext();
    const uint32_t msgId = CharMsgRecU32(record, 0);
    switch (msgId) {
        case 366:
            Recv366Flags(context, Read<Recv366>(record));
            break;
        case 390:
            MissionCliInstanceObjectsDestroy();
            break;
        case 393:
            context->m_connFlags |= MISSION_CONN_PVP | MISSION_CONN_DESCRIBED;
            ReadyCheck(context);
            break;
        case 398:
            Recv398Upkeep(context);
            break;
        case 405: {
            const auto m = Read<Recv405>(record);
            if (!CheckMapFile(msgId, m.load))
                break;
            // Set before the load starts, so code that the load triggers already reads the new
            // server time.
            SetTimeOffset(context, m.serverTime);
            LoadMap(context, m.load, 1);
            break;
        }
        case 409: {
            const auto m = Read<Recv409>(record);
            if (!CheckDescribe(msgId, m.describe))
                break;
            StoreDescribe(context, m.describe);
            context->m_connFlags |= MISSION_CONN_DESCRIBED;
            ReadyCheck(context);
            break;
        }
        case 420: {
            const auto m = Read<Recv420>(record);
            // Both checks come before any change, and the second is skipped when the first fails,
            // so a bad message logs one line.
            if (!CheckDescribe(msgId, m.describe) || !CheckMapFile(msgId, m.load))
                break;
            StoreDescribe(context, m.describe);
            // The sent name may fill all 20 units without a terminator. The context's field has
            // one unit more, and this clearing makes it the terminator.
            memset(context->m_characterName, 0, sizeof(context->m_characterName));
            memcpy(context->m_characterName, m.name, sizeof(m.name));
            SetTimeOffset(context, m.serverTime);
            LoadMap(context, m.load, 0);
            break;
        }
        case 406:
        case 407:
        case 408:
        case 415:
            ManifestRecv(context, msgId, record);
            break;
        case 421: {
            // Not const, so that the key can be wiped after use.
            auto m = Read<Recv421>(record);
            Recv421Redirect(context, m);
            OsSecureZero(&m, sizeof(m));
            break;
        }
        default:
            break;
    }
    return 1;
}

}  // namespace

namespace MissionClient {

void MsgInstall() {
    for (uint32_t id : s_recvIds)
        CharMsgSetRecvHandler(id, MissionCliRecv);
}

void MsgUninstall() {
    for (uint32_t id : s_recvIds)
        CharMsgSetRecvHandler(id, nullptr);
}

}  // namespace MissionClient

void MissionCliSendCreateCharacter(const char16_t* name, uint32_t appearance, uint32_t modes) {
    CharMsgUp139 up{};
    up.id = 139;
    // Stops one unit short of the limit, so the zeroed record always ends the name: of 25 letters
    // the first 19 are sent. A null name is sent as an empty one.
    for (uint32_t i = 0; name && i + 1 < MISSION_CHARACTER_NAME_CHARS && name[i]; ++i)
        up.f1[i] = name[i];
    const uint32_t words[2] = {appearance, 0};
    static_assert(sizeof(up.f2) == sizeof(words), "appearance and reserved words");
    std::memcpy(up.f2, words, sizeof(words));
    up.f3 = modes;
    CharMsgSendRecord(&up, sizeof(up));
}
