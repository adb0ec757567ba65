// The UI shell's entry points for the client's start-up and shutdown: the
// settings record start-up hands over, the graphics device it opens, the
// root frame (UiRoot.h), the frame-rate limit and the mapping tables of the
// preference values the interface owns.
//
// UiStartup opens the game's window (UiCreateDevice: the display modes the
// device lists, the size and refresh rules of the preferences, windowed or
// fullscreen, then a chain of fallbacks), warns about display adapters known
// to misbehave, and starts the frame framework on it with the languages, the
// interface scale, the key and gamepad tables, the detail settings, the
// impostor sheets, the bullet art and the tuning file (UiTuning.h); the
// UI context (UiContext.h) lives from there to UiShutdown. A start-up that
// fails says why in the log and in an alert, and asks the event context to
// quit.
//
// What the interface asks of the system (alerts, the window's minimise and
// restore, the browser) goes through UiSystem, a test seam.
#pragma once

#include "Engine/Event/Event.h"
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

// True when the interface started; false when no device could be opened or
// the player declined an adapter warning (the event context is then told to
// quit). The settings are copied; the password in them is wiped by the
// caller afterwards. The copy never holds the password: the interface keeps
// it apart, once, for the login screen's automatic login
// (UiTakeLoginPassword).
bool UiStartup(LogQueue* errorLog, const ClientSettings* settings);
// Moves the start-up's password (the command line's) into out of chars
// units and wipes the interface's copy: true once when there was one; later
// calls, and calls after UiShutdown (which wipes it too), give false and an
// empty text. The caller wipes out after use.
bool UiTakeLoginPassword(char16_t* out, unsigned chars);
// Takes the interface down in the reverse order; safe after a failed start.
void UiShutdown();
bool UiIsStarted();
// The interface's copy of the settings (its password wiped).
const ClientSettings& UiGetClientSettings();
// Test seam: replaces the kept settings' CLIENT_SETTING_* flags (start-up
// sets them from the command line's switches).
void UiSetClientSettingFlags(uint32_t flags);
// Hands the gesture settings down to the control library (UiStartup does).
constexpr float UI_TAP_HOLD_TIME_DEFAULT = 0.2f;      // seconds
constexpr float UI_TAP_DRAG_DISTANCE_DEFAULT = 3.0f;  // frame units
void UiApplyGestureSettings();

// The game window's title, and the caption of the system's message boxes.
extern const char16_t UI_WINDOW_TITLE[];  // "Verdanthold Ascendant"
extern const char UI_CAPTION[];           // the same in UTF-8

// A device the client behaves as if it ran on ("mock" switch): its window
// size, DPI and interface scale. reserved: the bezel's nine cells
// (UiMockBezel), none in the table.
struct UiMockBezelCell {
    const char16_t* art;
    uint32_t width;
    uint32_t height;
};
struct UiMockDevice {
    const char16_t* name;
    uint32_t windowWidth;
    uint32_t windowHeight;
    uint32_t dpi;
    int32_t uiScale;
    uint32_t mobileUi;
    const UiMockBezelCell* reserved;  // nine cells or null
};
// By name, ignoring case; null for none (a null or empty name too).
const UiMockDevice* UiFindMockDevice(const char16_t* name);
// The mock device start-up chose (null: none); the root frame is made for
// it. UiSetMockDevice is a test seam (start-up sets it, shutdown clears it).
const UiMockDevice* UiGetMockDevice();
void UiSetMockDevice(const UiMockDevice* mock);

// Device metrics the interface sets and reads (per mode).
constexpr uint32_t UI_METRIC_COLOR_BITS = 0;
constexpr uint32_t UI_METRIC_GAMMA = 4;
constexpr uint32_t UI_METRIC_MULTI_SAMPLE = 5;
constexpr uint32_t UI_METRIC_POS_X = 6;
constexpr uint32_t UI_METRIC_POS_Y = 7;
constexpr uint32_t UI_METRIC_REFRESH = 8;
constexpr uint32_t UI_METRIC_SHADER_QUALITY = 9;
constexpr uint32_t UI_METRIC_WIDTH = 10;
constexpr uint32_t UI_METRIC_HEIGHT = 11;
constexpr uint32_t UI_METRIC_TEX_FILTER = 12;
constexpr uint32_t UI_METRIC_TEXTURE_LOD = 13;
constexpr uint32_t UI_METRIC_VERTICAL_SYNC = 15;
constexpr uint32_t UI_METRIC_BORDERLESS = 16;
constexpr uint32_t UI_METRIC_DEVICE_ID = 17;
constexpr uint32_t UI_METRIC_VENDOR_ID = 18;
constexpr uint32_t UI_METRIC_DISPLAY_REFRESH = 22;

// Opens the game's window: true with a validated device in *outDevice;
// false when none could be made (null) or every mode was refused (the
// device stays in *outDevice for the caller to close). safeVideo: the
// player held Alt, Ctrl and Shift at start (800 x 600, default refresh).
bool UiCreateDevice(HGrDevice* outDevice, bool safeVideo, const UiMockDevice* mock);
// A row of the adapter tables: a vendor and a closed range of device ids.
struct UiAdapterRange {
    uint32_t vendor;
    uint32_t lowDevice;
    uint32_t highDevice;
};
// The event handler of a driver failure while running: the alert, a log
// line and the quit.
void UiOnDriverError(const EventInfo* info, const void* payload);

// The default gamepad bindings of modifier layer 0, 1 or 2: 21 buttons of
// three command keys each (0: none) and the 6 axes' codes; the command keys
// that hold layers 1 and 2.
const uint32_t (*UiGetDefaultGamepadButtons(uint32_t layer))[3];
const uint32_t* UiGetDefaultGamepadAxes();
constexpr uint32_t UI_GAMEPAD_MODIFIER_KEYS[3] = {0, 307, 308};

// What the interface asks of the system; UiSetSystem(null) restores these.
struct UiSystem {
    void (*alert)(const char* text, unsigned urlId);
    bool (*alertChoice)(const char* text, const char* question, unsigned urlId);
    bool (*minimize)(HGrDevice device);
    bool (*restore)(HGrDevice device);
    // Only http and https addresses; false when refused or not started.
    bool (*openUrl)(const char* url);
    // Asks the event context to quit (start-up's failures).
    void (*quit)();
    // Ends the program (the exit button): every context quits.
    void (*exit)();
};
void UiSetSystem(const UiSystem* system);
const UiSystem& UiGetSystem();

// The display the frame limit paces against (a test seam). Unset: the frame
// framework's device, when it runs; answering false: no graphics device.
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
