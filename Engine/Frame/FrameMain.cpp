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

struct State {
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
    uint32_t captureCount = 0;
    uint32_t width = DEFAULT_WIDTH;
    uint32_t height = DEFAULT_HEIGHT;
    float scale = 1.0f;
    uint32_t imeState = 0;
    bool mobileUi = false;
};
State s;

float ScaleFor(const uint32_t dpi[2]) {
    if (!s.dpiScaling)
        return 1.0f;
    uint32_t value = s.forcedDpi;
    if (!value) {
        value = dpi[0] < dpi[1] ? dpi[0] : dpi[1];
        if (!value)
            value = BASE_DPI;
    }
    return float(value) / float(BASE_DPI);
}

// The screen size and scale; the layout re-places every frame for them.
void ApplyScreen(uint32_t width, uint32_t height, float scale) {
    s.width = width;
    s.height = height;
    s.scale = scale;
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
        s.average += (raw - s.average) * TICK_FILTER;
        s.elapsed = s.average + s.carry * TICK_FILTER;
        s.carry += raw - s.elapsed;
    } else {
        s.elapsed = raw + s.carry;
        s.carry = 0;
    }
    s.raw = raw;
    s.rawMs = Word(payload, 0);
    FrameMouseAdvance(s.rawMs);
    if (s.elapsed > 0) {
        FrameReleasePendingIds();
        FrameMsgTick tick{s.elapsed, s.raw};
        FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
    }
}

namespace {

void Capture() {
    char16_t name[16];
    char narrow[16];
    std::snprintf(narrow, sizeof(narrow), "%08u.bmp", s.captureCount++);
    for (unsigned i = 0; i < sizeof(narrow); ++i)
        name[i] = char16_t(narrow[i]);
    char16_t path[MAX_PATH];
    PathCombine(path, CAPTURE_FOLDER, name, MAX_PATH);
    const Coord2u dims{CAPTURE_WIDTH, CAPTURE_HEIGHT};
    if (!GrDeviceReadPixels(s.device, GR_FORMAT_ARGB8888, dims, s.captureBits[0]))
        LogMsg(LOG_ERROR, "Frame capture: the frame could not be read back");
    ASSERT_TEXT(s.bufferBits, "s_bufferBits");
    uint32_t sourcePitch = 0, destPitch = 0;
    ImgBltCalcPitches(GR_FORMAT_ARGB8888, CAPTURE_WIDTH, 1, &sourcePitch);
    ImgBltCalcPitches(GR_FORMAT_RGB888, CAPTURE_WIDTH, 1, &destPitch);
    unsigned passes = 0;
    ImgBlt(s.bufferBits, nullptr, GR_FORMAT_RGB888, &destPitch, s.captureBits, nullptr,
           GR_FORMAT_ARGB8888, &sourcePitch, dims, 1, 0, &passes);
    GrImageSave(path, s.bufferBits, nullptr, GR_FORMAT_RGB888, dims, 1);
}

}  // namespace

void FrameOnFrame(const EventInfo* info, const void* payload) {
    if (!(s.elapsed > 0))
        return;
    const uintptr_t param = reinterpret_cast<uintptr_t>(info->output);
    ASSERT_TEXT(param, "param");
    FrameMsgFrame frameMsg{s.elapsed, s.raw, param};
    FrameBroadcastInternal(FRAME_MSG_FRAME, reinterpret_cast<uintptr_t>(&frameMsg), 0);
    FrameStepTimers(s.raw);
    FrameStepText(s.rawMs);
    s.rawMs = 0;
    if (!s.screenValid) {
        s.skipped += s.elapsed;
        return;
    }
    float renderElapsed = s.elapsed;
    if (s.skipped != 0) {
        renderElapsed = s.skipped;
        s.skipped = 0;
    }
    ASSERT_TEXT(renderElapsed >= 0, "renderElapsed >= 0");
    float frameElapsed = renderElapsed < 1.0f ? renderElapsed : 1.0f;
    FrameStepLayout();
    FrameStepMouse();
    FrameStepGamepadRepeat(payload ? Word(payload, 0) : 0);
    GrDeviceValidate(s.device);
    FrameTrace("prepare");
    FrameBroadcastInternal(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&frameElapsed), 0);
    FrameStepContent(frameElapsed);
    FrameStepCursorUpdate();
    if (s.screenChanged) {
        FrameTrace("clear");
        const uint32_t black = 0;
        GrDeviceBeginSubFrame(s.device, CLEAR_DEPTH, black);
        s.screenChanged = false;
    }
    FrameStepRender(frameElapsed);
    FrameStepCursorRender(frameElapsed);
    if (s.captureBits) {
        FrameTrace("capture");
        Capture();
    }
    FrameTrace("frame done");
    FrameBroadcastInternal(FRAME_MSG_FRAME_DONE, 0, 0);
    FrameTrace("end frame");
    GrDeviceEndFrame(s.device);
}

namespace {

void OnMouseLock(const EventInfo*, const void* payload) {
    FrameShowCursor(payload && Word(payload, 0) != 0);
}

void OnDpiChanged(const EventInfo* info, const void* payload) {
    ASSERT_TEXT(info->bytes == 2 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    if (!s.screenValid)
        return;
    const uint32_t dpi[2] = {Word(payload, 0), Word(payload, 1)};
    ApplyScreen(s.width, s.height, ScaleFor(dpi));
    s.screenChanged = true;
}

void OnWindowSize(const EventInfo* info, const void* payload) {
    ASSERT_TEXT(info->bytes == 2 * sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    const uint32_t width = Word(payload, 0), height = Word(payload, 1);
    const bool usable = width && height && width / height > 0;
    // A capture keeps its own size when the replayed run had no window to
    // size (a run recorded headless reports an empty one).
    if (!usable && s.captureBits && s.screenValid)
        return;
    if (!s.screenValid || usable) {
        s.screenValid = usable;
        if (usable) {
            uint32_t dpi[2];
            EventGetDpi(dpi);
            ApplyScreen(width, height, ScaleFor(dpi));
            s.screenChanged = true;
        }
    } else {
        s.skipped = 0;
        s.screenValid = false;
    }
}

void OnImeState(const EventInfo* info, const void* payload) {
    if (info->bytes < 3 * sizeof(uint32_t))
        return;
    if (Word(payload, 2) == 3 && Word(payload, 0) == 0 &&
        GrDeviceGetModeMetric(s.device, GR_MODE_FULLSCREEN, METRIC_IME_UI) == 0) {
        GrDeviceSetModeMetric(s.device, GR_MODE_FULLSCREEN, METRIC_IME_UI, 1);
        GrDeviceSetModeMetric(s.device, GR_MODE_FULLSCREEN, METRIC_IME_FLAGS, 0);
    }
    const uint32_t previous = s.imeState;
    FrameInputEvent(info->id, payload, info->bytes);
    s.imeState = Word(payload, 2);
    if (s.imeState != previous) {
        FrameMsgPair change{previous, s.imeState};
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
    ASSERT_TEXT(!s.initialized, "!s_initialized");
    ASSERT_TEXT(device, "device");
    s.device = HandleAs<HGrDevice>(HandleDuplicate(HandleFrom(device)));
    FrameCursorStart(s.device);
    if (EventContextIsPlayback()) {
        FrameShowCursor(false);
        if (CaptureFolderExists()) {
            GrDeviceSetModeMetric(s.device, CAPTURE_MODE, METRIC_WIDTH, CAPTURE_WIDTH);
            GrDeviceSetModeMetric(s.device, CAPTURE_MODE, METRIC_HEIGHT, CAPTURE_HEIGHT);
            GrDeviceSetMode(s.device, CAPTURE_MODE);
            const Coord2u dims{CAPTURE_WIDTH, CAPTURE_HEIGHT};
            ASSERT_TEXT(!s.captureBits, "!s_captureBits");
            s.captureBits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
            ASSERT_TEXT(!s.bufferBits, "!s_bufferBits");
            s.bufferBits = ImgMemAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
        }
    }
    for (const HandlerEntry& entry : HANDLERS)
        EventRegisterHandler(entry.id, entry.handler, 0);
    uint32_t size[2], dpi[2];
    EventGetWindowSize(size);
    EventGetDpi(dpi);
    if (size[0] && size[1] && dpi[0] && dpi[1]) {
        ApplyScreen(size[0], size[1], ScaleFor(dpi));
        s.screenValid = true;
    } else if (s.captureBits) {
        // A run recorded without a window has no window size to replay: its
        // frames are laid out on the capture's own size.
        ApplyScreen(CAPTURE_WIDTH, CAPTURE_HEIGHT, 1.0f);
        s.screenValid = true;
    } else {
        ApplyScreen(DEFAULT_WIDTH, DEFAULT_HEIGHT, 1.0f);
    }
    FrameBroadcastRegister(FrameTreeReceiver, nullptr);
    auto* root = new Frame(nullptr, 0, 0, nullptr);
    FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
    root->mouse.flags = 0;  // the screen behind every frame takes no pointer input
    FrameSetRoot(root);
    ApplyScreen(s.width, s.height, s.scale);
    s.initialized = true;
}

void FrameShutdown() {
    if (!s.initialized)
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
    if (s.captureBits) {
        ASSERT_TEXT(s.bufferBits, "s_bufferBits");
        GrImageFree(s.captureBits);
        GrImageFree(s.bufferBits);
    }
    for (const HandlerEntry& entry : HANDLERS)
        EventUnregisterHandler(entry.id, entry.handler);
    FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
    HandleClose(HandleFrom(s.device));
    FrameMsgReset();
    FrameResetRecordState();
    FrameFormsReset();
    FrameAnchorsReset();
    FrameTipReset();
    s = State{};
}

void FrameSetMobileUi(bool mobile) {
    s.mobileUi = mobile;
}

bool FrameIsMobileUi() {
    return s.mobileUi;
}

void FrameMainReapplyScreen() {
    ApplyScreen(s.width, s.height, s.scale);
}

HGrDevice FrameMainDevice() {
    return s.device;
}

HGrDevice FrameGetDevice() {
    return s.device;
}

void FrameMainSetDevice(HGrDevice device) {
    s.device = device;
}

bool FrameIsInitialized() {
    return s.initialized;
}

void FrameGetScreenSize(uint32_t* width, uint32_t* height) {
    *width = s.width;
    *height = s.height;
}

float FrameGetScale() {
    return s.scale;
}

bool FrameIsScreenValid() {
    return s.screenValid;
}

void FrameSetDpiScaling(bool enable, uint32_t forcedDpi) {
    if (enable == s.dpiScaling && forcedDpi == s.forcedDpi)
        return;
    s.dpiScaling = enable;
    s.forcedDpi = forcedDpi;
    uint32_t dpi[2];
    EventGetDpi(dpi);
    ApplyScreen(s.width, s.height, ScaleFor(dpi));
    s.screenChanged = true;
}

float FrameGetTickElapsed() {
    return s.elapsed;
}

float FrameGetTickCarry() {
    return s.carry;
}
