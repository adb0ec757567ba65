// Post-processing: renders the frame's 3-D scene into off-screen targets and
// runs a fixed chain of full-screen passes over it before the back buffer
// shows it: bloom (a quarter-size blur or a chain of half-size levels), a
// zoom-trail motion blur, a colour tint with saturation, a wave distortion,
// screen-space ambient occlusion and edge anti-aliasing.
//
// Two halves. The manager (PostProcManager.cpp) keeps the effect
// parameters: a base value per parameter (set by the map environment and
// the pre-game scenes), an override spring per effect (set by game and
// cinematic effects), and one master weight that fades every override in
// and out. The passes (PostProc.cpp) own the render targets, the pass
// materials and the pass models.
//
// Invariants:
// - Enabled effects are always a subset of what the device supports; a
//   frame uses only enabled effects.
// - A failed surface set stays failed (every frame takes the simple path)
//   until PostProcShutdown.
// - Pass models and materials are made once per slot and reused while their
//   program and source textures stay the same: a steady frame makes
//   nothing.
// - Everything runs on the thread that owns the graphics device, on the
//   default device; no locks.
#pragma once

#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Effect bits: what the preferences request, what the device supports, what
// is enabled and what a frame uses.
constexpr uint32_t POST_EFFECT_BLOOM = 0x01;
constexpr uint32_t POST_EFFECT_BLOOM_CHAIN = 0x02;
constexpr uint32_t POST_EFFECT_OVERLAY = 0x04;
constexpr uint32_t POST_EFFECT_MOTION_BLUR = 0x08;
constexpr uint32_t POST_EFFECT_TINT = 0x10;
constexpr uint32_t POST_EFFECT_ANTIALIAS = 0x20;
constexpr uint32_t POST_EFFECT_AMBIENT_OCCLUSION = 0x40;
// What every capable device supports, and what a full one adds.
constexpr uint32_t POST_EFFECTS_BASIC = 0x1d;
constexpr uint32_t POST_EFFECTS_FULL_EXTRA = 0x62;

// Surfaces.
constexpr uint32_t POST_SURFACE_BACK_BUFFER = 0;
constexpr uint32_t POST_SURFACE_BACK_BUFFER_DEPTH = 1;
constexpr uint32_t POST_SURFACE_HALF_A = 2;
constexpr uint32_t POST_SURFACE_HALF_B = 3;
constexpr uint32_t POST_SURFACE_QUARTER_A = 4;
constexpr uint32_t POST_SURFACE_QUARTER_B = 5;
constexpr uint32_t POST_SURFACE_FULL_A = 6;  // the scene colour
constexpr uint32_t POST_SURFACE_FULL_B = 7;
constexpr uint32_t POST_SURFACE_DEPTH_TEXTURE = 8;
constexpr uint32_t POST_SURFACES = 9;

// Device capability bits (metric GR_METRIC_CAPS) and the least video memory.
constexpr uint32_t POST_CAPS_REQUIRED_MASK = 0x104200;
constexpr uint32_t POST_CAPS_REQUIRED = 0x104000;
constexpr uint32_t POST_CAPS_FULL = 0x40000;
constexpr uint32_t POST_CAPS_DEPTH_TEXTURE = 0x400000;
constexpr uint32_t POST_MIN_VIDEO_MEMORY = 0x2000000;

// Below this a value counts as off.
constexpr float POST_IDLE = 1.0f / 512;

// Override flags: which override springs run.
constexpr uint32_t POST_OVERRIDE_BLOOM = 0x1;
constexpr uint32_t POST_OVERRIDE_DISTORTION = 0x2;
constexpr uint32_t POST_OVERRIDE_MOTION_BLUR = 0x4;
constexpr uint32_t POST_OVERRIDE_TINT = 0x8;

// The manager's state, for the passes and for tests.
struct PostProcParams {
    CSmoothDamp master;
    float baseBloom = 0;
    bool bloomAddSmooth = false;
    CSmoothDamp bloom;
    float bloomEffective = 0;
    CSmoothDamp3 distortion;  // amplitude, frequency, speed
    float distortionPhase = 0;
    Coord2f baseMotionBlur = {0, 1};  // amount, zoom
    CSmoothDamp2 motionBlur;
    Coord2f motionBlurEffective = {0, 1};
    Coord2f baseTint = {0, 1};  // tint amount, saturation
    Coord3f baseTintColor = {1, 1, 1};
    CSmoothDamp2 tint;
    CSmoothDamp3 tintColor;
    Coord2f tintEffective = {0, 1};
    Coord3f tintColorEffective = {1, 1, 1};
    uint32_t overrideFlags = 0;
    uint32_t activeMask = 0;
    uint32_t supportedMask = 0;
    uint32_t enabledMask = 0;
    bool initialized = false;
};
const PostProcParams& PostProcGetParams();

// Decides what the device supports, enables requested ∩ supported (the
// preferences' mask, passed by the caller), makes the render targets.
void PostProcSetEnabled(uint32_t requestedMask);
// Releases everything and returns every parameter and mask to its start.
void PostProcShutdown();
bool PostProcIsInitialized();
// Advances the springs by the elapsed seconds and computes the effective
// values and the active mask.
void PostProcUpdate(float elapsed);
// Renders the frame: models (the scene) and overlays (drawn after the
// chain, unaffected by it; may be none), clearing the colour to *argb when
// clearColor is set.
void PostProcRender(uint32_t modelCount, const HGrModel* models, uint32_t overlayCount,
                    const HGrModel* overlays, bool clearColor, const uint32_t* argb);

void PostProcFadeIn(float seconds);
void PostProcFadeOut(float seconds);
void PostProcReset();
void PostProcSetBaseBloom(float amount, bool addSmooth);
void PostProcSetBaseTint(float amount, const uint32_t* argb, float saturation);
void PostProcSetBloomOverride(float amount);
void PostProcSetDistortion(float amplitude, float frequency, float speed);
void PostProcSetMotionBlur(float amount, float zoom);
void PostProcSetTint(float amount, const uint32_t* argb, float saturation);

// The texture of a surface (callers read POST_SURFACE_FULL_A, the scene).
HGrTexture PostProcGetSurface(uint32_t index);

// The bloom chain's level count for a back buffer (at least 1).
uint32_t PostProcChainLevels(uint32_t width, uint32_t height);
