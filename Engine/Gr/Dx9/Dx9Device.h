// The Direct3D 9 device of a context: binding a context to an adapter and a
// render window, creating the device with the best behaviour the adapter
// allows, bringing it in line with the core's pending settings (validation),
// recovering it after loss, answering the window's notices, and tearing it
// down.
//
// Invariants:
// - A validation never nests: notices that arrive while one runs (the
//   window moves and resizes it causes) are ignored, and a display change is
//   kept as pending bits for the next one. Dx9DeviceIsUpdating says so.
// - A validation that fails leaves devLost set; the next scene tries again.
//   A validation of a lost device recovers it first, whatever is pending.
// - The device window is the render window (Engine/Gr/Window); its events
//   GR_WINDOW_EVENT_CREATE .. GR_WINDOW_EVENT_SYSCHAR are the notices 0..8.
// - Metrics reported by the notices carry the change flag, so that the
//   core raises the metric's pending bits in the current mode; the
//   validation's own reports do not.
#pragma once

#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <cstdint>

// Metrics the device reads and reports (per mode, kept by the core).
enum EDx9Metric : uint32_t {
    DX9_METRIC_COLOR_BITS = 0,
    DX9_METRIC_DIALOG_MODE = 2,
    DX9_METRIC_FRAME_LIMIT = 3,
    DX9_METRIC_GAMMA = 4,
    DX9_METRIC_ANTIALIAS = 5,
    DX9_METRIC_WINDOW_X = 6,
    DX9_METRIC_WINDOW_Y = 7,
    DX9_METRIC_REFRESH = 8,
    DX9_METRIC_SHADER_QUALITY = 9,
    DX9_METRIC_WIDTH = 10,
    DX9_METRIC_HEIGHT = 11,
    DX9_METRIC_TEXTURE_DETAIL = 13,
    DX9_METRIC_MIP_FILTER = 14,
    DX9_METRIC_VSYNC = 15,
    DX9_METRIC_WINDOW_OPTION = 16,
    DX9_METRIC_DEVICE_ID = 17,
    DX9_METRIC_VENDOR_ID = 18,
    DX9_METRIC_CAPS = 19,
    DX9_METRIC_COMPAT_A = 20,
    DX9_METRIC_COMPAT_B = 21,
    DX9_METRIC_DESKTOP_REFRESH = 22,
    DX9_METRIC_TEXTURE_MAX_CX = 23,
    DX9_METRIC_TEXTURE_MAX_CY = 24,
    DX9_METRIC_VIDEO_MEMORY = 25,
};

// Pending bits of a validation and what they make it do.
constexpr uint32_t DX9_PENDING_FRAME_LIMIT = 0x10;
constexpr uint32_t DX9_PENDING_LOST = 0x80;  // recover a lost device
constexpr uint32_t DX9_PENDING_ADAPTER_MODE = 0x880;
constexpr uint32_t DX9_PENDING_PLACE = 0x400;
constexpr uint32_t DX9_PENDING_SHADERS = 0x1000;
constexpr uint32_t DX9_PENDING_TITLE = 0x10000;
constexpr uint32_t DX9_PENDING_FULL = 0x2b8d;  // window mode, device reset, back buffer size
constexpr uint32_t DX9_PENDING_CLIP_PLANES = 0x2082;
constexpr uint32_t DX9_PENDING_CURSOR = 0x2080;
constexpr uint32_t DX9_PENDING_GAMMA = 0x20a0;
constexpr uint32_t DX9_PENDING_VIEWPORT = 0x42080;
constexpr uint32_t DX9_PENDING_MIP_FILTER = 0x24000;
constexpr uint32_t DX9_PENDING_TEXTURE_DETAIL = 0x8000;
constexpr uint32_t DX9_PENDING_DISPLAY_CHANGE = 0x2005;
constexpr uint32_t DX9_PENDING_WINDOW_FIT = 0x80000;  // fit the window to its monitor

// Capability bits DDI_CMD_DISABLE_CAPS may clear, and the stencil bit of
// the reported caps.
constexpr uint32_t DX9_CAPS_DISABLE_ALLOWED = 0x3008000;
constexpr uint32_t DX9_CAPS_REPORT_STENCIL = 0x800000;

// Test seam: flags added to the device window's creation flags
// (GR_WINDOW_FLAG_HEADLESS in tests).
void Dx9DeviceSetWindowFlags(uint32_t flags);

// The second half of DDI_CMD_CREATE: binds the runtime and the adapter and
// makes the window; the device itself is made by the first validation.
// 0, DDI_RESULT_NO_CONTEXT (adapter or window) or DDI_RESULT_UNAVAILABLE.
uint32_t Dx9DeviceCreate(DxContext* context, uint32_t adapter);
// Validation with pending bits: true when done (or there is no window),
// false when the device stays lost.
bool Dx9DeviceValidate(DxContext* context, uint32_t pending);
// DDI_CMD_RESET: resets the device with the current settings unless lost
// or the adapter's compatibility flags forbid it.
uint32_t Dx9DeviceReset(DxContext* context);
// DDI_CMD_DISABLE_CAPS.
uint32_t Dx9DeviceDisableCaps(DxContext* context, uint32_t bits);
// DDI_CMD_DESTROY's release of the device, its surfaces, the window and the
// runtime reference; the context is deleted by the caller.
void Dx9DeviceDestroy(DxContext* context);
// DDI_CMD_DESTROY_WINDOW.
uint32_t Dx9DeviceDestroyWindow(DxContext* context);
// The device window's notice procedure (the window calls it; tests call it
// for notices the window cannot make).
void Dx9DeviceWindowEvent(const GrWindowEvent& event, IGrWindow* window, void* context);
// Ends the scene when one is open.
void Dx9DeviceEndScene(DxContext* context);
// A draw or target call reported a driver internal error: the next present
// clears the flag and tells the program.
void Dx9DeviceSetDriverError(DxContext* context);
bool Dx9DeviceIsUpdating();
// Reports the capability flags (with the stencil bit) for one mode.
void Dx9DeviceReportCaps(DxContext* context, uint32_t mode);

// Gamma: the ramp for a 16.16 gamma (0 is 1.0); when it equals the current
// ramp, bit 0 of the last entry of each channel is flipped so that setting
// it is never a no-op the driver skips.
void Dx9DeviceGammaRamp(uint32_t gamma16, const D3DGAMMARAMP& current, D3DGAMMARAMP* ramp);

// The crash report's "DirectX Device Info" section for an adapter.
void Dx9DeviceInfoText(const D3DADAPTER_IDENTIFIER9& id, uint32_t compat, uint32_t videoMemory,
                       char* text, uint32_t bytes);
