// The game's window: the display modes the device lists, the size and
// refresh the preferences ask for, the order of modes tried and the
// fallbacks; the mock devices, the adapter warnings and the driver-failure
// handler; the default gamepad tables.
#include "Vh/Ui/Ui.h"

#include "Vh/Ui/UiInt.h"

#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Gr/GrDevice.h"
#include "Vh/Alert/Alert.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"

// Creates the graphics device and settles on a display mode it accepts. UiCreateDevice checks the
// preferred fullscreen size against the modes the device lists, stores settings for windowed and
// fullscreen use, then tries modes until GrDeviceValidate succeeds. UiCheckAdapter takes a created
// device and may ask the player whether to go on. Dialogs, minimizing, restoring and quitting go
// through the table behind s_system, which UiSetSystem can replace.
const char16_t UI_WINDOW_TITLE[] = u"Verdanthold Ascendant";
const char UI_CAPTION[] = "Verdanthold Ascendant";

namespace {

// UiFindMockDevice finds a row by name without regard to letter case, and UiCreateDevice takes
// just the window size from it.
constexpr UiMockDevice s_mockDevices[] = {
    {u"SteamDeck", 1280, 800, 96, 2, 1, nullptr},
};

// A display mode as listed: {width, height, colour bits}, and its refresh
// rates in ascending order without duplicates.
struct UiModeKey {
    uint32_t width;
    uint32_t height;
    uint32_t bits;
};
struct UiModeEntry : THashKeyVal<UiModeKey> {
    explicit UiModeEntry(const UiModeKey& key) : THashKeyVal<UiModeKey>(key) {}
    // The table chains entries through this member, so adding one to the table needs no separate
    // node.
    THashLink<UiModeEntry> link;
    // Must stay ascending, because FindSorted is used both to insert and to look up.
    TArray<uint32_t> rates;
};

// A mode list from the device is trusted within these sizes only.
constexpr uint32_t MODE_SIZE_MAX = 16384;
// A runaway enumeration stops here.
constexpr uint32_t MODE_ENUM_MAX = 4096;

// Collects the device's modes by size and colour depth. It owns the entries: Fill allocates them
// and the destructor deletes them, so a pointer from Find is good only while the table lives.
class CModeTable {
public:
    CModeTable() : m_table(&UiModeEntry::link) {}
    ~CModeTable() {
        m_table.DeleteAll();
    }
    // A copy would share the entries and delete them a second time.
    CModeTable(const CModeTable&) = delete;
    CModeTable& operator=(const CModeTable&) = delete;

    // The device lists a mode once per refresh rate, and these are merged: 800 x 600 x 24 at 60
    // and at 75 becomes one entry with rates {60, 75}.
    void Fill(uint32_t interfaceId) {
        for (uint32_t index = 0; index < MODE_ENUM_MAX; ++index) {
            uint32_t width = 0, height = 0, bits = 0, refresh = 0;
            if (!GrDeviceEnumMode(interfaceId, 0, index, &width, &height, &bits, &refresh))
                return;
            // A size out of range is skipped, not taken as the end of the list, but its index
            // still counts towards MODE_ENUM_MAX.
            if (width < 1 || width > MODE_SIZE_MAX || height < 1 || height > MODE_SIZE_MAX)
                continue;
            const UiModeKey key{width, height, bits};
            UiModeEntry* entry = m_table.Find(key);
            if (!entry) {
                entry = new UiModeEntry(key);
                m_table.Add(entry);
            }
            unsigned at = 0;
            // When the rate is missing, at receives the place that keeps the order: 75 goes into
            // {60, 85} at index 1. A rate already present is left alone.
            if (!entry->rates.FindSorted(refresh, &at))
                entry->rates.Insert(at, refresh);
        }
    }
    const UiModeEntry* Find(uint32_t width, uint32_t height, uint32_t bits) const {
        return m_table.Find(UiModeKey{width, height, bits});
    }

private:
    THash<UiModeEntry> m_table;
};

// Each row is a vendor id and a range of device ids with both ends included; a single device has
// equal ends.
constexpr UiAdapterRange s_alwaysWarn[] = {
    {0x10de, 0x20, 0x20}, {0x10de, 0x28, 0x2d},     {0x10de, 0x2e, 0x2f},
    {0x10de, 0xa0, 0xa0}, {0x5333, 0x8a26, 0x8a26}, {0x5333, 0x8d04, 0x8d04},
};
constexpr UiAdapterRange s_oncePerDevice[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4c59, 0x4c5a}, {0x1002, 0x4c57, 0x4c57},
    {0x1002, 0x5159, 0x515a}, {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157},
    {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712a}, {0x8086, 0x1132, 0x1132},
    {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10de, 0x100, 0x10f},   {0x10de, 0x110, 0x11f},   {0x10de, 0x150, 0x15f},
};

// The array is taken by reference so that its length comes from the type and one function serves
// both tables. Vendor 0x10de with device 0x2a matches the row 0x28 to 0x2d.
template <size_t N>
bool Matches(const UiAdapterRange (&rows)[N], uint32_t vendor, uint32_t device) {
    for (const UiAdapterRange& row : rows) {
        if (row.vendor == vendor && device >= row.lowDevice && device <= row.highDevice)
            return true;
    }
    return false;
}

// Before the preferences are initialized this and the two readers below give 0. UiCreateDevice
// then finds no listed 0 x 0 mode and uses 800 x 600.
uint32_t Pref(uint32_t value) {
    return PrefIsInitialized() ? PrefGetValue(value) : 0;
}
uint32_t PrefFlag(uint32_t flag) {
    return PrefIsInitialized() ? PrefGetFlag(flag) : 0;
}
uint32_t PrefEnum(uint32_t pref) {
    return PrefIsInitialized() ? PrefGetEnum(pref) : 0;
}

// The default gamepad bindings: three command keys per button (0: none).
constexpr uint32_t s_padButtons[3][GAMEPAD_BUTTON_COUNT][3] = {
    {{0, 0, 0},
     {128, 0, 0},
     {302, 0, 0},
     {311, 0, 0},
     {309, 0, 0},
     {303, 0, 0},
     {140, 0, 0},
     {0, 306, 147},
     {0, 305, 147},
     {307, 0, 0},
     {308, 0, 0},
     {183, 0, 0},
     {312, 0, 0},
     {0, 202, 188},
     {304, 0, 0},
     {0, 203, 160},
     {317, 0, 0}},
    {{0, 0, 0},
     {164, 0, 0},
     {165, 0, 0},
     {166, 0, 0},
     {167, 0, 0},
     {136, 0, 0},
     {161, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {183, 0, 0},
     {207, 0, 0},
     {0, 159, 0},
     {316, 0, 0},
     {0, 160, 253},
     {315, 0, 0}},
    {{0, 0, 0},
     {168, 0, 0},
     {169, 0, 0},
     {170, 0, 0},
     {171, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {0, 0, 0},
     {183, 0, 0},
     {206, 0, 0},
     {310, 0, 0},
     {182, 0, 0},
     {142, 0, 0},
     {143, 0, 0}},
};
constexpr uint32_t s_padAxes[GAMEPAD_AXIS_COUNT] = {1, 2, 0, 0, 0, 0};

void SystemAlert(const char* text, unsigned urlId) {
    AlertRun(text, urlId);
}
bool SystemAlertChoice(const char* text, const char* question, unsigned urlId) {
    return AlertRunChoice(text, question, urlId);
}
bool SystemMinimize(HGrDevice device) {
    return OsWindowMinimize(GrDeviceGetWindow(device));
}
bool SystemRestore(HGrDevice device) {
    return OsWindowRestore(GrDeviceGetWindow(device));
}
bool SystemOpenUrl(const char* url) {
    return UrlOpenString(url);
}
void SystemQuit() {
    EventContextQuit();
}
void SystemExit() {
    EventQuit();
}
// Filled by position, so the order must follow UiSystem's members. Minimize and restore have the
// same signature, as do quit and exit, and a swap would compile unnoticed.
constexpr UiSystem s_defaultSystem = {SystemAlert,   SystemAlertChoice, SystemMinimize,
                                      SystemRestore, SystemOpenUrl,     SystemQuit,
                                      SystemExit};
// Not null at any time, so callers use it without a test: UiSetSystem puts the default table back
// when given null.
const UiSystem* s_system = &s_defaultSystem;

// The three metrics stay set when validation fails; the next attempt overwrites them. The caller
// selects fullscreen mode first, since only the fullscreen metrics are written here.
bool TrySize(HGrDevice device, uint32_t width, uint32_t height, uint32_t bits) {
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_WIDTH, width);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_HEIGHT, height);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_COLOR_BITS, bits);
    return GrDeviceValidate(device);
}

}  // namespace

const UiMockDevice* UiFindMockDevice(const char16_t* name) {
    if (!name || !name[0])
        return nullptr;
    for (const UiMockDevice& device : s_mockDevices) {
        if (StrCmpI(device.name, name) == 0)
            return &device;
    }
    return nullptr;
}

// outDevice is set before anything can fail. When all modes are refused the result is false but
// the device still exists, and this function does not close it.
bool UiCreateDevice(HGrDevice* outDevice, bool safeVideo, const UiMockDevice* mock) {
    // This platform has one back end (OpenGL ES 3): the choice is the
    // device's own whatever the switches say.
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_CHOOSE, 0, nullptr);
    *outDevice = device;
    if (!device) {
        LogMsg(LOG_ERROR, "UI: no graphics device could be created");
        return false;
    }
    uint32_t width = Pref(PREF_VALUE_SCREEN_SIZE_X);
    uint32_t height = Pref(PREF_VALUE_SCREEN_SIZE_Y);
    uint32_t refresh = Pref(PREF_VALUE_REFRESH);
    {
        // The inner block frees the mode table as soon as the size is settled; entry points into
        // it and must not be used after the block.
        CModeTable modes;
        modes.Fill(GrDeviceGetInterface(device));
        const UiModeEntry* entry = modes.Find(width, height, 24);
        // An unlisted size, or the safe video switch, replaces size and refresh together. A listed
        // size with an unlisted rate keeps the size and only resets the refresh to 0.
        if (safeVideo || !entry) {
            width = 800;
            height = 600;
            refresh = 0;
        } else if (!entry->rates.FindSorted(refresh, nullptr)) {
            refresh = 0;
        }
    }
    const uint32_t W = GR_MODE_WINDOWED, F = GR_MODE_FULLSCREEN;
    GrDeviceSetModeMetric(device, W, UI_METRIC_POS_X, Pref(PREF_VALUE_WINDOW_POS_X));
    GrDeviceSetModeMetric(device, W, UI_METRIC_POS_Y, Pref(PREF_VALUE_WINDOW_POS_Y));
    // A mock device overrides the window's size only; its position still comes from the
    // preferences.
    GrDeviceSetModeMetric(device, W, UI_METRIC_WIDTH,
                          mock ? mock->windowWidth : Pref(PREF_VALUE_WINDOW_SIZE_X));
    GrDeviceSetModeMetric(device, W, UI_METRIC_HEIGHT,
                          mock ? mock->windowHeight : Pref(PREF_VALUE_WINDOW_SIZE_Y));
    GrDeviceSetModeMetric(device, F, UI_METRIC_WIDTH, width);
    GrDeviceSetModeMetric(device, F, UI_METRIC_HEIGHT, height);
    GrDeviceSetModeMetric(device, F, UI_METRIC_REFRESH, refresh);
    GrDeviceSetModeMetric(device, F, UI_METRIC_COLOR_BITS, 24);
    // Both modes get the same quality settings, because the attempts below may end in either one.
    for (uint32_t mode : {W, F}) {
        GrDeviceSetModeMetric(device, mode, UI_METRIC_GAMMA, Pref(PREF_VALUE_FULLSCREEN_GAMMA));
        GrDeviceSetModeMetric(device, mode, UI_METRIC_VERTICAL_SYNC,
                              PrefFlag(PREF_FLAG_VERTICAL_SYNC));
        GrDeviceSetModeMetric(device, mode, UI_METRIC_MULTI_SAMPLE,
                              PrefEnum(PREF_ENUM_MULTI_SAMPLE));
        GrDeviceSetModeMetric(device, mode, UI_METRIC_SHADER_QUALITY,
                              PrefEnum(PREF_ENUM_SHADER_QUALITY));
        GrDeviceSetModeMetric(device, mode, UI_METRIC_TEX_FILTER, Pref(PREF_VALUE_TEX_FILTER_MODE));
    }
    GrDeviceSetTitle(device, UI_WINDOW_TITLE);

    // The MCE switch forces a fullscreen attempt even with a mock device. Otherwise a mock device,
    // the windowed preference or the windowed switch each lead straight to the window.
    const bool fullscreenFirst =
        ParamGetFlag(PARAM_FLAG_MCE) ||
        (!mock && !PrefFlag(PREF_FLAG_WINDOWED) && !ParamGetFlag(PARAM_FLAG_WINDOWED));
    if (fullscreenFirst) {
        GrDeviceSetMode(device, F);
        // A refused fullscreen mode is no failure yet: control falls through to the windowed
        // attempt.
        if (GrDeviceValidate(device))
            return true;
    }
    // Converts the older flag into borderless value 2 and clears it, so this happens once. It has
    // to come before the borderless preference is read below. PrefFlag gives 0 without initialized
    // preferences, so nothing is written then.
    if (PrefFlag(PREF_FLAG_WINDOWED_FULLSCREEN)) {
        PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 2);
        PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
    }
    GrDeviceSetModeMetric(device, W, UI_METRIC_BORDERLESS, Pref(PREF_VALUE_SCREEN_BORDERLESS));
    GrDeviceSetMode(device, W);
    if (GrDeviceValidate(device))
        return true;

    LogMsg(LOG_ERROR, "UI: the window was refused; trying fullscreen fallback modes");
    // Multisampling is switched off in both modes, so it cannot be what makes a fallback fail.
    GrDeviceSetModeMetric(device, W, UI_METRIC_MULTI_SAMPLE, 0);
    GrDeviceSetModeMetric(device, F, UI_METRIC_MULTI_SAMPLE, 0);
    GrDeviceSetMode(device, F);
    GrDeviceSetModeMetric(device, F, UI_METRIC_REFRESH, 0);
    // Width, height and colour bits from most to least demanding. Each size is tried at 32 bits
    // before 16, except 640 x 480, which has only 16; the first one accepted is kept.
    static constexpr uint32_t FALLBACKS[][3] = {
        {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16},
    };
    for (const auto& size : FALLBACKS) {
        if (TrySize(device, size[0], size[1], size[2]))
            return true;
    }
    LogMsg(LOG_ERROR, "UI: the graphics device refused every display mode");
    return false;
}

// Adapters known to misbehave: the always-warn rows at every start, the
// others once per device (the device id is kept in the preferences first,
// so a declined warning is not shown again). False when the player declined
// or the device did not come back.
bool UiCheckAdapter(HGrDevice device) {
    const uint32_t deviceId = GrDeviceGetMetric(device, UI_METRIC_DEVICE_ID);
    const uint32_t vendor = GrDeviceGetMetric(device, UI_METRIC_VENDOR_ID);
    bool warn = Matches(s_alwaysWarn, vendor, deviceId);
    // Any new device id is stored, whether or not it is in the table. Only the last id is
    // remembered, so going from adapter A to B and back to A can warn about A again. Adapters that
    // always warn never reach this and leave the stored id as it was.
    if (!warn && PrefIsInitialized() && deviceId != PrefGetValue(PREF_VALUE_LAST_DEVICE)) {
        PrefSetValue(PREF_VALUE_LAST_DEVICE, deviceId);
        warn = Matches(s_oncePerDevice, vendor, deviceId);
    }
    if (!warn)
        return true;
    LogMsg(LOG_ERROR, "UI: display adapter %04x:%04x is not supported; asking the player", vendor,
           deviceId);
    // The window is out of the way while the question is shown. It is restored only if the player
    // continues; after a refusal it stays minimized and the caller gets false.
    s_system->minimize(device);
    if (!s_system->alertChoice(ConstTxtEmbGetText(UI_TEXT_EMB_ADAPTER),
                               ConstTxtEmbGetText(UI_TEXT_EMB_CONTINUE), UI_ALERT_URL_ADAPTER)) {
        LogMsg(LOG_ERROR, "UI: the player declined the unsupported display adapter; quitting");
        return false;
    }
    s_system->restore(device);
    // Minimizing and restoring may have cost the device its mode, so it is validated again before
    // the caller goes on.
    if (!GrDeviceValidate(device)) {
        LogMsg(LOG_ERROR, "UI: the graphics device did not come back after the adapter warning");
        return false;
    }
    return true;
}

void UiOnDriverError(const EventInfo*, const void*) {
    LogMsg(LOG_ERROR, "Driver internal error encountered.");
    // The alert comes before the quit request, so the player is told the reason before the program
    // winds down.
    s_system->alert(ConstTxtEmbGetText(UI_TEXT_EMB_DRIVER), UI_ALERT_URL_DRIVER);
    s_system->quit();
}

// The result is indexed by button and then by key position 0 to 2. It points into a constant
// table, so it stays valid and must not be freed.
const uint32_t (*UiGetDefaultGamepadButtons(uint32_t layer))[3] {
    ASSERT_TEXT(layer < 3, "layer < 3");
    return s_padButtons[layer];
}

// Points to GAMEPAD_AXIS_COUNT constant entries; the caller has to know that length.
const uint32_t* UiGetDefaultGamepadAxes() {
    return s_padAxes;
}

// Only the pointer is stored, so the caller must keep its table alive until another is set. All
// members must be filled in, as they are called without a null test.
void UiSetSystem(const UiSystem* system) {
    s_system = system ? system : &s_defaultSystem;
}

const UiSystem& UiGetSystem() {
    return *s_system;
}
