// The framework's start on a graphics device, its event handlers, the tick
// smoothing and the per-frame pass with the frame capture of replays.
// See Engine/Frame/Frame.h.
#include "Engine/Frame/Frame.h"

#include <cstdio>
#include <cstring>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Text/Text.h"

namespace {

constexpr float TICK_LONG = 0.25f;  // seconds: a longer tick is reported at once
constexpr float TICK_AVERAGE_START = 0.03f;
constexpr float TICK_FILTER = 0.125f;
constexpr uint32_t DEFAULT_WIDTH = 1024;
constexpr uint32_t DEFAULT_HEIGHT = 768;
constexpr uint32_t BASE_DPI = 96;
constexpr uint32_t CAPTURE_WIDTH = 640;
constexpr uint32_t CAPTURE_HEIGHT = 480;
constexpr uint32_t CAPTURE_MODE = GR_MODE_HIDDEN;
constexpr uint32_t METRIC_WIDTH = 10;
constexpr uint32_t METRIC_HEIGHT = 11;
constexpr uint32_t METRIC_IME_UI = 2;
constexpr uint32_t METRIC_IME_FLAGS = 5;
constexpr uint32_t CLEAR_DEPTH = 2;
constexpr char16_t CAPTURE_FOLDER[] = u"Capture";

struct MainState {
    bool initialized = false;
    HGrDevice device = nullptr;
    float elapsed = 0;
    float raw = 0;
    uint32_t rawMs = 0;
    float average = TICK_AVERAGE_START;
    float carry = 0;
    bool screenValid = false;
    float skipped = 0;
    bool screenChanged = false;
    bool dpiScaling = false;
    uint32_t forcedDpi = 0;
    void** captureBits = nullptr;
    void** bufferBits = nullptr;
    TArray<uint8_t> screenBits;  // the whole screen read back, for a capture shrunk from it
    uint32_t captureCount = 0;
    uint32_t width = DEFAULT_WIDTH;
    uint32_t height = DEFAULT_HEIGHT;
    float scale = 1.0f;
    uint32_t imeState = 0;
    bool mobileUi = false;
};
MainState s_main;

float ScaleFor(const uint32_t dpi[2]) {
    if (!s_main.dpiScaling)
        return 1.0f;
    uint32_t value = s_main.forcedDpi;
    if (!value) {
        value = dpi[0] < dpi[1] ? dpi[0] : dpi[1];
        if (!value)
            value = BASE_DPI;
    }
    return float(value) / float(BASE_DPI);
}

// The screen size and scale; the layout re-places every frame for them.
void ApplyScreen(uint32_t width, uint32_t height, float scale) {
    s_main.width = width;
    s_main.height = height;
    s_main.scale = scale;
    FrameFontChooseDpiStep(scale);
    FrameStepScreen(width, height, scale);
}

uint32_t Word(const void* payload, unsigned index) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(payload) + 4 * index, sizeof(value));
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handlers

void FrameOnTime(const EventInfo* info, const void* payload) {
    ASSERT_TEXT(info->bytes == sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    const float raw = float(Word(payload, 0)) / 1000.0f;
    if (raw < TICK_LONG) {
        s_main.average += (raw - s_main.average) * TICK_FILTER;
        s_main.elapsed = s_main.average + s_main.carry * TICK_FILTER;
        s_main.carry += raw - s_main.elapsed;
    } else {
        s_main.elapsed = raw + s_main.carry;
        s_main.carry = 0;
    }
    s_main.raw = raw;
    s_main.rawMs = Word(payload, 0);
    FrameMouseAdvance(s_main.rawMs);
    if (s_main.elapsed > 0) {
        FrameReleasePendingIds();
        FrameMsgTick tick{s_main.elapsed, s_main.raw};
        FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
    }
}

namespace {

// The whole screen shrunk to the capture's size: each capture pixel is the
// average of the screen pixels it covers (ARGB 8888 in, RGB 888 out).
void CaptureShrink(const uint8_t* screen, uint32_t width, uint32_t height, uint8_t* out) {
    for (uint32_t y = 0; y < CAPTURE_HEIGHT; ++y) {
        const uint32_t y0 = y * height / CAPTURE_HEIGHT;
        uint32_t y1 = (y + 1) * height / CAPTURE_HEIGHT;
        y1 = y1 > y0 ? y1 : y0 + 1;
        for (uint32_t x = 0; x < CAPTURE_WIDTH; ++x) {
            const uint32_t x0 = x * width / CAPTURE_WIDTH;
            uint32_t x1 = (x + 1) * width / CAPTURE_WIDTH;
            x1 = x1 > x0 ? x1 : x0 + 1;
            uint32_t sum[3] = {0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx)
                    for (uint32_t c = 0; c < 3; ++c)
                        sum[c] += screen[(size_t(sy) * width + sx) * 4 + c];
            const uint32_t count = (y1 - y0) * (x1 - x0);
            uint8_t* pixel = out + (size_t(y) * CAPTURE_WIDTH + x) * 3;
            for (uint32_t c = 0; c < 3; ++c)
                pixel[c] = uint8_t((sum[c] + count / 2) / count);
        }
    }
}

// Writes the next numbered bitmap: the whole screen, shrunk to the
// capture's size when it is larger.
void Capture() {
    char16_t name[16];
    char narrow[16];
    std::snprintf(narrow, sizeof(narrow), "%08u.bmp", s_main.captureCount++);
    for (unsigned i = 0; i < sizeof(narrow); ++i)
        name[i] = char16_t(narrow[i]);
    char16_t path[MAX_PATH];
    PathCombine(path, CAPTURE_FOLDER, name, MAX_PATH);
    ASSERT_TEXT(s_main.bufferBits, "s_bufferBits");
    const Coord2u dims{CAPTURE_WIDTH, CAPTURE_HEIGHT};
    const bool shrink = s_main.width > CAPTURE_WIDTH || s_main.height > CAPTURE_HEIGHT;
    if (shrink) {
        const Coord2u screen{s_main.width, s_main.height};
        s_main.screenBits.SetCount(size_t(screen.x) * screen.y * 4);
        if (!GrDeviceReadPixels(s_main.device, GR_FORMAT_ARGB8888, screen, s_main.screenBits.Ptr()))
            LogMsg(LOG_ERROR, "Frame capture: the frame could not be read back");
        CaptureShrink(s_main.screenBits.Ptr(), screen.x, screen.y,
                      static_cast<uint8_t*>(s_main.bufferBits[0]));
    } else {
        if (!GrDeviceReadPixels(s_main.device, GR_FORMAT_ARGB8888, dims, s_main.captureBits[0]))
            LogMsg(LOG_ERROR, "Frame capture: the frame could not be read back");
        uint32_t sourcePitch = 0, destPitch = 0;
        ImgBltCalcPitches(GR_FORMAT_ARGB8888, CAPTURE_WIDTH, 1, &sourcePitch);
        ImgBltCalcPitches(GR_FORMAT_RGB888, CAPTURE_WIDTH, 1, &destPitch);
        unsigned passes = 0;
        ImgBlt(s_main.bufferBits, nullptr, GR_FORMAT_RGB888, &destPitch, s_main.captureBits,
               nullptr, GR_FORMAT_ARGB8888, &sourcePitch, dims, 1, 0, &passes);
    }
    GrImageSave(path, s_main.bufferBits, nullptr, GR_FORMAT_RGB888, dims, 1);
    // Places the replay's own log lines among its frames.
    LogMsg(LOG_DEBUG, "Frame capture: %s", narrow);
}

}  // namespace

void FrameOnFrame(const EventInfo* info, const void* payload) {
    // The coded strings built since the last frame in the text module's
    // scratch buffers are done with (whoever keeps one copies it): the
    // buffers go back to its free list instead of piling up for the run.
    TextRecycleScratch();
    if (!(s_main.elapsed > 0))
        return;
    const uintptr_t param = reinterpret_cast<uintptr_t>(info->output);
    ASSERT_TEXT(param, "param");
    FrameMsgFrame frameMsg{s_main.elapsed, s_main.raw, param};
    FrameBroadcastInternal(FRAME_MSG_FRAME, reinterpret_cast<uintptr_t>(&frameMsg), 0);
    FrameStepTimers(s_main.raw);
    FrameStepText(s_main.rawMs);
    s_main.rawMs = 0;
    if (!s_main.screenValid) {
        s_main.skipped += s_main.elapsed;
        return;
    }
    float renderElapsed = s_main.elapsed;
    if (s_main.skipped != 0) {
        renderElapsed = s_main.skipped;
        s_main.skipped = 0;
    }
    ASSERT_TEXT(renderElapsed >= 0, "renderElapsed >= 0");
    float frameElapsed = renderElapsed < 1.0f ? renderElapsed : 1.0f;
    FrameStepLayout();
    FrameStepMouse();
    FrameStepGamepadRepeat(payload ? Word(payload, 0) : 0);
    GrDeviceValidate(s_main.device);
    FrameTrace("prepare");
    FrameBroadcastInternal(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&frameElapsed), 0);
    FrameStepContent(frameElapsed);
    FrameStepCursorUpdate();
    if (s_main.screenChanged) {
        FrameTrace("clear");
        const uint32_t black = 0;
        GrDeviceBeginSubFrame(s_main.device, CLEAR_DEPTH, black);
        s_main.screenChanged = false;
    }
    FrameStepRender(frameElapsed);
    FrameStepCursorRender(frameElapsed);
    if (s_main.captureBits) {
        FrameTrace("capture");
        Capture();
    }
    FrameTrace("frame done");
    FrameBroadcastInternal(FRAME_MSG_FRAME_DONE, 0, 0);
    FrameTrace("end frame");
    GrDeviceEndFrame(s_main.device);
}

namespace {

void OnMouseLock(const EventInfo*, const void* payload) {
    FrameShowCursor(payload && Word(payload, 0) != 0);
}

void OnDpiChanged(const EventInfo* info, const void* payload) {
    ASSERT_TEXT(info->bytes == 2 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    if (!s_main.screenValid)
        return;
    const uint32_t dpi[2] = {Word(payload, 0), Word(payload, 1)};
    ApplyScreen(s_main.width, s_main.height, ScaleFor(dpi));
    s_main.screenChanged = true;
}

void OnWindowSize(const EventInfo* info, const void* payload) {
    ASSERT_TEXT(info->bytes == 2 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    const uint32_t width = Word(payload, 0), height = Word(payload, 1);
    const bool usable = width && height && width / height > 0;
    // A capture keeps its own size when the replayed run had no window to
    // size (a run recorded headless reports an empty one).
    if (!usable && s_main.captureBits && s_main.screenValid)
        return;
    if (!s_main.screenValid || usable) {
        s_main.screenValid = usable;
        if (usable) {
            uint32_t dpi[2];
            EventGetDpi(dpi);
            ApplyScreen(width, height, ScaleFor(dpi));
            s_main.screenChanged = true;
            if (s_main.captureBits) {
                // The replay draws the recorded window whole; the capture
                // shrinks it.
                GrDeviceSetModeMetric(s_main.device, CAPTURE_MODE, METRIC_WIDTH, width);
                GrDeviceSetModeMetric(s_main.device, CAPTURE_MODE, METRIC_HEIGHT, height);
            }
        }
    } else {
        s_main.skipped = 0;
        s_main.screenValid = false;
    }
}

void OnImeState(const EventInfo* info, const void* payload) {
    if (info->bytes < 3 * sizeof(uint32_t))
        return;
    if (Word(payload, 2) == 3 && Word(payload, 0) == 0 &&
        GrDeviceGetModeMetric(s_main.device, GR_MODE_FULLSCREEN, METRIC_IME_UI) == 0) {
        GrDeviceSetModeMetric(s_main.device, GR_MODE_FULLSCREEN, METRIC_IME_UI, 1);
        GrDeviceSetModeMetric(s_main.device, GR_MODE_FULLSCREEN, METRIC_IME_FLAGS, 0);
    }
    const uint32_t previous = s_main.imeState;
    FrameInputEvent(info->id, payload, info->bytes);
    s_main.imeState = Word(payload, 2);
    if (s_main.imeState != previous) {
        FrameMsgPair change{previous, s_main.imeState};
        FrameBroadcastInternal(FRAME_MSG_INPUT_LANGUAGE_CHANGED,
                               reinterpret_cast<uintptr_t>(&change), 0);
    }
}

void OnPost(const EventInfo* info, const void* payload) {
    if (info->bytes < sizeof(EventPostHdr))
        return;
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    FrameMsgPost post{reinterpret_cast<uintptr_t>(hdr->target), hdr->code, hdr->bytes, hdr + 1};
    FrameBroadcastInternal(FRAME_MSG_POST, reinterpret_cast<uintptr_t>(&post), 0);
}

void OnTextInput(const EventInfo* info, const void* payload) {
    if (info->bytes < sizeof(uint32_t))
        return;
    FrameMsgTextInput input{Word(payload, 0), reinterpret_cast<const char16_t*>(
                                                  static_cast<const uint8_t*>(payload) + 4)};
    FrameBroadcastInternal(FRAME_MSG_TEXT_INPUT, reinterpret_cast<uintptr_t>(&input), 0);
}

void OnKeyboardDismissed(const EventInfo* info, const void* payload) {
    FrameMsgPair value{info->bytes >= sizeof(uint32_t) ? Word(payload, 0) : 0, 0};
    FrameBroadcastInternal(FRAME_MSG_KEYBOARD_DISMISSED, reinterpret_cast<uintptr_t>(&value), 0);
}

void OnGamepadConnection(const EventInfo* info, const void* payload) {
    uint32_t pad = info->bytes >= sizeof(uint32_t) ? Word(payload, 0) : 0;
    FrameGamepadConnection(pad, info->id == EVENT_GAMEPAD_CONNECT);
    FrameBroadcastInternal(info->id == EVENT_GAMEPAD_CONNECT ? FRAME_MSG_GAMEPAD_CONNECT
                                                             : FRAME_MSG_GAMEPAD_DISCONNECT,
                           reinterpret_cast<uintptr_t>(&pad), 0);
}

// Keys, characters, input methods, the mouse, gamepad navigation and touch:
// routed to frames by the input code.
void OnInput(const EventInfo* info, const void* payload) {
    FrameInputEvent(info->id, payload, info->bytes);
}

struct HandlerEntry {
    uint32_t id;
    EventHandler handler;
};
constexpr HandlerEntry HANDLERS[] = {
    {EVENT_TIME, FrameOnTime},
    {EVENT_FRAME, FrameOnFrame},
    {EVENT_CHAR, OnInput},
    {EVENT_MOUSE_LOCK, OnMouseLock},
    {EVENT_DPI_CHANGED, OnDpiChanged},
    {EVENT_IME_CANDIDATE_CHANGE, OnInput},
    {EVENT_IME_CANDIDATE_CLOSE, OnInput},
    {EVENT_IME_CANDIDATE_OPEN, OnInput},
    {EVENT_IME_CHAR, OnInput},
    {EVENT_IME_STATE, OnImeState},
    {EVENT_IME_PRIVATE, OnInput},
    {EVENT_IME_COMPOSITION_END, OnInput},
    {EVENT_IME_COMPOSITION_START, OnInput},
    {EVENT_IME_COMPOSITION, OnInput},
    {EVENT_KEY_DOWN, OnInput},
    {EVENT_KEY_UP, OnInput},
    {EVENT_MOUSE_MOVE_RAW, OnInput},
    {EVENT_MOUSE_DOWN, OnInput},
    {EVENT_MOUSE_LEAVE, OnInput},
    {EVENT_MOUSE_MOVE, OnInput},
    {EVENT_MOUSE_UP, OnInput},
    {EVENT_MOUSE_WHEEL, OnInput},
    {EVENT_POST, OnPost},
    {EVENT_TEXT_INPUT, OnTextInput},
    {EVENT_KEYBOARD_DISMISSED, OnKeyboardDismissed},
    {EVENT_WINDOW_SIZE, OnWindowSize},
    {EVENT_GAMEPAD_CONNECT, OnGamepadConnection},
    {EVENT_GAMEPAD_DISCONNECT, OnGamepadConnection},
    {EVENT_GAMEPAD_STICK, OnInput},
    {EVENT_GAMEPAD_BUTTON_DOWN, OnInput},
    {EVENT_GAMEPAD_BUTTON_UP, OnInput},
    {EVENT_TOUCH_CANCEL, OnInput},
    {EVENT_TOUCH_DOWN, OnInput},
    {EVENT_TOUCH_MOVE, OnInput},
    {EVENT_TOUCH_UP, OnInput},
};
static_assert(sizeof(HANDLERS) / sizeof(HANDLERS[0]) == 35, "the framework's 35 handlers");

bool CaptureFolderExists() {
    TArray<PathFindResult> found;
    PathFindFiles(&found, CAPTURE_FOLDER, PATH_FIND_FOLDERS);
    return found.Count() != 0;
}

}  // namespace

void FrameInitialize(HGrDevice device) {
    ASSERT_TEXT(!s_main.initialized, "!s_initialized");
    ASSERT_TEXT(device, "device");
    s_main.device = HandleAs<HGrDevice>(HandleDuplicate(HandleFrom(device)));
    FrameCursorStart(s_main.device);
    if (EventContextIsPlayback()) {
        FrameShowCursor(false);
        if (CaptureFolderExists()) {
            GrDeviceSetModeMetric(s_main.device, CAPTURE_MODE, METRIC_WIDTH, CAPTURE_WIDTH);
            GrDeviceSetModeMetric(s_main.device, CAPTURE_MODE, METRIC_HEIGHT, CAPTURE_HEIGHT);
            GrDeviceSetMode(s_main.device, CAPTURE_MODE);
            const Coord2u dims{CAPTURE_WIDTH, CAPTURE_HEIGHT};
            ASSERT_TEXT(!s_main.captureBits, "!s_captureBits");
            s_main.captureBits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
            ASSERT_TEXT(!s_main.bufferBits, "!s_bufferBits");
            s_main.bufferBits = ImgMemAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
        }
    }
    for (const HandlerEntry& entry : HANDLERS)
        EventRegisterHandler(entry.id, entry.handler, 0);
    uint32_t size[2], dpi[2];
    EventGetWindowSize(size);
    EventGetDpi(dpi);
    if (size[0] && size[1] && dpi[0] && dpi[1]) {
        ApplyScreen(size[0], size[1], ScaleFor(dpi));
        s_main.screenValid = true;
        if (s_main.captureBits) {
            GrDeviceSetModeMetric(s_main.device, CAPTURE_MODE, METRIC_WIDTH, size[0]);
            GrDeviceSetModeMetric(s_main.device, CAPTURE_MODE, METRIC_HEIGHT, size[1]);
        }
    } else if (s_main.captureBits) {
        // A run recorded without a window has no window size to replay: its
        // frames are laid out on the capture's own size.
        ApplyScreen(CAPTURE_WIDTH, CAPTURE_HEIGHT, 1.0f);
        s_main.screenValid = true;
    } else {
        ApplyScreen(DEFAULT_WIDTH, DEFAULT_HEIGHT, 1.0f);
    }
    FrameBroadcastRegister(FrameTreeReceiver, nullptr);
    auto* root = new Frame(nullptr, 0, 0, nullptr);
    FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
    root->mouse.flags = 0;  // the screen behind every frame takes no pointer input
    FrameSetRoot(root);
    ApplyScreen(s_main.width, s_main.height, s_main.scale);
    s_main.initialized = true;
}

void FrameShutdown() {
    if (!s_main.initialized)
        return;
    if (Frame* root = FrameRoot())
        FrameDestroyRecord(root);
    FrameCursorStop();
    FrameNonclientReset();
    FrameKeyReset();
    FrameMouseReset();
    FrameTouchReset();
    FrameGamepadReset();
    FrameClearArtCache();
    FrameContentReset();
    FrameFontRelease();
    if (s_main.captureBits) {
        ASSERT_TEXT(s_main.bufferBits, "s_bufferBits");
        GrImageFree(s_main.captureBits);
        GrImageFree(s_main.bufferBits);
        s_main.captureBits = s_main.bufferBits = nullptr;
        s_main.screenBits.SetAlloc(0, 0);
    }
    for (const HandlerEntry& entry : HANDLERS)
        EventUnregisterHandler(entry.id, entry.handler);
    FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
    HandleClose(HandleFrom(s_main.device));
    FrameMsgReset();
    FrameResetRecordState();
    FrameFormsReset();
    FrameAnchorsReset();
    FrameTipReset();
    FrameTimersRelease();
    FrameTextRelease();
    s_main = MainState{};
}

void FrameSetMobileUi(bool mobile) {
    s_main.mobileUi = mobile;
}

bool FrameIsMobileUi() {
    return s_main.mobileUi;
}

void FrameMainReapplyScreen() {
    ApplyScreen(s_main.width, s_main.height, s_main.scale);
}

HGrDevice FrameMainDevice() {
    return s_main.device;
}

HGrDevice FrameGetDevice() {
    return s_main.device;
}

void FrameMainSetDevice(HGrDevice device) {
    s_main.device = device;
}

bool FrameIsInitialized() {
    return s_main.initialized;
}

void FrameGetScreenSize(uint32_t* width, uint32_t* height) {
    *width = s_main.width;
    *height = s_main.height;
}

float FrameGetScale() {
    return s_main.scale;
}

bool FrameIsScreenValid() {
    return s_main.screenValid;
}

void FrameSetDpiScaling(bool enable, uint32_t forcedDpi) {
    if (enable == s_main.dpiScaling && forcedDpi == s_main.forcedDpi)
        return;
    s_main.dpiScaling = enable;
    s_main.forcedDpi = forcedDpi;
    uint32_t dpi[2];
    EventGetDpi(dpi);
    ApplyScreen(s_main.width, s_main.height, ScaleFor(dpi));
    s_main.screenChanged = true;
}

float FrameGetTickElapsed() {
    return s_main.elapsed;
}

float FrameGetTickCarry() {
    return s_main.carry;
}
