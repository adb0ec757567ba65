// The UI shell's start-up and shutdown, its frame-rate limit and the
// mapping tables of the preference values its windows own.
//
// Invariants:
// - The kept settings never hold the password; the start-up's password is
//   held apart only until the login screen takes it (or shutdown), and
//   wiped with OsSecureZero.
// - UiShutdown undoes exactly what start-up did, also after a start-up that
//   failed half-way.
#include "Vh/Ui/Ui.h"

#include "Base/Os/Credential.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Model/MdlImpostor.h"
#include "Net/GameLib/GameLib.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiContext.h"
#include "Vh/Ui/UiInput.h"
#include "Vh/Ui/UiInt.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiTuning.h"

#include <cstring>

namespace {

bool s_started = false;
bool s_driverHandler = false;
ClientSettings s_settings{};
// The start-up's password until the login screen takes it.
char16_t s_loginPassword[sizeof(ClientSettings::password) / sizeof(char16_t)] = {};

void WipeLoginPassword() {
    OsSecureZero(s_loginPassword, sizeof(s_loginPassword));
}
const UiMockDevice* s_mock = nullptr;
UiDisplayProc s_displayProc = nullptr;

// Archive files of start-up.
constexpr uint32_t BULLET_ART_FILE_ID = 192402;
constexpr uint32_t DIALOG_FORMS_FILE_ID = 96337;
// The device capabilities the "noshaders" switch takes away.
constexpr uint32_t NOSHADERS_CAPS = 0x3008000;

constexpr uint32_t FRAME_LIMIT_MIN = 15;
constexpr uint32_t FRAME_LIMIT_MAX = 400;
constexpr uint32_t DEFAULT_REFRESH = 60;

// The preference's language for a use when the rules allow it, else the
// first allowed of the languages the servers know. When the installation's
// territory allows none (a text language is never language 7), the first
// valid one, so that the interface always has a language.
void StartLanguage(uint32_t pref, uint32_t use) {
    const uint32_t stored = PrefIsInitialized() ? PrefGetValue(pref) : 0;
    if (UiLanguageSet(stored, use, nullptr))
        return;
    for (uint32_t language = 0; language <= UI_LANGUAGE_NET_MAX; ++language) {
        if (UiLanguageSet(language, use, nullptr))
            return;
    }
    uint32_t language = 0;
    while (!UiLanguageIsValid(language, use))
        ++language;
    LogMsg(LOG_ERROR, "UI: no language of use %u is allowed here; %u taken", use, language);
    UiLanguageStore(language, use);
}

// The display of the framework's device: its refresh rate and vertical
// sync in the current mode.
bool FrameDisplay(UiDisplay* out) {
    HGrDevice device = FrameIsInitialized() ? FrameGetDevice() : nullptr;
    if (!device)
        return false;
    out->refreshRate = GrDeviceGetMetric(device, UI_METRIC_DISPLAY_REFRESH);
    // Only a window's presents wait for the display: the off-screen surface
    // of a run without a display is never paced by vertical sync.
    out->verticalSync =
        GrDeviceGetMetric(device, UI_METRIC_VERTICAL_SYNC) != 0 && OsWindowVideoIsStarted();
    return true;
}

}  // namespace

// The tap settings' defaults, until the tuning file gives its own
// ("GameViewTapHoldTime", "GameViewTapDragDistance", UiLoadTuning).
void UiApplyGestureSettings() {
    CtlSetTapParams(UI_TAP_HOLD_TIME_DEFAULT, UI_TAP_DRAG_DISTANCE_DEFAULT);
}

// Start-up failed before the frame framework runs on the device: the
// device goes, the event context is asked to quit.
static bool StartupFailed(HGrDevice device) {
    if (device)
        HandleClose(HandleFrom(device));
    UiGetSystem().quit();
    return false;
}

bool UiStartup(LogQueue*, const ClientSettings* settings) {
    ASSERT_TEXT(settings, "settings");
    ASSERT_TEXT(!s_started, "the interface starts once");
    if (!UiContextExists())
        UiContextCreate();
    s_settings = *settings;
    OsSecureZero(s_settings.password, sizeof(s_settings.password));
    StrCopy(s_loginPassword, settings->password, sizeof(s_loginPassword) / sizeof(char16_t));
    s_mock = UiFindMockDevice(ParamGetString(PARAM_STRING_MOCK));

    HGrDevice device = nullptr;
    if (!UiCreateDevice(&device, settings->modifierReset != 0, s_mock)) {
        // The log keeps the cause where the alert cannot be seen (no display).
        LogMsg(LOG_ERROR, "UI: start-up failed: %s; quitting",
               device ? "the graphics device took no display mode"
                      : "no graphics device could be created");
        UiGetSystem().alert(ConstTxtEmbGetText(UI_TEXT_EMB_NO_3D), UI_ALERT_URL_NO_3D);
        return StartupFailed(device);
    }
    if (!UiCheckAdapter(device))
        return StartupFailed(device);

    EventRegisterHandler(EVENT_DRIVER_ERROR, UiOnDriverError, 0);
    s_driverHandler = true;
    GrDeviceSetDefault(device);
    if (ParamGetFlag(PARAM_FLAG_NOSHADERS))
        GrDeviceDisableCaps(device, NOSHADERS_CAPS);
    FrameInitialize(device);
    const bool prefs = PrefIsInitialized();
    if (s_mock)
        FrameSetDpiScaling(true, s_mock->dpi);
    else
        FrameSetDpiScaling(prefs && PrefGetFlag(PREF_FLAG_DPI_SCALING), 0);

    LangInitialize();
    StartLanguage(PREF_VALUE_LANGUAGE, UI_LANGUAGE_TEXT);
    const bool audioMatchesText = prefs && PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT);
    StartLanguage(audioMatchesText ? PREF_VALUE_LANGUAGE : PREF_VALUE_LANGUAGE_AUDIO,
                  UI_LANGUAGE_AUDIO);

    int32_t scale = prefs ? int32_t(PrefGetEnum(PREF_ENUM_UI_SCALE)) : 0;
    bool mobile = false;
    if (s_mock) {
        scale = s_mock->uiScale;
        mobile = s_mock->mobileUi != 0;
    } else if (GcPlatformIsSteamDeck()) {
        scale = prefs ? int32_t(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE)) : 0;
        mobile = true;
    }
    FrameSetInterfaceSize(scale);
    FrameSetMobileUi(mobile);
    // The framework holds the device from here.
    HandleClose(HandleFrom(device));
    device = FrameGetDevice();

    if (ParamGetFlag(PARAM_FLAG_NOUI))
        FrameShowInterface(false);

    // The player's bindings, loaded with the preferences, over the defaults.
    FrameSetKeyRemap(FRAME_KEYS, prefs ? PrefGetKeys() : ConstKeyGetDefaultMap());
    FrameEnableGamepad(true);
    for (uint32_t layer = 0; layer < FRAME_GAMEPAD_MODIFIER_COUNT; ++layer) {
        const uint32_t(*keys)[3] = UiGetDefaultGamepadButtons(layer);
        FrameGamepadBinding buttons[GAMEPAD_BUTTON_COUNT];
        for (uint32_t i = 0; i < GAMEPAD_BUTTON_COUNT; ++i) {
            // Key code 0 is a key (Alt): an empty slot is FRAME_KEY_NONE.
            auto slot = [](uint32_t key) { return key ? key : FRAME_KEY_NONE; };
            buttons[i] = {slot(keys[i][0]), slot(keys[i][1]), slot(keys[i][2])};
        }
        FrameSetGamepadBindings(layer, GAMEPAD_BUTTON_COUNT, buttons, GAMEPAD_AXIS_COUNT,
                                UiGetDefaultGamepadAxes());
    }
    FrameSetGamepadModifierKeys(FRAME_GAMEPAD_MODIFIER_COUNT, UI_GAMEPAD_MODIFIER_KEYS);
    FrameEnableGamepad(prefs && PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD));

    if (settings->postProcess && prefs)
        PostProcSetEnabled(PrefGetPostProcessMask());
    MapSetPref(1, settings->reflections);
    MapSetPref(2, settings->terrainQuality);
    MapSetPref(3, settings->noLod ? 1 : 0);
    // The game camera and the agent view take their settings (field of view,
    // rotation speed, shadow quality) when they are built; the sound system
    // reads its own from the preferences when start-up opens it.
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, UI_METRIC_TEXTURE_LOD, settings->textureLod);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_TEXTURE_LOD, settings->textureLod);
    // Far models become pictures in sheets of the device (none on a
    // device without render targets: they are drawn whole).
    ImpostorInitialize(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);

    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(BULLET_ART_FILE_ID, path);
    const float bulletSize[2] = {16, 16};
    const float bulletView[2] = {0, 0};
    const float bulletOffset[2] = {0, 3};
    CtlTextMlSetBulletArt(path, bulletSize, bulletView, bulletSize, bulletOffset);
    UiApplyGestureSettings();
    FileIdToPath(UI_TUNING_FILE_ID, path);
    UiLoadTuning(path);
    FileIdToPath(DIALOG_FORMS_FILE_ID, path);
    FrameLoadForms(path);
    s_started = true;
    return true;
}

const ClientSettings& UiGetClientSettings() {
    return s_settings;
}

void UiSetClientSettingFlags(uint32_t flags) {
    s_settings.flags = flags;
}

bool UiTakeLoginPassword(char16_t* out, unsigned chars) {
    ASSERT_TEXT(out && chars, "out && chars");
    const bool held = s_loginPassword[0] != 0;
    StrCopy(out, s_loginPassword, chars);
    WipeLoginPassword();
    return held;
}

const UiMockDevice* UiGetMockDevice() {
    return s_mock;
}

void UiSetMockDevice(const UiMockDevice* mock) {
    s_mock = mock;
}

void UiShutdown() {
    CtlTextMlSetBulletArt(nullptr, nullptr, nullptr, nullptr, nullptr);
    UiInputReleaseArt();
    DlgMsgReleaseImageList();  // the root's dialog icons
    CtlEditEnableOnScreenKeyboard(false);
    if (s_driverHandler)
        EventUnregisterHandler(EVENT_DRIVER_ERROR, UiOnDriverError);
    s_driverHandler = false;
    PostProcShutdown();
    ImpostorShutdown();  // its sheets and pictures go before the device
    FrameShutdown();
    UiContextDestroy();
    s_started = false;
    s_settings = ClientSettings{};
    WipeLoginPassword();
    s_mock = nullptr;
    UiLanguageReset();
    UiResetTuning();
    CtlGestureResetConfig();
}

bool UiIsStarted() {
    return s_started;
}

void UiSetDisplayProc(UiDisplayProc proc) {
    s_displayProc = proc;
}

uint32_t UiFrameLimit(uint32_t request) {
    UiDisplay display{0, false};
    bool device = s_displayProc ? s_displayProc(&display) : FrameDisplay(&display);
    uint32_t refresh = device && display.refreshRate ? display.refreshRate : DEFAULT_REFRESH;
    uint32_t rate = request ? request : FRAME_LIMIT_MAX;
    uint32_t cap = 0;
    switch (PrefIsInitialized() ? PrefGetEnum(PREF_ENUM_FPS_LIMIT) : 0) {
        case 1:
            cap = 30;
            break;
        case 2:
            cap = 60;
            break;
        case 3:
            cap = refresh;
            break;
        default:
            break;
    }
    if (cap && rate > cap)
        rate = cap;
    if (rate == 0 || rate > FRAME_LIMIT_MAX)
        rate = FRAME_LIMIT_MAX;
    if (rate < FRAME_LIMIT_MIN)
        rate = FRAME_LIMIT_MIN;
    if (device && rate >= refresh && display.verticalSync)
        rate = 0;
    if (uint32_t fps = ParamGetValue(PARAM_VALUE_FPS))
        rate = fps;
    return rate;
}

void UiSetFrameLimit(uint32_t request) {
    EventSetTickRate(UiFrameLimit(request));
}

bool PrefGetMapping(uint32_t value, const PrefMapping** table, uint32_t* count) {
    return UiPrefGetValueOptions(value, table, count);
}

// ---------------------------------------------------------------------------
// Helpers of every window

namespace {

// The option tables of the preference values the interface owns: {client
// value, server value}; the first row is the value's default.
constexpr PrefMapping s_partySort[] = {{1, 0}, {0, 1}};
constexpr PrefMapping s_skillRarity[] = {{2, 2}, {0, 0}, {1, 1}};
constexpr PrefMapping s_skillSort[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7},
                                       {4, 3}, {5, 4}, {6, 5}, {7, 6}};
constexpr PrefMapping s_skillView[] = {{2, 2}, {0, 0}, {1, 1}};
constexpr PrefMapping s_loginMethod[] = {{0, 0}, {1, 1}, {2, 2}};
constexpr PrefMapping s_pregameScene[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};

template <size_t N>
bool Table(const PrefMapping (&rows)[N], const PrefMapping** table, uint32_t* count) {
    *table = rows;
    *count = uint32_t(N);
    return true;
}

}  // namespace

HSound UiPlaySound(const char16_t* soundFile, uint32_t flag) {
    return SndPlay(soundFile, flag ? UI_SOUND_FLAGS_ALT : UI_SOUND_FLAGS);
}

uint32_t UiCalcPlacementAnchor(const float position[2], const float size[2],
                               const float parentSize[2], bool noCentre) {
    return UiCtlCalcAnchorFlags(position, size, parentSize, noCentre);
}

uint32_t UiGetSkillIconFileId(uint32_t skill, bool allowHd) {
    const ConstSkill* row = ConstSkillGetData(skill);
    if (!row)
        return 0;
    if (allowHd && row->largeIconFileId && PrefIsInitialized() && PrefGetFlag(PREF_FLAG_HD_UI))
        return row->largeIconFileId;
    if (row->thirdFileId && MissionCliIsAltSkillMode())
        return row->thirdFileId;
    return row->iconFileId;
}

uint32_t UiGetTerritoryTextId(int32_t territory) {
    static constexpr uint32_t TEXTS[] = {2576, 2580, 2578, 2581, 2579, 2577, 2577};
    if (territory == TERRITORY_INTERNATIONAL)
        return 2575;
    if (territory >= 0 && size_t(territory) < std::size(TEXTS))
        return TEXTS[territory];
    LogMsg(LOG_ERROR, "UI: territory %d has no name", territory);
    return UI_TERRITORY_TEXT_UNKNOWN;
}

void UiGetPreferredDistrict(uint32_t mission, int32_t* preferredTerritory,
                            uint32_t* preferredLanguage) {
    ASSERT_TEXT(mission != MISSIONS, "MISSIONS != mission");
    ASSERT_TEXT(preferredTerritory, "preferredTerritory");
    ASSERT_TEXT(preferredLanguage, "preferredLanguage");
    // Kept by the game view when it opened a district (bit patterns: the
    // international territory -2 reads as above 6).
    constexpr uint32_t PREF_LAST_LANGUAGE = 3;
    constexpr uint32_t PREF_LAST_TERRITORY = 4;
    constexpr uint32_t MISSION_TYPE_INTERNATIONAL = 19;
    const bool prefs = PrefIsInitialized();
    uint32_t territory = prefs ? PrefGetValue(PREF_LAST_TERRITORY) : DISTRICT_TERRITORIES;
    uint32_t language = prefs ? PrefGetValue(PREF_LAST_LANGUAGE) : UI_DISTRICT_LANGUAGE_ANY;
    if (territory >= DISTRICT_TERRITORIES)
        territory = GcApiGetTerritory();
    if (territory >= DISTRICT_TERRITORIES)
        territory = GcApiGetAccountTerritory();
    if (language > UI_DISTRICT_LANGUAGE_MAX || DistrictGetLanguage(territory, language) != language)
        language = DistrictGetLanguage(territory, UI_DISTRICT_LANGUAGE_ANY);
    *preferredTerritory = int32_t(territory);
    *preferredLanguage = language;
    const bool international = mission < MISSIONS && ConstMissionGetClientData(mission)->kind[1] ==
                                                         MISSION_TYPE_INTERNATIONAL;
    if (international &&
        DistrictTerritoryIsCompatible(int(GcApiGetAccountTerritory()), DISTRICT_TERRITORY_ANY)) {
        *preferredTerritory = TERRITORY_INTERNATIONAL;
        *preferredLanguage = 0;
    }
}

bool UiPrefGetValueOptions(uint32_t value, const PrefMapping** table, uint32_t* count) {
    switch (value) {
        case PREF_VALUE_AUTO_TOURN_PARTY_SORT:
            return Table(s_partySort, table, count);
        case PREF_VALUE_SKILL_LIST_FILTER_RARITY:
            return Table(s_skillRarity, table, count);
        case PREF_VALUE_SKILL_LIST_SORT_METHOD:
            return Table(s_skillSort, table, count);
        case PREF_VALUE_SKILL_LIST_VIEW_MODE:
            return Table(s_skillView, table, count);
        case PREF_VALUE_LAST_LOGIN_METHOD:
            return Table(s_loginMethod, table, count);
        case PREF_VALUE_PREGAME_SCENE:
            return Table(s_pregameScene, table, count);
        default:
            *table = nullptr;
            *count = 0;
            return false;
    }
}
