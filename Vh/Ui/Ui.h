// The UI shell's entry points for the client's start-up and shutdown: the
// settings record start-up hands over, the root frame, the frame-rate limit
// and the mapping tables of the preference values the interface owns.
//
// So far the shell has no windows: UiStartup keeps the settings, stores the
// text and audio languages of the preferences (UiLanguage.h) and starts the
// frame framework on the graphics device start-up made (UiSetGrDevice), so
// the framework's per-frame pass draws every frame, and makes the impostor
// sheets there (MdlImpostor.h); UiShutdown ends both before the device goes. UiCreateRoot marks the
// root as made, and the frame-rate limit is applied to the event contexts' tick rate.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct LogQueue;
struct PrefMapping;

// What start-up hands the interface (filled by ClientSettingsFill).
struct ClientSettings {
    uint32_t flags;  // CLIENT_SETTING_*
    uint32_t soundEax;
    uint32_t soundOptimizeStereo;
    char16_t email[256];
    uint32_t modifierReset;  // Alt, Ctrl and Shift were held at start-up
    uint32_t postProcess;
    uint32_t soundGlobalFocus;
    uint32_t soundHardware3d;
    uint32_t soundSoftware3d;
    char16_t password[256];
    char16_t characterName[20];
    uint32_t reflections;
    uint32_t shadowQuality;
    uint32_t terrainQuality;
    uint32_t textureLod;
    uint32_t noLod;
    uint32_t volMaster;
    uint32_t volMusic;
    uint32_t volBackground;
    uint32_t volDialog;
    uint32_t volEffect;
    uint32_t volUi;
    uint32_t soundQuality;
};
constexpr uint32_t CLIENT_SETTING_NOUI = 0x1;  // "noui"
constexpr uint32_t CLIENT_SETTING_PERF = 0x2;  // "perf"

// True when the interface started. The settings are copied; the password
// in them is wiped by the caller afterwards.
bool UiStartup(LogQueue* errorLog, const ClientSettings* settings);
// The graphics device the interface starts the frame framework on, given by
// start-up before UiStartup; null (the default): no device, the framework
// does not start. The caller keeps its own handle.
void UiSetGrDevice(HGrDevice device);
// Hands the gesture settings down to the control library (UiStartup does).
constexpr float UI_TAP_HOLD_TIME_DEFAULT = 0.2f;      // seconds
constexpr float UI_TAP_DRAG_DISTANCE_DEFAULT = 3.0f;  // frame units
void UiApplyGestureSettings();
void UiCreateRoot();
void UiShutdown();
bool UiIsStarted();
bool UiHasRoot();

// The display the frame limit paces against. Unset or answering false: no
// graphics device.
struct UiDisplay {
    uint32_t refreshRate;  // Hz; 0 when the device reports none
    bool verticalSync;
};
using UiDisplayProc = bool (*)(UiDisplay* out);
void UiSetDisplayProc(UiDisplayProc proc);
// The tick rate for a request (0: as fast as the limit allows): the
// preference's cap (30, 60 or the refresh rate), clamped to 15..400, no
// pacing when vertical sync presents at the refresh rate anyway, and the
// "fps" switch over all.
uint32_t UiFrameLimit(uint32_t request);
// Applies UiFrameLimit(request) to the event contexts.
void UiSetFrameLimit(uint32_t request);

// The {client value, server value} table of a mapped preference value; false
// for a value without one. Installed into the preferences by start-up.
bool PrefGetMapping(uint32_t value, const PrefMapping** table, uint32_t* count);
