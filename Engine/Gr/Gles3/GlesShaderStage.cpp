// The stage encoder and the stage material.
#include "Engine/Gr/Gles3/GlesShaderStage.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/BackEnd/ShaderLimits.h"
#include "Engine/Gr/Gles3/GlesShaderBinary.h"
#include "Engine/Gr/Gles3/GlesState.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

namespace {

// Converts passes of stage definitions into flat word blocks once, then replays those words at
// draw time. Encode asks the graphics core for a pass and hands it to GlesStageEncodePass; a
// refusal makes it ask again with one entry fewer, and accepted blocks are kept in m_passes.
// ApplyPass walks a block in the order it was written: header, three arrays with a word per stage,
// two mask blocks per entry, render states. Writer and reader share no stored offsets, so a change
// to the layout must be made in both. Applying goes through the state functions, which send only
// differences to GL.
constexpr uint32_t kGlesStageNone = 0xFFFFFFFF;

// Direct3D 9 texture arguments.
constexpr uint32_t kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaFactor = 3;
// Or-ed onto an argument; the fragment text generator prints "1.0 - " before an argument that has
// this bit.
constexpr uint32_t kTaComplement = 0x10;
// Operation 1 in a table row marks an operation without a translation and is never written to a
// block.
constexpr uint32_t kTopUnsupported = 1, kTopSelectArg2 = 3;

// The row index is the core's operation number and d3d is the Direct3D operation written for it.
// The two booleans adapt the arguments where Direct3D has no operation with the same operand order
// or inversion.
struct GlesStageOp {
    uint32_t d3d;
    bool swap, complement;
};
// Row 15 is {4, false, true}: a modulate whose first argument is complemented, so (1 - a1) * a2.
// Rows 21 and 22 both use operation 16, and row 22 swaps the arguments to blend the opposite way.
constexpr GlesStageOp kGlesStageOps[24] = {
    {2, false, false}, {1, false, false},  {1, false, false},  {7, false, false},
    {1, false, false}, {18, false, false}, {11, false, false}, {13, false, false},
    {1, false, false}, {1, false, false},  {1, false, false},  {15, false, false},
    {1, false, false}, {4, false, false},  {5, false, false},  {4, false, true},
    {3, false, false}, {1, false, false},  {1, false, false},  {18, true, false},
    {1, false, false}, {16, false, false}, {16, true, false},  {22, false, false},
};

struct GlesStageBlend {
    // Direct3D blend factors, numbered from 1. Row 0 holds zeros, which are not used because mode
    // 0 writes no blend states.
    uint32_t src, dst;
    bool alphaTest;
    uint32_t fog;  // kGlesStageNone: the device's own
};
// Indexed by the last entry's colorOp. The fog colour has to suit the blend: row 3 adds source and
// destination (2, 2), so black fog adds nothing. Row 14 (9, 3) yields 2 * source * destination, so
// the grey 0x7F, about 0.498, leaves the destination almost unchanged.
constexpr GlesStageBlend kGlesStageBlends[24] = {
    {0, 0, false, kGlesStageNone},
    {2, 1, true, kGlesStageNone},
    {2, 1, true, kGlesStageNone},
    {2, 2, false, 0},
    {5, 2, true, 0},
    {2, 5, true, 0},
    {2, 4, false, 0},
    {5, 6, true, kGlesStageNone},
    {6, 5, true, kGlesStageNone},
    {3, 4, false, 0},
    {4, 3, false, 0xFFFFFFFF},
    {2, 6, false, 0},
    {6, 2, true, 0},
    {9, 1, false, 0xFFFFFFFF},
    {9, 3, false, 0xFF7F7F7F},
    {1, 4, false, 0},
    {1, 2, false, kGlesStageNone},
    {2, 1, true, kGlesStageNone},
    {2, 1, true, kGlesStageNone},
    {5, 2, true, 0},
    {2, 5, true, 0},
    {5, 6, true, kGlesStageNone},
    {6, 5, true, kGlesStageNone},
    {1, 1, false, kGlesStageNone},
};

constexpr uint32_t kOpKeepAlpha = 16, kOpBump = 23;

// A block of values by index, written as {mask, values...} without the
// values equal to their defaults.
class CGlesStageBlock {
public:
    // A later value for the same index replaces the earlier one. The index must stay below 32,
    // since Write turns it into a mask bit.
    void Set(uint32_t index, uint32_t value) {
        m_values[index] = value;
    }
    // The readers match values to mask bits from the lowest up, which holds because the map
    // iterates in ascending order. Indices 1 and 4 give the mask 0x12 followed by two values. A
    // block with nothing to say still writes its zero mask, so a reader can count on one mask word
    // per block.
    template <class Default>
    void Write(std::vector<uint32_t>* out, Default isDefault) const {
        uint32_t mask = 0;
        std::vector<uint32_t> values;
        for (const auto& [index, value] : m_values) {
            if (isDefault(index, value))
                continue;
            mask |= 1u << index;
            values.push_back(value);
        }
        out->push_back(mask);
        out->insert(out->end(), values.begin(), values.end());
    }

private:
    std::map<uint32_t, uint32_t> m_values;  // ascending index
};

// The argument of a source: texture, diffuse, factor or current by flags.
uint32_t GlesStageSource(uint32_t flags, uint32_t texture, uint32_t diffuse, uint32_t factor) {
    // The order is a priority: an entry with several source flags reads the texture first, then
    // the diffuse colour, then the factor.
    if (flags & texture)
        return kTaTexture;
    if (flags & diffuse)
        return kTaDiffuse;
    if (flags & factor)
        return kTaFactor;
    return kTaCurrent;
}

// Encodes one operation with its arguments into three states: opIndex, argIndex and argIndex + 1.
// It serves colour (1, 2, 3) and alpha (4, 5, 6) alike. A refusal returns before anything is set.
bool GlesStageArgs(uint32_t op, uint32_t stage, uint32_t arg1, bool toggle1, uint32_t arg2,
                   bool complement2, uint32_t opIndex, uint32_t argIndex, CGlesStageBlock* block) {
    // The range test has to come first, because the operation number indexes the table.
    if (op >= std::size(kGlesStageOps) || kGlesStageOps[op].d3d == kTopUnsupported)
        return false;
    const GlesStageOp& row = kGlesStageOps[op];
    if (stage == 0 && arg1 == kTaCurrent)
        return false;  // nothing is current before the first stage
    // The entry's toggle and the row's complement cancel each other: for operation 15 with the
    // toggle set, the first argument is written plain.
    if (toggle1 != row.complement)
        arg1 |= kTaComplement;
    if (complement2)
        arg2 |= kTaComplement;
    // Swapped after the complement bits are in place, so each bit travels with its argument.
    // Operation 22 with texture and current is written as argument 1 = current (1), argument 2 =
    // texture (2).
    if (row.swap)
        std::swap(arg1, arg2);
    block->Set(opIndex, row.d3d);
    block->Set(argIndex, arg1);
    block->Set(argIndex + 1, arg2);
    return true;
}

}  // namespace

// Refusals in the stage loop come after the header has been written, so the block's content means
// nothing when the result is false. The next call starts over with assign, which lets the caller
// reuse the vector between tries.
bool GlesStageEncodePass(const GlContext* context, uint32_t pass, uint32_t entryCount,
                         const DdiStageDef* entries, uint32_t coreFlags, bool anisotropic,
                         std::vector<uint32_t>* block) {
    // The smallest pass is one texture stage plus the frame blend entry.
    if (entryCount < 2 || entryCount > SHADER_MAX_STAGES)
        return false;
    // The last entry is no texture stage: its colorOp selects the blend row, and it is accepted
    // only when both reserved words are all ones.
    const DdiStageDef& last = entries[entryCount - 1];
    const uint32_t mode = last.colorOp;
    if (last.reserved[0] != kGlesStageNone || last.reserved[1] != kGlesStageNone ||
        mode >= std::size(kGlesStageBlends))
        return false;
    const uint32_t stages = entryCount - 1;

    // Header.
    uint32_t passFlags = 0;
    if (pass > 0 && (coreFlags & 0x44000000))
        passFlags |= 0x10;
    // The flags 0x4 and 0x8 exclude each other, with 0x4 taking precedence. Two of the three bits
    // tested here, 0x800000 and 0x1000000, also choose the stencil operation further down.
    if (coreFlags & 0x1800020)
        passFlags |= 0x4;
    else if (coreFlags & 0x40)
        passFlags |= 0x8;
    if (coreFlags & 0x80000000u)
        passFlags |= 0x1000;
    uint32_t diffuse = 0;
    std::vector<uint32_t> texGens, slots, transforms;
    // Runs over the frame blend entry too, unlike the loops over stages below. One entry with
    // 0x80000 is enough to take back the 0x10 set above.
    for (uint32_t i = 0; i < entryCount; ++i) {
        const DdiStageDef& e = entries[i];
        if (e.texFlags & 0x80000)
            passFlags &= ~0x10u;
        if (e.transformSlot != kGlesStageNone) {
            passFlags |= 0x800;
            if (e.texFlags & 0x800000)
                passFlags |= 0x400;
        }
        // 0xC30 joins the four flags that can select the vertex colour as an argument: 0x10 and
        // 0x400 for colour, 0x20 and 0x800 for alpha. If it stayed 0 while a stage reads that
        // colour, the generated text would use white instead.
        if ((e.argFlags & 0xC30) || (e.texFlags & 0x60))
            diffuse = 1;
    }
    for (uint32_t i = 0; i < stages; ++i) {
        const DdiStageDef& e = entries[i];
        const auto texArray = int32_t(e.texArray);
        const bool projected = (e.texFlags & 0x1000) && (e.texFlags & 0x1000000) && texArray < 0;
        uint32_t word = kGlesStageNone;
        if (e.textureSlot != kGlesStageNone) {
            // Values 0 to 7 name a coordinate set of the vertex stream, and -1 to -3 select one of
            // the three special words below.
            if (texArray >= 8 || texArray < -3)
                return false;
            word = texArray >= 0    ? uint32_t(texArray)
                   : texArray == -1 ? 44
                   : texArray == -2 ? 43
                                    : 8232;
            // ApplyPass reads bit 0x100 back to build the projected mask. None of the base words
            // contains that bit, so the mark is unambiguous. A projected stage with texArray -1
            // and a transform gets 44 | 0x100 | 0x10000 = 0x1012C.
            if (projected)
                word |= 0x100;
            if (e.transformSlot != kGlesStageNone)
                word |= e.texFlags & 0x1000000 ? 0x10000 : 0x8000;
            else if (texArray < 0)
                word |= 0x200;
        }
        texGens.push_back(word);
        slots.push_back(e.textureSlot);
        transforms.push_back(e.transformSlot == kGlesStageNone
                                 ? kGlesStageNone
                                 : e.transformSlot | (e.texFlags & 0x800000 ? 0x100 : 0));
    }
    // Three header words, then three arrays of one word per stage. With 3 entries there are 2
    // stages: coordinate words start at 3, slots at 5, transforms at 7 and the stage blocks at 9.
    block->assign({mode, passFlags, diffuse});
    block->insert(block->end(), texGens.begin(), texGens.end());
    block->insert(block->end(), slots.begin(), slots.end());
    block->insert(block->end(), transforms.begin(), transforms.end());

    // Stages.
    uint32_t alphaBase = 0;
    for (uint32_t i = 0; i < stages; ++i) {
        const DdiStageDef& e = entries[i];
        CGlesStageBlock stage;
        const uint32_t c1 = GlesStageSource(e.argFlags, 0x1, 0x10, 0x4);
        // The second argument has no texture flag; without diffuse or factor it is the current
        // colour.
        const uint32_t c2 = e.argFlags & 0x400   ? kTaDiffuse
                            : e.argFlags & 0x100 ? kTaFactor
                                                 : kTaCurrent;
        if (!GlesStageArgs(e.colorOp, i, c1, e.argFlags & 0x40, c2, e.argFlags & 0x1000, 1, 2,
                           &stage))
            return false;
        // Only the operation is written. Its second argument then has the default, current, so the
        // alpha of the stage before passes through; alphaBase also keeps what an earlier stage
        // chose.
        if (e.alphaOp == kOpKeepAlpha) {
            stage.Set(4, kTopSelectArg2);
        } else {
            const uint32_t a1 = GlesStageSource(e.argFlags, 0x2, 0x20, 0x8);
            const uint32_t a2 = e.argFlags & 0x800   ? kTaDiffuse
                                : e.argFlags & 0x200 ? kTaFactor
                                                     : kTaCurrent;
            if (!GlesStageArgs(e.alphaOp, i, a1, e.argFlags & 0x80, a2, e.argFlags & 0x2000, 4, 5,
                               &stage))
                return false;
            // The last stage with an alpha operation of its own decides the base of the alpha
            // reference.
            alphaBase = e.texFlags & 0x40000 ? 192 : 0;
        }
        const bool projected =
            (e.texFlags & 0x1000) && (e.texFlags & 0x1000000) && int32_t(e.texArray) < 0;
        if (e.textureSlot != kGlesStageNone && projected)
            stage.Set(24, 256);
        // The defaults depend on the stage: a modulate (4) is left out on stage 0 but written on
        // later ones, where the default is disable. The text generator has to fill in the same
        // defaults.
        stage.Write(block, [i](uint32_t index, uint32_t value) {
            uint32_t d;
            return GlesTextureStageDefault(i, index, &d) && d == value;
        });

        CGlesStageBlock sampler;
        sampler.Set(5, 2);
        const bool bump = e.colorOp == kOpBump || e.alphaOp == kOpBump;
        // Bump stages are kept off anisotropic filtering, whichever of colour and alpha carries
        // the bump operation.
        if (((e.texFlags & 0x2000) || anisotropic) && !bump) {
            sampler.Set(GLES_SAMP_MIN_FILTER, 3);
            sampler.Set(GLES_SAMP_MAX_ANISOTROPY, 4);
        } else {
            sampler.Set(GLES_SAMP_MIN_FILTER, 2);
        }
        // 1 picks the nearest mip level and 2 blends two levels. Without linear mip support the
        // nearest level is used, unless the entry's 0x20000 or anisotropic filtering overrides
        // that.
        if (!context->linearMip && !(e.texFlags & 0x20000) && !anisotropic)
            sampler.Set(GLES_SAMP_MIP_FILTER, 1);
        else
            sampler.Set(GLES_SAMP_MIP_FILTER, e.texFlags & 0x10000 ? 1 : 2);
        // Flag 0x8000 wins when both bias flags are set. The block holds integers, so the float
        // travels as its bit pattern (0.5 is 0x3F000000) and is copied back the same way when
        // applied.
        if (e.texFlags & 0xC000) {
            const float bias = e.texFlags & 0x8000 ? -0.5f : 0.5f;
            uint32_t bits;
            std::memcpy(&bits, &bias, 4);
            sampler.Set(8, bits);
        }
        if (e.textureSlot != kGlesStageNone) {
            if (e.texFlags & 0x80)
                sampler.Set(1, 3);
            if (e.texFlags & 0x100)
                sampler.Set(2, 3);
        }
        sampler.Write(block, [](uint32_t index, uint32_t value) {
            uint32_t d;
            return GlesSamplerStateDefault(index, &d) && d == value;
        });
    }
    // Their zero masks keep the count at two blocks per entry, which ApplyPass's walk relies on.
    // The first one also ends the cascade in the text generator, since a later stage with no
    // colour operation stops it.
    block->insert(block->end(), {0, 0});  // the frame blend entry's blocks

    // Render states.
    const GlesStageBlend& blend = kGlesStageBlends[mode];
    // The ordered map gives ascending indices, the order in which GlesRenderStateApplyBlock hands
    // values to mask bits.
    std::map<uint32_t, uint32_t> rs;
    if (mode) {
        rs[GLES_RS_BLEND] = 1;
        rs[GLES_RS_SOURCE_BLEND] = blend.src;
        rs[GLES_RS_DEST_BLEND] = blend.dst;
    }
    if (blend.alphaTest) {
        rs[GLES_RS_ALPHA_TEST] = 1;
        // Mode 5 compares for "greater or equal" with 0, which lets each alpha value pass.
        if (mode == 5) {
            rs[GLES_RS_ALPHA_FUNC] = 7;
            rs[GLES_RS_ALPHA_REF] = 0;
        } else {
            // Modes 2 and 8 test the inverted alpha: 255 - a >= d is the same as a <= 255 - d.
            // With d = 128, mode 1 keeps alpha from 128 up and mode 2 keeps alpha up to 127. With
            // the base 192 the limits are 192 and 63.
            const uint32_t d = alphaBase ? alphaBase : (mode == 1 || mode == 2) ? 128 : 1;
            const bool lessEqual = mode == 2 || mode == 8;
            rs[GLES_RS_ALPHA_FUNC] = lessEqual ? 4 : 7;
            rs[GLES_RS_ALPHA_REF] = lessEqual ? 255 - d : d;
        }
    }
    rs[GLES_RS_CULL_MODE] = coreFlags & 0x4   ? GLES_CULL_CCW
                            : coreFlags & 0x8 ? GLES_CULL_CW
                                              : GLES_CULL_NONE;
    if (last.texFlags & 0x400000)
        rs[GLES_RS_FILL_MODE] = GLES_FILL_WIREFRAME;
    // On a pass, 4 increments the stencil value, 5 decrements it and 3 replaces it with the
    // reference, which GlesState sets to 0. Function 2 is "less", 0 < stencil, so that pass draws
    // only where the stencil value is not zero.
    if (coreFlags & 0x800000)
        rs[GLES_RS_STENCIL_PASS] = 4;
    else if (coreFlags & 0x1000000)
        rs[GLES_RS_STENCIL_PASS] = 5;
    else if (coreFlags & 0x2000000)
        rs[GLES_RS_STENCIL_FUNC] = 2;
    else
        rs[GLES_RS_STENCIL_PASS] = 3;
    uint32_t masks[2] = {};
    std::vector<uint32_t> values;
    for (const auto& [index, value] : rs) {
        uint32_t d;
        // A state left out returns to its default when the block is applied, so omitting it loses
        // nothing.
        if (GlesRenderStateDefault(index, &d) && d == value)
            continue;
        // Index 35 becomes bit 3 of the second mask word.
        masks[index / 32] |= 1u << (index % 32);
        values.push_back(value);
    }
    block->insert(block->end(), {masks[0], masks[1]});
    block->insert(block->end(), values.begin(), values.end());
    return true;
}

namespace {

// The entry count includes the frame blend, so a pass has entries - 1 texture stages.
struct GlesStagePass {
    uint32_t entries = 0;
    std::vector<uint32_t> block;
};

class CGlesStageMaterial final : public CGlesMaterial {
public:
    CGlesStageMaterial(GlContext* context, uint32_t materialId)
        : CGlesMaterial(context, materialId) {}
    // Appends to m_passes, so it may run only once per object.
    void Encode();

    bool ApplyPass(uint32_t pass, GlesPassOutputs* outputs) override;
    uint32_t GetPassCount() const override {
        return uint32_t(m_passes.size());
    }
    void GetPassPixelInfo(uint32_t pass, uint32_t* pixelShaderId,
                          uint32_t* samplerCount) const override {
        *pixelShaderId = GLES_SHADER_NONE;
        *samplerCount = m_passes.at(pass).entries;
    }
    void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* flags,
                           uint32_t* texGenCount, const uint32_t** texGens) const override {
        // The coordinate words are lent from the pass's block and stay good as long as the
        // material does. A pass number out of range throws from at().
        const GlesStagePass& p = m_passes.at(pass);
        *vertexShaderId = GLES_SHADER_GENERATED;
        *flags = p.block[2];
        *texGenCount = p.entries - 1;
        *texGens = p.block.data() + 3;
    }
    // One encoded pass is enough: when Encode stops at a later pass, the earlier ones remain and
    // are drawn.
    bool IsValid() const override {
        return !m_passes.empty();
    }

private:
    std::vector<GlesStagePass> m_passes;
    // One bit per texture slot, shared by the passes; ApplyPass converts it to bits per stage.
    uint32_t m_flipMask = 0;
};

void CGlesStageMaterial::Encode() {
    const DdiCallbacks& cb = GlesCallbacks();
    if (!cb.ShaderGetPass)
        return;
    uint32_t on = 0;
    const bool anisotropic =
        cb.DeviceGetMetric && cb.DeviceGetMetric(m_context->devId, 12, &on) && on == 1;
    // The entry count of each encoded pass: the front end replays the
    // earlier passes with them to find where the next one starts.
    uint32_t kept[GLES_STAGE_MAX_PASSES] = {};
    for (uint32_t pass = 0; pass < GLES_STAGE_MAX_PASSES; ++pass) {
        uint32_t count = SHADER_MAX_STAGES;
        GlesStagePass encoded;
        bool lastPass = false;
        for (;;) {
            // Rebuilt for each try, because the callback gets a writable array and the entry count
            // is read back from it.
            uint32_t stageCounts[GLES_STAGE_MAX_PASSES] = {};
            std::copy(kept, kept + pass, stageCounts);
            stageCounts[pass] = count;
            DdiStageDef entries[SHADER_MAX_STAGES] = {};
            uint32_t flags = 0, flip = 0, last = 0;
            if (!cb.ShaderGetPass(m_materialId, pass, stageCounts, entries, &flags, &flip, &last))
                return;
            m_flipMask |= flip;
            lastPass = last != 0;
            // Limits the returned count to what was asked for, so the encoder stays inside the
            // entries array.
            const uint32_t got = std::min<uint32_t>(stageCounts[pass], count);
            if (GlesStageEncodePass(m_context, pass, got, entries, flags, anisotropic,
                                    &encoded.block)) {
                encoded.entries = got;
                break;
            }
            // A pass of one stage and the blend cannot shrink further. Otherwise the count falls
            // with each try, so the loop ends: 5 refused entries are requested again as 4.
            if (got <= 2) {
                LogMsg(LOG_ERROR, "GLES: pass %u of material %u has no stages to draw", pass,
                       m_materialId);
                return;
            }
            count = got - 1;
        }
        kept[pass] = encoded.entries;
        m_passes.push_back(std::move(encoded));
        if (lastPass)
            break;
    }
}

// Sets the fog colour, samplers and render states on the context and reports the rest through
// outputs. The pointers in outputs lead into this pass's block, so the material must outlive their
// use.
bool CGlesStageMaterial::ApplyPass(uint32_t index, GlesPassOutputs* outputs) {
    if (index >= m_passes.size())
        return false;
    const GlesStagePass& pass = m_passes[index];
    const std::vector<uint32_t>& b = pass.block;
    const uint32_t stages = pass.entries - 1;
    const uint32_t* texGens = b.data() + 3;
    const uint32_t* slots = texGens + pass.entries - 1;
    const uint32_t* transforms = slots + stages;
    uint32_t flip = 0, projected = 0;
    for (uint32_t i = 0; i < stages; ++i) {
        // Slot 5 on stage 1 turns bit 5 of the material's mask into bit 1 here. The limit of 32
        // keeps the shift defined and drops stages without a texture, whose slot is all ones.
        if (slots[i] < 32 && (m_flipMask >> slots[i] & 1))
            flip |= 1u << i;
        // The all-ones word of a stage without a texture has bit 0x100 too, so it must be ruled
        // out first.
        if (texGens[i] != kGlesStageNone && (texGens[i] & 0x100))
            projected |= 1u << i;
    }
    const uint32_t fog = kGlesStageBlends[b[0]].fog;
    GlesRenderStateSet(m_context, GLES_RS_FOG_COLOR,
                       fog == kGlesStageNone ? m_context->fog.argb : fog);
    // The stage words: every entry's two blocks; the render states follow.
    const size_t start = 3 + 3 * size_t(stages);
    size_t pos = start;
    for (uint32_t i = 0; i < pass.entries; ++i) {
        // Steps over the stage block, which matters only to the fragment text. The sampler block
        // that follows is applied for texture stages and merely skipped for the frame blend entry;
        // after the loop, pos stands on the render-state masks.
        pos += 1 + size_t(std::popcount(b[pos]));
        const uint32_t samplerWords = 1 + uint32_t(std::popcount(b[pos]));
        if (i < stages)
            GlesSamplerStateApplyBlock(m_context, i, samplerWords, b.data() + pos);
        pos += samplerWords;
    }
    *outputs = {};
    outputs->fragmentShader = m_context->materials->cache.GetFragmentShader(
        flip, projected, b[2], b[1], b.data() + start, pos - start);
    GlesRenderStateApplyBlock(m_context, uint32_t(b.size() - pos), b.data() + pos);
    outputs->samplerCount = stages;
    outputs->layers = slots;
    outputs->texCoordCount = stages;
    outputs->texGens = texGens;
    outputs->texTransforms = transforms;
    outputs->passFlags = b[1];
    return true;
}

}  // namespace

// Ownership of the object passes to the caller, also when no pass could be encoded; IsValid tells
// the two cases apart.
CGlesMaterial* GlesStageMaterialMake(GlContext* context, uint32_t materialId) {
    auto* material = new CGlesStageMaterial(context, materialId);
    material->Encode();
    return material;
}
