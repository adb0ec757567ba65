// Shader state of the Direct3D 9 back end.
//
// Owns the context's shadow of the managed render, sampler and stage
// states, its cached shader constants and its material shader objects.
//
// Invariants:
// - A clear mask bit means the device holds the table's default for that
//   state; a set bit means it holds the shadow value (which may equal the
//   default). Only states with a default are ever left with a clear bit
//   after having been set, so every restore has a value to send.
// - The shadow is valid from Dx9ShaderResetState (after creation or reset)
//   until the device goes.
// - shaderArray[id] is the one object of that id or null; every object is
//   in `shaders` from its construction to its destruction.
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Dx9TextureBind.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Render states by Direct3D number; -1 where not managed.
constexpr int32_t kRsDefaults[SHADER_RS_COUNT] = {
    // 0..7
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    // 8 FILLMODE solid, 15 ALPHATESTENABLE
    3,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    0,
    // 16..23: 19 SRCBLEND one, 20 DESTBLEND zero, 22 CULLMODE ccw
    NODEF,
    NODEF,
    NODEF,
    2,
    1,
    NODEF,
    3,
    NODEF,
    // 24 ALPHAREF, 25 ALPHAFUNC always, 27 ALPHABLENDENABLE
    0,
    8,
    NODEF,
    0,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    // 34 FOGCOLOR
    NODEF,
    NODEF,
    0,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    // 40..47
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    // 48..55: 55 STENCILPASS keep
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    1,
    // 56 STENCILFUNC always
    8,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
};

// 1 ADDRESSU wrap, 2 ADDRESSV wrap, 5 MAGFILTER point, 6 MINFILTER point,
// 7 MIPFILTER none, 8 MIPMAPLODBIAS, 10 MAXANISOTROPY.
constexpr int32_t kSamplerDefaults[SHADER_SAMPLER_STATE_COUNT] = {
    NODEF, 1,     1,     NODEF, NODEF, 1,     1,     0,     0,     NODEF, 1,
    NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF,
    NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF,
};

// Stage 0 and the other stages: 1 COLOROP, 2-3 COLORARG1-2, 4 ALPHAOP,
// 5-6 ALPHAARG1-2, 7-10 BUMPENVMAT, 11 TEXCOORDINDEX (the stage number
// beyond stage 0), 24 TEXTURETRANSFORMFLAGS disabled.
constexpr int32_t kTssDefaults[2][SHADER_TSS_COUNT] = {
    {NODEF, 4,     2,     1,     2,     2,     1,     0,     0,     0,     0,
     0,     NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF,
     NODEF, NODEF, 0,     NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF},
    {NODEF, 1,     2,     1,     1,     2,     1,     0,     0,     0,     0,
     NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF,
     NODEF, NODEF, 0,     NODEF, NODEF, NODEF, NODEF, NODEF, NODEF, NODEF},
};
// TEXCOORDINDEX is the one managed stage state whose default differs per stage, so beyond stage 0
// the table holds NODEF and Dx9ShaderGetTssDefault works the value out.
constexpr uint32_t kTexCoordIndex = 11;

// These three hooks are shared by all contexts. Passing null to their setters puts the functions
// named here back.
Dx9ShaderMaker s_makeBinary = Dx9ShaderBinaryCreate;
Dx9ShaderMaker s_makeStage = Dx9ShaderStageCreate;
Dx9StageTextureProc s_stageTextures = Dx9TexSetStages;

// Builds the bit mask of up to 32 table entries starting at `first` that have a default. Bit i
// stands for entry first + i, the same layout as the held masks and the mask words of the blocks.
// The render-state table gives 0x0B588100 for states 0 to 31 and 0x01800004 for states 32 to 63.
template <size_t N>
constexpr uint32_t ManagedMask(const int32_t (&table)[N], uint32_t first) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 32 && first + i < N; ++i)
        if (table[first + i] != NODEF)
            mask |= 1u << i;
    return mask;
}

// Turns a table entry into the value to send. NODEF is a marker and not a device value, so a state
// without a default must not get this far; the index is logged before the assertion, whose text
// does not carry it.
uint32_t Checked(int32_t value, uint32_t index) {
    if (value == NODEF) {
        LogMsg(LOG_ERROR, "index %u", index);
        ASSERT_TEXT(false, "result != NODEF");
    }
    return uint32_t(value);
}

// The shared three steps of a block: restore what the block omits, send
// what differs, take the block's mask. `set` sends one state; `def` gives
// a state's default. Answers the words consumed after the mask.
template <typename Set, typename Def>
uint32_t ApplyMask(uint32_t& mask, uint32_t* values, uint32_t blockMask, const uint32_t* vals,
                   uint32_t base, Set set, Def def) {
    // gone &= gone - 1 drops the lowest set bit, so states are visited in ascending order. With a
    // held mask of 0b0110 and a block mask of 0b1010, only bit 2 is restored here; below, bit 1 is
    // compared with vals[0] and bit 3 is sent as vals[1], which makes two words used.
    for (uint32_t gone = mask & ~blockMask; gone; gone &= gone - 1)
        set(base + std::countr_zero(gone), def(base + std::countr_zero(gone)));
    uint32_t used = 0;
    for (uint32_t bits = blockMask; bits; bits &= bits - 1) {
        uint32_t bit = std::countr_zero(bits);
        uint32_t value = vals[used++];
        // With the bit clear, values[bit] may be left over from an earlier block and says nothing
        // about the device, so it is compared only while the bit is set.
        if (!(mask & (1u << bit)) || values[bit] != value) {
            set(base + bit, value);
            values[bit] = value;
        }
    }
    // The mask is replaced only after both loops, since each of them needs to know what was held
    // before this block.
    mask = blockMask;
    return used;
}

}  // namespace

uint32_t Dx9ShaderGetRsDefault(uint32_t state) {
    ASSERT_TEXT(state < SHADER_RS_COUNT, "index < SHADER_RS_COUNT");
    return Checked(kRsDefaults[state], state);
}

uint32_t Dx9ShaderGetSamplerDefault(uint32_t state) {
    ASSERT_TEXT(state < SHADER_SAMPLER_STATE_COUNT, "index < SHADER_SAMPLER_STATE_COUNT");
    return Checked(kSamplerDefaults[state], state);
}

// Row 0 serves stage 0 and row 1 every other stage. For TEXCOORDINDEX the answer is the stage
// number, so stage 3 gives 3; a stage of -1 names no particular stage, and asking it for that
// state ends in the assertion of Checked.
uint32_t Dx9ShaderGetTssDefault(int32_t stage, uint32_t state) {
    ASSERT_TEXT(state < SHADER_TSS_COUNT, "index < SHADER_TSS_COUNT");
    int32_t value = kTssDefaults[stage == 0 ? 0 : 1][state];
    if (value == NODEF && state == kTexCoordIndex && stage != -1)
        return uint32_t(stage);
    return Checked(value, state);
}

// Half 0 covers states 0 to 31 and half 1 states 32 to 63, matching the two mask words that open a
// render-state block.
uint32_t Dx9ShaderManagedRenderStates(uint32_t half) {
    ASSERT_TEXT(half < 2, "two halves of render states");
    return half ? ManagedMask(kRsDefaults, 32) : ManagedMask(kRsDefaults, 0);
}

uint32_t Dx9ShaderManagedSamplerStates() {
    return ManagedMask(kSamplerDefaults, 0);
}

// Sets one state outside a block, through the same shadow the blocks use. Only states with a
// default are accepted, because the default is looked up on each call, even when the bit is set.
void Dx9ShaderSetRenderState(DxContext* context, uint32_t state, uint32_t value) {
    ASSERT_TEXT(state < SHADER_RS_COUNT, "renderState < SHADER_RS_COUNT");
    uint32_t& mask = context->rsMask[state / 32];
    uint32_t bit = 1u << (state % 32);
    uint32_t def = Dx9ShaderGetRsDefault(state);
    // A clear bit means the device holds the default, so that is what the new value is compared
    // with. ALPHABLENDENABLE set to 1 from a clear bit is sent and sets the bit; set back to 0 it
    // is sent again and clears the bit, leaving the next block nothing to restore.
    uint32_t held = (mask & bit) ? context->rsValue[state] : def;
    if (held == value)
        return;
    context->d3dDevice->SetRenderState(state, value);
    if (value == def) {
        mask &= ~bit;
    } else {
        mask |= bit;
        context->rsValue[state] = value;
    }
}

// A block is two mask words, then one value per set bit: the low half's values first, each half in
// ascending state order. The block describes the whole managed state, so a held state it omits
// goes back to its default. Blocks should name only states that have a default, since one that is
// later omitted has to be restored to it.
void Dx9ShaderApplyRenderStates(DxContext* context, uint32_t count, const uint32_t* block) {
    // Blocks come from material files: one that disagrees with its masks
    // would be read past its end.
    if (count < 2 || count != 2u + std::popcount(block[0]) + std::popcount(block[1])) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: a render-state block of %u words does not match its masks",
                      count);
        return;
    }
    IDirect3DDevice9* device = context->d3dDevice;
    auto set = [device](uint32_t state, uint32_t value) {
        DX9_CHECK(device->SetRenderState(state, value));
    };
    uint32_t used = 2;
    // The restores of both masks come before any value of the block.
    for (uint32_t half = 0; half < 2; ++half)
        for (uint32_t gone = context->rsMask[half] & ~block[half]; gone; gone &= gone - 1) {
            uint32_t state = half * 32 + std::countr_zero(gone);
            set(state, Dx9ShaderGetRsDefault(state));
        }
    for (uint32_t half = 0; half < 2; ++half) {
        // Nothing left to restore: the held mask is within the block's.
        context->rsMask[half] &= block[half];
        // The returned word count moves `used` on to where the values of the high half begin.
        used += ApplyMask(context->rsMask[half], context->rsValue + half * 32, block[half],
                          block + used, half * 32, set, Dx9ShaderGetRsDefault);
    }
    ASSERT_TEXT(used == count, "state == term");
}

// Applies a block with single states laid over it. Merging first, instead of setting the extras
// afterwards, means a state named by both is sent at most once, and an extra still held from the
// previous call is neither restored nor sent again.
void Dx9ShaderApplyRenderStatesWith(DxContext* context, uint32_t count, const uint32_t* block,
                                    uint32_t extraCount, const uint32_t (*extra)[2]) {
    // The check has to be made here as well, because the block is unpacked below before
    // Dx9ShaderApplyRenderStates sees the merged copy.
    if (count < 2 || count != 2u + std::popcount(block[0]) + std::popcount(block[1])) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: a render-state block of %u words does not match its masks",
                      count);
        return;
    }
    uint32_t mask[2] = {block[0], block[1]};
    uint32_t values[SHADER_RS_COUNT] = {};
    uint32_t used = 2;
    // Spreads the packed values out by state number, so that an extra can replace or add one
    // without shifting the others.
    for (uint32_t half = 0; half < 2; ++half)
        for (uint32_t bits = block[half]; bits; bits &= bits - 1)
            values[half * 32 + std::countr_zero(bits)] = block[used++];
    // Extras win over the block, and a later extra wins over an earlier one for the same state.
    for (uint32_t i = 0; i < extraCount; ++i) {
        const uint32_t state = extra[i][0];
        ASSERT_TEXT(state < SHADER_RS_COUNT, "renderState < SHADER_RS_COUNT");
        mask[state / 32] |= 1u << (state % 32);
        values[state] = extra[i][1];
    }
    // Sized for both masks full. A block of {0x08000000, 0, 1} with the extra {24, 128} packs to
    // {0x09000000, 0, 128, 1}: state 24 comes before state 27, and the count of 4 passes the check
    // of the callee.
    uint32_t merged[2 + SHADER_RS_COUNT] = {mask[0], mask[1]};
    uint32_t words = 2;
    for (uint32_t half = 0; half < 2; ++half)
        for (uint32_t bits = mask[half]; bits; bits &= bits - 1)
            merged[words++] = values[half * 32 + std::countr_zero(bits)];
    Dx9ShaderApplyRenderStates(context, words, merged);
}

// The sampler form of the block has a single mask word. A block whose count disagrees with its
// mask is refused before the device or the shadow is touched.
void Dx9ShaderApplySamplerStates(DxContext* context, uint32_t sampler, uint32_t count,
                                 const uint32_t* block) {
    ASSERT_TEXT(sampler < SHADER_MAX_STAGES, "sampler < SHADER_MAX_STAGES");
    if (count < 1 || count != 1u + std::popcount(block[0])) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: a sampler-state block of %u words does not match its mask",
                      count);
        return;
    }
    IDirect3DDevice9* device = context->d3dDevice;
    // The leading 1 counts the mask word, which ApplyMask leaves out of its answer.
    uint32_t used = 1 + ApplyMask(
                            context->samplerMask[sampler], context->samplerValue[sampler], block[0],
                            block + 1, 0,
                            [&](uint32_t state, uint32_t value) {
                                DX9_CHECK(device->SetSamplerState(sampler, state, value));
                            },
                            Dx9ShaderGetSamplerDefault);
    ASSERT_TEXT(used == count, "state == term");
}

// Applies one stage's block and answers the address just past it, so blocks laid end to end can be
// walked. The count must match the mask; this is asserted, not refused as it is for render and
// sampler states.
const uint32_t* Dx9ShaderApplyStageStates(DxContext* context, uint32_t stage, uint32_t count,
                                          const uint32_t* block) {
    ASSERT_TEXT(count >= 1, "count >= 1");
    ASSERT_TEXT(count == 1u + std::popcount(block[0]), "count == 1 + bits");
    ASSERT_TEXT(stage < SHADER_MAX_STAGES, "stage < SHADER_MAX_STAGES");
    IDirect3DDevice9* device = context->d3dDevice;
    uint32_t used =
        1 + ApplyMask(
                context->stageMask[stage], context->stageValue[stage], block[0], block + 1, 0,
                [&](uint32_t state, uint32_t value) {
                    DX9_CHECK(device->SetTextureStageState(stage, state, value));
                },
                [stage](uint32_t state) { return Dx9ShaderGetTssDefault(int32_t(stage), state); });
    ASSERT_TEXT(used == count, "state == term");
    return block + count;
}

// Brings device and shadow to the same starting point: all masks clear and each default in the
// tables sent. It has to run after the device is created or reset and before anything that relies
// on the masks, which would otherwise skip states the device no longer holds.
void Dx9ShaderResetState(DxContext* context) {
    IDirect3DDevice9* device = context->d3dDevice;
    context->rsMask[0] = context->rsMask[1] = 0;
    // Clearing the masks is enough to forget the sampler and stage shadows: their values are not
    // read until a bit is set again.
    std::fill(std::begin(context->samplerMask), std::end(context->samplerMask), 0u);
    std::fill(std::begin(context->stageMask), std::end(context->stageMask), 0u);
    std::fill(std::begin(context->rsValue), std::end(context->rsValue), 0u);
    for (uint32_t state = 0; state < SHADER_RS_COUNT; ++state)
        if (kRsDefaults[state] != NODEF)
            device->SetRenderState(state, uint32_t(kRsDefaults[state]));
    // One more than is shadowed: the eighth stage of the device too.
    for (uint32_t stage = 0; stage <= SHADER_MAX_STAGES; ++stage) {
        for (uint32_t state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state)
            if (kSamplerDefaults[state] != NODEF)
                device->SetSamplerState(stage, state, uint32_t(kSamplerDefaults[state]));
        const int32_t* column = kTssDefaults[stage == 0 ? 0 : 1];
        // TEXCOORDINDEX beyond stage 0 is NODEF in the table and so is not sent; a fresh Direct3D
        // 9 device already has it at the stage number.
        for (uint32_t state = 0; state < SHADER_TSS_COUNT; ++state)
            if (column[state] != NODEF)
                device->SetTextureStageState(stage, state, uint32_t(column[state]));
    }
    // The constants are sent from the context's cached copies, so the device's registers match the
    // cache again after a reset.
    device->SetPixelShaderConstantF(0, &context->psConstants[0][0], SHADER_PS_CONST);
    device->SetVertexShaderConstantF(0, &context->vsConstants[0][0], SHADER_MAX_VS_CONST);
    // The cache is made once and outlives later state resets; Dx9ShaderDestroyAll clears the
    // pointer, which lets the next reset make a new one.
    if (!context->shaderCache)
        context->shaderCache = Dx9ShaderCacheCreate(device);
}

// Prepares fixed-function pixel processing for alpha-blended 2-D drawing. As each block stands for
// a full state set, held render states and held states of sampler and stage 0 that are not named
// here fall back to their defaults. The other samplers and stages keep what they hold.
void Dx9ShaderSet2dState(DxContext* context) {
    if (context->pixelShader) {
        DX9_CHECK(context->d3dDevice->SetPixelShader(nullptr));
        context->pixelShader = nullptr;
    }
    // SRCBLEND src alpha, DESTBLEND inverse src alpha, ALPHABLENDENABLE.
    static constexpr uint32_t kRender[] = {0x08180000, 0, 5, 6, 1};
    // MAGFILTER and MINFILTER point.
    static constexpr uint32_t kSampler[] = {0x60, 1, 1};
    // COLOROP modulate texture by diffuse, ALPHAOP modulate, ALPHAARG1 texture.
    static constexpr uint32_t kStage[] = {0x3e, 4, 2, 0, 4, 2};
    // The mask 0x08180000 has bits 19, 20 and 27, so the values 5, 6 and 1 go to SRCBLEND,
    // DESTBLEND and ALPHABLENDENABLE; with the two mask words that makes a count of 5.
    Dx9ShaderApplyRenderStates(context, 5, kRender);
    Dx9ShaderApplySamplerStates(context, 0, 3, kSampler);
    // The mask 0x3e covers states 1 to 5 and leaves out ALPHAARG2, which therefore takes its
    // default of 1, the current colour; at stage 0 that is the diffuse colour.
    Dx9ShaderApplyStageStates(context, 0, 6, kStage);
}

// Builds the key that selects a variant of a vertex shader in the cache. Whatever changes the
// variant has to go into it, or draws with different needs would share one shader. Draw flag 0x800
// adds shader flag 0x8: flags of 0x2 become 0xA and enter the key word as 0xA00.
uint32_t Dx9ShaderVertexKey(const DxContext* context, uint32_t shaderFlags, uint32_t drawFlags,
                            uint32_t dirLightCount, uint32_t pointLightCount) {
    if (drawFlags & 0x800)
        shaderFlags |= 0x8;
    // Draw flag 0x100 turns haze off for one draw even while fog is on. hazeOn matters only with
    // fog on, where it picks height over distance.
    uint32_t hazeMode = (!context->fogOn || (drawFlags & 0x100)) ? DX9_HAZE_NONE
                        : context->hazeOn                        ? DX9_HAZE_HEIGHT
                                                                 : DX9_HAZE_DISTANCE;
    return Dx9ShaderKeyWord(shaderFlags << 8, hazeMode, dirLightCount, pointLightCount);
}

// Walks a map of (constant id, register word) pairs. Ids below DX9_CONST_USER are not uploaded:
// their words are handed back in builtinRegisters, which needs room for DX9_CONST_USER entries.
// The remaining ids are sent to the device, with values found by Dx9ShaderConstantValue.
void Dx9ShaderUploadConstants(DxContext* context, const uint32_t* constantMap,
                              uint32_t constantMapWords, const Dx9ShaderConstant* constants,
                              uint32_t constantCount, const float (*globals)[4],
                              uint32_t globalCount, uint32_t* builtinRegisters) {
    // An entry left at 0xFFFFFFFF tells the caller that the shader's map does not name that
    // built-in.
    std::memset(builtinRegisters, 0xFF, DX9_CONST_USER * sizeof(uint32_t));
    for (uint32_t i = 0; i + 1 < constantMapWords; i += 2) {
        uint32_t id = constantMap[i], word = constantMap[i + 1];
        if (id < DX9_CONST_USER) {
            builtinRegisters[id] = word;
            continue;
        }
        // An array's registers take the constant indices after its first
        // and are sent up to the first that has no value.
        const uint32_t k = id - DX9_CONST_USER, reg = word & 0xFFFF;
        // The low half of the word is the first register and the high half the register count,
        // with 0 taken as 1. A word of 0x00030010 fills registers 16 to 18 from constants k to k +
        // 2; if k + 1 has no value, only register 16 is written.
        const uint32_t registers = std::max<uint32_t>(word >> 16, 1);
        for (uint32_t r = 0; r < registers; ++r) {
            const float* value =
                Dx9ShaderConstantValue(constants, constantCount, globals, globalCount, k + r);
            if (!value)
                break;
            // The call comes before the range check so that the first register out of range is
            // still reported by the setter; the loop then stops instead of repeating the report
            // for the rest of the array.
            Dx9DrawSetVsConstant(context, reg + r, value);
            if (reg + r >= context->device.vsConstants)
                break;  // refused (and logged): the rest would be too
        }
    }
}

// A material's own record wins over the global of the same index. The records must be sorted by
// ascending index for the binary search. With records 2 and 5, index 5 finds its record, while
// index 3 lands on record 5, does not match and falls through to globals[3]. Null means that
// neither source has a value.
const float* Dx9ShaderConstantValue(const Dx9ShaderConstant* constants, uint32_t constantCount,
                                    const float (*globals)[4], uint32_t globalCount,
                                    uint32_t index) {
    const Dx9ShaderConstant* found = std::lower_bound(
        constants, constants + constantCount, index,
        [](const Dx9ShaderConstant& record, uint32_t at) { return record.index < at; });
    if (found != constants + constantCount && found->index == index)
        return found->value;
    return index < globalCount && globals ? globals[index] : nullptr;
}

// ---- Shader objects ----

CDx9Shader::CDx9Shader(DxContext* context, uint32_t shaderId)
    : m_context(context), m_shaderId(shaderId) {
    // The array must already reach this id, which Dx9ShaderGet sees to before it calls a maker.
    ASSERT_TEXT(shaderId < context->shaderArray.size() && !context->shaderArray[shaderId],
                "an empty slot for a new shader");
    context->shaderArray[shaderId] = this;
    context->shaders.push_back(this);
}

// Takes the object out of both the slot and the list, so deleting a shader is all its callers need
// to do.
CDx9Shader::~CDx9Shader() {
    ASSERT_TEXT(m_context->shaderArray[m_shaderId] == this,
                "m_context->shaderArray[m_shaderId] == this");
    m_context->shaderArray[m_shaderId] = nullptr;
    auto& list = m_context->shaders;
    list.erase(std::find(list.begin(), list.end(), this));
}

void Dx9ShaderSetMakers(Dx9ShaderMaker binary, Dx9ShaderMaker stage) {
    s_makeBinary = binary ? binary : Dx9ShaderBinaryCreate;
    s_makeStage = stage ? stage : Dx9ShaderStageCreate;
}

// Answers the shader of an id, making it on first use. A binary shader is tried first, and the
// stage-built one serves when there is none or it has no passes. The makers' objects enter the
// array through the CDx9Shader constructor, so nothing is stored here.
CDx9Shader* Dx9ShaderGet(DxContext* context, uint32_t shaderId) {
    auto& array = context->shaderArray;
    // Grows in steps of 64 slots: id 130 gives (130 / 64 + 1) * 64 = 192. New slots are null,
    // which marks a shader not made yet.
    if (shaderId >= array.size())
        array.resize((shaderId / 64 + 1) * 64, nullptr);
    if (array[shaderId])
        return array[shaderId];
    if (CDx9Shader* shader = s_makeBinary(context, shaderId)) {
        if (shader->GetPassCount())
            return shader;
        // The empty binary shader has to go before the stage maker runs, because the constructor
        // asserts a free slot.
        delete shader;
        ASSERT_TEXT(!array[shaderId], "!shader");
    }
    CDx9Shader* shader = s_makeStage(context, shaderId);
    ASSERT_TEXT(shader, "shader");
    return shader;
}

// Makes the shader if needed and applies one of its passes. False means there is nothing to draw,
// either because the shader has no passes or because the pass could not be applied. Without passes
// isLastPass is left unwritten, so the result must be looked at first.
bool Dx9ShaderBeginPass(DxContext* context, uint32_t shaderId, uint32_t pass,
                        Dx9PassOutputs* outputs, bool* isLastPass) {
    CDx9Shader* shader = Dx9ShaderGet(context, shaderId);
    uint32_t count = shader->GetPassCount();
    if (!count)
        return false;
    *isLastPass = pass == count - 1;
    return shader->ApplyPass(pass, outputs);
}

// Binds the vertex side of a pass: shader variant, vertex format and constants. It reads the slot
// directly and does not create the shader, so Dx9ShaderGet, for example through
// Dx9ShaderBeginPass, must have run for this id.
bool Dx9ShaderSetVertexShader(DxContext* context, uint32_t shaderId, uint32_t drawFlags,
                              uint32_t pass, uint32_t fvf, uint32_t dirLightCount,
                              uint32_t pointLightCount, const Dx9ShaderConstant* constants,
                              uint32_t constantCount, uint32_t* builtinRegisters) {
    ASSERT_TEXT(shaderId < context->shaderArray.size(), "shaderId < context->shaderArray.Count()");
    CDx9Shader* shader = context->shaderArray[shaderId];
    ASSERT_TEXT(shader, "shader");
    ASSERT_TEXT(context->shaderCache, "a shader cache from the state reset");
    uint32_t vertexShaderId = 0, flags = 0, texGenCount = 0;
    const uint32_t* texGens = nullptr;
    shader->GetVertexShaderInfo(pass, &vertexShaderId, &flags, &texGenCount, &texGens);
    const uint32_t key =
        Dx9ShaderVertexKey(context, flags, drawFlags, dirLightCount, pointLightCount);
    const Dx9ConstantMap* map = nullptr;
    IUnknown* vertexShader =
        Dx9ShaderCacheGetVertexShader(context->shaderCache, &map, vertexShaderId, key, fvf,
                                      texGenCount, texGens, context->bonePaletteSize);
    if (!vertexShader) {
        if (Dx9ShaderCacheFirstRefusal(context->shaderCache, shaderId))
            LogMsg(LOG_ERROR, "Dx9: no vertex shader for material %u: its draws are skipped",
                   shaderId);
        // Nothing has been bound at this point and builtinRegisters is not filled in, so the
        // caller must not use it after a false.
        return false;
    }
    // The context remembers what is bound in order to skip repeated binds; code that binds a
    // vertex shader or format elsewhere has to keep these two fields in step.
    if (vertexShader != context->vertexShader) {
        DX9_CHECK(context->d3dDevice->SetVertexShader(vertexShader));
        context->vertexShader = vertexShader;
    }
    if (fvf != context->currentFvf) {
        Dx9FvfSet(context, fvf);
        context->currentFvf = fvf;
    }
    uint32_t globalCount = 0;
    const float* globals = nullptr;
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    if (cb.DeviceGetConstants)
        cb.DeviceGetConstants(context->deviceId, &globalCount, &globals);
    // Constants are uploaded even when the shader was already bound, since two draws with one
    // shader can carry different values. Without the callback or its array the global count is 0
    // and only the material's records are used.
    Dx9ShaderUploadConstants(context, map->data(), uint32_t(map->size()), constants, constantCount,
                             reinterpret_cast<const float(*)[4]>(globals),
                             globals ? globalCount : 0, builtinRegisters);
    return true;
}

void Dx9ShaderSetStageTextureProc(Dx9StageTextureProc proc) {
    s_stageTextures = proc ? proc : Dx9TexSetStages;
}

// Translates each sampler's layer number into a texture id. A negative layer means no texture and
// is silent; one past the material's layers is logged and also gets DDI_INVALID_ID. With layers 1,
// -1 and 4 and two textures, sampler 0 gets layerTextures[1], the others get the invalid id, and
// only layer 4 is reported.
void Dx9ShaderBindLayers(DxContext* context, const Dx9PassOutputs& outputs,
                         const uint32_t* layerTextures, uint32_t layerCount, float priority) {
    ASSERT_TEXT(outputs.samplerCount <= SHADER_MAX_STAGES, "samplerCount <= SHADER_MAX_STAGES");
    uint32_t ids[SHADER_MAX_STAGES];
    for (uint32_t i = 0; i < outputs.samplerCount; ++i) {
        const int32_t layer = outputs.layers[i];
        ids[i] = DDI_INVALID_ID;
        if (layer >= 0 && uint32_t(layer) < layerCount)
            ids[i] = layerTextures[layer];
        else if (layer >= 0)
            LOG_THROTTLED(LOG_ERROR, "Dx9: a pass reads layer %d of a material with %u", layer,
                          layerCount);
    }
    s_stageTextures(context, outputs.samplerCount, ids, priority);
}

// Makes the shader if it does not exist yet, so validating also has the effect of a first use.
// Answers 0 for a valid shader and 7 otherwise.
uint32_t Dx9ShaderValidate(DxContext* context, uint32_t shaderId) {
    return Dx9ShaderGet(context, shaderId)->IsValid() ? 0 : 7;
}

void Dx9ShaderRelease(DxContext* context, uint32_t shaderId) {
    if (shaderId >= context->shaderArray.size())
        return;
    // An id inside the array with no shader holds null, for which delete does nothing. The slot
    // stays, so a later Dx9ShaderGet can make the shader again.
    delete context->shaderArray[shaderId];
    ASSERT_TEXT(!context->shaderArray[shaderId], "context->shaderArray[shaderId] == NULL");
}

void Dx9ShaderDestroyAll(DxContext* context) {
    // Each destructor removes its object from the list, which is what ends the loop; iterating
    // over the list instead would use iterators the erase has invalidated.
    while (!context->shaders.empty())
        delete context->shaders.back();
    Dx9ShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
    // Their device objects are gone: the next bind must reach the device.
    context->pixelShader = context->vertexShader = nullptr;
}
