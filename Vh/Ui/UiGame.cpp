// The game frame: the interface's state machine. See Vh/Ui/UiGame.h.
#include "Vh/Ui/UiGame.h"

#include "Base/Os/Credential.h"
#include "Base/Os/Install.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentContext.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Fnt/GrFont.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GameLib.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Download/Download.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Vh/Ui/Account/ActEdit.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/Loading/LdFrame.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiContext.h"
#include "Vh/Ui/UiDistrictCounts.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiGameWindows.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiReconnect.h"
#include "Vh/Ui/UiRoot.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// s_flags.
constexpr uint32_t FLAG_CREATION = 0x1;         // the connection is for character creation
constexpr uint32_t FLAG_TEMPLATE = 0x2;         // creation starts from a template
constexpr uint32_t FLAG_LOGOUT_AFTER = 0x4;     // log out after leaving the game
constexpr uint32_t FLAG_LEAVING = 0x8;          // leaving the game
constexpr uint32_t VIEW_FLAG_NO_LOADING = 0x1;  // s_missionConnectFlags

constexpr uint32_t MISSION_TYPE_GUILD_HALL = 4;
constexpr uint32_t MISSION_TYPE_SPECIAL = 19;
constexpr uint32_t MISSION_TYPE_NO_ENTRY = 21;
constexpr uint32_t MISSION_TRAVEL_549 = 549;
constexpr uint32_t PROFESSION_MAX = 10;
constexpr uint32_t GUILD_HALL_LEVEL = 40;
// Stands for a character that enters again or was just created. SetFriendStatus turns it into
// FRIEND_STATUS_ONLINE before the range check, so the friend list is not given the value 4.
constexpr uint32_t STATUS_REENTER = 4;
constexpr uint32_t FRIEND_STATUS_OFFLINE = 0;
constexpr uint32_t FRIEND_STATUS_ONLINE = 1;
constexpr uint32_t STATS_VIS_SUMMARY = 3;
constexpr uint32_t PARAM_VALUE_START_MISSION = 60;
constexpr uint32_t SKILL_ICON_TRIM_AFTER_CLOSE = 100;

// Preference values of the last visited district.
constexpr uint32_t PREF_DISTRICT_LANGUAGE = 3;
constexpr uint32_t PREF_DISTRICT_TERRITORY = 4;
constexpr uint32_t PREF_DISTRICT_NON_INTL_LANGUAGE = 5;
constexpr uint32_t PREF_DISTRICT_NON_INTL_TERRITORY = 6;
// Valid territories are 0 to 6. The checks compare as unsigned, so a negative value such as -1
// becomes a huge number and fails the same single test.
constexpr uint32_t GAME_TERRITORIES = 7;

// Texts.
constexpr uint32_t TEXT_RECONNECT_AFTER_FAIL = 47343;
constexpr uint32_t TEXT_RECONNECT_AFTER_CLOSE = 47342;
constexpr uint32_t TEXT_RECONNECT_OFFER = 47344;
constexpr uint32_t TEXT_RECONNECT_FAILED = 47358;
constexpr uint32_t TEXT_MSG_BOX_OK = 23;
constexpr uint32_t TEXT_MSG_BOX_NO = 26;
constexpr uint32_t TEXT_MSG_BOX_YES = 25;
constexpr uint32_t TEXT_LANGUAGE_REFUSED = 1382;  // tag 10: the language's name

// Counts live game frames. The phase state below is file-wide, so two frames at once would
// overwrite each other's flags, download mode and summary; the asserts in GameOnCreate and
// GameOnDestroy hold the count to one.
int s_instance = 0;
uint32_t s_flags = 0;
// Taken from the map load record and handed to the game view by address, so it must be set before
// ShowGameView and needs storage that outlasts that call.
uint32_t s_missionConnectFlags = 0;
uint32_t s_downloadMode = 0;
uint32_t s_downloadModeFrameCount = 0;
// True while the frame is registered for ticks. It guards the register and unregister calls so
// that they stay paired however often a mode is chosen or dropped.
bool s_downloadPending = false;
FrameId s_gameFrame = 0;
UiTravelRequest s_lastTravel{{0, 0, 0, 0}, 0, -1, MISSIONS, -3, UI_TRAVEL_NONE};
// The current character's summary.
CUiChSummary s_summary;
bool s_summaryValid = false;
UiGameSummaryLookProc s_lookProc = nullptr;
UiGameDownload s_gameDownload{};
UiGameSummarySendProc s_summarySend = nullptr;

// An index outside the table yields 0 instead of reading past it, so the MISSIONS value that
// stands for "no mission" can be passed in without a check by the caller.
uint32_t MissionType(uint32_t mission) {
    return mission < MISSIONS ? ConstMissionGetClientData(mission)->kind[1] : 0;
}

// The three download helpers look up their target at each call: a function installed through
// UiGameSetDownload wins, and a null member falls back to the download module's own function.
void SetDownloadMode(uint32_t mode) {
    (s_gameDownload.setMode ? s_gameDownload.setMode : DownloadSetMode)(mode);
}

void RequestManifestAll() {
    (s_gameDownload.requestManifestAll ? s_gameDownload.requestManifestAll
                                       : DownloadRequestManifestAll)();
}

void CancelDownloads() {
    (s_gameDownload.cancelAll ? s_gameDownload.cancelAll : DownloadCancelAll)();
}

// A mode for the phase, applied on the second tick from now.
void ChooseDownloadMode(FrameId frame, uint32_t mode) {
    // Choosing again while a mode is pending replaces the mode and restarts the count, so a quick
    // change of phase applies just the last choice. The tick registration is kept, not repeated.
    s_downloadMode = mode;
    s_downloadModeFrameCount = 0;
    if (!s_downloadPending)
        FrameRegisterMsg(frame, FRAME_MSG_TICK);
    s_downloadPending = true;
}

// Drops a pending mode without applying it. A call with nothing pending changes no registration,
// so destruction and map loading can call it unconditionally.
void StopDownloadTick(FrameId frame) {
    if (s_downloadPending)
        FrameUnregisterMsg(frame, FRAME_MSG_TICK);
    s_downloadPending = false;
    s_downloadModeFrameCount = 0;
}

void OnTick(FrameId frame) {
    if (!s_downloadPending)
        return;
    // The count is 0 or 1 on entry: the first tick makes it 1 and returns, the second makes it 2
    // and StopDownloadTick puts it back to 0 before the next tick can see it.
    ASSERT_TEXT(s_downloadModeFrameCount < 2, "s_downloadModeFrameCount < 2");
    if (++s_downloadModeFrameCount < 2)
        return;
    // StopDownloadTick leaves s_downloadMode as it is, so the mode can still be read after the
    // registration is gone. Mode 1 also asks for the whole manifest, after the mode itself is set.
    StopDownloadTick(frame);
    SetDownloadMode(s_downloadMode);
    if (s_downloadMode == 1)
        RequestManifestAll();
}

// A child that is already being destroyed counts as absent. The phase code can therefore create a
// successor under the same code, and state queries do not report a frame on its way out.
FrameId Child(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

void DestroyChild(FrameId frame, uint32_t code) {
    if (const FrameId child = Child(frame, code))
        FrameDestroy(child);
}

// Blocks or frees the screens the player can act on while a connection is being made. Dialogs have
// other codes and stay usable, so the cancel button keeps working. CreateConnecting disables; the
// result and cancel paths must enable again.
void EnableWorkChildren(FrameId frame, bool enable) {
    for (uint32_t code : {uint32_t(UI_GAME_CHILD_CHAR_CREATE), uint32_t(UI_GAME_CHILD_PREGAME),
                          uint32_t(UI_GAME_CHILD_GAME_VIEW)})
        if (const FrameId child = Child(frame, code))
            FrameEnable(child, enable);
}

FrameId CreateChild(FrameId parentFrameId, uint32_t styles, uint32_t code, FrameProcFn proc,
                    uintptr_t createParam, const char16_t* name) {
    return FrameCreate(parentFrameId, styles, code, proc, createParam, name);
}

// The table is referenced, not copied, so it must stay alive while it is installed. It is null
// until UiGameSetWindows runs, which is why its users test both the table and the member.
const UiGameWindows* s_windows = nullptr;

// The marker art of the kinds that have their own: the art file (archive
// content) and its number of images.
struct UiGameMarkerArtRow {
    // UiGameGetMarkerArt hands out the address of artFileId, so rows must live in static storage
    // and not be built on the fly.
    uint32_t kind;
    uint32_t artFileId;
    uint32_t images;
};
constexpr UiGameMarkerArtRow UI_GAME_MARKER_ART[] = {
    {16, 0x5f1c6, 3},
    {17, 0x5f1c7, 8},
    {18, 0x5f1c8, 3},
    {43, 0x5f1c9, 4},
};
// A game window's procedure, or a plain frame's until the windows are in.
FrameProcFn WindowProc(FrameProcFn UiGameWindows::*member) {
    // The member pointer lets one function serve all window kinds. With no table, or a null entry,
    // the child is still created with FrameDefProc, so state queries by child code keep working.
    FrameProcFn proc = s_windows ? s_windows->*member : nullptr;
    return proc ? proc : FrameDefProc;
}

// The store module's switch, when the store is installed.
void SetStoreEnabled(bool enabled) {
    if (s_windows && s_windows->storeSetEnabled)
        s_windows->storeSetEnabled(enabled);
}

// The word broadcast takes the message number relative to FRAME_MSG_GAME, hence the subtraction.
// The first word is 1 when a character enters and 0 when the session ends or the pre-game screen
// returns.
void BroadcastSession(uint32_t a) {
    FrameBroadcastWords(UI_MSG_GAME_SESSION - FRAME_MSG_GAME, {a, 0});
}

// The mission client's account name and the network layer's copy.
void SetAccountName(const char16_t* name) {
    // A null name becomes an empty string for the mission client, while the network layer receives
    // the null as it is.
    MissionCliSetAccountName(name ? name : u"");
    GcApiSetAccountName(name);
}

// The player's status on the friend list; the character record's status
// comes from the server.
void SetFriendStatus(uint32_t status) {
    // The mapping has to come before the range check, since 4 is an internal value and not a
    // friend status to be passed on. An out-of-range status leaves the earlier one in place.
    if (status == STATUS_REENTER)
        status = FRIEND_STATUS_ONLINE;
    if (status >= FRIEND_STATUSES) {
        LogMsg(LOG_ERROR, "Game frame: friend status %u out of range; the status is kept", status);
        return;
    }
    FriendSetPlayerStatus(status);
}

// The session ends: the chat log forgets it, the friends see the player
// offline.
void EndSession() {
    // The chat log and the friend status are dealt with before GcApiLogout, and the session
    // broadcast comes after it, so listeners hear of the end once the logout call has been made.
    ChatLogShutdown();
    SetFriendStatus(FRIEND_STATUS_OFFLINE);
    GcApiLogout();
    BroadcastSession(0);
}

// Any prompt under the same code is replaced first. The parameter record and its encoded text live
// on this stack frame, so the new frame can use them during its creation but must copy whatever it
// needs later.
void CreateReconnect(FrameId frame, uint32_t code, uint32_t flag, uint32_t text) {
    DestroyChild(frame, code);
    TextBuffer coded;
    const UiReconnectParams param = {int32_t(flag), TextEncodeIdBuf(&coded, text)};
    CreateChild(frame, 0x20, code, UiReconnectProc, reinterpret_cast<uintptr_t>(&param),
                u"Reconnect");
}

// Used under two codes: UI_GAME_CHILD_CONNECTING for travel and UI_GAME_CHILD_NET_WAIT for the
// character creation connection. It leaves the work children disabled, so whoever removes the box
// must call EnableWorkChildren(frame, true) unless the screens are being replaced.
void CreateConnecting(FrameId frame, uint32_t code) {
    DestroyChild(frame, code);
    CreateChild(frame, 0, code, DlgNetCancelProc, 0, u"NetCancel");
    EnableWorkChildren(frame, false);
}

// The text buffer is local, so the box gets its text during the call. Callers that also change the
// screen must do that first, because showing the login or pre-game screen destroys the frame's
// children, this box included.
void ShowErrorText(FrameId frame, uint32_t code, uint32_t textId) {
    TextBuffer text;
    UiErrorCreateBox(frame, code, TextEncodeIdBuf(&text, textId), false, true);
}

// ---------------------------------------------------------------------------
// Phases

void ShowLoginScreen(FrameId frame) {
    // Unlike ShowPregame, this passes the account name to the new frame and may log in by itself.
    // It ends no session: Logout calls EndSession first, while GameOnCreate comes here directly.
    s_flags = 0;
    ChooseDownloadMode(frame, 1);
    FrameDestroyChildren(frame);
    const char16_t* account = MissionCliGetAccountName();
    const FrameId pregame = CreateChild(frame, 0x80, UI_GAME_CHILD_PREGAME, UiPregameProc,
                                        reinterpret_cast<uintptr_t>(account), u"Pregame");
    // The command line's login: its password is taken once, handed to the
    // pre-game frame (which copies what it keeps) and wiped here.
    char16_t password[sizeof(ClientSettings::password) / sizeof(char16_t)];
    // The password is taken before the names are checked, so it is consumed even when no automatic
    // login follows. That login needs both an account name and a character name; with either one
    // empty the pre-game frame simply waits for the player.
    if (UiTakeLoginPassword(password, sizeof(password) / sizeof(char16_t))) {
        const ClientSettings& settings = UiGetClientSettings();
        if (account && account[0] && settings.characterName[0]) {
            const char16_t* login[3] = {account, password, settings.characterName};
            FrameSendMsg(pregame, UI_PREGAME_MSG_AUTO_LOGIN, reinterpret_cast<uintptr_t>(login), 0);
        }
    }
    OsSecureZero(password, sizeof(password));
    FrameBroadcastMsg(UI_MSG_RATING_STOP, 0, 0);
}

// Returns to the pre-game screen without GcApiLogout, which is what sets it apart from Logout. The
// friend list and session listeners are still told that no character is in the game.
void ShowPregame(FrameId frame) {
    SetFriendStatus(FRIEND_STATUS_OFFLINE);
    BroadcastSession(0);
    s_flags = 0;
    ChooseDownloadMode(frame, 1);
    FrameDestroyChildren(frame);
    CreateChild(frame, 0x80, UI_GAME_CHILD_PREGAME, UiPregameProc, 0, u"Pregame");
}

void Logout(FrameId frame) {
    EndSession();
    ShowLoginScreen(frame);
}

// The account may not use a language chosen before login: the preferred
// languages replace it, and the player is told when language 7 was refused
// outside its territories.
void CheckLanguage(FrameId frame) {
    uint32_t refused = 0;
    if (!UiLanguageCheckAccount(&refused))
        return;
    // Both buffers must live until the box is created: the language's name is encoded first and
    // then embedded by pointer as a parameter of the message.
    TextBuffer name;
    TextBuffer text;
    TextEncodeIdBuf(&name, LangGetNameTextId(refused));
    TextEncodeFormatBuf(&text, TEXT_LANGUAGE_REFUSED, {TextCoded(TEXT_PARAM_CODED1, name.Ptr())});
    UiErrorCreateBox(frame, UI_GAME_CHILD_LANGUAGE_NOTICE, text.Ptr(), false, false);
}

// The character the player enters, before its connection: the mission
// client's name, and the preferences, which keep no values of another one
// (a character just created keeps those its creation set).
void EnterCharacterName(const char16_t* name, bool created = false) {
    MissionCliSetCharacterName(name);
    if (PrefIsInitialized())
        PrefSetCharacter(name, created);
}

// Order matters here. State of a previous account is cleared first, then the new account's name
// and data are loaded, and after that the pre-game frame hears of the login, so it sees the new
// account's values. The notices and offers come last, on top of that screen.
void OnLoggedIn(FrameId frame, const UiLoginInfo* info) {
    if (!info) {
        LogMsg(LOG_ERROR, "Game frame: a login without its record ignored");
        return;
    }
    UiContextSet(info->accountKey);
    // Cleared before the account data is read below. An account that has no stored data would
    // otherwise go on with the remote values of the one before it.
    if (PrefIsInitialized())
        PrefResetRemote();
    GuildCliReset();
    SetAccountName(info->accountName);
    TArray<uint8_t> data;
    GcApiGetAccountData(&data);
    if (data.Count() && PrefIsInitialized())
        PrefSetAccountData(data.Count(), data.Ptr());
    if (const FrameId pregame = Child(frame, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, UI_PREGAME_MSG_LOGGED_IN, reinterpret_cast<uintptr_t>(info), 0);
    // The installation keeps the account's territory (none: -1, not kept).
    if (const uint32_t territory = GcApiGetAccountTerritory(); territory < GAME_TERRITORIES)
        InstallSetTerritory(territory);
    CheckLanguage(frame);
    District last;
    // The record holds the district as raw words, so it is copied into a District instead of being
    // cast. The offer appears when the reconnect record matches this last district.
    std::memcpy(&last, info->lastDistrict, sizeof(last));
    if (MissionCliHasReconnectTo(&last))
        CreateReconnect(frame, UI_GAME_CHILD_RECONNECT_OFFER, 0, TEXT_RECONNECT_OFFER);
    if (PrefIsInitialized() && PrefGetFlag(ACT_OFFER_PREF_FLAG_PENDING))
        if (const FrameId offer =
                CreateChild(frame, 0, UI_GAME_CHILD_SKILL_OFFER, ActDlgConciseSkillTextOfferProc, 0,
                            u"ConciseSkillOffer"))
            FramePushClass(offer, UiCtlDlgProc, 0);
}

// A district key of four zero words means "none", as does a null pointer. OR-ing the words needs
// one test: {0, 0, 0, 5} gives 5 and counts as a real key.
bool DistrictEmpty(const uint32_t* district) {
    return !district || !(district[0] | district[1] | district[2] | district[3]);
}

void ChooseRequest(uint32_t mission, const uint32_t* district, UiTravelRequest* request) {
    // The sources are tried in a fixed order: explicit mission, explicit district, reset-map flag,
    // start-mission parameter, the character's summary, then mission 0. MISSIONS here means "not
    // given", so a caller that passes it with a null district leaves the choice to the later
    // sources.
    if (mission != MISSIONS) {
        UiTravelRequestInitMission(request, mission);
    } else if (district && !DistrictEmpty(district)) {
        UiTravelRequestInitDistrict(request, district);
    } else if (ParamGetFlag(PARAM_FLAG_RESETMAP)) {
        UiTravelRequestInitMission(request, 0);
    } else if (const uint32_t start = ParamGetValue(PARAM_VALUE_START_MISSION);
               start && start != MISSIONS) {
        UiTravelRequestInitMission(request, start);
    } else if (s_summaryValid) {
        // The instance key of the last district, else the last map.
        if (!DistrictEmpty(s_summary.instanceKey)) {
            UiTravelRequestInitDistrict(request, s_summary.instanceKey);
        } else {
            // Reached when the summary has no instance key. The map number comes from stored data
            // and may be outside the table; it then skips both table lookups, goes into a plain
            // request and is replaced by mission 0 at the end.
            const uint32_t last = s_summary.mapId;
            int32_t territory = 0;
            uint32_t language = 0;
            // A map outside the table is refused below.
            if (last < MISSIONS)
                UiGetPreferredDistrict(last, &territory, &language);
            // The preferred territory and language are used when the account's territory is
            // compatible with them. Otherwise the request keeps the unset values, territory -3 and
            // language -1, and names just the map.
            if (last < MISSIONS &&
                DistrictTerritoryIsCompatible(int(GcApiGetAccountTerritory()), territory))
                UiTravelRequestInitMissionEx(request, last, 0, int32_t(language), territory);
            else
                UiTravelRequestInitMission(request, last);
        }
    } else {
        UiTravelRequestInitMission(request, 0);
    }
    // Checks every mission request, whichever source it came from. A map of type 21, or a number
    // such as MISSIONS + 5, is logged and becomes mission 0. District requests are not checked, as
    // they carry a key and no mission number.
    if (request->kind == UI_TRAVEL_MISSION &&
        (request->mission >= MISSIONS || MissionType(request->mission) == MISSION_TYPE_NO_ENTRY)) {
        LogMsg(LOG_ERROR, "Game frame: the character's mission %u cannot be entered; mission 0",
               request->mission);
        // Only the mission is replaced. A territory and language filled in above stay in the
        // request.
        request->mission = 0;
    }
}

void EnterGame(FrameId frame, uint32_t mission, const uint32_t* district, uint32_t status,
               uint32_t summaryBytes, const void* summary) {
    // The summary must be parsed before ChooseRequest runs, since that function reads s_summary
    // and s_summaryValid. A null, empty or unreadable summary resets the stored one, so no map of
    // the previous character is used for this one.
    BroadcastSession(1);
    SetFriendStatus(status);
    s_summaryValid = summary && summaryBytes && s_summary.Parse(summaryBytes, summary);
    if (!s_summaryValid)
        s_summary.Reset();
    UiTravelRequest request;
    ChooseRequest(mission, district, &request);
    UiGameTravel(frame, &request, 0);
}

void Travel(FrameId frame, const UiTravelRequest* request, uint32_t flag) {
    // The pre-game screen has no message for a travel (its 97 sets the
    // camera mode); connecting disables it below.
    s_lastTravel = *request;
    // Two ways to travel. Without a connection, or as an observer or in PvP, a new connection is
    // opened behind a cancel box. Otherwise the request goes over the present connection and no
    // box is shown. The flag matters for the second way alone; the connect calls do not take it.
    const bool inGame = MissionCliIsConnected();
    if (!inGame || MissionCliIsObserver() || MissionCliIsPvp()) {
        CreateConnecting(frame, UI_GAME_CHILD_CONNECTING);
        switch (request->kind) {
            case UI_TRAVEL_MISSION: {
                const uint32_t type = MissionType(request->mission);
                const bool gameMap = type == 2 || type == 14 || type == 18;
                MissionCliConnectMission(MissionCliGetConnectFlags(request->mission, gameMap),
                                         request->mission, request->territory,
                                         request->districtNumber, request->language);
                break;
            }
            case UI_TRAVEL_DISTRICT: {
                District district;
                std::memcpy(&district, request->district, sizeof(district));
                MissionCliConnectDistrict(MISSION_CONNECT_DISTRICT, &district);
                break;
            }
            case UI_TRAVEL_RETURN:
                // These are the unset values of a travel request: territory -3, district number 0
                // and language -1. The connect flag alone says that this is a return.
                MissionCliConnectMission(MISSION_CONNECT_RETURN, 0, -3, 0, -1);
                break;
            // A request of kind UI_TRAVEL_NONE starts no connection, so no result would ever
            // remove the box. It is taken down here and the screens are enabled again.
            default:
                DestroyChild(frame, UI_GAME_CHILD_CONNECTING);
                EnableWorkChildren(frame, true);
                break;
        }
        return;
    }
    // The three kinds go out as messages of the running connection. A request without a kind does
    // nothing, and there is no box to undo.
    switch (request->kind) {
        case UI_TRAVEL_DISTRICT: {
            District district;
            std::memcpy(&district, request->district, sizeof(district));
            MissionCliSendTravelDistrict(&district, flag);
            break;
        }
        case UI_TRAVEL_MISSION:
            MissionCliSendTravelMission(request->mission, request->territory,
                                        request->districtNumber, request->language, flag);
            break;
        case UI_TRAVEL_RETURN:
            MissionCliSendTravelReturn(flag);
            break;
        default:
            break;
    }
}

void OnMapConnectResult(FrameId frame, const uint32_t* words) {
    // The box goes and the screens are enabled before the record is looked at, so even a
    // notification without a record does not leave the player locked out.
    DestroyChild(frame, UI_GAME_CHILD_CONNECTING);
    EnableWorkChildren(frame, true);
    if (!words) {
        LogMsg(LOG_ERROR, "Game frame: a map connection result without its record ignored");
        return;
    }
    const uint32_t result = words[0];
    // Result 0 is success. The creation wait box is deliberately left alone here:
    // OnCharCreateBegin removes it when the creation screen is ready to appear.
    if (result == 0)
        return;
    DestroyChild(frame, UI_GAME_CHILD_NET_WAIT);
    // For these two results the character may still have a place in the district it was heading
    // for. The test must precede the deletion of the reconnect record below, because accepting the
    // prompt relies on that record.
    if (result == 5 || result == 187) {
        if (MissionCliHasReconnectTo(MissionCliGetPendingDistrict())) {
            CreateReconnect(frame, UI_GAME_CHILD_RECONNECT, 1, TEXT_RECONNECT_AFTER_FAIL);
            return;
        }
    }
    MissionCliDeleteReconnectRecord();
    // Result 1 shows no error box. A normal connection falls back to the login screen; a creation
    // connection leaves the screens as they are.
    if (result == 1) {
        if (!(s_flags & FLAG_CREATION))
            Logout(frame);
        return;
    }
    // The error box receives eight words, 32 bytes, so a failing result must point to a record at
    // least that long even though this function itself reads just the first word.
    UiErrorShowCode(frame, UI_GAME_CHILD_ERROR, UI_GAME_ERROR_KIND_CONNECT, words,
                    8 * sizeof(uint32_t));
}

void LeaveCleanup(FrameId frame);

// Takes down the game in a fixed order: game view, icon and district caches, then LeaveCleanup for
// the agents and the map. Then it decides which screen follows, and the error box comes last.
void OnConnectionClosed(FrameId frame, const uint32_t* words) {
    const uint32_t result = words ? words[0] : 0;
    // Copied by value up front. The cleanup and broadcasts below run other code, and the later
    // reconnect test must use the district as it was when the connection closed.
    const District pending = *MissionCliGetPendingDistrict();
    DestroyChild(frame, UI_GAME_CHILD_GAME_VIEW);
    UiGameSkillIconCacheTrim();
    UiDistrictCountsPrune();
    LeaveCleanup(frame);
    // A question to the listeners: whoever still needs the front end writes a nonzero value
    // through the pointer. Without an answer it stays 0 and the screen is replaced.
    uint32_t keeps = 0;
    FrameBroadcastMsg(UI_MSG_KEEPS_FRONT_END, 0, reinterpret_cast<uintptr_t>(&keeps));
    const bool creation = (s_flags & FLAG_CREATION) != 0;
    if (!keeps && !creation) {
        FrameBroadcastMsg(UI_MSG_FRONT_END_LEFT, 0, 0);
        // Result 7 with a matching reconnect record stops here with the prompt as the next step.
        // Neither a new screen nor an error box is made; GameOnNotify carries on when the player
        // answers.
        if (result == 7 && MissionCliHasReconnectTo(&pending)) {
            CreateReconnect(frame, UI_GAME_CHILD_RECONNECT, 0, TEXT_RECONNECT_AFTER_CLOSE);
            return;
        }
        // The creation flag was clear on entry to this branch, so in practice the logout flag
        // decides. A leave message with words {1, 1} clears it and leads to the pre-game screen;
        // {1, 0} sets it and leads to a full logout.
        if (!(s_flags & (FLAG_CREATION | FLAG_LOGOUT_AFTER))) {
            ShowPregame(frame);
        } else {
            s_flags &= ~(FLAG_CREATION | FLAG_LOGOUT_AFTER);
            Logout(frame);
        }
    } else {
        // The pre-game frame survived, so it is resumed instead of rebuilt. This covers a closed
        // creation connection as well as a listener that asked to keep the front end.
        DestroyChild(frame, UI_GAME_CHILD_CHAR_CREATE);
        if (const FrameId pregame = Child(frame, UI_GAME_CHILD_PREGAME))
            FrameSendMsg(pregame, UI_PREGAME_MSG_RESUME, 0, 0);
        else
            LogMsg(LOG_ERROR, "Game frame: the connection closed without a pre-game frame");
        ChooseDownloadMode(frame, 1);
    }
    // Results 0 and 1 need no message. The box has to be made after the screen change above, since
    // ShowPregame and Logout destroy the frame's children and would take it with them.
    if (result != 0 && result != 1) {
        const uint32_t record[1] = {result};
        UiErrorShowCode(frame, UI_GAME_CHILD_ERROR_CLOSED, UI_GAME_ERROR_KIND_CLOSED, record,
                        sizeof(record));
    }
}

void OnLoadingScreen(FrameId frame, const uint32_t* words) {
    // A creation connection shows its own window in OnCharCreateBegin, so a loading screen would
    // wipe out the pre-game frame it depends on. A finished creation must therefore clear the flag
    // before it enters the game.
    if (s_flags & FLAG_CREATION)
        return;
    // A new map ends whatever leave or logout was pending. The store is switched off until
    // ShowGameView switches it on again.
    s_flags = 0;
    SetStoreEnabled(false);
    FrameDestroyChildren(frame);
    // Widens the three words to pointer size; a null record gives zeros. The array is on the
    // stack, so the loading frame can read it during its creation and no later.
    const uintptr_t param[3] = {words ? words[0] : 0, words ? words[1] : 0, words ? words[2] : 0};
    const FrameId loading = CreateChild(frame, 0x80, UI_GAME_CHILD_LOADING, LdFrameProc,
                                        reinterpret_cast<uintptr_t>(param), u"Loading");
    FrameSetLayer(loading, 0);
    ChooseDownloadMode(frame, 3);
    LogMsg(LOG_DEBUG, "Loading screen: shown (mission %u)", unsigned(param[0]));
}

void OnCharCreateBegin(FrameId frame) {
    if (!(s_flags & FLAG_CREATION))
        return;
    if (Child(frame, UI_GAME_CHILD_CHAR_CREATE)) {
        LogMsg(LOG_ERROR, "Game frame: character creation began twice; ignored");
        return;
    }
    // The answer comes back through this frame's own UI_MSG_GET_STATE case, which asks the
    // pre-game frame when no later screen is up. The message is accepted just when that frame is
    // preparing for creation.
    const uint32_t state = UiGetState();
    if (state != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsg(LOG_ERROR, "Game frame: character creation began in state %u; ignored", state);
        return;
    }
    DestroyChild(frame, UI_GAME_CHILD_NET_WAIT);
    EnableWorkChildren(frame, true);
    // Running downloads are cancelled at once, while mode 2 takes effect on the second tick.
    // Opening the store uses the same pair of calls.
    CancelDownloads();
    ChooseDownloadMode(frame, 2);
    const FrameId pregame = Child(frame, UI_GAME_CHILD_PREGAME);
    if (pregame)
        FrameSendMsg(pregame, UI_PREGAME_MSG_CREATE_BEGIN, 0, 0);
    // The first value tells the window whether it starts from a template, the second gives it the
    // pre-game frame, which stays alive beneath it. That frame may be 0.
    const uintptr_t param[2] = {(s_flags & FLAG_TEMPLATE) ? 1u : 0u, uintptr_t(pregame)};
    const FrameId create = CreateChild(frame, 0x80, UI_GAME_CHILD_CHAR_CREATE,
                                       WindowProc(&UiGameWindows::charCreateProc),
                                       reinterpret_cast<uintptr_t>(param), u"CharCreate");
    FrameSetLayer(create, 1);
    LogMsg(LOG_DEBUG, "Character creation: shown");
}

// Runs one view update and one render pass with the camera just set, and discards the models,
// clear flag and colour that come back. It must follow camSetView, because it reads the view from
// the camera instead of taking it as a parameter.
void WarmUp() {
    Coord3f eye{};
    Coord3f lookAt{};
    if (!s_windows || !s_windows->camGetView)
        return;
    s_windows->camGetView(&eye, &lookAt);
    // The up vector has a negative z, so height grows towards negative z in this world.
    const Coord3f up{0.0f, 0.0f, -1.0f};
    Coord3f direction;
    MapUpdateView(0.0f, eye, lookAt, up, &direction);
    TArray<HGrModel> models;
    bool clear = false;
    uint32_t colour = 0;
    MapRender(0.0f, &models, nullptr, &clear, &colour);
    models.SetCount(0);
}

void OnMapLoad(FrameId frame, MissionCliMapLoad* load) {
    if (!load || !load->path) {
        LogMsg(LOG_ERROR, "Game frame: a map load without its record ignored");
        return;
    }
    // The limits themselves are accepted: MISSIONS and MISSION_MAPS pass, and anything above them
    // is refused before the current map is touched.
    if (load->mission > MISSIONS || load->map > MISSION_MAPS) {
        LogMsg(LOG_ERROR, "Game frame: map load refused: mission %u, map kind %u out of range",
               load->mission, load->map);
        return;
    }
    // Mode 4 applies at once. The loading screen may have left mode 3 waiting for its second tick;
    // without this call it would replace mode 4 moments later.
    StopDownloadTick(frame);
    SetDownloadMode(4);
    if (MapIsCreated())
        MapDestroy();
    MapCreate(load->path, nullptr, nullptr, 0);
    // If no map came into being, the accepted mark stays unwritten, which is how the sender learns
    // of the failure. The old map is already gone at that point.
    if (!MapIsCreated())
        return;
    if (load->accepted)
        *load->accepted = 1;
    s_missionConnectFlags = load->loadByte;
    MapSetId(load->mission);
    SndSetMapId(load->mission);
    // Map kind 0 selects music mode 1 and the other kinds mode 0.
    SndSetMusicMode(load->map == 0 ? 1 : 0, 0);
    // The agents' world: the map grown by its margin (the agent layer adds
    // it), on the thread that runs the agents.
    MapRectF rect;
    if (AgentContextGet() && MapGetRect(&rect))
        AgentSetWorldDims(rect);
    // The agent view over the new map (its partition and map context).
    IAgentView::AvInitialize();
    Coord3f eye;
    Coord3f lookAt;
    // Both vectors are filled by the default view call, so they are used only when it succeeds.
    // Without a camera table the map is still loaded, with no view set and no warm-up.
    if (s_windows && s_windows->camSetView &&
        UiGameGetDefaultView(Coord2f{load->x, load->y}, load->facing, &eye, &lookAt)) {
        s_windows->camSetView(eye, lookAt);
        WarmUp();
    }
}

// Remembers the district for the next visit. Mission 0, guild halls and maps of type 19 are passed
// over, so the last ordinary choice survives a visit there. UiGameKeepDistrict checks the ranges.
void StoreDistrictPrefs() {
    const uint32_t mission = MissionCliGetMissionId();
    if (mission == 0 || mission >= MISSIONS || !PrefIsInitialized())
        return;
    const uint32_t type = MissionType(mission);
    if (type == MISSION_TYPE_GUILD_HALL || type == MISSION_TYPE_SPECIAL)
        return;
    UiGameKeepDistrict(MissionCliGetDistrictLanguage(),
                       int32_t(MissionCliGetDistrict()->territory));
}

void ShowGameView(FrameId frame) {
    // Holds because both messages that lead here look for an existing view first. Whichever of
    // them arrives first creates it and the other does nothing.
    ASSERT_TEXT(!Child(frame, CONTROL_GAME_VIEW), "!FrameGetChild(frame, CONTROL_GAME_VIEW)");
    // Clears the earlier phases by code. Children with codes above 17 stay, and the loading frame
    // is looked up again further down so that it can finish by itself instead of being cut off.
    for (uint32_t code = 1; code <= 17; ++code)
        DestroyChild(frame, code);
    // A viewport frame: the frame framework asks it for its 3-D pass.
    const FrameId view =
        CreateChild(frame, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_VIEWPORT, CONTROL_GAME_VIEW,
                    WindowProc(&UiGameWindows::gameViewProc),
                    reinterpret_cast<uintptr_t>(&s_missionConnectFlags), u"GameView");
    // The loading frame was given layer 0 and the view gets -1, so the two can exist side by side
    // until the loading screen is done.
    FrameSetLayer(view, -1);
    LogMsg(LOG_DEBUG, "Game view: shown");
    // A map that asks for no loading screen may still find one up (the
    // selection's own, shown before the map load said so): nothing else
    // would take it away, so the game view ends it either way.
    if (const FrameId loading = Child(frame, UI_GAME_CHILD_LOADING))
        FrameSendMsg(loading, UI_LOADING_MSG_DONE, 0, 0);
    else if (!(s_missionConnectFlags & VIEW_FLAG_NO_LOADING))
        LogMsg(LOG_ERROR,
               "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. "
               "(s_flags = %u) (s_missionConnectFlags = %u)",
               s_flags, s_missionConnectFlags);
    // The counterpart of the switch-off in OnLoadingScreen. The district is stored here, when the
    // map has really been reached, and not when the travel was asked for.
    SetStoreEnabled(true);
    StoreDistrictPrefs();
}

// Runs when a connection closes and again when the frame is destroyed, so the agent view and the
// map are tested before being shut down and a second run finds nothing to release.
void LeaveCleanup(FrameId frame) {
    (void)frame;
    // The summary must go out first. It reads the current mission and the controlled agent, and
    // AvValidate depends on the agent view that is shut down below. MISSIONS asks the function to
    // look up the current mission itself. A creation connection has no character in the world to
    // report.
    if (!(s_flags & FLAG_CREATION)) {
        FrameBroadcastMsg(UI_MSG_FRONT_END_LEFT, 0, 0);
        UiGameSendCharacterSummary(MISSIONS, 0);
    }
    // The composite code lets go of the controlled player before the agent view ends, and the map
    // goes last of the three, as the view was initialised over it.
    CompositeSetControlledPlayer(nullptr);
    if (IAgentView::AvIsInitialized())
        IAgentView::AvShutdown();
    if (MapIsCreated())
        MapDestroy();
    GrFontFlushUnused();
}

// ---------------------------------------------------------------------------
// Notifications

void OnPregameNotify(FrameId frame, const FrameMsgNotify* notify) {
    switch (notify->notifyId) {
        // Both notifications open the same account window and differ in its style, 0 or 0x2000. A
        // window already open is replaced, not stacked.
        case 8:
        case 10:
            DestroyChild(frame, UI_GAME_CHILD_ACCOUNT_EDIT);
            CreateChild(frame, notify->notifyId == 8 ? 0 : 0x2000, UI_GAME_CHILD_ACCOUNT_EDIT,
                        ActEditProc, 0, u"AccountEdit");
            return;
        // Opens the store over the pre-game frame, which is disabled and told to hide but not
        // destroyed. The store's leave notification undoes these steps.
        case 11: {
            const auto* words = reinterpret_cast<const uint32_t*>(notify->notifyData);
            CancelDownloads();
            ChooseDownloadMode(frame, 2);
            if (const FrameId pregame = Child(frame, UI_GAME_CHILD_PREGAME)) {
                FrameEnable(pregame, false);
                FrameSendMsg(pregame, UI_PREGAME_MSG_SHOW, 0, 0);
            }
            const uintptr_t param[3] = {words ? words[0] : 0, words ? words[1] : 0,
                                        words ? words[2] : 0};
            DestroyChild(frame, UI_GAME_CHILD_STORE);
            CreateChild(frame, 0x40, UI_GAME_CHILD_STORE, WindowProc(&UiGameWindows::storeProc),
                        reinterpret_cast<uintptr_t>(param), u"Store");
            return;
        }
        case 12:
            OnLoggedIn(frame, reinterpret_cast<const UiLoginInfo*>(notify->notifyData));
            return;
        case 13: {
            // The selection screen's play record, with the online status chosen.
            const auto* play = reinterpret_cast<const ChSelectPlay*>(notify->notifyData);
            if (!play)
                return;
            District district;
            std::memcpy(&district, play->key, sizeof(district));
            MissionCliSetDistrict(&district);
            // One character longer than the field and zeroed, so a name that fills the whole field
            // still ends in a zero.
            char16_t name[MISSION_CHARACTER_NAME_CHARS + 1] = {};
            std::memcpy(name, play->name, sizeof(play->name));
            EnterCharacterName(name);
            // A size larger than the record's own field is turned into 0. EnterGame then treats
            // the summary as invalid instead of reading past the record.
            const uint32_t bytes =
                play->summaryBytes <= sizeof(play->summary) ? play->summaryBytes : 0;
            // MISSIONS with a null district means that no destination is given, so ChooseRequest
            // picks one from the parameters or the summary.
            EnterGame(frame, MISSIONS, nullptr, play->status, bytes, play->summary);
            return;
        }
        case 14:
            SetAccountName(reinterpret_cast<const char16_t*>(notify->notifyData));
            return;
        // The flags must be set before the connection starts, because its later results, close and
        // creation message are judged by FLAG_CREATION. A value of 0 also clears a template flag
        // left from an earlier attempt; any other value sets both flags and is passed on with the
        // connection.
        case 15: {
            const auto templateValue = uint32_t(notify->notifyData);
            CreateConnecting(frame, UI_GAME_CHILD_NET_WAIT);
            if (!templateValue) {
                s_flags = (s_flags | FLAG_CREATION) & ~FLAG_TEMPLATE;
            } else {
                s_flags |= FLAG_CREATION | FLAG_TEMPLATE;
            }
            MissionCliConnectReturn(templateValue);
            return;
        }
        default:
            return;
    }
}

// The child code tells which dialog speaks, and the number is read in that light: 8 cancels a
// connection, declines a reconnect, yet retries after a connection error. New handling has to go
// under the right child.
void GameOnNotify(FrameId frame, const FrameMsgNotify* notify) {
    const uint32_t code = notify->notifyId;
    switch (notify->childCode) {
        case UI_GAME_CHILD_ACCOUNT_EDIT:
            if (code == 7) {
                if (const FrameId pregame = Child(frame, UI_GAME_CHILD_PREGAME))
                    FrameSendMsg(pregame, UI_PREGAME_MSG_SHOW, 1, 0);
            } else if (code == 8) {
                UiLaunchUrlId(48);
            }
            return;
        case UI_GAME_CHILD_CHAR_CREATE:
            if (code == CHAR_CREATE_NOTIFY_LOGOUT) {
                Logout(frame);
            } else if (code == CHAR_CREATE_NOTIFY_LEAVE) {
                s_flags &= ~FLAG_CREATION;
                FrameBroadcastWords(UI_MSG_GAME_LEAVE - FRAME_MSG_GAME, {0, 0});
                // The creation connection ends here: its close, no longer
                // a creation one, brings back the character selection.
                LogMsg(LOG_DEBUG, "Character creation: left");
                MissionCliDisconnect();
            } else if (code == CHAR_CREATE_NOTIFY_CREATED) {
                // Cleared before entering the game. With the flag still set, OnLoadingScreen would
                // ignore the map that follows, and LeaveCleanup would later hold back the
                // character's summary.
                s_flags &= ~FLAG_CREATION;
                const auto* character = reinterpret_cast<const GcCharacter*>(notify->notifyData);
                if (!character)
                    return;
                District district;
                std::memcpy(&district, character->key, sizeof(district));
                MissionCliSetDistrict(&district);
                char16_t name[MISSION_CHARACTER_NAME_CHARS + 1] = {};
                std::memcpy(name, character->name, sizeof(character->name));
                EnterCharacterName(name, true);
                const uint32_t bytes = character->summaryBytes <= sizeof(character->summary)
                                           ? character->summaryBytes
                                           : 0;
                // The status of a fresh character is mapped to online by SetFriendStatus. The
                // summary size was limited above in the same way as for a character picked from
                // the selection screen.
                EnterGame(frame, MISSIONS, nullptr, STATUS_REENTER, bytes, character->summary);
            }
            return;
        case UI_GAME_CHILD_STORE:
            // The store fades itself out and goes when its fade ends; the
            // pre-game screen comes back under it at once.
            if (code == STORE_NOTIFY_LEAVE) {
                if (const FrameId pregame = Child(frame, UI_GAME_CHILD_PREGAME)) {
                    FrameEnable(pregame, true);
                    FrameSendMsg(pregame, UI_PREGAME_MSG_SHOW, 1, 0);
                    FrameSendMsg(pregame, UI_PREGAME_MSG_STORE_LEFT, 0, 0);
                }
                ChooseDownloadMode(frame, 1);
            }
            return;
        case UI_GAME_CHILD_PREGAME:
            OnPregameNotify(frame, notify);
            return;
        case UI_GAME_CHILD_NET_WAIT:
        case UI_GAME_CHILD_CONNECTING:
            // Cancelling ends the attempt, enables the screens and removes the box that sent this.
            // The travel broadcast is sent for the travel box alone, as the creation wait box
            // belongs to no travel request. Code 3 only enables the screens.
            if (code == 8) {
                MissionCliLeaveGame();
                EnableWorkChildren(frame, true);
                DestroyChild(frame, notify->childCode);
                if (notify->childCode == UI_GAME_CHILD_CONNECTING)
                    FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, 0, 0);
            } else if (code == 3) {
                EnableWorkChildren(frame, true);
            }
            return;
        // This prompt follows a lost or failed connection, so declining it logs out. Code 7 tries
        // again, and if the attempt cannot start, the logout comes first and the error box after
        // it, since the login screen would destroy the box.
        case UI_GAME_CHILD_RECONNECT:
            if (code == 8) {
                MissionCliDeleteReconnectRecord();
                Logout(frame);
            } else if (code == 7) {
                DestroyChild(frame, UI_GAME_CHILD_RECONNECT);
                if (!MissionCliReconnect()) {
                    Logout(frame);
                    ShowErrorText(frame, UI_GAME_CHILD_ERROR_CLOSED, TEXT_RECONNECT_FAILED);
                }
            }
            return;
        // This offer appears after login, over a working pre-game screen. Declining therefore just
        // forgets the record, and a failed attempt shows an error without logging out.
        case UI_GAME_CHILD_RECONNECT_OFFER:
            if (code == 8) {
                DestroyChild(frame, UI_GAME_CHILD_RECONNECT_OFFER);
                MissionCliDeleteReconnectRecord();
            } else if (code == 7) {
                DestroyChild(frame, UI_GAME_CHILD_RECONNECT_OFFER);
                // Zeroed first, so that if the call fills nothing in, the district and the name
                // are empty and not random stack contents.
                GcCharacter character{};
                GcApiGetCharacterByName(nullptr, &character);
                District district;
                std::memcpy(&district, character.key, sizeof(district));
                MissionCliSetDistrict(&district);
                char16_t name[MISSION_CHARACTER_NAME_CHARS + 1] = {};
                std::memcpy(name, character.name, sizeof(character.name));
                EnterCharacterName(name);
                // Reconnecting bypasses EnterGame, so the session broadcast and the online status
                // that it would have sent are sent here.
                BroadcastSession(1);
                SetFriendStatus(FRIEND_STATUS_ONLINE);
                if (!MissionCliReconnect())
                    ShowErrorText(frame, UI_GAME_CHILD_ERROR_CLOSED, TEXT_RECONNECT_FAILED);
            }
            return;
        case UI_GAME_CHILD_MSG_BOX_2:
            // Code 12 repeats the last request, which Travel stored. The request passed is
            // s_lastTravel itself, so Travel's copy is a harmless self-assignment. The flag is 0
            // this time, unlike most of the travel messages that use 1.
            if (code == 12)
                UiGameTravel(frame, &s_lastTravel, 0);
            else if (code == 10)
                FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, 0, 0);
            return;
        case 15:
            if (code == 7)
                Logout(frame);
            else if (code == 8)
                ShowPregame(frame);
            return;
        case UI_GAME_CHILD_ERROR:
            // Logging out rebuilds the screens first, and then the travel is reported as
            // cancelled. Code 8 puts the connecting box back, which also disables the screens,
            // before the retry starts.
            if (code == 7) {
                Logout(frame);
                FrameBroadcastMsg(UI_MSG_TRAVEL_CANCELLED, 0, 0);
            } else if (code == 8) {
                CreateConnecting(frame, UI_GAME_CHILD_CONNECTING);
                MissionCliRetryConnect();
            }
            return;
        default:
            return;
    }
}

void Travel549(FrameId frame) {
    UiTravelRequest request;
    UiTravelRequestInitMission(&request, MISSION_TRAVEL_549);
    UiGameTravel(frame, &request, 1);
}

void GameOnCreate(FrameId frame) {
    // The count changes inside the asserted expression: 0 passes and becomes 1. The matching line
    // in GameOnDestroy takes it back to 0, so the two must be changed together.
    ASSERT_TEXT(!s_instance++, "!s_instance++");
    s_gameFrame = frame;
    ASSERT_TEXT(!MapIsCreated(), "!MapIsCreated()");
    // This list and the switch in UiGameProc belong together: each message here has its case
    // there. The tick is not listed, because ChooseDownloadMode and StopDownloadTick register it
    // on demand.
    for (uint32_t msg : {UI_MSG_AGENT_INIT_REPORTING,
                         UI_MSG_GAME_VIEW_READY,
                         UI_MSG_LOADING_PROGRESS,
                         UI_MSG_GAME_LEAVING,
                         UI_MSG_CHAR_CREATE_BEGIN,
                         UI_MSG_MAP_LOAD,
                         UI_MSG_SUMMARY_REQUEST,
                         UI_MSG_GAME_LEAVE,
                         UI_MSG_MESSAGE_BOX_1,
                         UI_MSG_CONNECTION_CLOSED,
                         UI_MSG_LOADING_SCREEN,
                         UI_MSG_MAP_CONNECT_RESULT,
                         UI_MSG_PRELOAD_SKILL_ICONS,
                         UI_MSG_MESSAGE_BOX_2,
                         UI_MSG_REENTER,
                         UI_MSG_GET_STATE,
                         UI_MSG_TRAVEL_MISSION_549,
                         UI_MSG_TRAVEL_DISTRICT,
                         UI_MSG_TRAVEL_OWN_MISSION,
                         UI_MSG_TRAVEL_RETURN,
                         UI_MSG_TRAVEL_MISSION})
        FrameRegisterMsg(frame, msg);
    // Must come before ShowLoginScreen, which reads the account name back from the mission client
    // for the pre-game frame and the automatic login.
    if (UiIsStarted())
        SetAccountName(UiGetClientSettings().email);
    UiGameSkillIconCacheAcquire();
    if (s_windows && s_windows->netIndicatorEnable)
        s_windows->netIndicatorEnable(true);
    ShowLoginScreen(frame);
}

void GameOnDestroy(FrameId frame) {
    ASSERT_TEXT(!--s_instance, "!--s_instance");
    // Needs s_flags as they stand, to decide whether a summary is sent, so the flags are zeroed at
    // the end of this function and not before.
    LeaveCleanup(frame);
    StopDownloadTick(frame);
    UiGameSkillIconCacheRelease();
    if (s_windows && s_windows->netIndicatorEnable)
        s_windows->netIndicatorEnable(false);
    s_gameFrame = 0;
    s_flags = 0;
    s_missionConnectFlags = 0;
}

}  // namespace

// ---------------------------------------------------------------------------

void UiTravelRequestInitNone(UiTravelRequest* request) {
    *request = UiTravelRequest{{0, 0, 0, 0}, 0, -1, MISSIONS, -3, UI_TRAVEL_NONE};
}

// Copies the 16 bytes of the key. The mission, territory and language keep their unset values, and
// the kind tells Travel to read the key.
void UiTravelRequestInitDistrict(UiTravelRequest* request, const uint32_t district[4]) {
    UiTravelRequestInitNone(request);
    std::memcpy(request->district, district, sizeof(request->district));
    request->kind = UI_TRAVEL_DISTRICT;
}

// Does not check the number. ChooseRequest and the travel messages test it against MISSIONS before
// a request goes out.
void UiTravelRequestInitMission(UiTravelRequest* request, uint32_t mission) {
    UiTravelRequestInitNone(request);
    request->mission = mission;
    request->kind = UI_TRAVEL_MISSION;
}

void UiTravelRequestInitMissionEx(UiTravelRequest* request, uint32_t mission,
                                  uint32_t districtNumber, int32_t language, int32_t territory) {
    UiTravelRequestInitMission(request, mission);
    request->districtNumber = districtNumber;
    request->language = language;
    request->territory = territory;
}

// The game frame answers through the pointer in the second parameter. If no frame is there, or
// none of its screens is up, the result stays UI_STATE_NONE.
uint32_t UiGetState() {
    uint32_t state = UI_STATE_NONE;
    FrameBroadcastMsg(UI_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(&state));
    return state;
}

void UiGameEnterGame(FrameId frame, uint32_t mission, const uint32_t* district, uint32_t status,
                     uint32_t summaryBytes, const void* summary) {
    EnterGame(frame, mission, district, status, summaryBytes, summary);
}

// Also records the request for UiGameGetLastTravel and for a later retry. The frame must be the
// game frame, because the connecting box is made as its child.
void UiGameTravel(FrameId frame, const UiTravelRequest* request, uint32_t flag) {
    ASSERT_TEXT(request, "request");
    Travel(frame, request, flag);
}

const UiTravelRequest& UiGameGetLastTravel() {
    return s_lastTravel;
}

// Keeps two pairs of values. Language 3 in territory 2 is written to both; the international
// territory goes into the first pair alone, so the second still holds the last choice outside it.
// The return value is false when a value is out of range or the preferences are not ready.
bool UiGameKeepDistrict(uint32_t language, int32_t territory) {
    if (language >= MISSION_LANGUAGES ||
        (uint32_t(territory) >= GAME_TERRITORIES && territory != TERRITORY_INTERNATIONAL)) {
        LogMsg(LOG_ERROR,
               "Game frame: district language %u or territory %d out of range; the last "
               "district is not kept",
               language, territory);
        return false;
    }
    if (!PrefIsInitialized())
        return false;
    PrefSetValue(PREF_DISTRICT_LANGUAGE, language);
    PrefSetValue(PREF_DISTRICT_TERRITORY, uint32_t(territory));
    if (territory != TERRITORY_INTERNATIONAL) {
        PrefSetValue(PREF_DISTRICT_NON_INTL_LANGUAGE, language);
        PrefSetValue(PREF_DISTRICT_NON_INTL_TERRITORY, uint32_t(territory));
    }
    return true;
}

void UiGameSetSummaryLookProc(UiGameSummaryLookProc proc) {
    s_lookProc = proc;
}

void UiGameSetSummarySendProc(UiGameSummarySendProc proc) {
    s_summarySend = proc;
}

// The table is copied, so the caller's may go away. Null clears the members, which brings back the
// download module's own functions.
void UiGameSetDownload(const UiGameDownload* download) {
    s_gameDownload = download ? *download : UiGameDownload{};
}

namespace {}  // namespace

// Gathers the character's current look and progress, and sends it when it differs from what is
// stored. Passing MISSIONS means the present mission, whose location code is then looked up too; a
// smaller number is taken as given together with the caller's code.
void UiGameSendCharacterSummary(uint32_t mission, uint32_t locationCode) {
    UiGameSummaryLook look{};
    if (!s_lookProc || !s_lookProc(&look))
        return;
    const char16_t* name = MissionCliGetCharacterName();
    // Checked before the loop below, since the count comes from the look procedure and indexes the
    // look's arrays.
    if (look.count > MISSION_SUMMARY_MAX_ITEMS) {
        LogMsg(LOG_ERROR, u"Character summary of \"%s\" not sent: %u components", name, look.count);
        return;
    }
    const uint32_t profession = CharCliAppearanceUnpack(3, look.appearance);
    if (profession > PROFESSION_MAX) {
        LogMsg(LOG_ERROR, u"Character summary of \"%s\" not sent: profession %u invalid", name,
               profession);
        return;
    }
    // One component that is not an item rejects the whole summary, so a partial look is not sent.
    for (uint32_t i = 0; i < look.count; ++i)
        if (!look.isItem[i]) {
            LogMsg(LOG_ERROR, u"Character summary of \"%s\" not sent: component %u is no item",
                   name, i);
            return;
        }
    bool valid = true;
    uint32_t key[4] = {0, 0, 0, 0};
    if (mission == MISSIONS) {
        mission = MissionCliGetMissionId();
        locationCode = MissionCliGetLocationCode();
        // Without a current mission there is no location to report, and that is no error, so it
        // ends without a log line.
        if (mission >= MISSIONS)
            return;
        const uint32_t type = MissionCliGetMissionType();
        // The location is marked valid when the mission has a type and the map kind is not
        // MISSION_MAP_GAME. The map and code are stored either way; the mark travels with them.
        valid = type != 0 && MissionCliGetMap() != MISSION_MAP_GAME;
        const uint32_t hallGuild = GuildCliGetHallGuildId();
        // The instance key is filled for a guild hall when the guild level is at least 40, a hall
        // guild is known and its flag is not set. In other cases it stays zero, which
        // ChooseRequest reads as "no key" and then goes by the map instead.
        if (type == MISSION_TYPE_GUILD_HALL && GuildCliGetLevel(0) >= GUILD_HALL_LEVEL &&
            hallGuild != 0 && !GuildCliGetFlag2(hallGuild)) {
            if (const uint8_t* hall = GuildCliGetHallLocation())
                std::memcpy(key, hall, sizeof(key));
        }
    } else if (mission > MISSIONS) {
        LogMsg(LOG_ERROR, u"Character summary of \"%s\" not sent: mission %u out of range", name,
               mission);
        return;
    }
    uint32_t secondary = 0;
    uint32_t level = 0;
    const uint32_t agent = CharCliAgentGetControlled();
    // The agent may be gone from the view while the game is being left. Secondary profession and
    // level then stay 0 instead of being read from a stale agent.
    if (agent && AvValidate(agent)) {
        secondary = CharCliAgentGetSecondaryProfession(agent);
        level = CharCliAgentGetLevel(agent);
    }
    const uint32_t playerFlags = CharCliPlayerGetFlags(MissionCliGetPlayerId());
    // The record points into look and key, which are locals, so it must be used up before this
    // function returns.
    UiChSummaryValues values{};
    values.isPvp = CharCliIsPvpCharacter() ? 1 : 0;
    values.locationValid = valid;
    values.mapId = mission;
    values.locationCode = locationCode;
    values.instanceKey = key;
    values.appearance = look.appearance;
    // The character client keeps no chapter: the one the character's own
    // summary carried stays.
    values.chapter = s_summary.chapter;
    values.componentCount = look.count;
    values.compositeIds = look.ids;
    values.colors = look.colors;
    values.extras = look.extras;
    values.profSecondary = secondary;
    values.level = level;
    values.statsVisible3 = CharCliTestStatVis(STATS_VIS_SUMMARY) ? 1 : 0;
    // Each flag is shifted down to 0 or 1. Player flags of 0x5, for example, give flag 0 as 1,
    // flag 1 as 0 and flag 2 as 1.
    values.playerFlag0 = playerFlags & 0x1;
    values.playerFlag2 = (playerFlags >> 2) & 0x1;
    values.playerFlag1 = (playerFlags >> 1) & 0x1;
    // A character without a readable summary of its own always sends one.
    if (!s_summary.Set(values) && s_summaryValid)
        return;
    // From here on the stored summary is the base for comparison, so a later call with the same
    // values ends above without sending.
    s_summaryValid = true;
    TArray<uint8_t> bytes{256};
    s_summary.Encode(&bytes);
    // The encoded form may take up to 64 bytes. A longer one is logged and dropped, not cut short.
    if (bytes.Count() > 64) {
        LogMsg(LOG_ERROR, u"Character summary of \"%s\" not sent: %u bytes", name, bytes.Count());
        return;
    }
    const District* district = MissionCliGetPendingDistrict();
    (s_summarySend ? s_summarySend : GcApiSetCharacterSummary)(
        name, reinterpret_cast<const uint8_t*>(district), bytes.Count(), bytes.Ptr());
}

// Creation and destruction go on to FrameDefProc after the game's own work, so the default
// handling runs too. The other handled messages end here with 0.
uint32_t UiGameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            GameOnCreate(frame);
            break;
        case FRAME_MSG_DESTROY:
            GameOnDestroy(frame);
            break;
        case FRAME_MSG_TICK:
            OnTick(frame);
            return 0;
        case FRAME_MSG_NOTIFY:
            GameOnNotify(frame, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case UI_MSG_AGENT_INIT_REPORTING:
            if (!Child(frame, CONTROL_GAME_VIEW))
                ShowGameView(frame);
            return 0;
        case UI_MSG_GAME_VIEW_READY:
            if (!Child(frame, CONTROL_GAME_VIEW))
                ShowGameView(frame);
            return 0;
        // A map that asks for no loading screen closes the one that may still be up at the first
        // progress message. Otherwise it stays until ShowGameView ends it.
        case UI_MSG_LOADING_PROGRESS:
            if (s_missionConnectFlags & VIEW_FLAG_NO_LOADING)
                if (const FrameId loading = Child(frame, UI_GAME_CHILD_LOADING))
                    FrameSendMsg(loading, UI_LOADING_MSG_DONE, 0, 0);
            return 0;
        case UI_MSG_GAME_LEAVING:
            MissionCliOnGameLeave();
            return 0;
        case UI_MSG_CHAR_CREATE_BEGIN:
            OnCharCreateBegin(frame);
            return 0;
        case UI_MSG_MAP_LOAD:
            OnMapLoad(frame, reinterpret_cast<MissionCliMapLoad*>(p1));
            return 0;
        case UI_MSG_SUMMARY_REQUEST: {
            // The mission is the first word and the location code the third; the second is not
            // used here.
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (words)
                UiGameSendCharacterSummary(words[0], words[2]);
            return 0;
        }
        case UI_MSG_GAME_LEAVE: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // A first word of 0 changes nothing, and that is what leaving character creation
            // broadcasts. With 1 in it, a zero second word asks for a logout once the connection
            // has closed.
            if (words && words[0]) {
                if (words[1])
                    s_flags = (s_flags | FLAG_LEAVING) & ~FLAG_LOGOUT_AFTER;
                else
                    s_flags |= FLAG_LEAVING | FLAG_LOGOUT_AFTER;
            }
            return 0;
        }
        case UI_MSG_MESSAGE_BOX_1:
            DestroyChild(frame, UI_GAME_CHILD_MSG_BOX_1);
            CreateChild(frame, 0, UI_GAME_CHILD_MSG_BOX_1, UiGameMsgBox1Proc, p1, u"MsgBox1");
            return 0;
        case UI_MSG_MESSAGE_BOX_2: {
            // The text is taken from the second word, and without one no box is made. The first
            // message box differs: it receives p1 itself as its create parameter.
            const auto* words = reinterpret_cast<const uintptr_t*>(p1);
            if (words && words[1]) {
                DestroyChild(frame, UI_GAME_CHILD_MSG_BOX_2);
                CreateChild(frame, 0, UI_GAME_CHILD_MSG_BOX_2, UiGameMsgBox2Proc, words[1],
                            u"MsgBox2");
            }
            return 0;
        }
        case UI_MSG_CONNECTION_CLOSED:
            OnConnectionClosed(frame, reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case UI_MSG_LOADING_SCREEN:
            OnLoadingScreen(frame, reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case UI_MSG_MAP_CONNECT_RESULT:
            OnMapConnectResult(frame, reinterpret_cast<const uint32_t*>(p1));
            return 0;
        case UI_MSG_PRELOAD_SKILL_ICONS: {
            const auto* preload = reinterpret_cast<const MissionCliPreload*>(p1);
            if (preload)
                UiGameSkillIconCachePreload(preload->count, preload->files);
            return 0;
        }
        case UI_MSG_REENTER:
            if (UiIsStarted())
                MissionCliSetAccountName(UiGetClientSettings().email);
            // Without a summary the stored one is reset, so the destination comes from the
            // parameters or is mission 0.
            EnterGame(frame, MISSIONS, nullptr, STATUS_REENTER, 0, nullptr);
            return 0;
        case UI_MSG_GET_STATE: {
            auto* out = reinterpret_cast<uint32_t*>(p2);
            if (!out)
                return 0;
            // The order decides when several screens exist. The creation window and the store lie
            // over a living pre-game frame, so they are tested first; the game view comes before a
            // loading frame that is still finishing. With no screen at all the caller's value is
            // untouched.
            if (Child(frame, UI_GAME_CHILD_CHAR_CREATE))
                *out = UI_STATE_CHAR_CREATE;
            else if (Child(frame, UI_GAME_CHILD_STORE))
                *out = UI_STATE_STORE;
            else if (Child(frame, CONTROL_GAME_VIEW))
                *out = (s_flags & FLAG_LEAVING) ? UI_STATE_GAME_LEAVING : UI_STATE_GAME;
            else if (Child(frame, UI_GAME_CHILD_LOADING))
                *out = UI_STATE_LOADING;
            else if (Child(frame, UI_GAME_CHILD_ACCOUNT_EDIT))
                *out = UI_STATE_ACCOUNT_EDIT;
            else if (const FrameId pregame = Child(frame, UI_GAME_CHILD_PREGAME))
                *out = FrameSendMsg(pregame, UI_PREGAME_MSG_GET_STATE, 0, 0);
            return 0;
        }
        case UI_MSG_TRAVEL_MISSION_549:
            Travel549(frame);
            return 0;
        case UI_MSG_TRAVEL_DISTRICT: {
            const auto* district = reinterpret_cast<const uint32_t*>(p1);
            if (!district)
                return 0;
            UiTravelRequest request;
            UiTravelRequestInitDistrict(&request, district);
            UiGameTravel(frame, &request, 1);
            return 0;
        }
        case UI_MSG_TRAVEL_OWN_MISSION: {
            // Travels when the mission client knows a mission of its own; a number of MISSIONS or
            // above means there is none, and the message is dropped quietly.
            const uint32_t own = MissionCliGetOwnMissionId();
            if (own >= MISSIONS)
                return 0;
            UiTravelRequest request;
            UiTravelRequestInitMission(&request, own);
            UiGameTravel(frame, &request, 0);
            return 0;
        }
        case UI_MSG_TRAVEL_RETURN: {
            UiTravelRequest request;
            UiTravelRequestInitNone(&request);
            request.kind = UI_TRAVEL_RETURN;
            UiGameTravel(frame, &request, 1);
            return 0;
        }
        case UI_MSG_TRAVEL_MISSION: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (!words)
                return 0;
            if (words[0] >= MISSIONS) {
                LogMsg(LOG_ERROR, "Game frame: travel to mission %u refused", words[0]);
                return 0;
            }
            UiTravelRequest request;
            // The words arrive as mission, territory, language, district number, while the
            // function wants the district number second. The words {12, 2, 0, 3} therefore become
            // mission 12, district number 3, language 0, territory 2.
            UiTravelRequestInitMissionEx(&request, words[0], words[3], int32_t(words[2]),
                                         int32_t(words[1]));
            UiGameTravel(frame, &request, 1);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// Message boxes

namespace {

// Pairs the dialog message that sets a button's caption with the text to use, so the two boxes
// differ in nothing but their lists.
struct MsgBoxButton {
    uint32_t setTextMsg;
    uint32_t textId;
};

// Both message boxes: the game's dialog class over the message dialog, the
// text of the create parameter and the captions of their buttons.
uint32_t MsgBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                    std::initializer_list<MsgBoxButton> buttons) {
    switch (hdr->msgId) {
        // Asked while the class is set up. Writing the message dialog's procedure here makes it
        // the base, which is why FrameDefProc below reaches the dialog and the caption messages
        // are understood.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiDlgMsgProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // The base must handle the creation first, so that the dialog's parts exist before its
            // text and captions are set. Its result is kept and returned at the end.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FramePushClass(hdr->frameId, UiCtlDlgProc, 0);
            const auto text = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            if (text)
                FrameSendMsg(hdr->frameId, DLG_MSG_MSG_SET_TEXT, text, 0);
            for (const MsgBoxButton& button : buttons) {
                // Lives for one pass of the loop, so the encoded caption is available to the
                // dialog during the send and not afterwards.
                TextBuffer caption;
                FrameSendMsg(hdr->frameId, button.setTextMsg,
                             reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, button.textId)),
                             0);
            }
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t UiGameMsgBox1Proc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return MsgBoxProc(hdr, p1, p2, {{DLG_MSG_MSG_SET_BTN_5_TEXT, TEXT_MSG_BOX_OK}});
}

uint32_t UiGameMsgBox2Proc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return MsgBoxProc(hdr, p1, p2,
                      {{DLG_MSG_MSG_SET_BTN_4_TEXT, TEXT_MSG_BOX_NO},
                       {DLG_MSG_MSG_SET_BTN_6_TEXT, TEXT_MSG_BOX_YES}});
}

// Keeps the pointer and not a copy. Null is allowed and returns every window kind to a plain
// frame. Frames already created keep the procedure they were given.
void UiGameSetWindows(const UiGameWindows* windows) {
    s_windows = windows;
}

const UiGameWindows* UiGameGetWindows() {
    return s_windows;
}

// GameOnCreate takes one reference and GameOnDestroy gives it back. Both go through the table
// installed at that moment, so the table should be in place before the game frame is created and
// stay until it is destroyed.
void UiGameSkillIconCacheAcquire() {
    if (s_windows && s_windows->iconCacheAddRef)
        s_windows->iconCacheAddRef();
}

void UiGameSkillIconCacheRelease() {
    if (s_windows && s_windows->iconCacheRelease)
        s_windows->iconCacheRelease();
}

void UiGameSkillIconCacheTrim() {
    if (s_windows && s_windows->iconCacheTrim)
        s_windows->iconCacheTrim();
}

// An empty or null list is dropped here, so the installed function can count on at least one file.
void UiGameSkillIconCachePreload(uint32_t count, const uint32_t* iconFileIds) {
    if (s_windows && s_windows->iconPreload && count && iconFileIds)
        s_windows->iconPreload(count, iconFileIds);
}

void UiGameSetCameraFov(float degrees) {
    if (s_windows && s_windows->camSetFovDegrees)
        s_windows->camSetFovDegrees(degrees);
}

void UiGameSetCameraRotationSpeed(float speed) {
    if (s_windows && s_windows->camSetRotationSpeed)
        s_windows->camSetRotationSpeed(speed);
}

// False means that the vectors may not have been written, so a caller must test the result before
// using them, as OnMapLoad does.
bool UiGameGetDefaultView(const Coord2f& point, float yaw, Coord3f* eye, Coord3f* lookAt) {
    return s_windows && s_windows->camDefaultView &&
           s_windows->camDefaultView(point, yaw, eye, lookAt);
}

const char16_t* UiGameGetSkillDescription(uint32_t skill, uint32_t flag) {
    // The range check comes before the skill table is read. With a bad skill or no installed
    // function the answer is an empty string and not null, so this case needs no test by the
    // caller.
    if (skill >= SKILLS || !s_windows || !s_windows->skillDescription)
        return u"";
    // A skill whose requirement is an attribute reads its description in the
    // attribute style.
    const uint32_t style = ConstSkillGetData(skill)->attribute < CHAR_ATTRIBS
                               ? UI_GAME_SKILL_DESC_STYLE_ATTRIBUTE
                               : UI_GAME_SKILL_DESC_STYLE_OTHER;
    return s_windows->skillDescription(skill, 0, style, flag);
}

void UiGameGetMarkerArt(uint32_t kind, const uint32_t** art, uint32_t* images) {
    *art = nullptr;
    *images = 0;
    // The outputs were cleared first, so a default kind without an installed function gives null
    // art and 0 images, the same answer as a kind that is not in the table.
    if (kind == UI_GAME_MARKER_KIND_DEFAULT) {
        if (s_windows && s_windows->defaultMarkerArt)
            s_windows->defaultMarkerArt(0, art, images);
        return;
    }
    // The pointer handed out leads into the static table and stays valid for the whole run; the
    // caller must not free it. Kind 17, for example, gives the address of its row's file number
    // and 8 images.
    for (const UiGameMarkerArtRow& row : UI_GAME_MARKER_ART)
        if (row.kind == kind) {
            *art = &row.artFileId;
            *images = row.images;
            return;
        }
}
