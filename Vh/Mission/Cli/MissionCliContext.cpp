// The mission client's context, getters and setters, the reset registry, the
// guild seam and the host. See Vh/Mission/Cli/MissionClient.h and
// MissionCliContext.h.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"
#include "Vh/Mission/Cli/MissionManifest.h"

#include "Base/Os/Credential.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Download/Download.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"

#include <cstring>

using namespace MissionClient;

namespace {

// The count is read again on each pass, so an object that a Destroy call adds to this same list is
// destroyed in the same loop. The list is emptied afterwards so that no pointer to a destroyed
// object stays behind for the next call.
void DestroyInstanceObjects(MissionCliContext* context) {
    TArray<CMissionCliInstanceObject*>& objects = context->m_instanceObjects;
    for (unsigned i = 0; i < objects.Count(); ++i)
        objects[i]->Destroy();
    objects.Destroy();
}

// Builds a context in the state "no mission, no map, no manifest". Those markers are the values
// one past the valid range, so a test such as mission < MISSIONS tells a real mission from none.
void* ContextCreate() {
    auto* context = static_cast<MissionCliContext*>(PropObjectCreate<MissionCliContext>());
    // The own mission and map must be set here, because MissionCliInstanceReset below leaves them
    // alone.
    context->m_missionId = context->m_ownMissionId = MISSIONS;
    context->map = context->m_ownMap = MISSION_MAPS;
    context->m_districtInstance = MISSION_NO_INSTANCE;
    context->m_districtLanguage = MISSION_LANGUAGES;
    for (uint32_t& mask : context->m_chapterMasks)
        mask = MISSION_CHAPTER_MASK_STALE;
    context->download.type = MANIFEST_TYPES;
    context->download.phase = MANIFEST_PHASE_NONE;
    context->download.mission = MISSIONS;
    // The parts are made before MissionCliInstanceReset runs, since it passes their pointers to
    // the clear functions. The settings are the exception: the reset does not touch them, so they
    // carry over from one instance to the next.
    context->tournaments = new MsnTournBlock;
    context->settings = new MsnSettings;
    context->feats = new MsnFeats;
    context->observeTable = new MsnObserveTable;
    context->bars = new MsnBars;
    context->scores = new MsnScore;
    context->teams = new MsnTeam;
    ManifestCreate(context);
    MissionCliInstanceReset(context);
    return context;
}

// Takes a null object and does nothing with it. Otherwise the order matters: state is cleared
// while the parts still exist, then the instance objects end, then the parts are deleted and the
// memory is released.
void ContextDestroy(void* object) {
    if (!object)
        return;
    auto* context = static_cast<MissionCliContext*>(object);
    // This also frees the clock, which has no delete of its own below.
    MissionCliInstanceReset(context);
    // The server normally ends an instance's objects with receive 390; a
    // context that ends first ends them itself.
    DestroyInstanceObjects(context);
    delete context->tournaments;
    delete context->settings;
    delete context->feats;
    delete context->observeTable;
    delete context->bars;
    delete context->scores;
    delete context->teams;
    ManifestDestroy(context);
    // Both connects hold a game server's connection block and key. They are wiped before the
    // memory is given back, with a call meant for secrets, because a compiler may drop a plain
    // memset on memory that is about to be freed.
    OsSecureZero(&context->m_gameConnect, sizeof(context->m_gameConnect));
    OsSecureZero(&context->m_pendingConnect, sizeof(context->m_pendingConnect));
    PropObjectDestroy<MissionCliContext>(object);
}
// Ties the two functions above to the mission slot. MissionCliGetContext calls ContextCreate
// itself when it finds the slot empty.
const TPropModule<PROP_SLOT_MISSION, ContextCreate, ContextDestroy> s_propModule;

// ---------------------------------------------------------------------------
// Reset registry

MissionCliResetProc s_resetSteps[MISSION_RESET_STEPS] = {
    ManifestReset,    // manifest
    nullptr,          // instance: the context's own
    AccountCliReset,  // account
    nullptr,          // cinematic
    nullptr,          // comm
    nullptr,          // party
    CharCliReset,     // char
    ItemCliReset,     // item
    nullptr,          // guild
    nullptr,          // trade
};

// ---------------------------------------------------------------------------
// Guild seam

const MissionCliGuildProcs s_noGuild{};
// Never null: without guild procs it points at the empty table, so the callers test only the
// member they are about to call.
const MissionCliGuildProcs* s_guild = &s_noGuild;

// ---------------------------------------------------------------------------
// Host

void EventRegisterPost(EventHandler handler) {
    EventRegisterHandler(EVENT_POST, handler, 0);
}
void EventUnregisterPost(EventHandler handler) {
    EventUnregisterHandler(EVENT_POST, handler);
}
uint32_t PrefValue(uint32_t index) {
    return PrefGetValue(index);
}
void IdPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}
// The reconnect record holds a game server's credentials, so it is not kept
// in the data archive, which an installation may share between users: it is
// the private file "Reconnect.dat" (mode 0600) in the user's own data folder,
// with the archive file's 73 bytes. Other file ids are archive files.
bool RecordPath(uint32_t fileId, char16_t path[MAX_PATH]) {
    // The result tells whether the path is the private file. RecordWrite needs it to choose how to
    // write; RecordRead and ArchiveDelete treat both kinds of path alike and ignore it.
    if (fileId != MISSION_RECONNECT_FILE_ID) {
        IdPath(fileId, path);
        return false;
    }
    char16_t folder[MAX_PATH];
    OsGetUserDataDir(folder, MAX_PATH);
    PathCombine(path, folder, u"Reconnect.dat", MAX_PATH);
    return true;
}
// Reads a whole file or nothing: on failure the count is 0 and the caller's bytes are untouched.
bool RecordRead(uint32_t fileId, uint8_t* bytes, uint32_t room, uint32_t* count) {
    char16_t path[MAX_PATH];
    RecordPath(fileId, path);
    TArray<uint8_t> data;
    *count = 0;
    // With a room of 73, a file of 74 bytes fails, while one of 10 bytes succeeds with a count of
    // 10. The caller therefore has to check the count itself.
    const bool read = FileTextReadAll(path, &data) && data.Count() <= room;
    if (read) {
        memcpy(bytes, data.Ptr(), data.Count());
        *count = data.Count();
    }
    // The temporary copy is wiped on the failing path too, since a file that is too large for the
    // room has still been read into memory.
    OsSecureZero(data.Ptr(), data.Count());
    data.Destroy();
    return read;
}
bool RecordWrite(uint32_t fileId, const void* bytes, uint32_t count) {
    char16_t path[MAX_PATH];
    if (RecordPath(fileId, path))
        return OsFileWriteAtomic(path, bytes, count, /*privateFile=*/true);
    return FileTextWriteAll(path, bytes, count);
}
void ArchiveDelete(uint32_t fileId) {
    char16_t path[MAX_PATH];
    RecordPath(fileId, path);
    // The error code is taken and dropped, so the caller does not learn whether a file was there
    // to delete.
    uint32_t error = 0;
    FileDeletePath(path, &error);
}
bool ArchiveIdRange(uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    return FileQueryIdRange(nullptr, fileId, lowest, highest);
}
void GameConnect(uint32_t server, uint32_t mission, const IoAddress& block, uint32_t key,
                 uint32_t guild, uint32_t extra) {
    GcApiGameConnect(server, mission, block, key, guild, extra);
}

void OwnDownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags) {
    // Requests carry the same owner value that OwnDownloadCancel passes, which is how the cancel
    // finds them.
    DownloadRequestOwned(count, ids, flags, MANIFEST_DOWNLOAD_OWNER);
}
void DownloadCallbackAdd(DownloadCallback procedure, uint32_t list) {
    // The host's signature has a word here and the download module a flag, so every nonzero list
    // becomes true.
    DownloadAddCallback(procedure, list != 0);
}
void OwnDownloadCancel() {
    DownloadCancelOwner(MANIFEST_DOWNLOAD_OWNER);
}

// The entries are matched to the members of MissionCliHost by position alone. A new member needs
// its entry at the same place, as two swapped entries of one type would still compile.
const MissionCliHost s_defaultHost{
    GcApiMapConnect,
    GcApiMapConnectDefault,
    GameConnect,
    GcApiCancel,
    GcGameDisconnect,
    GcApiGetClientId,
    GcApiGetAccountTerritory,
    GcApiGetTerritory,
    GcApiSetTerritory,
    EventRegisterPost,
    EventUnregisterPost,
    EventTimerAdd,
    EventTimerRemove,
    EventContextSetMapId,
    PrefValue,
    RecordRead,
    RecordWrite,
    ArchiveDelete,
    ArchiveIdRange,
    MapIsCreated,
    MapPathDataInSync,
    AgentSetPathingOutOfSync,
    GcApiSetServerPerf,
    OwnDownloadRequest,
    DownloadCallbackAdd,
    DownloadRemoveCallback,
    OwnDownloadCancel,
    DownloadIsLoadingScreenActive,
};
// A copy, so that MissionCliSetHost can change it while s_defaultHost stays intact as the source
// for missing members.
MissionCliHost s_host = s_defaultHost;

// The game state modules' view of the mission client.
const MissionCliServices s_services{
    nullptr,
    [](void*) { return MissionCliGetContext()->map; },
    [](void*) { return MissionCliGetContext()->m_missionId; },
    [](void*) { return MissionCliGetContext()->m_playerId; },
    [](void*, uint32_t teamToken, uint32_t n) {
        // Here and in the entries above, the context is fetched on each call and the user pointer
        // is ignored, so the answer follows the context in effect for the caller.
        const MissionCliContext* context = MissionCliGetContext();
        return MsnTeamGetTeamPartyId(context->teams, context->map, teamToken, n);
    },
};

// Gives null while there is no mission, which keeps the MISSIONS marker from being used as a table
// index. The getters built on this turn null into 0 or false.
const ConstMission* CurrentRow() {
    const uint32_t mission = MissionCliGetContext()->m_missionId;
    return mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

// The destination must hold chars + 1 units, terminator included. It is cleared in full first, so
// a short name written over a longer one leaves no tail of the old name, and a null source empties
// the field.
void ContextCopyName(char16_t* dst, const char16_t* src, unsigned chars) {
    memset(dst, 0, (chars + 1) * sizeof(char16_t));
    if (src)
        StrCopy(dst, src, chars + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces

namespace MissionClient {

// The reference is to the one table that MissionCliSetHost rewrites in place, so a later host
// change shows through it.
const MissionCliHost& Host() {
    return s_host;
}

// Answers 0 both when no guild procs are set and when the table leaves this member null.
uint32_t GuildTopValue() {
    return s_guild->getTopValue ? s_guild->getTopValue(s_guild->user) : 0;
}
void GuildShutdown() {
    if (s_guild->shutdown)
        s_guild->shutdown(s_guild->user);
}
void GuildClearPlayerGuild() {
    if (s_guild->clearPlayerGuild)
        s_guild->clearPlayerGuild(s_guild->user);
}

void Broadcast(uint32_t n, uintptr_t p1) {
    // The number is an offset from FRAME_MSG_GAME, not a full message id, and the second message
    // parameter is sent as 0.
    FrameBroadcastMsg(FRAME_MSG_GAME + n, p1, 0);
}

// Only logs. The handler that calls this must stop by itself before it changes any state.
void Refuse(uint32_t msgId, const char* reason, uint32_t value) {
    LogMsg(LOG_ERROR, "Mission message %u refused: %s (%u)", msgId, reason, value);
}

}  // namespace MissionClient

// ---------------------------------------------------------------------------
// Context

MissionCliContext* MissionCliGetContext() {
    auto* context = static_cast<MissionCliContext*>(PropGet(PROP_SLOT_MISSION));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<MissionCliContext*>(ContextCreate());
        // The slot stays empty until this line, so nothing that ContextCreate calls may use
        // MissionCliGetContext: it would start a second creation. That is why the create functions
        // are handed the context as an argument.
        PropSet(PROP_SLOT_MISSION, context);
    }
    return context;
}

// Leaves the instance objects alone; they end through receive 390 or with the context.
void MissionCliInstanceReset(MissionCliContext* context) {
    MsnClockFree(&context->m_clock);
    MsnTournClear(context->tournaments);
    MsnFeatsClear(context->feats);
    MsnTeamClear(context->teams);
    MsnObserveClear(context->observeTable);
    MsnScoreClear(context->scores);
    MsnBarsClear(context->bars);
    memset(context->m_characterName, 0, sizeof(context->m_characterName));
    context->download.mission = MISSIONS;
    context->download.phase = MANIFEST_PHASE_NONE;
    context->download.type = MANIFEST_TYPES;
    // Clearing every bit also ends any travel state, so MissionCliIsTravelling answers false from
    // here on.
    context->m_connFlags = 0;
    context->m_districtInstance = MISSION_NO_INSTANCE;
    context->m_districtLanguage = MISSION_LANGUAGES;
    // With this marker CurrentRow gives null, and the mission's type, flags and world all read as
    // 0.
    context->m_missionId = MISSIONS;
    context->map = MISSION_MAPS;
    context->m_observeRefreshMs = 0;
    context->playerFlags = 0;
    // Until message 405 or 420 sets a new offset, MissionCliGetServerTime gives the local time.
    context->m_timeOffset = 0;
    context->m_instanceValue = 0;
    context->m_eventText.Destroy();
}

void MissionCliInstanceObjectAdd(CMissionCliInstanceObject* object) {
    // An object must be added only once, because the destroying loop calls Destroy for each entry.
    ASSERT_TEXT(object, "an instance object");
    MissionCliGetContext()->m_instanceObjects.Add(object);
}

void MissionCliInstanceObjectsDestroy() {
    DestroyInstanceObjects(MissionCliGetContext());
}

// ---------------------------------------------------------------------------
// Installation

void MissionCliInstall() {
    MsgInstall();
    NotifyInstall();
    StateInstall();
    // The table is static, so the pointer stays valid for as long as the services are set.
    MissionCliSetServices(&s_services);
}

void MissionCliUninstall() {
    MsgUninstall();
    NotifyUninstall();
    StateUninstall();
    MissionCliSetServices(nullptr);
}

void MissionCliSetHost(const MissionCliHost* host) {
    // The caller's table is copied and need not outlive the call. Null brings back the program's
    // own host.
    s_host = host ? *host : s_defaultHost;
    // A null member keeps the program's own.
#define MISSION_HOST_DEFAULT(member) \
    if (!s_host.member)              \
        s_host.member = s_defaultHost.member;
    // A host that sets only recordRead and recordWrite keeps GcApiMapConnect here and the defaults
    // in all other members. Each member of MissionCliHost needs a line in this list, since callers
    // of Host() use the members without a null test.
    MISSION_HOST_DEFAULT(mapConnect)
    MISSION_HOST_DEFAULT(mapConnectDefault)
    MISSION_HOST_DEFAULT(gameConnect)
    MISSION_HOST_DEFAULT(cancel)
    MISSION_HOST_DEFAULT(gameDisconnect)
    MISSION_HOST_DEFAULT(getClientId)
    MISSION_HOST_DEFAULT(getAccountTerritory)
    MISSION_HOST_DEFAULT(getTerritory)
    MISSION_HOST_DEFAULT(setTerritory)
    MISSION_HOST_DEFAULT(registerPost)
    MISSION_HOST_DEFAULT(unregisterPost)
    MISSION_HOST_DEFAULT(timerAdd)
    MISSION_HOST_DEFAULT(timerRemove)
    MISSION_HOST_DEFAULT(setMapId)
    MISSION_HOST_DEFAULT(prefValue)
    MISSION_HOST_DEFAULT(recordRead)
    MISSION_HOST_DEFAULT(recordWrite)
    MISSION_HOST_DEFAULT(fileDelete)
    MISSION_HOST_DEFAULT(fileIdRange)
    MISSION_HOST_DEFAULT(mapIsCreated)
    MISSION_HOST_DEFAULT(mapPathDataInSync)
    MISSION_HOST_DEFAULT(useServerPositions)
    MISSION_HOST_DEFAULT(setServerPerf)
    MISSION_HOST_DEFAULT(downloadRequest)
    MISSION_HOST_DEFAULT(downloadAddCallback)
    MISSION_HOST_DEFAULT(downloadRemoveCallback)
    MISSION_HOST_DEFAULT(downloadCancel)
    MISSION_HOST_DEFAULT(downloadIsLoadingScreenActive)
#undef MISSION_HOST_DEFAULT
}

void MissionCliSetGuildProcs(const MissionCliGuildProcs* procs) {
    // Unlike the host, the table is kept by pointer, so it must stay alive until it is replaced or
    // removed with null.
    s_guild = procs ? procs : &s_noGuild;
}

// One function per step: a new one replaces the old, including the built-in ones such as
// ManifestReset, and null makes the step do nothing.
void MissionCliJoinReset(EMissionCliReset step, MissionCliResetProc proc) {
    ASSERT_TEXT(step < MISSION_RESET_STEPS, "step < MISSION_RESET_STEPS");
    // A function stored for this step would never run, because MissionCliGameReset handles the
    // step itself.
    ASSERT_TEXT(step != MISSION_RESET_INSTANCE, "the instance reset is the context's own");
    s_resetSteps[step] = proc;
}

MissionCliResetProc MissionCliGetResetStep(EMissionCliReset step) {
    ASSERT_TEXT(step < MISSION_RESET_STEPS, "step < MISSION_RESET_STEPS");
    return s_resetSteps[step];
}

// Runs the steps in the order of their enum values, skipping those without a function. Later steps
// therefore see the instance state already cleared.
void MissionCliGameReset() {
    MissionCliContext* context = MissionCliGetContext();
    for (uint32_t step = 0; step < MISSION_RESET_STEPS; ++step) {
        if (step == MISSION_RESET_INSTANCE)
            MissionCliInstanceReset(context);
        else if (s_resetSteps[step])
            s_resetSteps[step]();
    }
    // The instance reset has already zeroed the flags; this covers a later step that sets the
    // connected flag again.
    context->playerFlags &= ~PLAYER_FLAG_CONNECTED;
}

// ---------------------------------------------------------------------------
// Getters

uint32_t MissionCliGetOwnMissionId() {
    // Differs from the current mission while observing, because StoreDescribe updates it only for
    // a player who is not an observer.
    return MissionCliGetContext()->m_ownMissionId;
}
int32_t MissionCliGetDistrictInstance() {
    return MissionCliGetContext()->m_districtInstance;
}
uint32_t MissionCliGetDistrictLanguage() {
    return MissionCliGetContext()->m_districtLanguage;
}
const District* MissionCliGetDistrict() {
    return &MissionCliGetContext()->m_district;
}
const char16_t* MissionCliGetCharacterName() {
    // Points into the context, so the text becomes empty at the next instance reset. A caller that
    // needs it longer has to copy it.
    return MissionCliGetContext()->m_characterName;
}
const char16_t* MissionCliGetAccountName() {
    return MissionCliGetContext()->m_accountName;
}
uint64_t MissionCliGetServerTime() {
    // A negative offset works through unsigned wraparound: with a local time of 1000 and an offset
    // of -200, the sum comes out as 800.
    return TimeGetFileTime() + uint64_t(MissionCliGetContext()->m_timeOffset);
}
uint32_t MissionCliGetInstanceValue() {
    return MissionCliGetContext()->m_instanceValue;
}
bool MissionCliIsTravelling() {
    return MissionCliGetContext()->m_connFlags &
           (MISSION_CONN_GAME_CONNECTING | MISSION_CONN_MAP_CONNECTING);
}
bool MissionCliIsConnected() {
    return MissionCliGetContext()->playerFlags & PLAYER_FLAG_CONNECTED;
}
bool MissionCliIsPrivileged() {
    // This bit and 0x8 below come from bits 0x2 and 0x4 of message 366, moved up by one in
    // Recv366Flags.
    return MissionCliGetContext()->playerFlags & 0x4;
}
bool MissionCliIsGameMaster() {
    return MissionCliGetContext()->playerFlags & 0x8;
}
bool MissionCliIsObserver() {
    return MissionCliGetContext()->playerFlags & PLAYER_FLAG_OBSERVER;
}
bool MissionCliIsPvp() {
    return MissionCliGetContext()->m_connFlags & MISSION_CONN_PVP;
}
// The mission table's type column is the row's second kind word.
uint32_t MissionCliGetMissionType() {
    const ConstMission* row = CurrentRow();
    return row ? row->kind[1] : 0;
}
uint32_t MissionCliGetMissionFlags() {
    const ConstMission* row = CurrentRow();
    return row ? row->flags : 0;
}
uint32_t MissionCliGetWorld() {
    const ConstMission* row = CurrentRow();
    return row ? row->world : 0;
}
void MissionCliResetChapterMasks() {
    for (uint32_t& mask : MissionCliGetContext()->m_chapterMasks)
        mask = MISSION_CHAPTER_MASK_STALE;
}
uint32_t MissionCliGetPvmChapterMask() {
    // The mask is not computed here. It can be MISSION_CHAPTER_MASK_STALE, which a caller must
    // rule out before reading it as chapter bits.
    return MissionCliGetContext()->m_chapterMasks[0];
}
uint32_t MissionCliGetPvpChapterMask() {
    return MissionCliGetContext()->m_chapterMasks[1];
}

bool MissionCliIsChapterFive() {
    const ConstMission* row = CurrentRow();
    return row && row->chapter == 5;
}
bool MissionCliIsAltSkillMode() {
    // This is the account's territory, not the current one that MissionCliIsMixedTerritory asks
    // for.
    const uint32_t territory = Host().getAccountTerritory();
    return territory == 5 || territory == 6;
}
bool MissionCliIsMixedTerritory() {
    const uint32_t type = MissionCliGetMissionType();
    // The cast lets the host's value be compared as a signed number. Without a mission the type is
    // 0, so only the territory can make this true.
    if (type == 4 || int32_t(Host().getTerritory()) == -2)
        return true;
    // Type 6 counts only on a game map, whereas type 4 above counts on any map.
    return MissionCliGetContext()->map == MISSION_MAP_GAME &&
           ((MissionCliGetMissionFlags() & 0x40000) || type == 6);
}

// ---------------------------------------------------------------------------
// Setters

void MissionCliSetDistrict(const District* district) {
    ASSERT_TEXT(district, "district");
    // Copied whole, and kept across instance resets until the next call.
    MissionCliGetContext()->m_district = *district;
}
void MissionCliSetCharacterName(const char16_t* name) {
    // A null name clears the field.
    ContextCopyName(MissionCliGetContext()->m_characterName, name, MISSION_CHARACTER_NAME_CHARS);
}
void MissionCliSetAccountName(const char16_t* name) {
    ContextCopyName(MissionCliGetContext()->m_accountName, name, MISSION_ACCOUNT_NAME_CHARS);
}
