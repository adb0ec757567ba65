// The UI shell's start-up state, its frame-rate limit and the mapping tables
// of the preference values its windows own.
//
// Invariants:
// - UiHasRoot only between UiCreateRoot and UiShutdown, after UiStartup.
// - The kept settings never hold the password.
#include "Vh/Ui/Ui.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Event/Event.h"
#include "Engine/Model/MdlImpostor.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/UiLanguage.h"

#include <cstring>

namespace {

bool s_started = false;
bool s_root = false;
ClientSettings s_settings{};
UiDisplayProc s_displayProc = nullptr;
HGrDevice s_device = nullptr;

constexpr uint32_t FRAME_LIMIT_MIN = 15;
constexpr uint32_t FRAME_LIMIT_MAX = 400;
constexpr uint32_t DEFAULT_REFRESH = 60;

// The party sort of the tournament window, the skill list's filter, sort and
// view, the login method and the pre-game scene: the windows that own them
// keep their client values; the servers store the same numbers.
constexpr PrefMapping s_partySort[] = {{0, 0}, {1, 1}, {2, 2}};
constexpr PrefMapping s_skillRarity[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
constexpr PrefMapping s_skillSort[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
constexpr PrefMapping s_skillView[] = {{0, 0}, {1, 1}, {2, 2}};
constexpr PrefMapping s_loginMethod[] = {{0, 0}, {1, 1}, {2, 2}};
constexpr PrefMapping s_pregameScene[] = {{3, 3}, {0, 0}, {1, 1}, {2, 2}, {4, 4}};

// The preference's language for a use when it is valid there, else the
// first valid one of the languages the servers know.
uint32_t StartLanguage(uint32_t pref, uint32_t use) {
    const uint32_t stored = PrefIsInitialized() ? PrefGetValue(pref) : 0;
    if (UiLanguageIsValid(stored, use))
        return stored;
    uint32_t language = 0;
    while (!UiLanguageIsValid(language, use))
        ++language;
    return language;
}

template <size_t N>
bool Table(const PrefMapping (&rows)[N], const PrefMapping** table, uint32_t* count) {
    *table = rows;
    *count = uint32_t(N);
    return true;
}

}  // namespace

// The gesture settings ("GameViewTapHoldTime", "GameViewTapDragDistance",
// "CtlViewSwipeUnitConfig") have no store yet: the tap settings take their
// defaults, and without a swipe setting the scrolling view installs its own.
void UiApplyGestureSettings() {
    CtlSetTapParams(UI_TAP_HOLD_TIME_DEFAULT, UI_TAP_DRAG_DISTANCE_DEFAULT);
}

bool UiStartup(LogQueue*, const ClientSettings* settings) {
    ASSERT_TEXT(settings, "settings");
    s_settings = *settings;
    std::memset(s_settings.password, 0, sizeof(s_settings.password));
    LangInitialize();
    UiLanguageStore(StartLanguage(PREF_VALUE_LANGUAGE, UI_LANGUAGE_TEXT), UI_LANGUAGE_TEXT);
    const bool audioMatchesText =
        PrefIsInitialized() && PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT);
    UiLanguageStore(
        StartLanguage(audioMatchesText ? PREF_VALUE_LANGUAGE : PREF_VALUE_LANGUAGE_AUDIO,
                      UI_LANGUAGE_AUDIO),
        UI_LANGUAGE_AUDIO);
    UiApplyGestureSettings();
    if (s_device) {
        FrameInitialize(s_device);
        // Far models become pictures in sheets of the device (none on a
        // device without render targets: they are drawn whole).
        ImpostorInitialize(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
    }
    s_started = true;
    return true;
}

void UiSetGrDevice(HGrDevice device) {
    s_device = device;
}

void UiCreateRoot() {
    ASSERT_TEXT(s_started, "the interface started before its root is made");
    s_root = true;
}

void UiShutdown() {
    ImpostorShutdown();  // its sheets and pictures go before the device
    FrameShutdown();
    s_root = false;
    s_started = false;
    s_settings = ClientSettings{};
    UiLanguageReset();
    CtlGestureResetConfig();
}

bool UiIsStarted() {
    return s_started;
}
bool UiHasRoot() {
    return s_root;
}

void UiSetDisplayProc(UiDisplayProc proc) {
    s_displayProc = proc;
}

uint32_t UiFrameLimit(uint32_t request) {
    UiDisplay display{0, false};
    bool device = s_displayProc && s_displayProc(&display);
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
    switch (value) {
        case 0:
            return Table(s_partySort, table, count);
        case 16:
            return Table(s_skillRarity, table, count);
        case 17:
            return Table(s_skillSort, table, count);
        case 18:
            return Table(s_skillView, table, count);
        case 42:
            return Table(s_loginMethod, table, count);
        case 43:
            return Table(s_pregameScene, table, count);
        default:
            return false;
    }
}
