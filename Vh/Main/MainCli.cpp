// The client's start-up, run and shutdown. Start-up runs on the main thread
// and starts the interactive event context; everything from ClientOnCreate
// on runs on the worker bound to that context. The run ends when the last
// context ends (EventQuit from anywhere, or SIGINT/SIGTERM through the
// program entry's quit request), which signals the exit event.
//
// Start-up: the working folder, the crash texts, the watchdog, the command
// line, the log, the installer's texts and the user-data folder, the
// network diagnostic instead of the game with "diag", the installation
// check, the download system (self-update leftovers, the single-instance
// check, the data archive), then the interactive context (recording the run
// with "record", or replaying a record file with "playback"), or the exit
// with "exit". The create handler brings the archive up to date from the
// file servers ("localservers": the one at 127.0.0.1, on "port" or 6112),
// behind the splash window when there is a display (after the
// install/uninstall choice when the program runs away from its registered
// installation), else headless with progress lines on the terminal, and
// then starts the game: the agent worlds' track and collision code, the
// game modules' clients, the network client, the preferences, the
// interface, sound and the root frame.
#include "Vh/Main/Main.h"

#include "Base/Os/Credential.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Input.h"
#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Patch.h"
#include "Base/Os/SysInfo.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentCollision.h"
#include "Engine/Agent/AgentContext.h"
#include "Engine/Agent/AgentTrack.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/MdlUiImage.h"
#include "Engine/Model/ModelServices.h"
#include "Net/DiagLib/Diag.h"
#include "Net/DiagLib/DiagDlg.h"
#include "Net/FileCli/FileCliConn.h"
#include "Net/Msg/Msg.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/AgentMsg/AgentMsg.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Alert/Alert.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Cinematic/Cinematic.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Download/Download.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Gadget/Cli/GadgetCli.h"
#include "Vh/Gadget/Gadget.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemTimer.h"
#include "Vh/Main/MainInt.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Param/Param.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiRoot.h"

#include <cstdio>

namespace {

constexpr float DOWNLOAD_POLL_SECONDS = 0.01f;
constexpr uint32_t CRASH_TEXT_FIRST = 42;
constexpr uint32_t CRASH_TEXTS = 10;
constexpr uint32_t DEBUGGER_POLL_MS = 100;
constexpr uint32_t INACTIVE_FRAME_LIMIT = 60;
// A game without a window (no graphics device, or no display to show its
// frames) draws nothing one can see: its ticks only move the game state
// on, at the lowest rate the frame limit allows (the uncapped 400 a second
// would wake an idle client 400 times a second for nothing).
constexpr uint32_t WINDOWLESS_FRAME_LIMIT = 15;

LogQueue* s_errorLog = nullptr;
unsigned s_logFile = 0;
bool s_downloadStarted = false;
bool s_gameStarted = false;
bool s_netStarted = false;
bool s_active = true;
bool s_windowless = false;  // the game started without a device or a display

uint32_t FrameLimitRequest() {
    if (s_windowless)
        return WINDOWLESS_FRAME_LIMIT;
    return s_active ? 0 : INACTIVE_FRAME_LIMIT;
}

// The "mapview" switch's own handle of its device (closed at quit).
HGrDevice s_mapViewDevice = nullptr;
uint32_t s_lastSignature = 0;
CAgTrack* s_track = nullptr;
CAgCollision* s_collision = nullptr;
const ClientServices* s_services = nullptr;

// ---------------------------------------------------------------------------
// The default services: the built parts.

void ClearAgents() {
    AgentClearAll(true);
}
// The graphics device's mode index; 0 without a device.
uint32_t DeviceMode() {
    return GrDeviceExists() ? GrDeviceGetMode(nullptr) : 0;
}

// The device defaults of the preferences read the OpenGL ES device's
// metrics; before a device exists the preferences take their lowest.
constexpr uint32_t GR_METRIC_LEVELS_C = 20;
constexpr uint32_t GR_METRIC_LEVELS_B = 21;
bool DeviceMetrics(PrefDeviceMetrics* out) {
    if (!GrDeviceExists())
        return false;
    out->caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    out->memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
    out->levelsC = GrDeviceGetMetric(nullptr, GR_METRIC_LEVELS_C);
    out->levelsB = GrDeviceGetMetric(nullptr, GR_METRIC_LEVELS_B);
    return true;
}
// The install/uninstall window when there is a display (and "nopatchui"
// does not ask otherwise); without one, uninstall when asked to, else go
// on with this copy.
uint32_t InstallChoice(const char16_t* registeredPath, bool uninstall, uint32_t arg) {
    char why[256];
    if (ParamGetFlag(PARAM_FLAG_NOPATCHUI) || !OsWindowVideoStartup(why, sizeof(why)))
        return uninstall ? 2 : 1;
    int32_t choice = DownloadInstallSplash(registeredPath, uninstall, arg != 0);
    return choice >= 0 && choice <= 2 ? uint32_t(choice) : 3;
}

// The preferences' server side: the account blob goes through the network
// client's account-data transaction (nothing is sent until a login; the
// location then stays dirty). The character blob goes with the character
// client's request, while there is a character.
bool SendAccountData(const void* data, uint32_t bytes) {
    return bytes <= GC_ACCOUNT_DATA_MAX && GcApiSetAccountData(bytes, data);
}
bool SendCharacterData(const void* data, uint32_t bytes) {
    return bytes <= CHAR_DATA_MAX_BYTES && CharCliSendCharData(bytes, data) != 0;
}
constexpr PrefRemote s_prefRemote = {SendAccountData, SendCharacterData, GcApiGetAccountTerritory};

// The composites: their data file, and their procedures in the agent
// view's record (the view's own join them when it is built).
AvServices s_avServices{};
ItemCliServices s_itemServices{};
bool CompositeStart(char* why, uint32_t whyChars) {
    if (!CompositeInitialize()) {
        // A run without the download (an archive made by hand) may lack the
        // file: characters are then drawn without their composite models.
        if (!CompositeDataWasAbsent()) {
            StrCopy(why, CompositeDataGetFailure(), whyChars);
            return false;
        }
        LogMsg(LOG_ERROR, "%s; characters are drawn without their composite models",
               CompositeDataGetFailure());
    }
    // One record holds the agent view's procedures and the composites'.
    IAgentView::AvFillServices(&s_avServices);
    CompositeFillAvServices(&s_avServices);
    AvSetServices(&s_avServices);
    // Item agents get their views.
    IAgentView::AvFillItemServices(&s_itemServices);
    ItemCliSetServices(&s_itemServices);
    return true;
}
void CompositeStop() {
    ItemCliSetServices(nullptr);
    IAgentView::AvInstallServices();
    CompositeShutdown();
    CompositeDataFree();
}

constexpr ClientServices s_defaultServices = {
    CompositeStart,       CompositeStop,      GcApiInitialize,
    GcApiShutdown,        UiStartup,          UiCreateRoot,
    UiShutdown,           UiSetFrameLimit,    ClientSoundSetVariable,
    ClientSoundSetOutput, ClientSoundStartup, ClientSoundShutdown,
    ClientSoundSetFocus,  ClearAgents,        AgentAdvanceTime,
    ModelShutdown,        DeviceMode,         InstallChoice,
};

const ClientServices& Services() {
    return ClientActiveServices();
}

// Progress goes to the log and, with no window yet, to the terminal.
void Report(unsigned severity, const char* text) {
    LogMsg(severity, "%s", text);
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void Quit(uint32_t exitCode) {
    if (exitCode)
        OsSetExitCode(int(exitCode));
    EventQuit();
}

void OnDownloadTimer(const EventInfo*, const void*) {
    char line[320];
    int32_t phase = DownloadHeadlessStep();
    switch (phase) {
        case DOWNLOAD_HEADLESS_PATCHED:
            Report(LOG_ERROR, "Executable patched, shutting down.");
            DownloadEndProgress();
            Quit(0);
            return;
        case DOWNLOAD_HEADLESS_DONE:
            Report(LOG_DEBUG, "Download complete");
            DownloadEndProgress();
            ClientGameStart();
            return;
        case DOWNLOAD_HEADLESS_FAILED: {
            char failed[1024];
            const char* why = DownloadGetHeadlessFailure();
            std::snprintf(failed, sizeof(failed), "Download failed%s%s; shutting down.",
                          why[0] ? ": " : "", why);
            Report(LOG_ERROR, failed);
            DownloadEndProgress();
            Quit(1);
            return;
        }
        case DOWNLOAD_HEADLESS_EXECUTABLE:
        case DOWNLOAD_HEADLESS_MANIFEST: {
            uint32_t signature, percent, display, bytes, rate;
            int32_t remaining;
            DownloadPollProgress(&signature, &percent, &display, &bytes, &rate, &remaining);
            if (signature != s_lastSignature || percent == 100) {
                s_lastSignature = signature;
                if (phase == DOWNLOAD_HEADLESS_EXECUTABLE)
                    std::snprintf(line, sizeof(line), "Download executable progress: %u%%",
                                  percent);
                else if (remaining < 0)
                    std::snprintf(line, sizeof(line), "Download manifest progress: %u%%", percent);
                else
                    std::snprintf(line, sizeof(line),
                                  "Download manifest progress: %u files remaining (%u%%)",
                                  uint32_t(remaining), percent);
                Report(LOG_DEBUG, line);
            }
            break;
        }
        default:
            break;
    }
    EventTimerAdd(DOWNLOAD_POLL_SECONDS, OnDownloadTimer, 0);
}

// The download behind its splash window; the game follows when it ends
// with the data ready.
void StartWindowedDownload() {
    // Install mode when the player chose to install this copy again.
    bool installMode = MainInstChoseInstall();
    bool updateOrRepair = ParamGetFlag(PARAM_FLAG_UPDATE) || ParamGetFlag(PARAM_FLAG_REPAIR);
    if (!DownloadStart(installMode, ParamGetFlag(PARAM_FLAG_IMAGE) != 0, updateOrRepair, 0,
                       ParamGetFlag(PARAM_FLAG_FQDN))) {
        EventQuit();
        return;
    }
    DownloadCloseSplash();
    ClientGameStart();
}

// Seeds the context's random source from the system time, so that no two
// runs draw alike.
void SeedRandom() {
    uint64_t t = TimeGetFileTime();
    uint32_t lo = uint32_t(t), hi = uint32_t(t >> 32);
    uint32_t a = ~lo ^ uint32_t(t >> 10);
    uint32_t b = ~hi ^ lo;
    RandomSetSeed(CHash32().Add(&a, sizeof(a)), CHash32().Add(&b, sizeof(b)));
}

// Whether the game protocol has a receive table for the message now.
bool GameProtocolHas(uint32_t msgId) {
    CMsgChannel* channel = MsgChannelAcquire(CHAR_MSG_PROTOCOL, 0, nullptr);
    if (!channel)
        return false;
    const bool found = MsgChannelFindRecvDef(channel, msgId) != nullptr;
    MsgChannelRelease(channel);
    return found;
}

// The agent worlds get the client's movement track and collision code, and
// the game modules' clients take their messages and agent definitions. The
// game protocol carries the agent block beside the modules' tables: without
// it the server's first agent message would close the game connection. The
// network client's shutdown takes the protocol's tables away with its own,
// so a later game start of the process registers them again.
void InstallGameClients() {
    if (!GameProtocolHas(CHAR_MSG_MODULE_TABLES[0].recv[0].words[0]))
        CharMsgRegister();
    if (!GameProtocolHas(AGENT_MSG_RECV_FIRST))
        AgentMsgRegister();
    static bool s_installed = false;
    if (!s_installed) {
        GadgetMsgInstall();
        CineMsgInstall();
        s_installed = true;
    }
    AgentContext* agents = AgentContextGet();
    ASSERT_TEXT(agents, "game start runs on a context with agent worlds");
    s_track = new CAgTrack(*agents);
    s_collision = new CAgCollision();
    AgentSetTrack(s_track);
    AgentSetCollision(s_collision);
    ItemCliAgentInit();
    CharCliInstall();
    CharCliSetFileRequestProc(&DownloadRequest);
    ItemCliInstall();
    AccountCliInstall();
    TradeCliInstall();
    CommCliInstall();
    CommCliSetRelayProc(&GcApiSendText);
    ClientFeatureSetConfigProc(&MissionCliConfigIsSet);
    MissionCliInstall();
    MissionCliJoinReset(MISSION_RESET_COMM, CommCliReset);
    MissionCliJoinReset(MISSION_RESET_TRADE, TradeCliReset);
    CinematicCliInstall();
    CinematicCliSetDownloadPauseProc(&DownloadSetPaused);
    MissionCliJoinReset(MISSION_RESET_CINEMATIC, CinematicCliReset);
    GuildCliInstall();
    PartyCliInstall();
    GadgetCliInstall();
    MissionCliStart();
}

void UninstallGameClients() {
    MissionCliStop();
    GadgetCliUninstall();
    PartyCliUninstall();
    GuildCliUninstall();
    CinematicCliReset();
    MissionCliJoinReset(MISSION_RESET_CINEMATIC, nullptr);
    CinematicCliSetDownloadPauseProc(nullptr);
    CinematicCliUninstall();
    MissionCliJoinReset(MISSION_RESET_TRADE, nullptr);
    MissionCliJoinReset(MISSION_RESET_COMM, nullptr);
    MissionCliUninstall();
    ClientFeatureSetConfigProc(nullptr);
    CommCliSetRelayProc(nullptr);
    CommCliUninstall();
    TradeCliUninstall();
    AccountCliUninstall();
    ItemCliUninstall();
    CharCliSetFileRequestProc(nullptr);
    CharCliUninstall();
    AgentSetTrack(nullptr);
    AgentSetCollision(nullptr);
    delete s_track;
    delete s_collision;
    s_track = nullptr;
    s_collision = nullptr;
}

// The network client's notices (EVENT_POST) reach the social modules'
// handlers, which share priority 0 and so run in registration order: the
// friend list's first, so that the chat's name completion never reads stale
// friend data. The chat modules register here, after it.
void RegisterNoticeHandlers() {
    FriendInitialize();
    ChatInitialize();
}
void UnregisterNoticeHandlers() {
    ChatShutdown();
    FriendShutdown();
}

void CopyText(char16_t* dst, unsigned chars, const char16_t* first, const char16_t* second) {
    StrCopy(dst, first && first[0] ? first : (second ? second : u""), chars);
}

}  // namespace

// ---------------------------------------------------------------------------

const ClientServices& ClientDefaultServices() {
    return s_defaultServices;
}
const ClientServices& ClientActiveServices() {
    return s_services ? *s_services : s_defaultServices;
}
void ClientSetServices(const ClientServices* services) {
    s_services = services;
}

uint32_t ClientChooseSoundOutput(uint32_t* variable) {
    *variable = 0;
    if (ParamGetFlag(PARAM_FLAG_NOSOUND))
        return CLIENT_SOUND_NONE;
    if (ParamGetFlag(PARAM_FLAG_MUTE))
        return CLIENT_SOUND_MUTED;
    if (ParamGetFlag(PARAM_FLAG_DSOUND))
        return CLIENT_SOUND_DIRECT;
    if (ParamGetFlag(PARAM_FLAG_SNDASIO)) {
        *variable = CLIENT_SOUND_VAR_ASIO;
        return CLIENT_SOUND_AUDIO_KIT;
    }
    if (ParamGetFlag(PARAM_FLAG_SNDWINMM)) {
        *variable = CLIENT_SOUND_VAR_WINMM;
        return CLIENT_SOUND_AUDIO_KIT;
    }
    if (ParamGetFlag(PARAM_FLAG_SNDFASTBUF)) {
        *variable = CLIENT_SOUND_VAR_FASTBUF;
        return CLIENT_SOUND_DEFAULT;
    }
    if (ParamGetFlag(PARAM_FLAG_FMOD))
        return CLIENT_SOUND_AUDIO_KIT;
    return CLIENT_SOUND_DEFAULT;
}

void ClientSettingsFill(ClientSettings* s) {
    *s = ClientSettings{};
    if (ParamGetFlag(PARAM_FLAG_NOUI))
        s->flags |= CLIENT_SETTING_NOUI;
    if (ParamGetFlag(PARAM_FLAG_PERF))
        s->flags |= CLIENT_SETTING_PERF;
    s->soundEax = PrefGetFlag(PREF_FLAG_SOUND_EAX);
    s->soundOptimizeStereo = PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO);
    // A first run has neither a switch nor a saved text: both stay empty.
    CopyText(s->email, 256, ParamGetString(PARAM_STRING_EMAIL), PrefGetString(PREF_STRING_EMAIL));
    s->modifierReset = OsInputIsKeyDown(OS_KEY_ALT) && OsInputIsKeyDown(OS_KEY_CTRL) &&
                       OsInputIsKeyDown(OS_KEY_SHIFT);
    s->postProcess = PrefGetFlag(PREF_FLAG_POST_PROCESS);
    s->soundGlobalFocus = PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS);
    s->soundHardware3d = PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D);
    s->soundSoftware3d =
        ParamGetFlag(PARAM_FLAG_FMOD) ? 0 : PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE_3D);
    CopyText(s->password, 256, ParamGetString(PARAM_STRING_PASSWORD), nullptr);
    CopyText(s->characterName, 20, ParamGetString(PARAM_STRING_CHARACTER),
             PrefGetString(PREF_STRING_SECURITY_CHARACTER));
    s->reflections = PrefGetEnum(PREF_ENUM_REFLECTIONS);
    s->shadowQuality = PrefGetEnum(PREF_ENUM_SHADOW_QUALITY);
    s->terrainQuality = PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY);
    s->textureLod = PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    s->noLod = PrefGetFlag(PREF_FLAG_NO_LOD);
    s->volMaster = PrefGetValue(PREF_VALUE_VOL_MASTER);
    s->volMusic = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    s->volBackground = PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    s->volDialog = PrefGetValue(PREF_VALUE_VOL_DIALOG);
    s->volEffect = PrefGetValue(PREF_VALUE_VOL_EFFECT);
    s->volUi = PrefGetValue(PREF_VALUE_VOL_UI);
    s->soundQuality = PrefGetValue(PREF_VALUE_SOUND_QUALITY);
}

// The effects file that the models' effect ids read, from the open
// archive; its textures are the device's.
static void LoadModelEffects() {
    if (FileArchiveHasDefault())
        ModelEffectsLoad(MDLTEX_EFFECTS_FILE_ID, nullptr);
}

bool ClientGameStarted() {
    return s_gameStarted;
}

void ClientGameStart() {
    const ClientServices& services = Services();
    s_gameStarted = true;
    // The composite data is downloaded: a file that cannot be used ends the
    // run with its cause (a corrupt one is gone from the archive, so the next
    // start fetches it again).
    char why[256] = {};
    if (!services.compositeStartup(why, sizeof(why))) {
        std::fprintf(stderr, "vh: %s\n", why);
        LogMsg(LOG_ERROR, "%s", why);
        Quit(1);
        return;
    }
    InstallGameClients();
    if (!services.netStartup(FileCliGetPort())) {
        LogMsg(LOG_ERROR, "The network client did not start; shutting down.");
        Quit(1);
        return;
    }
    s_netStarted = true;
    RegisterNoticeHandlers();
    PrefSetMappingProc(PrefGetMapping);
    PrefSetKeysProc(FrameApplyKeyBindings);
    PrefSetDeviceMetricsProc(DeviceMetrics);
    if (s_services == nullptr)  // a test's services bring their own server side
        PrefSetRemote(&s_prefRemote);
    PrefStartup();
    ClientSettings settings;
    ClientSettingsFill(&settings);
    // The interface opens the game's window; without one it has told the
    // player why (and the log) and asked to quit.
    bool ui = services.uiStartup(s_errorLog, &settings);
    OsSecureZero(settings.password, sizeof(settings.password));
    HGrDevice device = ui && FrameIsInitialized() ? FrameGetDevice() : nullptr;
    if (device) {
        // The event system holds the device from here and frees it with the
        // interactive context.
        EventSetGrDevice(device);
        LoadModelEffects();
    }
    s_windowless = !device || !OsWindowVideoIsStarted();
    // The terminal says how to stop, once it is known whether a window is
    // open to close.
    if (ui && s_services == nullptr) {
        std::printf(s_windowless
                        ? "Verdanthold client running without a window; Ctrl+C or SIGTERM quits.\n"
                        : "Verdanthold client running in its window; closing it, Ctrl+C or SIGTERM "
                          "quits.\n");
        std::fflush(stdout);
    }
    if (!ui) {
        OsSetExitCode(1);
        return;
    }
    uint32_t variable = 0;
    uint32_t output = ClientChooseSoundOutput(&variable);
    if (variable)
        services.sndSetVariable(variable, 1);
    if (output != CLIENT_SOUND_DEFAULT)
        services.sndSetOutput(output);
    services.sndStartup();
    services.uiCreateRoot();
    if (ParamGetFlag(PARAM_FLAG_LODFULL)) {
        ModelForceFullDetail(1);
        ModelDisableImpostors(1);
    }
    DownloadCloseSplash();
    LogMsg(LOG_DEBUG, s_windowless ? "Game started without a window; Ctrl+C or SIGTERM quits"
                                   : "Game started; closing its window quits");
}

void ClientSetActive(bool active) {
    if (s_active == active)
        return;
    s_active = active;
    Services().sndSetFocus(active);
    Services().uiSetFrameLimit(FrameLimitRequest());
}

void ClientOnAppActivate(const EventInfo*, const void* payload) {
    if (!payload || Services().graphicsMode() != 0)
        return;
    ClientSetActive(*static_cast<const uint32_t*>(payload) != 0);
}
void ClientOnFocusGained(const EventInfo*, const void*) {
    ClientSetActive(true);
}
void ClientOnFocusLost(const EventInfo*, const void*) {
    ClientSetActive(false);
}

void ClientOnTime(const EventInfo*, const void* payload) {
    if (MainMapViewRunning() && payload) {
        MainMapViewFrame(float(*static_cast<const uint32_t*>(payload)) / 1000.0f);
        return;
    }
    if (!s_gameStarted || !payload)
        return;
    Services().uiSetFrameLimit(FrameLimitRequest());
    Services().agentAdvanceTime(*static_cast<const uint32_t*>(payload));
}

void ClientOnQuit(const EventInfo*, const void*) {
    LogMsg(LOG_DEBUG, "Client shutting down");
    if (MainMapViewRunning()) {
        MainMapViewStop();
        if (s_mapViewDevice)
            HandleClose(HandleFrom(s_mapViewDevice));
        s_mapViewDevice = nullptr;
        return;
    }
    if (!s_gameStarted)
        return;
    const ClientServices& services = Services();
    // The preferences first: the blobs go out while the network client runs.
    PrefFlush();
    services.uiShutdown();
    services.agentClearAll();
    UninstallGameClients();
    if (s_netStarted) {
        UnregisterNoticeHandlers();  // the player's status goes out while the client runs
        services.netShutdown();
    }
    s_netStarted = false;
    services.compositeShutdown();
    services.modelShutdown();
    services.sndShutdown();
    s_gameStarted = false;
    s_windowless = false;
}

void ClientOnCreate(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_QUIT, ClientOnQuit, 0);
    EventRegisterHandler(EVENT_APP_ACTIVATE, ClientOnAppActivate, 0);
    EventRegisterHandler(EVENT_FOCUS_GAINED, ClientOnFocusGained, 0);
    EventRegisterHandler(EVENT_FOCUS_LOST, ClientOnFocusLost, 0);
    EventRegisterHandler(EVENT_TIME, ClientOnTime, 1);
    EventSetTickRate(60);
    s_active = true;
    SeedRandom();
    if (EventContextIsPlayback())
        ModelDisableImpostors(1);
    const char16_t* mapView = ParamGetString(PARAM_STRING_MAP_VIEW);
    if (mapView && mapView[0]) {
        // The map view instead of the game: no download, network or interface.
        s_mapViewDevice = MainGraphicsStart();
        if (!s_mapViewDevice) {
            LogMsg(LOG_ERROR, "The map view needs a graphics device; shutting down.");
            Quit(1);
            return;
        }
        LoadModelEffects();
        MainMapViewStart(mapView, s_mapViewDevice);
        return;
    }
    if (!DownloadIsEnabled()) {
        ClientGameStart();
        return;
    }
    // With a display (and unless "nopatchui" asks otherwise) the download
    // runs behind its splash window; else headless, reporting on the
    // terminal.
    char why[256];
    if (!ParamGetFlag(PARAM_FLAG_NOPATCHUI) && OsWindowVideoStartup(why, sizeof(why))) {
        StartWindowedDownload();
        return;
    }
    DownloadStartHeadless(ParamGetFlag(PARAM_FLAG_IMAGE) != 0, 0);
    DownloadBeginProgress(false, false);
    Report(LOG_DEBUG, "Download progress: connecting");
    EventTimerAdd(DOWNLOAD_POLL_SECONDS, OnDownloadTimer, 0);
}

static void ClientStartup() {
    OsSetQuitProc(EventQuit);
    // The installer and the folder chooser tell the player through alerts.
    InstallSetMessageProc(AlertInstallMessage);
    PathSetCurrentToProgramDir();
    UrlSetLanguage(int(OsGetUserLanguage()));
    for (uint32_t i = 0; i < CRASH_TEXTS; ++i)
        ErrDumpSetText(i, ConstTxtEmbGetText(CRASH_TEXT_FIRST + i));
    ThreadWatchdogStart(THREAD_WATCHDOG_CHORD, 0);
    ParamParse();
    if (ParamGetFlag(PARAM_FLAG_LOCAL_SERVERS)) {
        ParamSetString(PARAM_STRING_AUTHSRV, u"127.0.0.1");
        ParamSetString(PARAM_STRING_PORTAL, u"127.0.0.1");
    }
    if (ParamGetFlag(PARAM_FLAG_WAIT_FOR_DEBUGGER)) {
        std::printf("Waiting for a debugger to attach\n");
        std::fflush(stdout);
        while (!OsIsDebuggerPresent())
            IoSleep(DEBUGGER_POLL_MS);
    }
    s_errorLog = LogQueueCreate(0);
    if (ParamGetFlag(PARAM_FLAG_LOG)) {
        char16_t folder[MAX_PATH], name[MAX_PATH], path[MAX_PATH];
        PathGetProgramDir(folder, MAX_PATH);
        StrPrintf(name, MAX_PATH, u"%s.log", ProgramGetAbbrev());
        PathCombine(path, folder, name, MAX_PATH);
        s_logFile = LogOpenFile(path);
    }
    if (ParamGetFlag(PARAM_FLAG_EXIT)) {
        EventQuit();
        return;
    }
    MainInstSetTexts();
    MainTextInstall();
    char16_t userData[MAX_PATH];
    InstallGetUserDataPath(userData, MAX_PATH);
    ErrDumpSetDumpDir(userData);
    if (ParamGetFlag(PARAM_FLAG_DIAG)) {
        // The network diagnostic instead of the game, in its dialog when
        // there is a display, else on the terminal; its report goes to the
        // user-data folder.
        char16_t path[MAX_PATH];
        PathCombine(path, userData, DiagGetLogFileName(), MAX_PATH);
        char why[256];
        if (OsWindowVideoStartup(why, sizeof(why)))
            DiagRun(path);
        else if (!DiagRunConsole(path, stdout, nullptr))
            OsSetExitCode(1);
        EventQuit();
        return;
    }
    // The graphics core unpacks model files' interface images through the
    // model module, and reaches the back ends through their entries.
    ModelInstallGraphicsServices();
    // The map reaches models through the model system's record; shared model
    // records and material sets outlive their last instance for a while.
    ModelInstallServices();
    // Composite characters are combined models: their part files' geometry
    // is merged under the one skeleton.
    ModelInstallCombine();
    // The game frame's state machine makes the game windows through its seam.
    GmInstallShellWindows();
    // The agent view's sequence types reach the model module before any
    // model loads.
    AvInstall();
    ModelKeepResources(1);
    DdiSetProductEntry(DDI_INTERFACE_DX9, Dx9DdiExecute);
    DdiSetProductEntry(DDI_INTERFACE_GLES3, GlesDdiExecute);
    // The event loop reads the keyboard, the mouse, the pads and the
    // window's close through the input layer; without it a window would
    // take no input at all.
    if (!OsInputStartup())
        LogMsg(LOG_ERROR, "The input layer did not start: the game takes no input");
    if (!MainInstCheck(0)) {
        EventQuit();
        return;
    }
    // A server the player named and we cannot use must not quietly become
    // the published ones.
    const char16_t* authServer = ParamGetString(PARAM_STRING_AUTHSRV);
    if (authServer[0] && !GcApiSetAuthServer(authServer)) {
        char text[128];
        StrToUtf8(text, authServer, sizeof(text));
        std::fprintf(stderr, "vh: -authsrv: \"%s\" is not an IPv4 address[:port]\n", text);
        OsSetExitCode(2);
        EventQuit();
        return;
    }
    const char16_t* playback = ParamGetString(PARAM_STRING_PLAYBACK_FILE);
    // The record is made new when the run ends: a name that is taken (a
    // file, a link, a FIFO) or has no folder is refused before anything runs.
    const char16_t* record = ParamGetString(PARAM_STRING_RECORD_FILE);
    if (record[0] && !playback[0]) {
        char why[MAX_PATH * 3 + 64];
        if (!EvtRecCheckNewPath(record, why, sizeof(why))) {
            std::fprintf(stderr, "vh: -record: %s\n", why);
            OsSetExitCode(2);
            EventQuit();
            return;
        }
    }
    // A replayed run downloads nothing: its events come from the record.
    DownloadSetEnabled(!ParamGetFlag(PARAM_FLAG_NO_DOWNLOAD) && !playback[0]);
    if (ParamGetFlag(PARAM_FLAG_LOCAL_SERVERS)) {
        uint32_t port = ParamGetValue(PARAM_VALUE_PORT);
        DownloadSetServer("127.0.0.1", port && port <= 65535 ? port : FCSRV_PORT);
    }
    s_downloadStarted = true;
    if (!DownloadStartup()) {
        if (const char* why = DownloadGetArchiveFailure(); why[0])
            std::fprintf(stderr, "vh: %s\n", why);
        Quit(1);
        return;
    }
    if (playback[0]) {
        char error[512];
        if (!EventContextStartPlayback(ClientOnCreate, playback, error, sizeof(error))) {
            std::fprintf(stderr, "vh: %s\n", error);
            Quit(1);
            return;
        }
    } else {
        EventContextStart(ClientOnCreate, 0, nullptr, ParamGetString(PARAM_STRING_RECORD_FILE));
    }
}

void MainStartup() {
    ClientStartup();
}

void MainShutdown() {
    // The contexts have ended: a late quit request only needs the exit event.
    OsSetQuitProc(nullptr);
    if (uint32_t error = EventTakeRecordError()) {
        char path[MAX_PATH * 3], text[256];
        char16_t cause[256];
        if (!OsPathToNative(ParamGetString(PARAM_STRING_RECORD_FILE), path, sizeof(path)))
            StrToUtf8(path, ParamGetString(PARAM_STRING_RECORD_FILE), sizeof(path));
        OsFormatErrorText(error, 256, cause);
        StrToUtf8(text, cause, sizeof(text));
        std::fprintf(stderr, "vh: the event record '%s' could not be written: %s\n", path, text);
        OsSetExitCode(1);
    }
    InstallSetMessageProc(nullptr);
    OsInputShutdown();
    if (s_downloadStarted) {
        DownloadShutdown();
        s_downloadStarted = false;
    }
    if (s_errorLog) {
        LogQueueFree(s_errorLog);
        s_errorLog = nullptr;
    }
    if (s_logFile) {
        LogCloseFile(s_logFile);
        s_logFile = 0;
    }
}
