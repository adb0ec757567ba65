// Device creation, reset and loss of the Direct3D 9 back end (see
// Dx9Device.h for the invariants).
#include "Engine/Gr/Dx9/Dx9Device.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Frame.h"
#include "Engine/Gr/Dx9/Dx9PerfOverlay.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Engine/Gr/Dx9/Dx9TextureBind.h"
#include "Engine/Gr/GrDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Read only in Dx9DeviceCreate, so a change made later does not reach a window that already
// exists.
uint32_t s_windowFlags;
// Set while a validation, a reset or a destruction runs. Dx9DeviceWindowEvent tests it so that
// moves and sizes the back end causes itself are not reported as changes from outside. It is one
// flag for all contexts, so their updates must not nest.
bool s_updating;
// Shared by all contexts: the device section goes into the error dump at most once per run.
bool s_infoLogged;

const DdiCallbacks& DeviceCb() {
    return Dx9DdiCallbacks();
}

// False means the core holds no value for the metric; callers then keep their own default.
bool GetMetric(DxContext* context, uint32_t metric, uint32_t* value) {
    return DeviceCb().DeviceGetMetric(context->deviceId, metric, value);
}

// The answer of GetMetric is dropped, so the fallback survives only if the callback leaves the
// value alone when it has none.
uint32_t MetricOr(DxContext* context, uint32_t metric, uint32_t fallback) {
    uint32_t value = fallback;
    GetMetric(context, metric, &value);
    return value;
}

// `changed` stays 0 when the back end records what it settled on itself; window events and the
// refresh retry of SwitchToFullScreen pass 1.
void Report(DxContext* context, uint32_t mode, uint32_t metric, uint32_t value,
            uint32_t changed = 0) {
    DeviceCb().DeviceSetMetric(context->deviceId, mode, metric, value, changed);
}

// The mode whose metrics the core reads now: the device's mode there.
uint32_t CurrentMode(DxContext* context) {
    // A devMode outside the GR_MODES range has no metrics of its own and uses the windowed ones.
    return context->devMode < GR_MODES ? context->devMode : GR_MODE_WINDOWED;
}

// A format outside these three counts as 16-bit when CreateOrReset picks the colour depth and
// dithering.
bool DeviceIs32BitFormat(D3DFORMAT format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Takes the pointer by reference and clears it, so releasing the same field twice does nothing the
// second time.
void DeviceReleaseSurface(IDirect3DSurface9*& surface) {
    if (surface)
        surface->Release();
    surface = nullptr;
}

// The adapter's display mode; while the device is lost the runtime cannot
// tell, and a usual desktop stands in.
void ReadAdapterMode(DxContext* context) {
    IDirect3D9* d3d = Dx9BindGetDirect3D();
    HRESULT result =
        d3d ? d3d->GetAdapterDisplayMode(context->device.ordinal, &context->adapterMode)
            : D3DERR_DEVICELOST;
    if (result == D3DERR_DEVICELOST)
        context->adapterMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    else if (FAILED(result))
        Dx9CheckResult(result, __FILE__, __LINE__);
    if (context->devWindow)
        context->devWindow->SetSize(context->adapterMode.Width, context->adapterMode.Height);
    Report(context, CurrentMode(context), DX9_METRIC_DESKTOP_REFRESH,
           context->adapterMode.RefreshRate);
}

// Works out the client rectangle from the window's present one, overridden by the metrics the core
// holds, then reports the outcome back. Example in windowed mode: a client area of 800x600 with
// metrics x 100, y 50 and width 1024, but no height, gives left 100, top 50, right 1124, bottom
// 650.
void UpdateWindowRect(DxContext* context, uint32_t flags) {
    IGrWindow* window = context->devWindow;
    GrWindowRect rect = window->GetClientRect();
    uint32_t value;
    if (context->devMode == GR_MODE_WINDOWED) {
        int32_t width = rect.Width(), height = rect.Height();
        if (GetMetric(context, DX9_METRIC_WINDOW_X, &value))
            rect.left = int32_t(value);
        if (GetMetric(context, DX9_METRIC_WINDOW_Y, &value))
            rect.top = int32_t(value);
        // Moving left and top must not change the size, so the far edges are rebuilt from the size
        // taken before the move.
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    if (GetMetric(context, DX9_METRIC_WIDTH, &value))
        rect.right = rect.left + int32_t(value);
    if (GetMetric(context, DX9_METRIC_HEIGHT, &value))
        rect.bottom = rect.top + int32_t(value);
    // Remembered so that a later move event can tell that the window has gone to another monitor.
    context->monitor = window->GetMonitor();
    // Place may answer with another rectangle than the one asked for; the answer is what gets
    // stored and reported.
    if (context->devMode == GR_MODE_WINDOWED)
        rect = window->Place(rect, (flags & DX9_PENDING_WINDOW_FIT) != 0);
    context->windowRect[0] = rect.left;
    context->windowRect[1] = rect.top;
    context->windowRect[2] = rect.right;
    context->windowRect[3] = rect.bottom;
    uint32_t mode = CurrentMode(context);
    Report(context, mode, DX9_METRIC_WINDOW_X, uint32_t(rect.left));
    Report(context, mode, DX9_METRIC_WINDOW_Y, uint32_t(rect.top));
    // Metrics are unsigned, so a negative extent is cut to 0 instead of turning into a huge
    // number.
    Report(context, mode, DX9_METRIC_WIDTH, uint32_t(std::max(rect.Width(), 0)));
    Report(context, mode, DX9_METRIC_HEIGHT, uint32_t(std::max(rect.Height(), 0)));
}

// Moves the window to what the metrics say, so it has to run after UpdateWindowRect, or after the
// back buffer size is reported, to see the settled values.
void UpdateWindowPosition(DxContext* context) {
    if (context->devMode == GR_MODE_HIDDEN || !context->devWindow)
        return;
    context->devWindow->Move(int32_t(MetricOr(context, DX9_METRIC_WINDOW_X, 0)),
                             int32_t(MetricOr(context, DX9_METRIC_WINDOW_Y, 0)),
                             MetricOr(context, DX9_METRIC_WIDTH, 0),
                             MetricOr(context, DX9_METRIC_HEIGHT, 0));
}

// Needs a live d3dDevice. The ramp in force is read first because Dx9DeviceGammaRamp compares the
// new one with it.
void BuildGamma(DxContext* context) {
    uint32_t gamma;
    if (!(context->device.caps & DX9_CAPS_FULLSCREEN_GAMMA) ||
        !GetMetric(context, DX9_METRIC_GAMMA, &gamma))
        return;
    D3DGAMMARAMP current{}, ramp{};
    context->d3dDevice->GetGammaRamp(0, &current);
    Dx9DeviceGammaRamp(gamma, current, &ramp);
    context->d3dDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

void LogDeviceInfo(DxContext* context) {
    if (s_infoLogged)
        return;
    // Set before the query, so a failed identification is not tried again.
    s_infoLogged = true;
    D3DADAPTER_IDENTIFIER9 id{};
    IDirect3D9* d3d = Dx9BindGetDirect3D();
    if (!d3d || FAILED(d3d->GetAdapterIdentifier(context->device.ordinal, 0, &id)))
        return;
    char text[1024];
    Dx9DeviceInfoText(id, context->device.compatFlags, context->device.videoMemory, text,
                      sizeof(text));
    ErrDumpAddSection("DirectX Device Info", text);
}

// Releases what the runtime drops at a reset: vertex declarations, the
// default-pool textures (whose objects are kept to make them again) and the
// shared depth surface.
void ReleaseDefaultPool(DxContext* context) {
    Dx9FvfDestroyCache(context);
    Dx9BufferDestroyAll(context);
    Dx9ShaderDestroyAll(context);
    Dx9TexReleaseAll(context, false);
    DeviceReleaseSurface(context->sharedDepth);
    context->sharedDepthWidth = context->sharedDepthHeight = 0;
}

// Takes the parameters by value because CreateDevice writes the settings it chose into the
// structure; the caller's copy stays as asked for the next try.
HRESULT TryCreate(DxContext* context, uint32_t behaviour, D3DPRESENT_PARAMETERS params) {
    IDirect3D9* d3d = Dx9BindGetDirect3D();
    if (!d3d)
        return E_FAIL;
    try {
        return d3d->CreateDevice(context->device.ordinal, D3DDEVTYPE(context->device.deviceType),
                                 params.hDeviceWindow, behaviour, &params, &context->d3dDevice);
    } catch (...) {
        // An exception out of the driver counts as an ordinary failure, so CreateOrReset goes on
        // with its next behaviour.
        LogMsg(LOG_ERROR, "Direct3D9: CreateDevice raised an exception");
        context->d3dDevice = nullptr;
        return E_FAIL;
    }
}

// Creates the device or resets it with the settings of the metrics; false
// (devLost set) when neither depth format works.
bool CreateOrReset(DxContext* context) {
    // Reset fails while a default-pool resource is still alive, so these have to go before it is
    // called.
    ReleaseDefaultPool(context);
    const uint32_t mode = context->devMode;
    const uint32_t compat = context->device.compatFlags;
    const bool desktop32 = DeviceIs32BitFormat(context->adapterMode.Format);

    // A windowed back buffer takes the desktop's format; only full screen chooses its own below.
    D3DFORMAT format = context->adapterMode.Format;
    uint32_t refresh = 0, bits = desktop32 ? 32 : 16;
    if (mode == GR_MODE_FULLSCREEN) {
        // Any depth above 16 becomes 32, so 24 gives X8R8G8B8, and the rounded value is reported
        // so that the core sees what is used.
        bits = MetricOr(context, DX9_METRIC_COLOR_BITS, bits) > 16 ? 32 : 16;
        format = bits == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        Report(context, GR_MODE_FULLSCREEN, DX9_METRIC_COLOR_BITS, bits);
        refresh = MetricOr(context, DX9_METRIC_REFRESH, 0);
    }

    uint32_t vsync, interval = D3DPRESENT_INTERVAL_DEFAULT;
    // Without a vsync metric the runtime's default interval stays.
    if (GetMetric(context, DX9_METRIC_VSYNC, &vsync))
        interval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    context->multisampleType = D3DMULTISAMPLE_NONE;
    context->multisampleQuality = 0;
    if (!(compat & DX9_COMPAT_NO_MULTISAMPLE)) {
        // The cap of 4 keeps the level inside SAMPLES and is the highest index used on the quality
        // table. Level 3 means 4 samples and level 4 means 8.
        uint32_t level = std::min(MetricOr(context, DX9_METRIC_ANTIALIAS, 0), 4u);
        static constexpr uint32_t SAMPLES[5] = {0, 2, 3, 4, 8};
        // Level 0 falls to the other branch, where SAMPLES[0] is 0, the value of
        // D3DMULTISAMPLE_NONE.
        if (level && context->device.multisampleByQuality && context->device.qualityTable) {
            context->multisampleType = D3DMULTISAMPLE_NONMASKABLE;
            context->multisampleQuality = context->device.qualityTable[level];
        } else {
            context->multisampleType = SAMPLES[level];
        }
    }
    const uint32_t dialog = MetricOr(context, DX9_METRIC_DIALOG_MODE, 0);

    D3DPRESENT_PARAMETERS params{};
    // An empty or inverted rectangle still asks for one pixel: with a size of 0 the runtime would
    // take the window's own size in windowed mode and refuse the call in full screen.
    params.BackBufferWidth = uint32_t(std::max(context->windowRect[2] - context->windowRect[0], 1));
    params.BackBufferHeight =
        uint32_t(std::max(context->windowRect[3] - context->windowRect[1], 1));
    params.BackBufferFormat = format;
    params.BackBufferCount = 1;
    params.MultiSampleType = D3DMULTISAMPLE_TYPE(context->multisampleType);
    params.MultiSampleQuality = context->multisampleQuality;
    // Direct3D 9 allows multisampling with this swap effect only.
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = context->devWindow ? context->devWindow->GetHandle() : 0;
    params.Windowed = mode != GR_MODE_FULLSCREEN;
    params.EnableAutoDepthStencil = 1;
    // SetDialogBoxMode, called further down for full screen, works only on a device whose back
    // buffer was made lockable.
    params.Flags = dialog ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    // The runtime demands a rate of 0 in windowed mode; in full screen 0 leaves the choice to it.
    params.FullScreen_RefreshRateInHz = mode == GR_MODE_FULLSCREEN ? refresh : 0;
    params.PresentationInterval = interval;

    // In order of preference. The 16-bit compat flag, outside full screen, starts the loops at
    // index 1, so D24S8 is never tried and the device has no stencil.
    static constexpr D3DFORMAT DEPTHS[2] = {D3DFMT_D24S8, D3DFMT_D16};
    const uint32_t first =
        mode != GR_MODE_FULLSCREEN && (compat & DX9_COMPAT_PREFER_DEPTH16) ? 1 : 0;
    // Decided before any attempt: an existing device is reset, otherwise one is created. The
    // notice at the end depends on it too.
    const bool reset = context->d3dDevice != nullptr;
    D3DFORMAT depth = D3DFMT_UNKNOWN;
    if (reset) {
        // A reference held on the back buffer or depth surface would make Reset fail.
        DeviceReleaseSurface(context->backBuffer);
        DeviceReleaseSurface(context->depthSurface);
        for (uint32_t i = first; i < 2 && depth == D3DFMT_UNKNOWN; ++i) {
            // A fresh copy for each format, since Reset also writes into the parameters.
            D3DPRESENT_PARAMETERS tried = params;
            tried.AutoDepthStencilFormat = DEPTHS[i];
            context->d3dDevice->TestCooperativeLevel();
            if (!FAILED(context->d3dDevice->Reset(&tried)))
                depth = DEPTHS[i];
        }
    } else {
        for (uint32_t i = first; i < 2 && depth == D3DFMT_UNKNOWN; ++i) {
            D3DPRESENT_PARAMETERS tried = params;
            tried.AutoDepthStencilFormat = DEPTHS[i];
            bool software = (compat & DX9_COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                            !(context->device.caps & DX9_CAPS_VERTEX_SHADERS);
            uint32_t behaviour = software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                          : D3DCREATE_HARDWARE_VERTEXPROCESSING;
            // Behaviours from fastest to most compatible. A HAL device with vertex shaders gets
            // three tries: pure hardware, hardware, software. Any other device type gets the
            // software one alone.
            uint32_t tries[3], count = 0;
            if (context->device.deviceType == D3DDEVTYPE_HAL) {
                tries[count++] = behaviour | D3DCREATE_PUREDEVICE;
                tries[count++] = behaviour;
            }
            // Skipped when the list already ends with plain software processing, so the same call
            // is not made twice.
            if (!count || behaviour != D3DCREATE_SOFTWARE_VERTEXPROCESSING)
                tries[count++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            for (uint32_t t = 0; t < count; ++t) {
                if (FAILED(TryCreate(context, tries[t], tried))) {
                    context->d3dDevice = nullptr;
                    continue;
                }
                // Records which try succeeded, since the fallback may be software although
                // hardware was asked for.
                context->softwareVertexProcessing =
                    (tries[t] & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? 1 : 0;
                depth = DEPTHS[i];
                break;
            }
        }
        if (context->d3dDevice) {
            LogDeviceInfo(context);
            // The facts of the adapter do not depend on the mode, but each mode has its own
            // metrics, so all get them. This happens only on creation.
            for (uint32_t m = 0; m < GR_MODES; ++m) {
                Report(context, m, DX9_METRIC_VIDEO_MEMORY, context->device.videoMemory);
                Report(context, m, DX9_METRIC_COMPAT_A, context->device.metric20);
                Report(context, m, DX9_METRIC_COMPAT_B, context->device.metric21);
                Report(context, m, DX9_METRIC_DEVICE_ID, context->device.deviceId);
                Report(context, m, DX9_METRIC_VENDOR_ID, context->device.vendorId);
                Report(context, m, DX9_METRIC_TEXTURE_MAX_CX, context->device.textureMaxWidth);
                Report(context, m, DX9_METRIC_TEXTURE_MAX_CY, context->device.textureMaxHeight);
            }
        }
    }
    // Neither format worked. A device that existed before is kept, so the next call resets it
    // instead of creating another.
    if (depth == D3DFMT_UNKNOWN) {
        context->devLost = 1;
        return false;
    }

    IDirect3DDevice9* device = context->d3dDevice;
    // Must be set before Dx9DeviceReportCaps runs below, which adds the stencil bit from it.
    context->stencil = depth == D3DFMT_D24S8 ? 1 : 0;
    context->devLost = 0;
    context->depthFormat = depth;
    if (mode == GR_MODE_FULLSCREEN)
        device->SetDialogBoxMode(int32_t(dialog));
    DX9_CHECK(device->GetDisplayMode(0, &context->deviceMode));

    DX9_CHECK(device->SetRenderState(D3DRS_NORMALIZENORMALS,
                                     (context->device.caps & DX9_CAPS_HW_TNL) ? 1 : 0));
    // Dithering helps only on a 16-bit target: the chosen depth decides in full screen, the
    // desktop's depth otherwise.
    bool dither = mode == GR_MODE_FULLSCREEN ? bits != 32 : !desktop32;
    DX9_CHECK(device->SetRenderState(D3DRS_DITHERENABLE, dither ? 1 : 0));
    DX9_CHECK(device->SetRenderState(D3DRS_LOCALVIEWER, 0));
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    DX9_CHECK(device->SetMaterial(&material));
    // A new or reset device holds no shader and the runtime's own state.
    context->pixelShader = context->vertexShader = nullptr;
    // These cached values must match the fresh device, or a later comparison with them could skip
    // a call the device needs.
    context->currentFvf = 0;
    Dx9ShaderResetState(context);
    Dx9DrawResetState(context);

    // The default-pool textures come back (render targets first) before
    // anyone hears of the reset; the capability bits of the format probe go
    // out with the caps below.
    Dx9TexRestore(context);
    BuildGamma(context);
    for (uint32_t m = 0; m < GR_MODES; ++m)
        Dx9DeviceReportCaps(context, m);

    // A first creation is not announced; only a reset invalidates what others may have kept.
    if (reset) {
        OsQueuedMsg msg{context->devWindow ? context->devWindow->GetHandle() : 0,
                        OS_WM_DEVICE_RESET, 0, 0, nullptr};
        OsInputPostMessage(msg);
        DeviceCb().DeviceNotifyReset(context->deviceId);
    }
    return true;
}

// Switches the core's mode and validates; false when the device stays lost.
bool ValidateMode(DxContext* context, uint32_t mode) {
    // The core is told first because Dx9DeviceValidate reads the mode back from it.
    DeviceCb().DeviceSetMode(context->deviceId, mode, 0);
    return Dx9DeviceValidate(context, DX9_PENDING_LOST);
}

// Tries up to three validations: full screen as asked, full screen with a refresh rate of 0, and
// finally the mode it came from with the old rate put back. If the second works, the rate stays 0.
void SwitchToFullScreen(DxContext* context) {
    uint32_t oldMode = CurrentMode(context);
    if (ValidateMode(context, GR_MODE_FULLSCREEN))
        return;
    // The refresh rate asked for may be what the display refuses.
    uint32_t refresh = 0;
    bool hadRefresh = GetMetric(context, DX9_METRIC_REFRESH, &refresh);
    Report(context, GR_MODE_FULLSCREEN, DX9_METRIC_REFRESH, 0, 1);
    if (Dx9DeviceValidate(context, DX9_PENDING_LOST))
        return;
    // Restored only if there was one; otherwise the 0 just written remains.
    if (hadRefresh)
        Report(context, GR_MODE_FULLSCREEN, DX9_METRIC_REFRESH, refresh, 1);
    ValidateMode(context, oldMode);
}

void SwitchToWindowed(DxContext* context) {
    uint32_t oldMode = CurrentMode(context);
    if (!ValidateMode(context, GR_MODE_WINDOWED))
        ValidateMode(context, oldMode);
}

}  // namespace

void Dx9DeviceSetWindowFlags(uint32_t flags) {
    s_windowFlags = flags;
}

bool Dx9DeviceIsUpdating() {
    return s_updating;
}

// Does nothing outside a scene, so it can be called ahead of any reset or teardown. The flag is
// cleared even if there is no device to tell.
void Dx9DeviceEndScene(DxContext* context) {
    if (!context->inScene)
        return;
    context->inScene = 0;
    if (context->d3dDevice)
        context->d3dDevice->EndScene();
}

void Dx9DeviceSetDriverError(DxContext* context) {
    context->driverError = 1;
}

// The stencil bit comes from the depth format of the last successful creation or reset, not from
// the adapter record.
void Dx9DeviceReportCaps(DxContext* context, uint32_t mode) {
    Report(context, mode, DX9_METRIC_CAPS,
           context->device.caps | (context->stencil ? DX9_CAPS_REPORT_STENCIL : 0));
}

// `gamma16` is 16.16 fixed point: 65536 is 1.0, and 0 is taken as 1.0 to avoid dividing by zero.
// At 131072 (2.0) entry 64 becomes floor(65535 * (64/255)^0.5) = 32831. All three channels get the
// same curve.
void Dx9DeviceGammaRamp(uint32_t gamma16, const D3DGAMMARAMP& current, D3DGAMMARAMP* ramp) {
    double gamma = gamma16 ? double(gamma16) / 65536.0 : 1.0;
    for (uint32_t i = 0; i < 256; ++i) {
        double value = std::floor(65535.0 * std::pow(double(i) / 255.0, 1.0 / gamma));
        uint16_t entry = uint16_t(std::clamp(value, 0.0, 65535.0));
        ramp->red[i] = ramp->green[i] = ramp->blue[i] = entry;
    }
    // A ramp equal to the current one might be ignored by the driver, so the last entry of each
    // channel is changed by its lowest bit, 65535 to 65534, which is not visible.
    if (std::memcmp(ramp, &current, sizeof(D3DGAMMARAMP)) == 0) {
        ramp->red[255] ^= 1;
        ramp->green[255] ^= 1;
        ramp->blue[255] ^= 1;
    }
}

void Dx9DeviceInfoText(const D3DADAPTER_IDENTIFIER9& id, uint32_t compat, uint32_t videoMemory,
                       char* text, uint32_t bytes) {
    // One byte longer than the source and zeroed, so the text ends even when the identifier fills
    // its whole array.
    char description[sizeof(id.Description) + 1] = {};
    std::memcpy(description, id.Description, sizeof(id.Description));
    // The driver version is four 16-bit words, highest first: 0x0009000F000B0A5C prints as
    // 9.15.0011.2652. Video memory is shifted from bytes to megabytes.
    std::snprintf(text, bytes,
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\n"
                  "Version     = %u.%u.%04u.%04u\r\nDescription = %s\r\n"
                  "Compat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                  id.VendorId, id.DeviceId, unsigned(id.DriverVersion >> 48 & 0xFFFF),
                  unsigned(id.DriverVersion >> 32 & 0xFFFF),
                  unsigned(id.DriverVersion >> 16 & 0xFFFF), unsigned(id.DriverVersion & 0xFFFF),
                  description, compat, videoMemory >> 20);
}

// Prepares the binding, the adapter record and the window, but no Direct3D device; that is made by
// the first Dx9DeviceValidate that takes the full path. An early return leaves devMode hidden, as
// Dx9DeviceDestroy expects when there is no window.
uint32_t Dx9DeviceCreate(DxContext* context, uint32_t adapter) {
    context->devMode = GR_MODE_HIDDEN;
    // Set before the attempt and left set on failure, so Dx9DeviceDestroy calls Dx9BindRelease
    // after a failed creation as well.
    context->holdsBinding = true;
    if (!Dx9BindAddRef())
        return DDI_RESULT_UNAVAILABLE;
    if (!Dx9AdapterCopyRecord(adapter, &context->device))
        return DDI_RESULT_NO_CONTEXT;
    uint32_t flags = s_windowFlags;
    if (context->device.compatFlags & DX9_COMPAT_WINDOW_OPTION)
        flags |= GR_WINDOW_FLAG_OWN_CURSOR;
    // The create event arrives during this call, so the adapter record must already be filled: the
    // handler reads the display mode by its ordinal.
    context->devWindow = GrWindowCreate(DeviceCb().DeviceGetTitle(context->deviceId), flags,
                                        Dx9DeviceWindowEvent, context);
    if (!context->devWindow)
        return DDI_RESULT_NO_CONTEXT;
    const float unit[4] = {0, 0, 1, 1};
    std::copy_n(unit, 4, context->viewport);
    context->frame = 1;
    context->cursorId = DDI_INVALID_ID;
    context->devRenderTarget = DDI_INVALID_ID;
    context->devMode = GR_MODE_WINDOWED;
    if (context->device.caps & DX9_CAPS_VERTEX_SHADERS)
        context->bonePaletteSize =
            context->device.vsConstants > 53 ? (context->device.vsConstants - 53) / 3 : 0;
    return DDI_RESULT_OK;
}

// Brings window and device in line with the core's metrics for the parts named in `flags`. The
// order matters: mode, adapter format, window, device, then the device's state. False means the
// device could not be rebuilt; without a window there is nothing to do and the answer is true.
bool Dx9DeviceValidate(DxContext* context, uint32_t flags) {
    if (!context->devWindow)
        return true;
    // Picks up display changes that arrived during an earlier update.
    flags |= context->savedPending;
    context->savedPending = 0;
    // Whatever else is pending, a lost device is recovered first, so that
    // the answer says whether the device works.
    if (context->devLost)
        flags |= DX9_PENDING_LOST;
    Dx9DeviceEndScene(context);
    ASSERT_TEXT(!s_updating, "!s_updating");
    s_updating = true;

    uint32_t mode;
    // The core's mode wins if it is in range; otherwise devMode stays. The line after writes the
    // mode in effect back.
    if (DeviceCb().DeviceGetMode(context->deviceId, &mode) && mode < GR_MODES)
        context->devMode = mode;
    DeviceCb().DeviceSetMode(context->deviceId, CurrentMode(context), 0);
    IGrWindow* window = context->devWindow;

    // The windowed back buffer copies the desktop format, so that has to be fresh before
    // CreateOrReset.
    if (context->devMode == GR_MODE_WINDOWED || (flags & DX9_PENDING_ADAPTER_MODE))
        ReadAdapterMode(context);
    if (flags & DX9_PENDING_TITLE)
        window->SetTitle(DeviceCb().DeviceGetTitle(context->deviceId));
    if (flags & DX9_PENDING_FRAME_LIMIT) {
        uint32_t fps = MetricOr(context, DX9_METRIC_FRAME_LIMIT, 0);
        // Whole milliseconds, rounded down: 60 frames a second gives 16. A limit of 0 means no
        // minimum.
        context->minFrameMs = fps ? 1000 / fps : 0;
    }

    bool rebuilt = false;  // a reset built the gamma ramp already
    if (flags & DX9_PENDING_FULL) {
        // A minimised window has no useful client size, so only its rectangle is updated and the
        // device is left as it is.
        if (window->IsMinimized()) {
            UpdateWindowRect(context, flags);
            UpdateWindowPosition(context);
        } else {
            // The mode is applied first because UpdateWindowRect starts from the client rectangle
            // this leaves.
            window->SetMode(context->devMode, MetricOr(context, DX9_METRIC_WINDOW_OPTION, 0),
                            DeviceCb().DeviceGetParentWindow(context->deviceId));
            UpdateWindowRect(context, flags);
            bool ok = CreateOrReset(context);
            rebuilt = ok;
            if (context->d3dDevice && ok) {
                IDirect3DSurface9* back = nullptr;
                DX9_CHECK(context->d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
                DX9_CHECK(back->GetDesc(&context->backBufferDesc));
                back->Release();
                // The size the runtime really gave replaces the one asked for, and
                // UpdateWindowPosition below then sizes the window to it.
                uint32_t current = CurrentMode(context);
                Report(context, current, DX9_METRIC_WIDTH, context->backBufferDesc.Width);
                Report(context, current, DX9_METRIC_HEIGHT, context->backBufferDesc.Height);
            } else {
                context->backBufferDesc.Width = context->backBufferDesc.Height = 0;
            }
            if (!ok) {
                // Needed on this early exit too: a flag left set would trip the assertion in the
                // next validation and make window events be ignored.
                s_updating = false;
                ASSERT_TEXT(context->devLost, "context->devLost");
                return false;
            }
            UpdateWindowPosition(context);
            window->Show();
        }
    } else if (flags & DX9_PENDING_PLACE) {
        UpdateWindowRect(context, flags);
        UpdateWindowPosition(context);
    }

    // These go to the device itself and need it working; the settings after this block are handled
    // even without one.
    if (!context->devLost && context->d3dDevice) {
        if (flags & DX9_PENDING_CLIP_PLANES)
            Dx9FrameApplyClipPlanes(context);
        if (flags & DX9_PENDING_CURSOR)
            Dx9FrameApplyCursor(context);
        // Built once: a second build would take back the flip that makes
        // the driver apply a ramp equal to the one in force.
        if ((flags & DX9_PENDING_GAMMA) && !rebuilt)
            BuildGamma(context);
        if (flags & DX9_PENDING_VIEWPORT)
            Dx9FrameApplyViewport(context);
    }
    if (flags & DX9_PENDING_MIP_FILTER)
        context->mipFiltering = MetricOr(context, DX9_METRIC_MIP_FILTER, 0) &&
                                (context->device.caps & DX9_CAPS_TRILINEAR);
    if (flags & DX9_PENDING_SHADERS)
        context->shaderQuality = MetricOr(context, DX9_METRIC_SHADER_QUALITY, 3);
    if (flags & DX9_PENDING_TEXTURE_DETAIL)
        Dx9TexSetLodReduction(context, MetricOr(context, DX9_METRIC_TEXTURE_DETAIL, 0));
    s_updating = false;
    return true;
}

// Answers DDI_RESULT_OK even when the reset fails; the failure shows in devLost, which the next
// Dx9DeviceValidate turns into a recovery.
uint32_t Dx9DeviceReset(DxContext* context) {
    Dx9DeviceEndScene(context);
    if (context->d3dDevice && !context->devLost &&
        !(context->device.compatFlags & DX9_COMPAT_NO_RESET_COMMAND)) {
        ASSERT_TEXT(!s_updating, "!s_updating");
        s_updating = true;
        CreateOrReset(context);
        s_updating = false;
    }
    return DDI_RESULT_OK;
}

uint32_t Dx9DeviceDisableCaps(DxContext* context, uint32_t bits) {
    // Fails only if no bit of the mask may be disabled; in a mixed mask the forbidden bits are
    // dropped silently.
    if (!(bits & DX9_CAPS_DISABLE_ALLOWED)) {
        LogMsg(LOG_ERROR, "Direct3D9: capabilities 0x%x cannot be disabled", bits);
        return DDI_RESULT_FAILED;
    }
    bits &= DX9_CAPS_DISABLE_ALLOWED;
    // Shader constants are of no use without vertex shaders, so both bits go together.
    if (bits & DX9_CAPS_VERTEX_SHADERS)
        bits |= DX9_CAPS_VS_CONSTANTS;
    // Bits are only ever cleared here, in the context's own adapter record. A device created
    // afterwards without the vertex shader bit uses software vertex processing.
    context->device.caps &= ~bits;
    Dx9DeviceReportCaps(context, CurrentMode(context));
    return DDI_RESULT_OK;
}

uint32_t Dx9DeviceDestroyWindow(DxContext* context) {
    if (context->devWindow) {
        // Destroying the window sends GR_WINDOW_EVENT_DESTROY, whose handler clears devWindow; the
        // assertion relies on that happening before the call returns.
        context->devWindow->Destroy();
        ASSERT_TEXT(!context->devWindow, "!context->devWindow");
    }
    return DDI_RESULT_OK;
}

// Takes down everything in order of dependence: resources, then the device, then its window, and
// the runtime binding last. It also copes with a context whose creation stopped halfway.
void Dx9DeviceDestroy(DxContext* context) {
    ASSERT_TEXT(!s_updating, "!s_updating");
    s_updating = true;
    Dx9DeviceEndScene(context);
    ReleaseDefaultPool(context);
    // ReleaseDefaultPool kept the texture objects for a restore; with `true` they go as well.
    Dx9TexReleaseAll(context, true);
    Dx9PerfOverlayDestroy(context);
    DeviceReleaseSurface(context->backBuffer);
    DeviceReleaseSurface(context->depthSurface);
    DeviceReleaseSurface(context->readBack);
    if (context->d3dDevice)
        context->d3dDevice->Release();
    context->d3dDevice = nullptr;
    if (context->devWindow) {
        context->devWindow->Destroy();
        ASSERT_TEXT(!context->devWindow, "!context->devWindow");
    } else {
        ASSERT_TEXT(context->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
    s_updating = false;
    // The flag is cleared afterwards so that a second call does not give back the binding twice.
    if (context->holdsBinding)
        Dx9BindRelease();
    context->holdsBinding = false;
}

// Receives what the window reports, with the context as `param`. Moves and sizes become metrics
// marked as changed, and mode requests become validations; the device is not touched directly.
void Dx9DeviceWindowEvent(const GrWindowEvent& event, IGrWindow* window, void* param) {
    auto* context = static_cast<DxContext*>(param);
    switch (event.event) {
        case GR_WINDOW_EVENT_CREATE:
            // Comes from inside GrWindowCreate, before devWindow is known.
            context->devWindow = window;
            ReadAdapterMode(context);
            break;
        case GR_WINDOW_EVENT_DESTROY:
            context->devWindow = nullptr;
            context->monitor = 0;
            context->devMode = GR_MODE_HIDDEN;
            break;
        case GR_WINDOW_EVENT_MOVE:
            // Windows places a minimised window far off the screen, and that position must not
            // overwrite the real one.
            if (s_updating || window->IsMinimized())
                break;
            Report(context, CurrentMode(context), DX9_METRIC_WINDOW_X, uint32_t(event.value1), 1);
            Report(context, CurrentMode(context), DX9_METRIC_WINDOW_Y, uint32_t(event.value2), 1);
            // On another monitor the width is reported again with the same value, only to mark it
            // as changed for the core.
            if (context->devMode == GR_MODE_WINDOWED && window->GetMonitor() != context->monitor) {
                uint32_t width;
                if (GetMetric(context, DX9_METRIC_WIDTH, &width))
                    Report(context, GR_MODE_WINDOWED, DX9_METRIC_WIDTH, width, 1);
            }
            break;
        case GR_WINDOW_EVENT_SIZE:
            if (s_updating)
                break;
            Report(context, CurrentMode(context), DX9_METRIC_WIDTH, uint32_t(event.value1), 1);
            Report(context, CurrentMode(context), DX9_METRIC_HEIGHT, uint32_t(event.value2), 1);
            break;
        case GR_WINDOW_EVENT_DISPLAY_CHANGE:
            if (context->devMode == GR_MODE_WINDOWED) {
                // A validation cannot start inside another one, so the change is kept and the next
                // Dx9DeviceValidate takes it up.
                if (s_updating)
                    context->savedPending |= DX9_PENDING_DISPLAY_CHANGE;
                else
                    Dx9DeviceValidate(context, DX9_PENDING_DISPLAY_CHANGE);
            } else if (context->devMode == GR_MODE_FULLSCREEN) {
                // Full screen has its own format, so only the stored desktop mode is refreshed and
                // the device is not rebuilt.
                ReadAdapterMode(context);
            }
            break;
        case GR_WINDOW_EVENT_FULLSCREEN:
            // Unlike a display change this is not kept for later: switching now would start a
            // validation inside the running one.
            if (s_updating) {
                LogMsg(LOG_ERROR, "Direct3D9: a full-screen request during a validation dropped");
                break;
            }
            SwitchToFullScreen(context);
            break;
        case GR_WINDOW_EVENT_WINDOWED:
            if (s_updating) {
                LogMsg(LOG_ERROR, "Direct3D9: a windowed request during a validation dropped");
                break;
            }
            SwitchToWindowed(context);
            break;
        case GR_WINDOW_EVENT_TAB:
            Dx9PerfOverlayTab(context, event.value1 != 0);
            break;
        case GR_WINDOW_EVENT_SYSCHAR:
            Dx9PerfOverlayChar(context, uint32_t(event.value1));
            break;
        default:
            break;
    }
}
