// The GLES back end's per-device record and the services its parts share.
//
// Invariants:
// - A GlContext lives from its device's create command to its destroy
//   command, in the context table at the device's context index.
// - devSurface holds the EGL context with the surface: both exist from a
//   successful creation to the destruction, and GL is called only while
//   they do.
// - The cached GL state (colour mask, scissor, depth writes) is what GL
//   holds: whatever changes GL state updates the cache with it.
#pragma once

#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <cstdint>

// The capability word of adapter 0 (device metric 19). Bit 0x40000000: no
// performance graphs are shown (the core's GR_CAPS_NO_PERF_GRAPHS), so the
// core sends no samples.
constexpr uint32_t GLES_CAPS = 0x47B3C1F1;
constexpr uint32_t GLES_NO_TARGET = DDI_INVALID_ID;

struct GlFog {
    float color[4];  // R, G, B, 1
    uint32_t argb;
    uint32_t enabled;
    float params[4];  // start, end, 1/(end-start), end/(end-start)
};
struct GlHaze {
    uint32_t enabled;
    float params[4];  // start, 1/(2(end-start)), 1/(end-start), end/(end-start)
};

struct GlCache {
    uint32_t colorMask = 0xF;  // bits R, G, B, A from bit 0
    bool scissor = false;
    int32_t scissorRect[4] = {};
    bool depthWrite = true;
    int32_t viewport[4] = {};  // x, y, width, height in pixels, GL's y-up
};

// Render and sampler states (GlesState.cpp).
constexpr uint32_t GLES_RS_COUNT = 64;
constexpr uint32_t GLES_SAMPLER_STATE_COUNT = 32;
constexpr uint32_t GLES_SAMPLERS = 8;
constexpr uint32_t GLES_DEPTH_UNIT = 8;
constexpr uint32_t GLES_BLOCK_FLOATS = 52;
struct GlStates {
    uint32_t renderState[GLES_RS_COUNT] = {};
    uint64_t renderSet = 0;    // indices whose value differs from the default or has none
    uint64_t renderOwned = 0;  // indices material blocks never reset
    uint32_t sampler[GLES_SAMPLERS][GLES_SAMPLER_STATE_COUNT] = {};
    uint32_t samplerSet[GLES_SAMPLERS] = {};
    float block[GLES_BLOCK_FLOATS] = {};
    bool blockTouched = false;
    GLuint blockBuffer = 0;
    GLuint boundUniformBuffer = 0;
    GLuint samplers[GLES_SAMPLERS] = {};
    GLuint depthSampler = 0;
    // Indices without a translation, each logged once per device.
    uint64_t loggedRender = 0;
    uint32_t loggedSampler = 0;
};

struct GlBufferAllocator;  // GlesBuffer.h
struct GlTextures;         // GlesTexture.h
struct GlMaterials;        // GlesMaterial.h
struct GlDraw;             // GlesDraw.h

struct GlContext {
    uint32_t clipPlanes = 0;
    uint32_t devId = 0;
    uint32_t depthDisabled = 0;
    uint32_t devCaps = 0;
    uint32_t drawInBatch = 0;
    GlFog fog = {};
    GlHaze haze = {};
    uint32_t maxGroupIndex = 67;
    uint32_t shaderLevel = 3;
    uint32_t linearMip = 0;
    uint32_t mipLimit = 0;
    float maxAnisotropy = 1.0f;
    // Cursor.
    uint32_t cursorTexture = GLES_NO_TARGET;
    int32_t cursorHot[2] = {};
    // Render target.
    uint32_t renderTarget = GLES_NO_TARGET;
    GLuint framebuffer = 0;
    GLuint boundFramebuffer = 0;
    GLuint depthTexture = 0;  // the depth texture to sample, 0 none
    int32_t depthWidth = 0;
    int32_t depthHeight = 0;
    // Window.
    uint32_t devMode = GR_WINDOW_MODE_WINDOWED;
    GrWindowRect rect = {};
    uint32_t monitor = 0;
    IGrWindow* devWindow = nullptr;
    uint32_t pending = 0;
    float viewport[4] = {0, 0, 1, 1};
    // EGL.
    IGrWindowSurface* devSurface = nullptr;
    int32_t bbWidth = 0;
    int32_t bbHeight = 0;
    bool surfaceReady = false;  // metrics reported and GL state reset
    GlCache cache;
    GlStates states;
    GlBufferAllocator* buffers = nullptr;  // made at the first draw, gone with the surface
    GlTextures* textures = nullptr;        // made at the first use, gone with the device
    GlMaterials* materials = nullptr;      // made at the first use, gone with the surface
    GlDraw* draw = nullptr;                // made at the first use, gone with the device
};

// The services table of the last create command.
const DdiCallbacks& GlesCallbacks();
// Installs a services table as a create command does (tests drive the
// back end's parts without a device).
void GlesSetCallbacks(const DdiCallbacks& callbacks);

// Device commands (GlesDevice.cpp); each answers a DDI result.
uint32_t GlesDevCreate(GlContext* context, const DdiCmdCreate* cmd);
uint32_t GlesDevDestroy(GlContext* context);
uint32_t GlesDevValidate(GlContext* context, uint32_t flags);
uint32_t GlesDevReset(GlContext* context);
uint32_t GlesDevPresent(GlContext* context, const DdiCmdEndFrame* cmd);
uint32_t GlesDevReadPixels(GlContext* context, const DdiCmdReadPixels* cmd);
uint32_t GlesDevSetRenderTarget(GlContext* context, const DdiCmdSetRenderTarget* cmd);
uint32_t GlesDevSetViewport(GlContext* context, const DdiCmdSetViewport* cmd);
uint32_t GlesDevClear(GlContext* context, const DdiCmdClear* cmd);
uint32_t GlesDevSetFog(GlContext* context, const DdiCmdSetFog* cmd);
uint32_t GlesDevSetHaze(GlContext* context, const DdiCmdSetHaze* cmd);
uint32_t GlesDevSetCursor(GlContext* context, const DdiCmdSetCursor* cmd);
uint32_t GlesDevDestroyWindow(GlContext* context);
uint32_t GlesDevGetWindow(GlContext* context, const DdiCmdGetWindow* cmd);
uint32_t GlesDevWindowCommand(GlContext* context, const DdiCmdWindow* cmd);
// The render window's events for the device.
void GlesDevWindowCallback(const GrWindowEvent& event, IGrWindow* window, void* context);
// True while a validation or destruction reconfigures a device.
bool GlesDevIsUpdating();

// GL errors: drains what is pending before a checked call...
void GlesDrainErrors();
// ...and after it tells whether it failed, logging the first error (rate
// limited) with what was called.
bool GlesFailed(const char* what);

// The device at a context index, or null (tests look at its state).
GlContext* GlesDdiGetContext(uint32_t contextIndex);
