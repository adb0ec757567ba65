// Travel requests, the network client's notices (map connect, game connect,
// closed connection), the game connect, the ready check and the map load.
// See Vh/Mission/Cli/MissionClient.h.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"

#include <cstring>

using namespace MissionClient;

namespace {

// Carries a journey from the travel request to the loaded map. A request is stored in m_request
// and starts a map connect; its notice returns through MissionCliOnPost, a success goes on to
// StartGameConnect, and that connect's notice leads to ReadyCheck. m_connFlags records which step
// is running, cancelled or settled, while m_request lets a retry repeat the journey.
// MissionCliStart has to run before a request, or its notices are not heard. MapLoad offers the
// map to the interface and tells the server when nobody takes it.
constexpr uint32_t TRANS_KIND_MAP_CONNECT = 15;
constexpr uint32_t TRANS_KIND_GAME_CONNECT = 16;
constexpr uint32_t MAP_CONNECT_RETRY_REDIRECT = 20;
constexpr uint32_t LANGUAGE_MAX = 10;

// The text languages the game offers with its own texts (the language
// table's check; kept here until the language module is built).
bool LanguageIsValid(uint32_t code) {
    return code <= 5 || code == 7;
}

// The bound guards the table access; a mission outside the table has type 0, which OnMapConnect
// would treat as an outpost.
uint32_t MissionType(uint32_t mission) {
    return mission < MISSIONS ? ConstMissionGetClientData(mission)->kind[1] : 0;
}

// Clearing the old request matters beyond tidiness: OnMapConnect tests m_request.mission, and a
// value left by an earlier redirect would steer a later request. Callers must not pass arguments
// that point into m_request.
void BeginRequest(MissionCliContext* context, EMissionCliRequest kind) {
    context->m_connFlags |= MISSION_CONN_MAP_CONNECTING;
    memset(&context->m_request, 0, sizeof(context->m_request));
    context->m_request.kind = kind;
}

void OnMapConnect(MissionCliContext* context, const GcMapConnectResult& result) {
    // Cleared before the result is looked at, because the redirect below sets
    // MISSION_CONN_MAP_CONNECTING again for its own map connect.
    context->m_connFlags &= ~(MISSION_CONN_MAP_CANCELLED | MISSION_CONN_MAP_CONNECTING);
    if (result.error == GC_TRANS_ERROR_NONE) {
        if (result.value2 >= MISSIONS) {
            LogMsg(LOG_ERROR, "Map connect refused: mission %u out of range", result.value2);
            return;
        }
        const uint32_t type = MissionType(result.value2);
        MissionCliConnect connect{};
        connect.server = result.value1;
        connect.mission = result.value2;
        // Types 2, 14 and 18 are game maps, the rest outposts. The choice decides later whether
        // ReconnectWrite keeps a record and whether the change can be seamless.
        connect.map =
            type == 2 || type == 14 || type == 18 ? MISSION_MAP_GAME : MISSION_MAP_OUTPOST;
        connect.block = result.address;
        connect.key = result.value6;
        // Carries the flag given to MissionCliTravel; the other kinds of request send 0.
        connect.extra =
            context->m_request.kind == MISSION_REQUEST_DEFAULT ? context->m_request.flag : 0;
        StartGameConnect(context, connect, 1);
        OsSecureZero(&connect, sizeof(connect));
        return;
    }
    // Falls back once to a redirect of game type 1. That redirect stores mission 0 and its own
    // kind, so a second result of 20 fails this test and goes to the interface instead of looping.
    if (result.error == MAP_CONNECT_RETRY_REDIRECT &&
        (context->m_request.kind == MISSION_REQUEST_DISTRICT || context->m_request.mission)) {
        MissionCliRedirect(1, 0, GC_TERRITORY_CURRENT, 0, -1);
        return;
    }
    // A cancelled map connect ends without word to the interface.
    if (result.error == GC_TRANS_ERROR_CANCELLED)
        return;
    // Word 0 is the error, words 1 to 6 the 24 bytes of the address, word 7 the extra value.
    // OnGameConnect sends the same shape with word 7 left 0.
    uint32_t words[8] = {result.error};
    memcpy(&words[1], &result.address, sizeof(result.address));
    words[7] = result.value3;
    FrameBroadcastWords(MISSION_UI_CONNECT_RESULT, words, 8);
}

void OnGameConnect(MissionCliContext* context, const GcGameConnectResult& result) {
    context->m_connFlags &= ~(MISSION_CONN_GAME_CANCELLED | MISSION_CONN_GAME_CONNECTING);
    if (result.error == GC_TRANS_ERROR_NONE) {
        if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
            LogMsg(LOG_ERROR, "Game connect reported while connected; ignored");
        } else {
            context->playerFlags |= PLAYER_FLAG_CONNECTED;
            GuildClearPlayerGuild();
            ManifestBuildSkillFiles(context);
        }
    }
    uint32_t words[8] = {result.error};
    memcpy(&words[1], &result.address, sizeof(result.address));
    FrameBroadcastWords(MISSION_UI_CONNECT_RESULT, words, 8);
    // A waiting connect takes the place of the ready check. Flag and stored copy are cleared
    // before it starts, so its own result is not taken for another queued one. If the connect just
    // reported succeeded, StartGameConnect first leaves that instance.
    if (context->m_connFlags & MISSION_CONN_QUEUED) {
        context->m_connFlags &= ~MISSION_CONN_QUEUED;
        const MissionCliConnect queued = context->m_pendingConnect;
        OsSecureZero(&context->m_pendingConnect, sizeof(context->m_pendingConnect));
        StartGameConnect(context, queued, 1);
        return;
    }
    context->m_connFlags |= MISSION_CONN_SETTLED;
    ReadyCheck(context);
}

// A game connect made while connected replaces the connection (a redirect,
// or a travel from a game): the old instance goes as it goes on a closed
// connection, but the interface hears of no disconnect; the connect's own
// notice has told it of the coming instance.
void LeaveInstance(MissionCliContext* context) {
    ReconnectDelete();
    // The timer is named by the same handler and user value 0 with which MissionCliOnUpkeep adds
    // it; both have to agree.
    if (context->m_connFlags & MISSION_CONN_RECONNECT_KEPT)
        Host().timerRemove(MissionCliOnUpkeep, 0);
    MissionCliGameReset();
}

void OnGameClosed(MissionCliContext* context, uint32_t reason) {
    context->m_connFlags |= MISSION_CONN_SETTLED;
    // Only a plain close of a kept connection leaves a record, freshly stamped so that the ten
    // minutes run from the drop. Any other reason deletes it. The write reads the context's
    // connect and district, so it belongs before the game reset.
    if (reason == GC_GAME_ERROR_CLOSED && (context->m_connFlags & MISSION_CONN_RECONNECT_KEPT))
        ReconnectWrite(context);
    else
        ReconnectDelete();
    if (context->m_connFlags & MISSION_CONN_RECONNECT_KEPT) {
        // Cleared after the test above has used it. An upkeep call that still arrives then returns
        // without writing.
        context->m_connFlags &= ~MISSION_CONN_RECONNECT_KEPT;
        Host().timerRemove(MissionCliOnUpkeep, 0);
    }
    // Sent before the reset, so windows that hear it can still read the state of the instance
    // being left.
    FrameBroadcastWords(MISSION_UI_DISCONNECTED, {reason});
    if (context->playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliGameReset();
}

// A longer notice is accepted and its tail ignored; a shorter one leaves *out untouched. The copy
// avoids relying on the payload's alignment, and T must be a type that can be copied as bytes.
template <class T>
bool ReadNotice(const char* name, const void* data, uint32_t bytes, T* out) {
    if (bytes < sizeof(T)) {
        LogMsg(LOG_ERROR, "Mission client: %s notice of %u bytes ignored", name, bytes);
        return false;
    }
    memcpy(out, data, sizeof(T));
    return true;
}

}  // namespace

namespace MissionClient {

void SendEmpty(uint32_t id) {
    const uint32_t record = id;
    CharMsgSendRecord(&record, sizeof(record));
}

void StartGameConnect(MissionCliContext* context, const MissionCliConnect& connect,
                      uint32_t noticeFlag) {
    // Compares the coming map with the instance still in the context, so it must be worked out
    // before LeaveInstance resets that. An example is passing from a mission's outpost to the game
    // map of the same mission.
    const bool seamless = Host().mapIsCreated() && connect.mission == context->m_missionId &&
                          context->map == MISSION_MAP_OUTPOST && connect.map == MISSION_MAP_GAME;
    FrameBroadcastWords(MISSION_UI_CONNECTING, {connect.mission, seamless ? 1u : 0u, noticeFlag});
    if (context->playerFlags & PLAYER_FLAG_CONNECTED)
        LeaveInstance(context);
    context->m_connFlags |= MISSION_CONN_GAME_CONNECTING;
    context->m_gameConnect = connect;
    // Whatever guild value the caller's connect holds is replaced by the present one. The
    // reconnect record can therefore do without it.
    context->m_gameConnect.guild = GuildTopValue();
    Host().setMapId(connect.mission);
    const MissionCliConnect& c = context->m_gameConnect;
    // The map kind is not part of the call; it stays in m_gameConnect for ReconnectWrite.
    Host().gameConnect(c.server, c.mission, c.block, c.key, c.guild, c.extra);
}

void ReadyCheck(MissionCliContext* context) {
    constexpr uint32_t both = MISSION_CONN_SETTLED | MISSION_CONN_DESCRIBED;
    // Returns until both flags are set, so it may be called after either of them, in whichever
    // order they come.
    if ((context->m_connFlags & both) != both)
        return;
    if (context->m_connFlags & MISSION_CONN_PVP) {
        SendEmpty(137);
        return;
    }
    const uint32_t text = Host().prefValue(PREF_VALUE_LANGUAGE);
    const uint32_t audio = Host().prefValue(PREF_VALUE_LANGUAGE_AUDIO);
    CharMsgUp145 msg{};
    msg.id = 145;
    // The two languages are filtered differently, and a refused one is sent as 0. Text passes 0 to
    // 10 except 7; audio passes 0 to 5 and 7. With both preferences at 7, f1 is 0 and f2 is 7.
    msg.f1 = text <= LANGUAGE_MAX && text != 7 ? text : 0;
    msg.f2 = audio <= LANGUAGE_MAX && LanguageIsValid(audio) ? audio : 0;
    CharMsgSendRecord(&msg, sizeof(msg));
}

void MapLoad(MissionCliContext* context, uint32_t mapFileId, float x, float y, uint32_t facing,
             uint32_t loadByte, uint32_t noticeFlag) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(mapFileId, path);
    uint32_t accepted = 0;
    // The path and the answer are locals of this call, so a window must copy the path and set
    // accepted during the broadcast. The facing maps 0..255 onto a full turn: 255 gives 2 pi, 64
    // about 1.58 radians.
    const MissionCliMapLoad load{path,
                                 context->m_missionId,
                                 context->map,
                                 x,
                                 y,
                                 float(facing) * 2.0f * 3.1415927f / 255.0f,
                                 loadByte,
                                 &accepted};
    Broadcast(MISSION_UI_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
    if (!accepted) {
        // Fetched again on the next attempt.
        uint32_t lowest = 0;
        uint32_t highest = 0;
        // Both ends start at 0, which stands for no file, so an end the host does not fill in is
        // skipped. When the two are equal the file is deleted once.
        Host().fileIdRange(mapFileId, &lowest, &highest);
        if (lowest)
            Host().fileDelete(lowest);
        if (highest && highest != lowest)
            Host().fileDelete(highest);
        SendEmpty(140);
        return;
    }
    // Other values of the flag load the map without sending the client id.
    if (noticeFlag == 1) {
        CharMsgUp144 msg{};
        msg.id = 144;
        Host().getClientId(msg.f1);
        CharMsgSendRecord(&msg, sizeof(msg));
    }
}

}  // namespace MissionClient

// ---------------------------------------------------------------------------
// Notices

void MissionCliOnPost(const EventInfo*, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (hdr->target)
        return;  // a post for its own handler
    // The notice's data follow the header directly, and hdr->bytes gives their length, which
    // ReadNotice checks.
    const void* data = hdr + 1;
    MissionCliContext* context = MissionCliGetContext();
    switch (hdr->code) {
        case GC_NET_MAP_CONNECT: {
            GcMapConnectResult result;
            if (ReadNotice("map-connect", data, hdr->bytes, &result))
                OnMapConnect(context, result);
            // Outside the if, so the address and key are wiped whether or not the notice was used.
            OsSecureZero(&result, sizeof(result));
            break;
        }
        case GC_NET_GAME_CONNECT: {
            GcGameConnectResult result;
            if (ReadNotice("game-connect", data, hdr->bytes, &result))
                OnGameConnect(context, result);
            OsSecureZero(&result, sizeof(result));
            break;
        }
        case GC_NET_GAME_CLOSED: {
            uint32_t reason = 0;
            if (ReadNotice("game-closed", data, hdr->bytes, &reason))
                OnGameClosed(context, reason);
            break;
        }
        default:
            break;
    }
}

void MissionCliStart() {
    Host().registerPost(MissionCliOnPost);
}

void MissionCliStop() {
    // Comes first: with the handler gone, a later game-closed notice cannot write the record again
    // after it is deleted below.
    Host().unregisterPost(MissionCliOnPost);
    if (MissionCliGetContext()->playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliGameReset();
    ReconnectDelete();
}

// ---------------------------------------------------------------------------
// Requests

void MissionCliTravel(uint32_t flag) {
    MissionCliContext* context = MissionCliGetContext();
    BeginRequest(context, MISSION_REQUEST_DEFAULT);
    // Kept as 0 or 1 and not given to the map connect; OnMapConnect turns it into the game
    // connect's extra value.
    context->m_request.flag = flag ? 1 : 0;
    Host().mapConnectDefault();
}

void MissionCliTravelTo(uint32_t mission, const District* target) {
    ASSERT_TEXT(target, "target");
    // Copied first because target may point into the stored request, which BeginRequest zeroes.
    const District copy = *target;
    MissionCliContext* context = MissionCliGetContext();
    BeginRequest(context, MISSION_REQUEST_DISTRICT);
    // The mission goes into gameType and m_request.mission stays 0, which is why OnMapConnect asks
    // for this kind by name.
    context->m_request.gameType = mission;
    context->m_request.target = copy;
    Host().mapConnect(int32_t(mission), 0, 0, GC_TERRITORY_CURRENT, context->m_characterName,
                      reinterpret_cast<const uint8_t*>(&context->m_district),
                      reinterpret_cast<const uint8_t*>(&copy), uint32_t(-1));
}

bool MissionCliRedirect(uint32_t gameType, uint32_t mission, int32_t territory, uint32_t second,
                        int32_t third) {
    // Only the low five bits are judged, while the whole value is stored and sent: 0x25 counts as
    // 5 and passes, 0x31 counts as 17 and is refused. A refusal comes before BeginRequest, so the
    // last request stays available for a retry.
    if ((gameType & 0x1f) >= MISSION_GAME_TYPES) {
        LogMsg(LOG_ERROR, "RedirectMission: %d %08x", int(mission), gameType);
        return false;
    }
    MissionCliContext* context = MissionCliGetContext();
    BeginRequest(context, MISSION_REQUEST_REDIRECT);
    MissionCliRequest& r = context->m_request;
    r.gameType = gameType;
    r.mission = mission;
    r.territory = territory;
    r.second = second;
    r.third = third;
    // A redirect names no target district, so four zero words are sent in its place.
    const District none{};
    Host().mapConnect(int32_t(gameType), mission, second, territory, context->m_characterName,
                      reinterpret_cast<const uint8_t*>(&context->m_district),
                      reinterpret_cast<const uint8_t*>(&none), uint32_t(third));
    return true;
}

void MissionCliRetryTravel() {
    // A copy, not a reference: the calls below clear m_request before they store their arguments,
    // and the district case passes a pointer into this copy.
    const MissionCliRequest r = MissionCliGetContext()->m_request;
    switch (r.kind) {
        case MISSION_REQUEST_DEFAULT:
            MissionCliTravel(r.flag);
            break;
        case MISSION_REQUEST_DISTRICT:
            MissionCliTravelTo(r.gameType, &r.target);
            break;
        case MISSION_REQUEST_REDIRECT:
            MissionCliRedirect(r.gameType, r.mission, r.territory, r.second, r.third);
            break;
        default:
            break;
    }
}

namespace {

// The cancelled flag keeps a second call from cancelling again. The connecting flag stays set
// until OnGameConnect receives the result and clears both.
void CancelGameConnect(MissionCliContext* context) {
    if ((context->m_connFlags & MISSION_CONN_GAME_CONNECTING) &&
        !(context->m_connFlags & MISSION_CONN_GAME_CANCELLED)) {
        context->m_connFlags |= MISSION_CONN_GAME_CANCELLED;
        Host().cancel(TRANS_KIND_GAME_CONNECT);
    }
}

}  // namespace

void MissionCliCancelTravel() {
    MissionCliContext* context = MissionCliGetContext();
    if ((context->m_connFlags & MISSION_CONN_MAP_CONNECTING) &&
        !(context->m_connFlags & MISSION_CONN_MAP_CANCELLED)) {
        context->m_connFlags |= MISSION_CONN_MAP_CANCELLED;
        Host().cancel(TRANS_KIND_MAP_CONNECT);
    }
    // Both steps are tried, since a new map connect can be requested while a game connect is still
    // running.
    CancelGameConnect(context);
}

void MissionCliDisconnect() {
    // Gives up a game connect in progress before closing; a running map connect is left alone. The
    // disconnect itself is asked for whether or not the player is connected.
    CancelGameConnect(MissionCliGetContext());
    Host().gameDisconnect(0);
}
