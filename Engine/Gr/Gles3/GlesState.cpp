// Render and sampler states: defaults, translation to GL and the fragment
// block.
#include "Engine/Gr/Gles3/GlesState.h"

#include "Base/Rtl/Log.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Keeps a copy of the Direct3D-style render and sampler states and passes changes on to GL. The
// setters compare new values with this copy and translate only real differences, either to a GL
// call or to floats in the fragment uniform block. Changes to that block are collected behind
// blockTouched and uploaded once at the end of a call. The comparison works only if GL matches the
// copy from the start, so GlesRenderStateInit must run before the other calls that touch GL.
constexpr GLenum TEXTURE_MAX_ANISOTROPY = 0x84FE;  // EXT_texture_filter_anisotropic

const GrGlApi& StateGl() {
    return GrGlApiGet();
}

struct Default {
    uint32_t index, value;
};
// Serves two purposes: it gives the value of a state that is not set, and it lists most of the
// indices that can be translated at all. Adding a row therefore also makes Init translate that
// state.
constexpr Default RENDER_DEFAULTS[] = {
    {GLES_RS_FILL_MODE, GLES_FILL_SOLID},
    {GLES_RS_ALPHA_TEST, 0},
    {GLES_RS_SOURCE_BLEND, 2},
    {GLES_RS_DEST_BLEND, 1},
    {GLES_RS_CULL_MODE, 3},
    {GLES_RS_ALPHA_REF, 0},
    {GLES_RS_ALPHA_FUNC, 8},
    {GLES_RS_BLEND, 0},
    {GLES_RS_FOG_COLOR, 0},
    {GLES_RS_STENCIL_PASS, 1},
    {GLES_RS_STENCIL_FUNC, 8},
};
constexpr uint32_t SS_ADDRESS_U = 1, SS_ADDRESS_V = 2, SS_ADDRESS_W = 3, SS_MAG_FILTER = 5,
                   SS_MIN_FILTER = 6, SS_MIP_FILTER = 7, SS_MIP_BIAS = 8, SS_MAX_ANISOTROPY = 10;
// Address W has no row here, as it has no default of its own.
constexpr Default SAMPLER_DEFAULTS[] = {
    {SS_ADDRESS_U, 1},  {SS_ADDRESS_V, 1}, {SS_MAG_FILTER, 1},     {SS_MIN_FILTER, 1},
    {SS_MIP_FILTER, 0}, {SS_MIP_BIAS, 0},  {SS_MAX_ANISOTROPY, 1},
};

// Leaves *value alone when the index is not in the table; the getters preset it to 0 and depend on
// that.
bool Find(const Default* table, size_t size, uint32_t index, uint32_t* value) {
    for (size_t i = 0; i < size; ++i) {
        if (table[i].index == index) {
            *value = table[i].value;
            return true;
        }
    }
    return false;
}

// Fog and texture factor have no default value but do have a translation, so they are named
// separately.
bool Translatable(uint32_t index) {
    uint32_t value;
    return Find(RENDER_DEFAULTS, std::size(RENDER_DEFAULTS), index, &value) ||
           index == GLES_RS_FOG || index == GLES_RS_TEXTURE_FACTOR;
}

// Address W is accepted without a default: when it is not set it reads as 0, which AddressMode
// turns into repeat.
bool SamplerTranslatable(uint32_t index) {
    uint32_t value;
    return index == SS_ADDRESS_W ||
           Find(SAMPLER_DEFAULTS, std::size(SAMPLER_DEFAULTS), index, &value);
}

// A render state without a translation: skipped, logged once per device.
void SkipRender(GlContext* context, uint32_t index) {
    // Shifting by 64 or more is undefined, so such an index gets no bit. It cannot be remembered
    // and is therefore logged each time.
    uint64_t bit = index < 64 ? uint64_t(1) << index : 0;
    if (bit && (context->states.loggedRender & bit))
        return;
    context->states.loggedRender |= bit;
    LogMsg(LOG_ERROR, "GLES: render state %u has no translation; skipped", index);
}

// Works like SkipRender, with 32 bits to remember the indices already logged.
void SkipSampler(GlContext* context, uint32_t index) {
    uint32_t bit = index < 32 ? 1u << index : 0;
    if (bit && (context->states.loggedSampler & bit))
        return;
    context->states.loggedSampler |= bit;
    LogMsg(LOG_ERROR, "GLES: sampler state %u has no translation; skipped", index);
}

// Direct3D counts factors from 1, hence the shift by one: 5 reads entry 4, GL_SRC_ALPHA. Zero and
// values above 11 fall back to GL_ONE.
GLenum BlendFactor(uint32_t value) {
    static constexpr GLenum MAP[] = {GL_ZERO,
                                     GL_ONE,
                                     GL_SRC_COLOR,
                                     GL_ONE_MINUS_SRC_COLOR,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA,
                                     GL_ONE_MINUS_DST_ALPHA,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR,
                                     GL_SRC_ALPHA_SATURATE};
    if (value >= 1 && value <= std::size(MAP))
        return MAP[value - 1];
    LogMsg(LOG_DEBUG, "unsupported DX blend mode 0x%x, using GL_ONE", value);
    return GL_ONE;
}

// Also counted from 1: 3 gives GL_REPLACE and 4 gives GL_INCR. Unknown values leave the stencil
// buffer unchanged.
GLenum StencilOp(uint32_t value) {
    static constexpr GLenum MAP[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                     GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    if (value >= 1 && value <= std::size(MAP))
        return MAP[value - 1];
    LogMsg(LOG_DEBUG, "unsupported DX stencil operation 0x%x, using GL_KEEP", value);
    return GL_KEEP;
}

// Counted from 1 like the tables above, so 7 is GL_GEQUAL. An unknown function lets everything
// pass.
GLenum CompareFunc(uint32_t value) {
    static constexpr GLenum MAP[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                     GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    if (value >= 1 && value <= std::size(MAP))
        return MAP[value - 1];
    LogMsg(LOG_DEBUG, "unsupported DX comparison function 0x%x, using GL_ALWAYS", value);
    return GL_ALWAYS;
}

// Writes block floats; the block is touched only when one changes.
void SetFloats(GlContext* context, uint32_t first, const float* values, uint32_t count) {
    // The caller must see that first + count stays inside the block. Nothing is sent to GL here;
    // the public setters upload afterwards.
    float* block = context->states.block + first;
    if (std::memcmp(block, values, count * sizeof(float))) {
        std::memcpy(block, values, count * sizeof(float));
        context->states.blockTouched = true;
    }
}

// The word is ARGB while the output is in RGBA order: 0xFF7F7F7F becomes 0.498, 0.498, 0.498, 1.
void ColorFloats(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Enable, function and reference end up in the same two floats, so a change to one of the three
// recomputes both from the stored states.
void TranslateAlphaTest(GlContext* context) {
    uint32_t enable = GlesRenderStateGet(context, GLES_RS_ALPHA_TEST);
    uint32_t func = GlesRenderStateGet(context, GLES_RS_ALPHA_FUNC);
    // An x of 0 stands for no test, and is kept when the test is off or its function is 8, always.
    float values[2] = {0.0f, -1.0f};
    // The fragment epilogue discards below the reference (x = 1) or, for
    // "less or equal", above it (x = 2).
    if (enable && func != 8) {
        if (func != 7 && func != 4)
            LogMsg(LOG_DEBUG, "Alpha function 0x%x not implemented", func);
        // Functions other than 4 are drawn as "greater or equal". Function 4 with reference 127
        // gives {2, 0.498}.
        values[0] = func == 4 ? 2.0f : 1.0f;
        values[1] = float(GlesRenderStateGet(context, GLES_RS_ALPHA_REF) & 0xFF) / 255.0f;
    }
    SetFloats(context, GLES_BLOCK_ALPHA_TEST, values, 2);
}

void TranslateFog(GlContext* context) {
    // Four times -1 marks fog as off, a value no converted colour can have. A colour set while fog
    // is off is only stored, and takes effect when fog is switched on.
    float values[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    if (GlesRenderStateGet(context, GLES_RS_FOG))
        ColorFloats(GlesRenderStateGet(context, GLES_RS_FOG_COLOR), values);
    SetFloats(context, GLES_BLOCK_FOG_COLOR, values, 4);
}

// Translates the value stored for the index (the caller stored it).
void TranslateRender(GlContext* context, uint32_t index) {
    const GrGlApi& gl = StateGl();
    uint32_t value = GlesRenderStateGet(context, index);
    switch (index) {
        case GLES_RS_FILL_MODE:
            // Wireframe is drawn as lines over each triangle's edges (the
            // draws read the stored mode); there is nothing to set in GL.
            break;
        case GLES_RS_ALPHA_TEST:
        case GLES_RS_ALPHA_REF:
        case GLES_RS_ALPHA_FUNC:
            TranslateAlphaTest(context);
            break;
        case GLES_RS_SOURCE_BLEND:
        case GLES_RS_DEST_BLEND:
            // GL takes both factors in one call, so changing one sends the other again. When a
            // block changes both, the first call briefly pairs a new factor with an old one and
            // the second call corrects it.
            gl.glBlendFunc(BlendFactor(GlesRenderStateGet(context, GLES_RS_SOURCE_BLEND)),
                           BlendFactor(GlesRenderStateGet(context, GLES_RS_DEST_BLEND)));
            break;
        case GLES_RS_CULL_MODE:
            // Init makes counter-clockwise faces the front. Value 2 culls clockwise faces, which
            // are then GL_BACK; the default 3 culls the counter-clockwise ones, GL_FRONT.
            if (value == 1) {
                gl.glDisable(GL_CULL_FACE);
            } else {
                gl.glEnable(GL_CULL_FACE);
                gl.glCullFace(value == 2 ? GL_BACK : GL_FRONT);
            }
            break;
        case GLES_RS_BLEND:
            value ? gl.glEnable(GL_BLEND) : gl.glDisable(GL_BLEND);
            break;
        case GLES_RS_FOG:
        case GLES_RS_FOG_COLOR:
            TranslateFog(context);
            break;
        case GLES_RS_STENCIL_PASS:
            // Only the outcome where both stencil and depth test pass can change the stencil
            // value.
            gl.glStencilOp(GL_KEEP, GL_KEEP, StencilOp(value));
            break;
        case GLES_RS_STENCIL_FUNC:
            // The reference is fixed at 0 with a full mask. Function 2 therefore passes where 0 <
            // stencil, and the operation 3 writes 0.
            gl.glStencilFunc(CompareFunc(value), 0, 0xFFFFFFFF);
            break;
        case GLES_RS_TEXTURE_FACTOR: {
            float values[4];
            ColorFloats(value, values);
            SetFloats(context, GLES_BLOCK_TEXTURE_FACTOR, values, 4);
            context->states.blockTouched = true;
            break;
        }
        default:
            break;
    }
}

// Stores a value and its set mark, then translates it.
void Store(GlContext* context, uint32_t index, uint32_t value) {
    // The index must already be checked against GLES_RS_COUNT, since it is used for the shift and
    // the array without a test.
    GlStates& states = context->states;
    uint32_t def;
    uint64_t bit = uint64_t(1) << index;
    // A value equal to the default clears the mark, so renderSet lists only states that a later
    // block may have to reset.
    if (GlesRenderStateDefault(index, &def) && def == value)
        states.renderSet &= ~bit;
    else
        states.renderSet |= bit;
    // Must come before the translation, which reads the value back through GlesRenderStateGet.
    states.renderState[index] = value;
    TranslateRender(context, index);
}

void UploadIfTouched(GlContext* context) {
    if (context->states.blockTouched)
        GlesRenderStateUploadBlock(context);
}

// Without its set mark, the stored word is stale and the default counts. Callers change the mark
// first and translate afterwards.
uint32_t SamplerGet(const GlContext* context, uint32_t stage, uint32_t index) {
    if (context->states.samplerSet[stage] & (1u << index))
        return context->states.sampler[stage][index];
    uint32_t value = 0;
    GlesSamplerStateDefault(index, &value);
    return value;
}

GLint AddressMode(uint32_t value) {
    switch (value) {
        case 1:
            return GL_REPEAT;
        case 2:
            return GL_MIRRORED_REPEAT;
        case 3:
            return GL_CLAMP_TO_EDGE;
        case 4:  // border: GLES 3.0 has no border colour; the edge is nearest
            LogMsg(LOG_DEBUG, "DX address mode 0x%x (border) drawn as clamp to edge", value);
            return GL_CLAMP_TO_EDGE;
        case 5:  // mirror once: mirrored repeat shows the same first mirror
            LogMsg(LOG_DEBUG, "DX address mode 0x%x (mirror once) drawn as mirrored repeat", value);
            return GL_MIRRORED_REPEAT;
        default:
            LogMsg(LOG_DEBUG, "unsupported DX address mode 0x%x, using GL_REPEAT", value);
            return GL_REPEAT;
    }
}

// GL has one minification filter where Direct3D has two states. A mip value other than 1 or 2
// means no mip levels. Anisotropic (3) is linear here, as its degree is a separate parameter: min
// 3 with mip 2 gives GL_LINEAR_MIPMAP_LINEAR.
GLint MinFilter(uint32_t min, uint32_t mip) {
    if (mip != 1 && mip != 2)
        mip = 0;
    if (min == 1)
        return mip == 0   ? GL_NEAREST
               : mip == 1 ? GL_NEAREST_MIPMAP_NEAREST
                          : GL_NEAREST_MIPMAP_LINEAR;
    if (min == 2 || min == 3)
        return mip == 0 ? GL_LINEAR : mip == 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    LogMsg(LOG_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST", min);
    return GL_NEAREST;
}

// Sends the value now in force, set or default, so the same function serves for setting and for
// resetting a state.
void TranslateSampler(GlContext* context, uint32_t stage, uint32_t index) {
    const GrGlApi& gl = StateGl();
    GLuint sampler = context->states.samplers[stage];
    uint32_t value = SamplerGet(context, stage, index);
    switch (index) {
        case SS_ADDRESS_U:
            gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(value));
            break;
        case SS_ADDRESS_V:
            gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(value));
            break;
        case SS_ADDRESS_W:
            gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(value));
            break;
        case SS_MAG_FILTER: {
            GLint filter = GL_NEAREST;
            if (value == 2 || value == 3)
                filter = GL_LINEAR;
            else if (value != 1)
                LogMsg(LOG_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST",
                       value);
            gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
            break;
        }
        // Either state changes the combined filter, so both are read again.
        case SS_MIN_FILTER:
        case SS_MIP_FILTER:
            gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                                   MinFilter(SamplerGet(context, stage, SS_MIN_FILTER),
                                             SamplerGet(context, stage, SS_MIP_FILTER)));
            break;
        // GLES 3.0 sampler objects have no level-of-detail bias, so it goes to the fragment block,
        // one float per stage. The caller has to upload it.
        case SS_MIP_BIAS: {
            float bias;
            std::memcpy(&bias, &value, sizeof(bias));
            SetFloats(context, GLES_BLOCK_MIP_BIAS + stage, &bias, 1);
            break;
        }
        case SS_MAX_ANISOTROPY:
            // A limit of 1 or less means there is nothing to set. Otherwise the value is held
            // between 1 and the limit: 4 on a device with a limit of 2 gives 2.
            if (context->maxAnisotropy > 1.0f)
                gl.glSamplerParameterf(
                    sampler, TEXTURE_MAX_ANISOTROPY,
                    std::max(1.0f, std::min(context->maxAnisotropy, float(value))));
            break;
        default:
            break;
    }
}

}  // namespace

bool GlesRenderStateDefault(uint32_t index, uint32_t* value) {
    return Find(RENDER_DEFAULTS, std::size(RENDER_DEFAULTS), index, value);
}

bool GlesSamplerStateDefault(uint32_t index, uint32_t* value) {
    return Find(SAMPLER_DEFAULTS, std::size(SAMPLER_DEFAULTS), index, value);
}

// Only operations and the coordinate index depend on the stage. False means the state has no
// default here, which makes the stage encoder write its value in full.
bool GlesTextureStageDefault(uint32_t stage, uint32_t index, uint32_t* value) {
    switch (index) {
        case 1:  // colour operation: modulate on stage 0, else disabled
            *value = stage == 0 ? 4 : 1;
            return true;
        case 2:  // colour argument 1: texture
        case 5:  // alpha argument 1: texture
            *value = 2;
            return true;
        case 3:  // colour argument 2: current
        case 6:  // alpha argument 2: current
            *value = 1;
            return true;
        case 4:  // alpha operation: select argument 1 on stage 0, else disabled
            *value = stage == 0 ? 2 : 1;
            return true;
        case 7:
        case 8:
        case 9:
        case 10:  // bump matrix
        case 24:  // texture transform flags
            *value = 0;
            return true;
        case 11:  // texture-coordinate index
            *value = stage;
            return true;
        default:
            return false;
    }
}

uint32_t GlesRenderStateGet(const GlContext* context, uint32_t index) {
    if (index >= GLES_RS_COUNT)
        return 0;
    const GlStates& states = context->states;
    uint64_t bit = uint64_t(1) << index;
    // Owned states are read from the stored word even without a set mark. That is how the white
    // texture factor stored by Init becomes visible.
    if ((states.renderSet | states.renderOwned) & bit)
        return states.renderState[index];
    uint32_t value = 0;
    GlesRenderStateDefault(index, &value);
    return value;
}

void GlesRenderStateSet(GlContext* context, uint32_t index, uint32_t value) {
    // The range test protects the shift and array access in Store; Translatable keeps out states
    // for which TranslateRender has no case.
    if (index >= GLES_RS_COUNT || !Translatable(index)) {
        SkipRender(context, index);
        return;
    }
    // A refused fill mode leaves the earlier one in force.
    if (index == GLES_RS_FILL_MODE && value != GLES_FILL_SOLID && value != GLES_FILL_WIREFRAME) {
        LogMsg(LOG_DEBUG, "DRS_FILLMODE 0x%x not supported", value);
        return;
    }
    // GL already holds this value, so repeated calls cost no GL work.
    if (GlesRenderStateGet(context, index) == value)
        return;
    Store(context, index, value);
    UploadIfTouched(context);
}

// Makes the block's states the complete set: what it lists is set and what it omits goes back to
// default, apart from the owned states. One block can thus follow another without any cleanup
// between them.
bool GlesRenderStateApplyBlock(GlContext* context, uint32_t count, const uint32_t* words) {
    // The size is tested first because the masks are read only if two words exist. Masks with
    // three bits in total need exactly 5 words. A mismatch is refused before a state changes.
    if (count < 2 || count != 2 + uint32_t(std::popcount(words[0]) + std::popcount(words[1]))) {
        LOG_THROTTLED(LOG_ERROR, "GLES: a render-state block of %u words does not match its masks",
                      count);
        return false;
    }
    GlStates& states = context->states;
    const uint64_t mask = uint64_t(words[0]) | uint64_t(words[1]) << 32;
    // Indices set before and absent now return to their defaults.
    uint64_t reset = states.renderSet & ~mask & ~states.renderOwned;
    // Each step clears the lowest set bit. The loop runs on a copy, as Store alters renderSet on
    // the way.
    for (; reset; reset &= reset - 1) {
        uint32_t index = uint32_t(std::countr_zero(reset));
        uint32_t value;
        if (GlesRenderStateDefault(index, &value))
            Store(context, index, value);
        // Store has cleared the mark already where a default exists; this covers a state without
        // one.
        states.renderSet &= ~(uint64_t(1) << index);
    }
    const uint32_t* value = words + 2;
    // The value pointer moves in the loop header, so a state skipped by continue still uses up its
    // word and later values stay matched to their bits.
    for (uint64_t bits = mask; bits; bits &= bits - 1, ++value) {
        uint32_t index = uint32_t(std::countr_zero(bits));
        if (!Translatable(index)) {
            SkipRender(context, index);
            continue;
        }
        if (index == GLES_RS_FILL_MODE && *value != GLES_FILL_SOLID &&
            *value != GLES_FILL_WIREFRAME) {
            LogMsg(LOG_DEBUG, "DRS_FILLMODE 0x%x not supported", *value);
            continue;
        }
        // GL holds the translation of the current value, set or default.
        if (GlesRenderStateGet(context, index) != *value)
            Store(context, index, *value);
    }
    UploadIfTouched(context);
    return true;
}

// Works like the render-state block, for one stage and with a single mask. States the block omits
// return to their defaults.
bool GlesSamplerStateApplyBlock(GlContext* context, uint32_t stage, uint32_t count,
                                const uint32_t* words) {
    if (stage >= GLES_SAMPLERS || count < 1 || count != 1 + uint32_t(std::popcount(words[0]))) {
        LOG_THROTTLED(LOG_ERROR, "GLES: a sampler-state block of %u words for stage %u refused",
                      count, stage);
        return false;
    }
    GlStates& states = context->states;
    uint32_t mask = words[0];
    uint32_t reset = states.samplerSet[stage] & ~mask;
    // The marks must go before the loop below, or SamplerGet would still return the old values and
    // the reset would send them again.
    states.samplerSet[stage] &= mask;
    for (; reset; reset &= reset - 1)
        TranslateSampler(context, stage, uint32_t(std::countr_zero(reset)));
    const uint32_t* value = words + 1;
    for (uint32_t bits = mask; bits; bits &= bits - 1, ++value) {
        uint32_t index = uint32_t(std::countr_zero(bits));
        uint32_t bit = 1u << index;
        if (!SamplerTranslatable(index)) {
            SkipSampler(context, index);
            // The mark may remain from an earlier block, and a state that cannot be translated
            // must not count as set.
            states.samplerSet[stage] &= ~bit;
            continue;
        }
        if ((states.samplerSet[stage] & bit) && states.sampler[stage][index] == *value)
            continue;
        // Has to be worked out before the store, after which the getter would return the new
        // value. A value equal to the default is marked as set but causes no GL call.
        bool same = SamplerGet(context, stage, index) == *value;
        states.sampler[stage][index] = *value;
        states.samplerSet[stage] |= bit;
        if (!same)
            TranslateSampler(context, stage, index);
    }
    UploadIfTouched(context);
    return true;
}

void GlesRenderStateUploadBlock(GlContext* context) {
    GlStates& states = context->states;
    const GrGlApi& gl = StateGl();
    // boundUniformBuffer mirrors GL's binding, so code that binds another uniform buffer has to
    // update it, or the upload would go to the wrong buffer.
    if (states.boundUniformBuffer != states.blockBuffer) {
        gl.glBindBuffer(GL_UNIFORM_BUFFER, states.blockBuffer);
        states.boundUniformBuffer = states.blockBuffer;
    }
    // The whole block is specified anew, so draws already issued keep the contents they were
    // given. The indexed binding refers to the buffer object and needs no renewal.
    gl.glBufferData(GL_UNIFORM_BUFFER, sizeof(states.block), states.block, GL_DYNAMIC_DRAW);
    states.blockTouched = false;
}

// Forgets the old GL names without deleting them, so a context that still has its objects needs
// GlesRenderStateShutdown first.
void GlesRenderStateInit(GlContext* context) {
    const GrGlApi& gl = StateGl();
    GlStates& states = context->states;
    // Carried over the reset, so a state already reported is not logged again after a new start.
    uint64_t loggedRender = states.loggedRender;
    uint32_t loggedSampler = states.loggedSampler;
    states = GlStates{};
    states.loggedRender = loggedRender;
    states.loggedSampler = loggedSampler;
    gl.glFrontFace(GL_CCW);
    // These three belong to the device and not to a material: a render-state block that omits them
    // leaves them as they are.
    states.renderOwned = uint64_t(1) << GLES_RS_FOG | uint64_t(1) << GLES_RS_FOG_COLOR |
                         uint64_t(1) << GLES_RS_TEXTURE_FACTOR;
    // The texture factor starts white; the stored word says so too.
    states.renderState[GLES_RS_TEXTURE_FACTOR] = 0xFFFFFFFF;
    // The floats are written by hand because no default exists from which the loop below could
    // translate the texture factor.
    for (uint32_t i = 0; i < 4; ++i)
        states.block[GLES_BLOCK_TEXTURE_FACTOR + i] = 1.0f;
    for (uint32_t i = 0; i < 4; ++i)
        states.block[GLES_BLOCK_FOG_COLOR + i] = -1.0f;
    states.block[GLES_BLOCK_ALPHA_REF] = -1.0f;
    gl.glGenBuffers(1, &states.blockBuffer);
    // Binds the new buffer for the first time, which creates the object behind the generated name.
    // glBindBufferBase then sets the general binding to the same buffer, so the remembered name
    // stays right.
    GlesRenderStateUploadBlock(context);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, states.blockBuffer);
    // Brings GL in line with the default table. Without this, a later call that sets a default
    // value would be skipped as unchanged while GL still held something else.
    for (const Default& d : RENDER_DEFAULTS)
        TranslateRender(context, d.index);
    gl.glGenSamplers(GLES_SAMPLERS, states.samplers);
    for (uint32_t stage = 0; stage < GLES_SAMPLERS; ++stage) {
        gl.glBindSampler(stage, states.samplers[stage]);
        for (const Default& d : SAMPLER_DEFAULTS)
            if (d.index != SS_MIP_FILTER)  // the minification filter sets both
                TranslateSampler(context, stage, d.index);
    }
    // Depth textures get their own unit and sampler: with the compare mode on, a fetch returns the
    // result of reference <= stored depth instead of the depth itself.
    gl.glGenSamplers(1, &states.depthSampler);
    gl.glBindSampler(GLES_DEPTH_UNIT, states.depthSampler);
    gl.glSamplerParameteri(states.depthSampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl.glSamplerParameteri(states.depthSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    UploadIfTouched(context);
}

// Needs the GL context to be current. Since the names are zeroed afterwards, a second call deletes
// nothing.
void GlesRenderStateShutdown(GlContext* context) {
    const GrGlApi& gl = StateGl();
    GlStates& states = context->states;
    if (states.samplers[0])
        gl.glDeleteSamplers(GLES_SAMPLERS, states.samplers);
    if (states.depthSampler)
        gl.glDeleteSamplers(1, &states.depthSampler);
    if (states.blockBuffer)
        gl.glDeleteBuffers(1, &states.blockBuffer);
    std::memset(states.samplers, 0, sizeof(states.samplers));
    // Clearing the remembered binding along with the buffer prevents a later buffer from being
    // taken for one that is already bound.
    states.depthSampler = states.blockBuffer = states.boundUniformBuffer = 0;
}
