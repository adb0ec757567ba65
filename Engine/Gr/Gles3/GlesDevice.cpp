// The GLES device: creation and destruction on the render window's EGL
// target, validation of the window and the surface against the device's
// mode and metrics, present, read-back, render targets, viewport, clear,
// fog, haze and the cursor.
#include "Base/Os/ErrDump.h"
#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlesBuffer.h"
#include "Engine/Gr/Gles3/GlesContext.h"
#include "Engine/Gr/Gles3/GlesDraw.h"
#include "Engine/Gr/Gles3/GlesMaterial.h"
#include "Engine/Gr/Gles3/GlesState.h"
#include "Engine/Gr/Gles3/GlesTexture.h"

#include <cmath>
#include <cstring>

namespace {

// Validation flags.
constexpr uint32_t VALIDATE_TITLE = 0x10000;
// A group of bits, any one of which starts the full window and surface pass. It includes
// VALIDATE_SIZE and VALIDATE_SWAP but not VALIDATE_POSITION, which has a lighter branch of its own
// in ValidateSteps.
constexpr uint32_t VALIDATE_RECONFIGURE = 0x2B8D;
constexpr uint32_t VALIDATE_SIZE = 0x2000;
constexpr uint32_t VALIDATE_POSITION = 0x400;
constexpr uint32_t VALIDATE_SWAP = 0x800;  // metrics 8 and 15
constexpr uint32_t VALIDATE_CLIP_PLANES = 0x2082;
constexpr uint32_t VALIDATE_CURSOR = 0x2080;
constexpr uint32_t VALIDATE_VIEWPORT = 0x42080;
constexpr uint32_t VALIDATE_SHADERS = 0x24000;
constexpr uint32_t VALIDATE_SHADER_LEVEL = 0x1000;
constexpr uint32_t VALIDATE_MIP_LIMIT = 0x8000;
constexpr uint32_t VALIDATE_PLACE = 0x80000;
// Each bit lies inside VALIDATE_RECONFIGURE, and 0x2000 is also in the cursor and viewport groups,
// so a display change redoes the window, the cursor and the viewport but leaves the shaders alone.
constexpr uint32_t VALIDATE_DISPLAY_CHANGE = 0x2005;

// Device metrics.
constexpr uint32_t METRIC_X = 6;
constexpr uint32_t METRIC_Y = 7;
constexpr uint32_t METRIC_SHADER_LEVEL = 9;
constexpr uint32_t METRIC_WIDTH = 10;
constexpr uint32_t METRIC_HEIGHT = 11;
constexpr uint32_t METRIC_MIP_LIMIT = 13;
constexpr uint32_t METRIC_LINEAR_MIP = 14;
constexpr uint32_t METRIC_SWAP_INTERVAL = 15;
constexpr uint32_t METRIC_PLACEMENT = 16;
constexpr uint32_t METRIC_CAPS = 19;
constexpr uint32_t METRIC_TEXTURE_MAX_CX = 23;
constexpr uint32_t METRIC_TEXTURE_MAX_CY = 24;
constexpr uint32_t METRIC_VIDEO_MEMORY = 25;
// A fixed figure reported to the core; GL is not asked for it.
constexpr uint32_t VIDEO_MEMORY = 0x4000000;
constexpr uint32_t MODES = 3;

constexpr uint32_t FORMAT_ARGB8888 = 0;  // the image library's formats
constexpr uint32_t FORMAT_A8 = 12;
constexpr uint32_t FORMAT_ABGR8888 = 24;  // RGBA bytes, as GL reads them

// One flag for all devices. It is set while a validation or destruction runs, so that window
// events raised by the back end's own calls are not taken for the user's.
uint32_t s_updating;

const GrGlApi& Gl() {
    return GrGlApiGet();
}

// The fallback is returned when the core has no value for the metric, so a caller that must tell
// "unset" from 0 calls DeviceGetMetric itself, as ComputeRect does for the size.
uint32_t Metric(const GlContext* context, uint32_t metric, uint32_t fallback = 0) {
    uint32_t value = fallback;
    if (!GlesCallbacks().DeviceGetMetric(context->devId, metric, &value))
        return fallback;
    return value;
}

// Values the back end has settled itself go out with changed at 0; moves and sizes arriving
// through the window callback pass 1.
void Report(const GlContext* context, uint32_t mode, uint32_t metric, uint32_t value,
            uint32_t changed = 0) {
    GlesCallbacks().DeviceSetMetric(context->devId, mode, metric, value, changed);
}

bool NeedSurface(const GlContext* context, const char* what) {
    if (context->devSurface)
        return true;
    LOG_THROTTLED(LOG_ERROR, "GLES: %s without a surface refused", what);
    return false;
}

// The size of the current target: a render-target texture's, else the back
// buffer's.
void TargetSize(GlContext* context, int32_t* width, int32_t* height) {
    uint32_t w, h;
    // A target texture whose size cannot be had falls through to the back buffer's size.
    if (context->renderTarget != GLES_NO_TARGET &&
        GlesTexGetSize(context, context->renderTarget, &w, &h)) {
        *width = int32_t(w);
        *height = int32_t(h);
        return;
    }
    *width = context->bbWidth;
    *height = context->bbHeight;
}

// Sends GL only what differs from the cache. The rectangle is looked at only when enabling;
// disabling leaves it in GL and in the cache, so enabling with the same one later costs a single
// call.
void SetScissor(GlContext* context, bool enable, const int32_t rect[4]) {
    GlCache& cache = context->cache;
    if (enable != cache.scissor) {
        enable ? Gl().glEnable(GL_SCISSOR_TEST) : Gl().glDisable(GL_SCISSOR_TEST);
        cache.scissor = enable;
    }
    if (enable && std::memcmp(rect, cache.scissorRect, sizeof(cache.scissorRect))) {
        Gl().glScissor(rect[0], rect[1], rect[2], rect[3]);
        std::memcpy(cache.scissorRect, rect, sizeof(cache.scissorRect));
    }
}

// Turns the stored fractions into pixels of the current target, so it has to run again whenever
// the target or its size changes. On a width of 1280, 0.25 to 0.75 gives x 320 and width 640.
void ApplyViewport(GlContext* context) {
    int32_t width, height;
    TargetSize(context, &width, &height);
    auto scale = [](float unit, int32_t size) {
        float value = unit * float(size);
        return value <= 0 ? 0 : int32_t(std::lround(value));
    };
    // The unit rectangle runs y upwards, as GL's viewport does.
    int32_t x0 = scale(context->viewport[0], width);
    int32_t x1 = scale(context->viewport[2], width);
    int32_t y0 = scale(context->viewport[1], height);
    int32_t y1 = scale(context->viewport[3], height);
    // Edges are rounded rather than sizes, so neighbouring viewports meet: on 100 pixels, 0 to 1/3
    // and 1/3 to 1 become 0..33 and 33..100. Reversed edges give size 0, as glViewport rejects a
    // negative one.
    int32_t rect[4] = {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
    Gl().glViewport(rect[0], rect[1], rect[2], rect[3]);
    std::memcpy(context->cache.viewport, rect, sizeof(rect));
}

// What GL holds after the surface is made current the first time: the
// cache's defaults, dithering off.
void ResetState(GlContext* context) {
    GlesDrainErrors();
    context->cache = GlCache{};
    Gl().glDisable(GL_DITHER);
    Gl().glDisable(GL_SCISSOR_TEST);
    Gl().glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    Gl().glDepthMask(GL_TRUE);
    // Rows are packed without padding, which matches the pitch of width times 4 that
    // GlesDevReadPixels counts on.
    Gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A reset re-creates the state objects of the surface it keeps.
    GlesRenderStateShutdown(context);
    GlesRenderStateInit(context);
    GlesTexInit(context);
    GlesDrawResetState(context);
}

// After the surface is (re)made: the back buffer's size, the state, and the
// metrics the core reads from the back end.
bool SetUpSurface(GlContext* context) {
    IGrWindowSurface* surface = context->devSurface;
    if (!surface->MakeCurrent())
        return false;
    // Read on each call, since a resize changes the size without making a new surface.
    context->bbWidth = int32_t(surface->GetWidth());
    context->bbHeight = int32_t(surface->GetHeight());
    // GL state stays with the EGL context, so it is set up once. GlesDevReset clears the flag to
    // have it done again.
    if (!context->surfaceReady) {
        ResetState(context);
        GLint maxSize = 0;
        Gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        // Reported for each mode, so the limits are in place whichever mode the device changes to.
        // The capability word below goes to the current mode alone and is therefore sent on every
        // call.
        for (uint32_t mode = 0; mode < MODES; ++mode) {
            Report(context, mode, METRIC_VIDEO_MEMORY, VIDEO_MEMORY);
            Report(context, mode, METRIC_TEXTURE_MAX_CX, uint32_t(maxSize));
            Report(context, mode, METRIC_TEXTURE_MAX_CY, uint32_t(maxSize));
        }
        context->surfaceReady = true;
    }
    Report(context, context->devMode, METRIC_CAPS, context->devCaps);
    return true;
}

void ComputeRect(GlContext* context, uint32_t flags) {
    IGrWindow* window = context->devWindow;
    GrWindowRect rect = window->GetClientRect();
    if (context->devMode == GR_WINDOW_MODE_WINDOWED) {
        // The cast back to signed restores negative positions, as on a monitor to the left of the
        // primary one.
        int32_t x = int32_t(Metric(context, METRIC_X));
        int32_t y = int32_t(Metric(context, METRIC_Y));
        rect = {x, y, x + rect.Width(), y + rect.Height()};
    }
    // Metrics win over the window's present size, each on its own. With a client area of 800 x 600
    // at 100, 50, a width metric of 1024 and no height metric, the rectangle becomes 100, 50 to
    // 1124, 650.
    uint32_t value;
    if (GlesCallbacks().DeviceGetMetric(context->devId, METRIC_WIDTH, &value))
        rect.right = rect.left + int32_t(value);
    if (GlesCallbacks().DeviceGetMetric(context->devId, METRIC_HEIGHT, &value))
        rect.bottom = rect.top + int32_t(value);
    // Remembered so that a later move event can tell whether the window has changed monitors.
    context->monitor = window->GetMonitor();
    if (context->devMode == GR_WINDOW_MODE_WINDOWED)
        rect = window->Place(rect, (flags & VALIDATE_PLACE) != 0);
    context->rect = rect;
    // The settled rectangle goes back into the metrics, and PositionWindow takes its numbers from
    // there, so ComputeRect has to run first.
    Report(context, context->devMode, METRIC_X, uint32_t(rect.left));
    Report(context, context->devMode, METRIC_Y, uint32_t(rect.top));
    Report(context, context->devMode, METRIC_WIDTH, uint32_t(rect.Width()));
    Report(context, context->devMode, METRIC_HEIGHT, uint32_t(rect.Height()));
}

void PositionWindow(GlContext* context) {
    if (context->devMode == GR_WINDOW_MODE_HIDDEN)
        return;
    int32_t x = int32_t(Metric(context, METRIC_X));
    int32_t y = int32_t(Metric(context, METRIC_Y));
    if (context->devMode == GR_WINDOW_MODE_FULLSCREEN && (x || y)) {
        LogMsg(LOG_ERROR, "GLES: a full-screen window at %d, %d is placed at 0, 0", x, y);
        x = y = 0;
    }
    context->devWindow->Move(x, y, Metric(context, METRIC_WIDTH), Metric(context, METRIC_HEIGHT));
}

// Rebuilds the window's cursor from the stored texture id and hot spot. Each failure removes the
// cursor, so an earlier image never stays on for a texture that could not be used.
void RefreshCursor(GlContext* context) {
    IGrWindow* window = context->devWindow;
    if (!window)
        return;
    if (context->cursorTexture == GLES_NO_TARGET) {
        window->DestroyCursor();
        return;
    }
    const DdiCallbacks& cb = GlesCallbacks();
    uint32_t id = context->cursorTexture;
    Coord2u dims = {};
    uint32_t levels = 0, flags = 0;
    if (!cb.TextureIsValid(id)) {
        LogMsg(LOG_ERROR, "GLES: cursor texture %u is not loaded", id);
        window->DestroyCursor();
        return;
    }
    cb.TextureGetDesc(id, &dims, &levels, &flags);
    if (dims.x != GR_WINDOW_CURSOR_SIZE || dims.y != GR_WINDOW_CURSOR_SIZE) {
        LogMsg(LOG_ERROR, "GLES: a cursor of %u x %u refused: cursors are %u x %u", dims.x, dims.y,
               GR_WINDOW_CURSOR_SIZE, GR_WINDOW_CURSOR_SIZE);
        window->DestroyCursor();
        return;
    }
    // Static storage keeps the two images off the stack; devices can share it because one thread
    // drives the back end.
    static uint8_t alpha[GR_WINDOW_CURSOR_PIXELS];
    static uint32_t color[GR_WINDOW_CURSOR_PIXELS];
    // The last but one argument is the row pitch: one byte a pixel for alpha, four for colour.
    if (!cb.TextureBlt(id, alpha, FORMAT_A8, GR_WINDOW_CURSOR_SIZE, 0) ||
        !cb.TextureBlt(id, color, FORMAT_ARGB8888, GR_WINDOW_CURSOR_SIZE * 4, 0)) {
        LogMsg(LOG_ERROR, "GLES: cursor texture %u cannot be read", id);
        window->DestroyCursor();
        return;
    }
    // Pixels less than half opaque lose their colour: alpha 127 gives 0, alpha 128 keeps the
    // colour word. The alpha image itself is passed on unchanged.
    for (uint32_t i = 0; i < GR_WINDOW_CURSOR_PIXELS; ++i)
        if (alpha[i] < 128)
            color[i] = 0;
    window->SetCursorImage(FORMAT_ARGB8888, color, alpha, context->cursorHot[0],
                           context->cursorHot[1]);
}

// Validation steps 2..7 (the caller holds s_updating).
void ValidateSteps(GlContext* context, uint32_t flags, bool refreshAlways) {
    const DdiCallbacks& cb = GlesCallbacks();
    uint32_t mode;
    // Without a mode from the core the device keeps the one it has, and that one is written back
    // below.
    if (cb.DeviceGetMode(context->devId, &mode))
        context->devMode = mode;
    cb.DeviceSetMode(context->devId, context->devMode, 0);
    IGrWindow* window = context->devWindow;
    if (flags & VALIDATE_TITLE)
        window->SetTitle(cb.DeviceGetTitle(context->devId));
    if ((flags & VALIDATE_RECONFIGURE) && !window->IsMinimized()) {
        // The order counts: the mode is set before the client area is measured, the window is
        // placed before a pbuffer is sized to it, and SetUpSurface then reads the final size. The
        // window is shown last, once all of that is settled.
        window->SetMode(context->devMode, Metric(context, METRIC_PLACEMENT),
                        cb.DeviceGetParentWindow(context->devId));
        ComputeRect(context, flags);
        PositionWindow(context);
        // A pbuffer takes the window's size; a window surface follows it.
        GrWindowRect client = window->GetClientRect();
        if (context->devSurface->IsPbuffer() &&
            (int32_t(context->devSurface->GetWidth()) != client.Width() ||
             int32_t(context->devSurface->GetHeight()) != client.Height()))
            context->devSurface->Resize(uint32_t(client.Width() > 0 ? client.Width() : 0),
                                        uint32_t(client.Height() > 0 ? client.Height() : 0));
        // The swap interval is set only after SetUpSurface has made the surface current, because
        // EGL applies it to the current context's surface.
        if (SetUpSurface(context) && (flags & VALIDATE_SWAP)) {
            uint32_t interval;
            if (cb.DeviceGetMetric(context->devId, METRIC_SWAP_INTERVAL, &interval))
                context->devSurface->SetSwapInterval(int32_t(interval));
        }
        window->Show();
    } else if (flags & VALIDATE_POSITION) {
        ComputeRect(context, flags);
        PositionWindow(context);
    }
    // The clip-plane count is kept with the planes (DDI_CMD_SET_CLIP_PLANES).
    if (refreshAlways || (flags & VALIDATE_CURSOR))
        RefreshCursor(context);
    // Comes after the surface steps because the pixel viewport depends on the back buffer size
    // they may have changed.
    if (refreshAlways || (flags & VALIDATE_VIEWPORT))
        ApplyViewport(context);
    if (flags & VALIDATE_SHADERS) {
        context->linearMip = Metric(context, METRIC_LINEAR_MIP) ? 1 : 0;
        // Shader state starts again: material objects, their programs and
        // the shader cache are made anew at their next use.
        if (context->devSurface)
            GlesMaterialDestroyAll(context);
    }
    if (flags & VALIDATE_SHADER_LEVEL)
        context->shaderLevel = Metric(context, METRIC_SHADER_LEVEL, 3);
    if (flags & VALIDATE_MIP_LIMIT) {
        context->mipLimit = Metric(context, METRIC_MIP_LIMIT);
        GlesTexSetMipLimit(context, context->mipLimit);
    }
}

// The single way into ValidateSteps. Flags left in pending by a display change that arrived during
// a reconfiguration are added here and used up. Without a window there is nothing to validate and
// the answer is OK.
uint32_t Validate(GlContext* context, uint32_t flags, bool refreshAlways) {
    if (!context->devWindow)
        return DDI_RESULT_OK;
    flags |= context->pending;
    context->pending = 0;
    // Window calls made by ValidateSteps can raise events that lead back here; the flag stops a
    // second pass from running inside the first.
    if (s_updating) {
        LogMsg(LOG_ERROR, "GLES: a validation while the device is reconfigured refused");
        return DDI_RESULT_FAILED;
    }
    s_updating = 1;
    ValidateSteps(context, flags, refreshAlways);
    s_updating = 0;
    return DDI_RESULT_OK;
}

// A texture as the target: the one framebuffer object with the texture as
// colour and, with the depth flag, a depth texture: the texture of depthId
// when it names a depth render target, else the shared one of the size.
uint32_t SetTextureTarget(GlContext* context, const DdiCmdSetRenderTarget* cmd) {
    // All lookups and size checks come before the first change to the context or GL, so a refused
    // command leaves the previous target in place.
    const bool wantDepth = cmd->useDepthBuffer != 0;
    GLuint color, depth, ownDepth = 0;
    uint32_t width, height, dw, dh;
    uint32_t result =
        GlesTexGetRenderTarget(context, cmd->colorId, wantDepth && cmd->depthId == GLES_NO_TARGET,
                               &color, &width, &height, &depth);
    if (result)
        return result;
    if (wantDepth && cmd->depthId != GLES_NO_TARGET) {
        GLuint unused;
        result = GlesTexGetRenderTarget(context, cmd->depthId, false, &ownDepth, &dw, &dh, &unused);
        if (result)
            return result;
        // The viewport and the recorded depth size below are taken from the colour texture, so
        // they hold for the depth texture only if both sizes agree.
        if (dw != width || dh != height) {
            LogMsg(LOG_ERROR, "GLES: depth texture %u of %u x %u for a target of %u x %u refused",
                   cmd->depthId, dw, dh, width, height);
            return DDI_RESULT_FAILED;
        }
        depth = ownDepth;
    }
    const GrGlApi& gl = Gl();
    context->renderTarget = cmd->colorId;
    context->depthDisabled = wantDepth ? 0 : 1;
    // Made once and reused for each texture target; only its attachments change. DestroySurface
    // deletes it.
    if (!context->framebuffer)
        gl.glGenFramebuffers(1, &context->framebuffer);
    if (context->boundFramebuffer != context->framebuffer) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, context->framebuffer);
        context->boundFramebuffer = context->framebuffer;
    }
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    // Attaching 0 detaches what an earlier target left behind; otherwise that depth texture would
    // still be written and tested.
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                              wantDepth ? depth : 0, 0);
    if (wantDepth) {
        context->depthTexture = depth;
        context->depthWidth = int32_t(width);
        context->depthHeight = int32_t(height);
    }
    // A texture target starts with its full area as the viewport. The fractions in
    // context->viewport are untouched, so the return to the back buffer applies them again.
    gl.glViewport(0, 0, GLsizei(width), GLsizei(height));
    int32_t rect[4] = {0, 0, int32_t(width), int32_t(height)};
    std::memcpy(context->cache.viewport, rect, sizeof(rect));
    return DDI_RESULT_OK;
}

// GL objects can be deleted only while their context exists, so the parts shut down before the
// surface is destroyed. A second call finds devSurface null and does nothing.
void DestroySurface(GlContext* context) {
    if (context->devSurface) {
        if (context->framebuffer && Gl().glDeleteFramebuffers)
            Gl().glDeleteFramebuffers(1, &context->framebuffer);
        context->framebuffer = context->boundFramebuffer = 0;
        GlesBufferShutdown(context);
        GlesTexDestroyAll(context);
        GlesMaterialDestroyAll(context);
        GlesRenderStateShutdown(context);
        context->devSurface->Destroy();
        context->devSurface = nullptr;
    }
}

void DestroyWindow(GlContext* context) {
    if (!context->devWindow)
        return;
    // Destroying the window is expected to raise GR_WINDOW_EVENT_DESTROY, whose handler clears
    // devWindow. If the pointer is still set afterwards, the same clean-up is done by hand so that
    // no dangling window remains.
    context->devWindow->Destroy();
    if (context->devWindow) {
        LogMsg(LOG_ERROR, "GLES: the window's destruction did not reach the device");
        context->devWindow = nullptr;
        context->devMode = GR_WINDOW_MODE_HIDDEN;
    }
}

}  // namespace

bool GlesDevIsUpdating() {
    return s_updating != 0;
}

void GlesDrainErrors() {
    const GrGlApi& gl = Gl();
    // glGetError hands out one pending error a call, hence the loop. The limit of 16 keeps it
    // finite when errors do not stop coming.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Meaningful only if GlesDrainErrors ran before the checked call, as an older error would be
// blamed on it. After a failure the remaining errors are drained as well.
bool GlesFailed(const char* what) {
    GLenum error = Gl().glGetError();
    if (error == GL_NO_ERROR)
        return false;
    LOG_THROTTLED(LOG_ERROR, "GLES: %s failed with GL error 0x%04x", what, unsigned(error));
    GlesDrainErrors();
    return true;
}

// Makes the window and its surface and proves that the surface can be made current. GL state and
// metrics wait for SetUpSurface, which the first reconfiguring validation or a reset runs.
uint32_t GlesDevCreate(GlContext* context, const DdiCmdCreate* cmd) {
    if (!GrGlApiIsBound())
        return DDI_RESULT_UNAVAILABLE;
    if (cmd->adapter) {
        LogMsg(LOG_ERROR, "GLES: adapter %u does not exist", cmd->adapter);
        return DDI_RESULT_NO_CONTEXT;
    }
    context->devCaps = GLES_CAPS;
    // The window keeps the context's address for its events, so the context must outlive the
    // window.
    context->devWindow = GrWindowCreate(GlesCallbacks().DeviceGetTitle(context->devId), 0,
                                        GlesDevWindowCallback, context);
    if (!context->devWindow)
        return DDI_RESULT_NO_CONTEXT;
    context->devMode = GR_WINDOW_MODE_WINDOWED;
    context->devSurface = GrWindowCreateSurface(context->devWindow);
    // Both clean-up calls accept what was never made, so one path covers each way this can fail.
    if (!context->devSurface || !context->devSurface->MakeCurrent()) {
        DestroySurface(context);
        DestroyWindow(context);
        return DDI_RESULT_NO_CONTEXT;
    }
    return DDI_RESULT_OK;
}

uint32_t GlesDevDestroy(GlContext* context) {
    if (s_updating) {
        LogMsg(LOG_ERROR, "GLES: a destruction while the device is reconfigured");
        return DDI_RESULT_FAILED;
    }
    // Move and size events raised while the window comes down are ignored under this flag, but the
    // destroy event is still handled.
    s_updating = 1;
    // The surface goes first, because it draws into the window.
    DestroySurface(context);
    DestroyWindow(context);
    s_updating = 0;
    return DDI_RESULT_OK;
}

uint32_t GlesDevValidate(GlContext* context, uint32_t flags) {
    return Validate(context, flags, false);
}

uint32_t GlesDevReset(GlContext* context) {
    if (!NeedSurface(context, "a reset"))
        return DDI_RESULT_FAILED;
    // Makes SetUpSurface treat the existing surface as new, with the GL state reset and the limits
    // reported again.
    context->surfaceReady = false;
    return SetUpSurface(context) ? DDI_RESULT_OK : DDI_RESULT_FAILED;
}

uint32_t GlesDevPresent(GlContext* context, const DdiCmdEndFrame* cmd) {
    if (!NeedSurface(context, "a present"))
        return DDI_RESULT_FAILED;
    // Ends the frame for the buffers even when the window is gone or the present is skipped.
    GlesBufferEndFrame(context);
    if (!context->devWindow)
        return DDI_RESULT_OK;
    uint32_t result = DDI_RESULT_OK;
    if (!cmd->skipPresent && !context->devSurface->Present())
        result = DDI_RESULT_FAILED;
    // Input gets its end of frame also after a failed or skipped present, as long as the window
    // has a handle.
    if (uintptr_t handle = context->devWindow->GetHandle())
        OsInputEndFrame(handle);
    return result;
}

uint32_t GlesDevReadPixels(GlContext* context, const DdiCmdReadPixels* cmd) {
    DdiReadPixelsProc convert;
    // The record holds the function's address as plain bytes; copying them avoids a cast between
    // unlike types.
    std::memcpy(&convert, &cmd->convert, sizeof(convert));
    void* bits = DdiAddrGet<void>(cmd->bits);
    const auto* dims = reinterpret_cast<const Coord2u*>(&cmd->width);
    if (!convert || !bits) {
        LogMsg(LOG_ERROR, "GLES: a read-back without its conversion or destination refused");
        return DDI_RESULT_FAILED;
    }
    int32_t width, height;
    TargetSize(context, &width, &height);
    if (!context->devSurface || width <= 0 || height <= 0) {
        // The conversion is called even with nothing to read, then with a null image of size 0. An
        // empty target counts as success, a missing surface as failure.
        convert(bits, cmd->format, dims, nullptr, FORMAT_ABGR8888, 0, 0, 0);
        return context->devSurface ? DDI_RESULT_OK : DDI_RESULT_FAILED;
    }
    uint32_t pitch = uint32_t(width) * 4;
    TArray<uint8_t> image;
    // Four bytes a pixel: 640 x 480 has a pitch of 2560 and takes 1,228,800 bytes.
    image.SetCount(pitch * uint32_t(height));
    uint8_t* pixels = image.Ptr();
    GlesDrainErrors();
    Gl().glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (GlesFailed("glReadPixels")) {
        convert(bits, cmd->format, dims, nullptr, FORMAT_ABGR8888, 0, 0, 0);
        return DDI_RESULT_FAILED;
    }
    // GL reads the bottom row first; the core's images start at the top.
    TArray<uint8_t> swap;
    swap.SetCount(pitch);
    uint8_t* row = swap.Ptr();
    // Swaps rows from both ends inwards through one spare row. With height 5 it swaps 0 with 4 and
    // 1 with 3, and row 2 stays; a single row needs no swap.
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + size_t(top) * pitch;
        uint8_t* b = pixels + size_t(bottom) * pitch;
        std::memcpy(row, a, pitch);
        std::memcpy(a, b, pitch);
        std::memcpy(b, row, pitch);
    }
    convert(bits, cmd->format, dims, pixels, FORMAT_ABGR8888, uint32_t(width), uint32_t(height),
            pitch);
    return DDI_RESULT_OK;
}

uint32_t GlesDevSetRenderTarget(GlContext* context, const DdiCmdSetRenderTarget* cmd) {
    if (!NeedSurface(context, "a render target"))
        return DDI_RESULT_FAILED;
    if (cmd->colorId != GLES_NO_TARGET)
        return SetTextureTarget(context, cmd);
    // Cleared before ApplyViewport, which asks TargetSize and would otherwise still get the
    // texture's size.
    context->renderTarget = GLES_NO_TARGET;
    context->depthDisabled = 0;
    if (context->boundFramebuffer) {
        Gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
        context->boundFramebuffer = 0;
    }
    // The last depth texture stays available for sampling on the back buffer only if it matches
    // pixel for pixel. With a 1280 x 720 back buffer, one of 512 x 512 is dropped.
    if (context->depthTexture &&
        (context->depthWidth != context->bbWidth || context->depthHeight != context->bbHeight))
        context->depthTexture = 0;
    ApplyViewport(context);
    return DDI_RESULT_OK;
}

uint32_t GlesDevSetViewport(GlContext* context, const DdiCmdSetViewport* cmd) {
    context->viewport[0] = cmd->x0;
    context->viewport[1] = cmd->y0;
    context->viewport[2] = cmd->x1;
    context->viewport[3] = cmd->y1;
    // Without applyNow the fractions are only stored, which needs no surface; they take effect at
    // the next ApplyViewport.
    if (!cmd->applyNow)
        return DDI_RESULT_OK;
    if (!NeedSurface(context, "a viewport"))
        return DDI_RESULT_FAILED;
    ApplyViewport(context);
    return DDI_RESULT_OK;
}

uint32_t GlesDevClear(GlContext* context, const DdiCmdClear* cmd) {
    if (!NeedSurface(context, "a clear"))
        return DDI_RESULT_FAILED;
    const GrGlApi& gl = Gl();
    GlCache& cache = context->cache;
    GLbitfield bits = 0;
    // The whole command is refused, including any colour clear it carries, before GL is touched.
    if (cmd->flags & (DDI_CLEAR_DEPTH | DDI_CLEAR_STENCIL) && context->depthDisabled) {
        LOG_THROTTLED(LOG_ERROR, "GLES: a depth or stencil clear of a target without depth");
        return DDI_RESULT_FAILED;
    }
    if (cmd->flags & DDI_CLEAR_COLOR) {
        uint32_t c = cmd->color;
        // The colour word is ARGB: 0xFF804020 gives red 0x80, green 0x40, blue 0x20 and alpha
        // 0xFF, each divided by 255.
        gl.glClearColor(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                        float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
        // glClear obeys the colour mask, so it is opened for the clear. The cache keeps the old
        // mask, from which it is restored at the end.
        if (cache.colorMask != 0xF)
            gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (cmd->flags & DDI_CLEAR_DEPTH) {
        // The depth mask limits glClear too. Unlike the colour mask it is left on afterwards, so
        // here the cache is updated.
        if (!cache.depthWrite) {
            gl.glDepthMask(GL_TRUE);
            cache.depthWrite = true;
        }
        bits |= GL_DEPTH_BUFFER_BIT;
        // Once the back buffer's depth is cleared, the depth texture of an earlier pass is no
        // longer offered for sampling.
        if (!context->boundFramebuffer)
            context->depthTexture = 0;
    }
    if (cmd->flags & DDI_CLEAR_STENCIL)
        bits |= GL_STENCIL_BUFFER_BIT;
    if (!bits)
        return DDI_RESULT_OK;
    // A clear stays inside the viewport, as the core's API has it: GL's
    // clear covers the scissor rectangle, so a viewport over part of the
    // target is the scissor for the clear; over the whole target the test
    // is only turned off (if a draw left it on).
    const bool scissor = cache.scissor;
    int32_t scissorRect[4];
    std::memcpy(scissorRect, cache.scissorRect, sizeof(scissorRect));
    int32_t width, height;
    TargetSize(context, &width, &height);
    const int32_t* viewport = cache.viewport;
    // On a 1280 x 720 target a viewport of 0, 0, 1280, 720 covers everything, while 0, 0, 640, 720
    // makes the left half the scissor rectangle.
    const bool wholeTarget = viewport[0] <= 0 && viewport[1] <= 0 &&
                             viewport[0] + viewport[2] >= width &&
                             viewport[1] + viewport[3] >= height;
    // The common frame: the whole target with the test off touches no
    // scissor state at all.
    const bool keepScissor = wholeTarget && !scissor;
    if (!keepScissor)
        SetScissor(context, !wholeTarget, wholeTarget ? scissorRect : viewport);
    GlesDrainErrors();
    gl.glClear(bits);
    bool failed = GlesFailed("glClear");
    // Restored after a failed clear as well, so that later draws find the scissor state they had
    // set.
    if (!keepScissor)
        SetScissor(context, scissor, scissorRect);
    if ((bits & GL_COLOR_BUFFER_BIT) && cache.colorMask != 0xF)
        gl.glColorMask(GLboolean(cache.colorMask & 1), GLboolean(cache.colorMask >> 1 & 1),
                       GLboolean(cache.colorMask >> 2 & 1), GLboolean(cache.colorMask >> 3 & 1));
    return failed ? DDI_RESULT_FAILED : DDI_RESULT_OK;
}

uint32_t GlesDevSetFog(GlContext* context, const DdiCmdSetFog* cmd) {
    GlFog& fog = context->fog;
    fog.argb = cmd->color;
    // An empty or reversed range turns fog off, which also keeps the divisions below from dividing
    // by zero. The old colour and parameters then stay as they were.
    fog.enabled = cmd->end > cmd->start ? 1 : 0;
    if (!fog.enabled)
        return DDI_RESULT_OK;
    uint32_t c = cmd->color;
    fog.color[0] = float((c >> 16) & 0xFF) / 255.0f;
    fog.color[1] = float((c >> 8) & 0xFF) / 255.0f;
    fog.color[2] = float(c & 0xFF) / 255.0f;
    fog.color[3] = 1.0f;
    float range = cmd->end - cmd->start;
    // For start 100 and end 300 the values are 100, 300, 0.005 and 1.5. The last two make a linear
    // ramp: 1.5 - d * 0.005 is 1 at distance 100 and 0 at 300.
    fog.params[0] = cmd->start;
    fog.params[1] = cmd->end;
    fog.params[2] = 1.0f / range;
    fog.params[3] = cmd->end / range;
    return DDI_RESULT_OK;
}

uint32_t GlesDevSetHaze(GlContext* context, const DdiCmdSetHaze* cmd) {
    GlHaze& haze = context->haze;
    // The same range rule as for fog. Start 100 and end 300 give 100, 0.0025, 0.005 and 1.5.
    haze.enabled = cmd->end > cmd->start ? 1 : 0;
    if (!haze.enabled)
        return DDI_RESULT_OK;
    float range = cmd->end - cmd->start;
    haze.params[0] = cmd->start;
    haze.params[1] = 1.0f / (2.0f * range);
    haze.params[2] = 1.0f / range;
    haze.params[3] = cmd->end / range;
    return DDI_RESULT_OK;
}

uint32_t GlesDevSetCursor(GlContext* context, const DdiCmdSetCursor* cmd) {
    // Kept in the context because later validations rebuild the cursor from it. The command
    // answers OK even if RefreshCursor turns the texture down, which shows only in the log.
    context->cursorTexture = cmd->textureId;
    context->cursorHot[0] = int32_t(cmd->hotX);
    context->cursorHot[1] = int32_t(cmd->hotY);
    RefreshCursor(context);
    return DDI_RESULT_OK;
}

uint32_t GlesDevDestroyWindow(GlContext* context) {
    // The device itself stays: validations and window commands then answer OK without doing
    // anything, and a present ends its frame without showing it.
    DestroyWindow(context);
    return DDI_RESULT_OK;
}

uint32_t GlesDevGetWindow(GlContext* context, const DdiCmdGetWindow* cmd) {
    // The answer is the IGrWindow pointer as an integer, not the system's window handle, and it is
    // 0 once the window is gone.
    auto* out = DdiAddrGet<uintptr_t>(cmd->window);
    if (!out) {
        LogMsg(LOG_ERROR, "GLES: a window query without its answer's address refused");
        return DDI_RESULT_FAILED;
    }
    *out = reinterpret_cast<uintptr_t>(context->devWindow);
    return DDI_RESULT_OK;
}

uint32_t GlesDevWindowCommand(GlContext* context, const DdiCmdWindow* cmd) {
    if (!context->devWindow)
        return DDI_RESULT_OK;
    ImeCommand(context->devWindow->GetHandle(), cmd->subCode, cmd->arg1, cmd->arg2);
    return DDI_RESULT_OK;
}

// Keeps the device and the core's metrics in step with what happens to the window from outside.
// param is the context that GlesDevCreate handed to GrWindowCreate.
void GlesDevWindowCallback(const GrWindowEvent& event, IGrWindow* window, void* param) {
    auto* context = static_cast<GlContext*>(param);
    switch (event.event) {
        case GR_WINDOW_EVENT_DESTROY:
            context->devWindow = nullptr;
            context->monitor = 0;
            context->devMode = GR_WINDOW_MODE_HIDDEN;
            break;
        case GR_WINDOW_EVENT_MOVE:
            // Moves made by PositionWindow are already in the metrics, and a minimized window's
            // position is not one to keep.
            if (s_updating || window->IsMinimized())
                break;
            Report(context, context->devMode, METRIC_X, uint32_t(event.value1), 1);
            Report(context, context->devMode, METRIC_Y, uint32_t(event.value2), 1);
            // On a new monitor the width is sent again with its value unchanged but marked as
            // changed.
            if (context->devMode == GR_WINDOW_MODE_WINDOWED &&
                window->GetMonitor() != context->monitor)
                Report(context, context->devMode, METRIC_WIDTH, Metric(context, METRIC_WIDTH), 1);
            break;
        case GR_WINDOW_EVENT_SIZE:
            if (s_updating)
                break;
            Report(context, context->devMode, METRIC_WIDTH, uint32_t(event.value1), 1);
            Report(context, context->devMode, METRIC_HEIGHT, uint32_t(event.value2), 1);
            break;
        case GR_WINDOW_EVENT_DISPLAY_CHANGE:
            if (context->devMode != GR_WINDOW_MODE_WINDOWED)
                break;
            // A validation cannot start inside another one, so the flags are left for the next
            // Validate call to pick up.
            if (s_updating) {
                context->pending = VALIDATE_DISPLAY_CHANGE;
                break;
            }
            // The event can arrive during GlesDevCreate, before the window or the surface has been
            // stored in the context.
            if (context->devWindow && context->devSurface)
                Validate(context, VALIDATE_DISPLAY_CHANGE, true);
            break;
        default:
            break;
    }
}
