// Post-processing parameters: base values, override springs, the master
// weight and the masks (see PostProc.h).
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Gr/PostProc/PostProcInt.h"

namespace {

// The one copy of the state. Both accessors below return references to it, so a held reference
// stays valid through a reset while its values change underneath.
PostProcParams s_params;

// A colour word as floats: bytes in memory order blue, green, red, alpha.
Coord3f ColorOf(const uint32_t* argb) {
    // Alpha is dropped. The word 0x00FF8000 gives red just over 1 (255 * SCALE is 1.000000095
    // before narrowing), green about 0.502 and blue 0.
    const uint32_t c = *argb;
    constexpr double SCALE = 0.003921569;
    return {float(double((c >> 16) & 0xFF) * SCALE), float(double((c >> 8) & 0xFF) * SCALE),
            float(double(c & 0xFF) * SCALE)};
}

float Blend(float base, float value, float weight) {
    return base + (value - base) * weight;
}

}  // namespace

// Writable access for the passes' half; other callers get the const view from PostProcGetParams.
PostProcParams& IPostProcParams() {
    return s_params;
}

const PostProcParams& PostProcGetParams() {
    return s_params;
}

bool PostProcIsInitialized() {
    return s_params.initialized;
}

// Goes further than PostProcReset: assigning a fresh struct also clears the three masks, the
// springs, the effective values and the initialized flag.
void IPostProcResetParams() {
    s_params = PostProcParams{};
}

// Runs once per frame: steps the master weight, mixes each flagged override over its base value by
// that weight, then rebuilds activeMask from the results. Setters only store targets and bases, so
// what they change reaches the effective values here.
void PostProcUpdate(float elapsed) {
    PostProcParams& p = s_params;
    p.activeMask = 0;
    // Stepped before the idle test, so the test sees this frame's weight. A live frame steps it
    // again below, so a frame of 0.02 s moves the weight by 0.04 s of spring time, while the
    // override springs move by 0.02 s.
    p.master.Update(elapsed);
    if (p.master.current <= POST_IDLE && p.master.target <= 0) {
        // Idle: the overrides have faded out; the next setter starts afresh.
        p.bloomEffective = p.baseBloom;
        p.motionBlurEffective = p.baseMotionBlur;
        p.tintEffective = p.baseTint;
        // This also ends the running colour blend of the live branch: the next tint override
        // starts blending from the base colour again.
        p.tintColorEffective = p.baseTintColor;
        // An override set while the weight is idle is dropped here unless PostProcFadeIn raised
        // the master target before this update.
        p.overrideFlags = 0;
    } else {
        // Two steps of the master weight per frame while effects are live.
        p.master.Update(elapsed);
        const float weight = p.master.current;
        if (p.overrideFlags & POST_OVERRIDE_DISTORTION) {
            p.distortion.Update(elapsed);
            // The phase is accumulated rather than computed as speed times total time, so a
            // changing speed bends the wave's pace without making it jump. Speed 2 over 0.5 s adds
            // 1. The master weight does not scale the distortion here, unlike the other overrides.
            p.distortionPhase += p.distortion.current.z * elapsed;
        }
        if (p.overrideFlags & POST_OVERRIDE_BLOOM) {
            p.bloom.Update(elapsed);
            p.bloomEffective = Blend(p.baseBloom, p.bloom.current, weight);
        } else {
            p.bloomEffective = p.baseBloom;
        }
        if (p.overrideFlags & POST_OVERRIDE_MOTION_BLUR) {
            p.motionBlur.Update(elapsed);
            Coord2fLerp(&p.motionBlurEffective, p.baseMotionBlur, p.motionBlur.current, weight);
        } else {
            p.motionBlurEffective = p.baseMotionBlur;
        }
        if (p.overrideFlags & POST_OVERRIDE_TINT) {
            p.tint.Update(elapsed);
            p.tintColor.Update(elapsed);
            Coord2fLerp(&p.tintEffective, p.baseTint, p.tint.current, weight);
            // The colour blends from last frame's effective colour, not from
            // the base.
            Coord3f& c = p.tintColorEffective;
            // Since each frame starts from the last result, the colour closes in on the override
            // even at a partial weight: from 1 towards 0 at weight 0.5 it goes 0.5, 0.25, 0.125,
            // where a blend from the base would stay at 0.5.
            c = {Blend(c.x, p.tintColor.current.x, weight),
                 Blend(c.y, p.tintColor.current.y, weight),
                 Blend(c.z, p.tintColor.current.z, weight)};
        } else {
            p.tintEffective = p.baseTint;
            p.tintColorEffective = p.baseTintColor;
        }
    }
    // The bloom, motion blur and tint bits follow from the effective values alone; enabledMask is
    // consulted here only for the chain, anti-aliasing and occlusion bits.
    if (p.bloomEffective > POST_IDLE) {
        p.activeMask |= POST_EFFECT_BLOOM;
        p.activeMask |= p.enabledMask & POST_EFFECT_BLOOM_CHAIN;
    }
    // Only the amount in x decides; a zoom other than 1 with no amount leaves the effect off.
    if (p.motionBlurEffective.x > POST_IDLE)
        p.activeMask |= POST_EFFECT_MOTION_BLUR;
    // A running distortion draws through the tint combine, so it shows even
    // without tint or bloom.
    if (p.tintEffective.x > POST_IDLE || p.tintEffective.y < 0.98f ||
        (p.overrideFlags & POST_OVERRIDE_DISTORTION))
        p.activeMask |= POST_EFFECT_TINT;
    // These two have no strength parameter, so they are active in every frame while enabled, idle
    // or not.
    p.activeMask |= p.enabledMask & (POST_EFFECT_ANTIALIAS | POST_EFFECT_AMBIENT_OCCLUSION);
}

uint32_t IPostProcSupportedMask(uint32_t caps, uint32_t videoMemory) {
    uint32_t supported = 0;
    // The mask tests three bits at once: 0x100000 and 0x4000 must be set and 0x200 must be clear.
    // A device failing this or the memory minimum supports nothing, whatever its other bits say.
    if ((caps & POST_CAPS_REQUIRED_MASK) == POST_CAPS_REQUIRED &&
        videoMemory >= POST_MIN_VIDEO_MEMORY) {
        supported = POST_EFFECTS_BASIC;
        if (caps & POST_CAPS_FULL)
            supported |= POST_EFFECTS_FULL_EXTRA;
    }
    // Comes last because the full set above adds occlusion without looking at depth textures. Caps
    // 0x144000 with enough memory give 0x1d | 0x62 = 0x7f, and lacking the depth texture bit here
    // leaves 0x3f.
    if (!(caps & POST_CAPS_DEPTH_TEXTURE))
        supported &= ~POST_EFFECT_AMBIENT_OCCLUSION;
    return supported;
}

// Moves only the master weight, from wherever it stands, so a fade-in during a fade-out turns
// round without a jump. What becomes visible depends on the override flags the setters have
// raised.
void PostProcFadeIn(float seconds) {
    s_params.master.smoothTime = seconds;
    s_params.master.target = 1.0f;
}

void PostProcFadeOut(float seconds) {
    if (seconds == 0) {
        // Stopped at once: without its velocity the weight cannot spring
        // back above idle in the next update.
        s_params.master.target = 0;
        s_params.master.current = 0;
        s_params.master.velocity = 0;
    } else {
        // The override flags stay set during a timed fade, so the overrides keep running under a
        // falling weight until PostProcUpdate finds it idle and clears them.
        s_params.master.smoothTime = seconds;
        s_params.master.target = 0;
    }
}

// Returns the base values to neutral and drops the overrides, but keeps the masks and the
// initialized flag, so the enabled effects stay as they are. The effective values are left for
// PostProcUpdate to recompute.
void PostProcReset() {
    PostProcParams& p = s_params;
    p.master.current = 0;
    p.master.target = 0;
    p.baseBloom = 0;
    p.bloomAddSmooth = false;
    p.baseMotionBlur = {0, 1};
    p.baseTint = {0, 1};
    p.baseTintColor = {1, 1, 1};
    p.overrideFlags = 0;
}

// While a bloom override is flagged the base is mixed with it by the master weight, so at full
// weight a new base does not show until the override fades.
void PostProcSetBaseBloom(float amount, bool addSmooth) {
    s_params.baseBloom = amount;
    s_params.bloomAddSmooth = addSmooth;
}

// The colour word is read at once and must not be null; the pointer is not kept.
void PostProcSetBaseTint(float amount, const uint32_t* argb, float saturation) {
    s_params.baseTint = {amount, saturation};
    s_params.baseTintColor = ColorOf(argb);
}

void PostProcSetBloomOverride(float amount) {
    PostProcParams& p = s_params;
    p.bloom.target = amount;
    if (!(p.overrideFlags & POST_OVERRIDE_BLOOM)) {
        // The first call starts the spring at the base, so bloom glides from its present level:
        // with base 0.2 and amount 0.8 it climbs from 0.2. Later calls change only the target and
        // the spring carries on from where it is.
        p.bloom.current = p.baseBloom;
        p.overrideFlags |= POST_OVERRIDE_BLOOM;
    }
}

void PostProcSetDistortion(float amplitude, float frequency, float speed) {
    PostProcParams& p = s_params;
    p.distortion.target = {amplitude, frequency, speed};
    if (!(p.overrideFlags & POST_OVERRIDE_DISTORTION)) {
        // Only the amplitude grows from zero. Frequency and speed start at their targets, so a new
        // wave swells in place instead of sweeping through other frequencies on the way.
        p.distortion.current = {0, frequency, speed};
        p.distortionPhase = 0;
        p.overrideFlags |= POST_OVERRIDE_DISTORTION;
    }
}

void PostProcSetMotionBlur(float amount, float zoom) {
    PostProcParams& p = s_params;
    p.motionBlur.target = {amount, zoom};
    if (!(p.overrideFlags & POST_OVERRIDE_MOTION_BLUR)) {
        // The first call puts the spring at its target, leaving the master weight alone to bring
        // the effect in; later calls glide from the present value to the new one.
        p.motionBlur.current = p.motionBlur.target;
        p.overrideFlags |= POST_OVERRIDE_MOTION_BLUR;
    }
}

void PostProcSetTint(float amount, const uint32_t* argb, float saturation) {
    PostProcParams& p = s_params;
    p.tint.target = {amount, saturation};
    p.tintColor.target = ColorOf(argb);
    // One flag covers both springs, so amount, saturation and colour start together at their
    // targets, and a later call moves them from their present values.
    if (!(p.overrideFlags & POST_OVERRIDE_TINT)) {
        p.tint.current = p.tint.target;
        p.tintColor.current = p.tintColor.target;
        p.overrideFlags |= POST_OVERRIDE_TINT;
    }
}
