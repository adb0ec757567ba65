// Texture-stage shaders: each pass's stage definitions (DdiStageDef, the
// last entry terminating the pass with its blend mode) compiled into one
// texture-stage and one sampler block per entry and one render-state block,
// with the pass's generation, layer and transform words.
//
// Invariants:
// - A kept pass has 2..SHADER_MAX_STAGES entries and every block in it
//   matches its mask and names only states with a default, so replaying it
//   reaches no assertion of the state code.
// - A pass that cannot be expressed is asked again with one entry fewer;
//   passes are compiled in order and the first that fails ends the shader,
//   whose pass count is then 0 unless the last pass was kept.
// - Stage definitions come from material data through the core: an op,
//   blend mode or coordinate source outside the tables fails the pass with
//   a logged line, never an assertion.
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Compiles a material's stage definitions into state blocks once, at construction, and replays
// them at draw time. The constructor calls CompilePass in pass order; that asks the front end for
// the entries and passes them to Compile, which fills a CompiledPass with the help of
// CompileStage. ApplyPass sends the stored blocks to the context and returns pointers into the
// same CompiledPass, so the results live as long as the shader object. The pass count stays 0
// until the pass marked last compiles, and until then ApplyPass refuses every pass.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kResidentShader = 7;  // IdMarkResident's type of shader ids

// Direct3D numbers used here.
enum : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG2 = 3,
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_COMPLEMENT = 0x10,
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    TTFF_PROJECTED = 256,
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_MAGFILTER = 5,
    SHADER_STAGE_SAMP_MINFILTER = 6,
    SHADER_STAGE_SAMP_MIPFILTER = 7,
    SAMP_MIPMAPLODBIAS = 8,
    SHADER_STAGE_SAMP_MAXANISOTROPY = 10,
    SHADER_STAGE_TEXF_POINT = 1,
    TEXF_LINEAR = 2,
    TEXF_ANISOTROPIC = 3,
    TADDRESS_CLAMP = 3,
    RS_FILLMODE = 8,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGCOLOR = 34,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    CMP_LESS = 2,
    CMP_LESSEQUAL = 4,
    CMP_GREATEREQUAL = 7,
};

// Stage texFlags.
enum : uint32_t {
    TEXFLAG_VERTEX_DIFFUSE = 0x60,
    TEXFLAG_CLAMP_U = 0x80,
    TEXFLAG_CLAMP_V = 0x100,
    TEXFLAG_VOLUME = 0x1000,
    TEXFLAG_ANISOTROPIC = 0x2000,
    TEXFLAG_LOD_UP = 0x4000,
    TEXFLAG_LOD_DOWN = 0x8000,
    TEXFLAG_MIP_POINT = 0x10000,
    TEXFLAG_MIP_LINEAR = 0x20000,
    TEXFLAG_HIGH_ALPHA_REF = 0x40000,
    TEXFLAG_NO_DEPTH_EQUAL = 0x80000,
    TEXFLAG_WIREFRAME = 0x400000,
    TEXFLAG_TRANSFORM_FLAG = 0x800000,
    TEXFLAG_PROCEDURAL_3D = 0x1000000,
};

// `op` is the Direct3D texture operation, 1 meaning that CompileStage refuses the stage. `swap`
// exchanges the two arguments, and `complement` inverts the sense of the first argument's
// complement flag. Row 15, {4, 0, 1}, is a modulate whose first argument is complemented unless
// the stage asks for it.
struct TexOp {
    uint8_t op;
    uint8_t swap;
    uint8_t complement;
};
constexpr TexOp kTexOps[DX9_STAGE_OPS] = {
    {2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {7, 0, 0},  {1, 0, 0}, {18, 0, 0}, {11, 0, 0}, {13, 0, 0},
    {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {15, 0, 0}, {1, 0, 0}, {4, 0, 0},  {5, 0, 0},  {4, 0, 1},
    {3, 0, 0}, {1, 0, 0}, {1, 0, 0}, {18, 1, 0}, {1, 0, 0}, {16, 0, 0}, {16, 1, 0}, {22, 0, 0},
};

// Shares the fog field with real colours, so no row may use 1 as a colour.
constexpr uint32_t kContextFog = 1;  // not a colour: the context's own
// `src` and `dest` are Direct3D blend factors and `test` turns on the alpha test. The fixed fog
// colours make a fully fogged pixel leave the target alone: ONE/ONE fogs to black and adds
// nothing, DESTCOLOR/ZERO fogs to white and multiplies by one, and DESTCOLOR/SRCCOLOR doubles the
// product, so it fogs to mid grey.
struct BlendMode {
    uint8_t src;
    uint8_t dest;
    bool test;
    uint32_t fog;
};
// ZERO 1, ONE 2, SRCCOLOR 3, INVSRCCOLOR 4, SRCALPHA 5, INVSRCALPHA 6, DESTCOLOR 9.
constexpr BlendMode kBlendModes[DX9_STAGE_BLEND_MODES] = {
    {2, 1, false, kContextFog},
    {2, 1, true, kContextFog},
    {2, 1, true, kContextFog},
    {2, 2, false, 0},
    {5, 2, true, 0},
    {2, 5, true, 0},
    {2, 4, false, 0},
    {5, 6, true, kContextFog},
    {6, 5, true, kContextFog},
    {3, 4, false, 0},
    {4, 3, false, 0xFFFFFFFF},
    {2, 6, false, 0},
    {6, 2, true, 0},
    {9, 1, false, 0xFFFFFFFF},
    {9, 3, false, 0xFF7F7F7F},
    {1, 4, false, 0},
    {1, 2, false, kContextFog},
    {2, 1, true, kContextFog},
    {2, 1, true, kContextFog},
    {5, 2, true, 0},
    {2, 5, true, 0},
    {5, 6, true, kContextFog},
    {6, 5, true, kContextFog},
    {1, 1, false, kContextFog},
};

// The states of one block before encoding: value per state, set bits.
struct BlockBuilder {
    // Two words cover states 0 to 63, and Set does no range check. State 34 is bit 2 of the second
    // word.
    uint32_t mask[2] = {};
    uint32_t values[64] = {};
    void Set(uint32_t state, uint32_t value) {
        mask[state / 32] |= 1u << (state % 32);
        values[state] = value;
    }
    // Drops states equal to their default and appends mask word(s) and
    // values, lowest state first.
    template <typename Def>
    void Encode(std::vector<uint32_t>* out, uint32_t halves, Def def) {
        // The loop walks a copy of the mask word, so clearing bits in the mask does not disturb
        // it; bits & (bits - 1) removes the lowest set bit.
        for (uint32_t half = 0; half < halves; ++half)
            for (uint32_t bits = mask[half]; bits; bits &= bits - 1) {
                uint32_t state = half * 32 + std::countr_zero(bits);
                if (values[state] == def(state))
                    mask[half] &= ~(1u << (state % 32));
            }
        // All mask words come before the first value, since the values can only be matched to
        // states through the masks. With two halves, a block holding just state 22 with value 1
        // becomes 0x400000, 0, 1. With one half, states from 32 up are not written.
        for (uint32_t half = 0; half < halves; ++half)
            out->push_back(mask[half]);
        for (uint32_t half = 0; half < halves; ++half)
            for (uint32_t bits = mask[half]; bits; bits &= bits - 1)
                out->push_back(values[half * 32 + std::countr_zero(bits)]);
    }
};

// Direct3D 9 takes float states as the raw bits in a 32-bit word: 0.5f is passed as 0x3F000000.
uint32_t ShaderStageFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The result of one pass, built by Compile and not changed once it is in m_passes. The per-entry
// arrays include the terminating entry, although ApplyPass reports one fewer sampler and
// coordinate set.
struct CompiledPass {
    uint32_t entries = 0;  // n: the texture stages and the terminating entry
    uint32_t blendMode = 0;
    uint32_t passFlags = 0;
    uint32_t vsFlags = 0;
    std::vector<uint32_t> texGens;  // n words
    // The texture slot of each entry; kNone becomes -1 here.
    std::vector<int32_t> layers;    // n words
    // One word per entry: kNone, or the transform slot with 0x100 added when the stage carries
    // TEXFLAG_TRANSFORM_FLAG.
    std::vector<uint32_t> transforms;
    std::vector<uint32_t> stageBlocks[SHADER_MAX_STAGES];
    std::vector<uint32_t> samplerBlocks[SHADER_MAX_STAGES];
    std::vector<uint32_t> renderBlock;
};

class CDx9ShaderStage final : public CDx9Shader {
public:
    CDx9ShaderStage(DxContext* context, uint32_t shaderId) : CDx9Shader(context, shaderId) {
        // Ends when a pass marked last sets m_passCount, when a pass fails, or when the pass limit
        // is reached. The number of kept passes then tells the last two apart for the log below.
        for (uint32_t pass = 0; pass < SHADER_MAX_PASSES && !m_passCount; ++pass)
            if (!CompilePass(pass))
                break;
        // A material without passes is skipped at every draw: say so once,
        // when it is built, rather than let it vanish.
        if (!m_passCount && m_passes.size() == SHADER_MAX_PASSES)
            LOG_THROTTLED(LOG_ERROR, "Dx9: material %u has more than %u passes", shaderId,
                          SHADER_MAX_PASSES);
        else if (!m_passCount)
            LogMsg(LOG_ERROR, "Dx9: material %u cannot be drawn: pass %u has no stages to run",
                   shaderId, uint32_t(m_passes.size()));
        // Reported even when no pass could be compiled; the callback is optional.
        if (Dx9DdiCallbacks().IdMarkResident)
            Dx9DdiCallbacks().IdMarkResident(context->deviceId, kResidentShader, shaderId);
    }

    // Returns false for a pass out of range, which covers every pass of a material that failed to
    // compile; the outputs are then left untouched.
    bool ApplyPass(uint32_t pass, Dx9PassOutputs* outputs) override {
        if (pass >= m_passCount)
            return false;
        const CompiledPass& p = m_passes[pass];
        // Runs over the terminating entry too. With three entries, stages 0 and 1 get their states
        // and stage 2 is put back to its defaults.
        for (uint32_t i = 0; i < p.entries; ++i) {
            Dx9ShaderApplyStageStates(m_context, i, uint32_t(p.stageBlocks[i].size()),
                                      p.stageBlocks[i].data());
            Dx9ShaderApplySamplerStates(m_context, i, uint32_t(p.samplerBlocks[i].size()),
                                        p.samplerBlocks[i].data());
        }
        // The fog colour joins the block, which would otherwise put it back
        // to its default first.
        const uint32_t fog = kBlendModes[p.blendMode].fog;
        // The context's fog colour is read at each draw rather than stored in the block, so a
        // change needs no recompile. With fog off the count passed below is 0 and the pair is
        // ignored.
        const uint32_t fogState[1][2] = {
            {RS_FOGCOLOR, fog == kContextFog ? m_context->fogColor : fog}};
        Dx9ShaderApplyRenderStatesWith(m_context, uint32_t(p.renderBlock.size()),
                                       p.renderBlock.data(), m_context->fogOn ? 1 : 0, fogState);
        // The texture stage states take effect only with no pixel shader bound. The context
        // remembers the bound one, which saves the device call when there is none, so both must
        // change together.
        if (m_context->pixelShader) {
            DX9_CHECK(m_context->d3dDevice->SetPixelShader(nullptr));
            m_context->pixelShader = nullptr;
        }
        *outputs = Dx9PassOutputs{};
        outputs->samplerCount = p.entries - 1;
        // These arrays belong to the CompiledPass; the caller must not free them or keep them
        // beyond the shader's life.
        outputs->layers = p.layers.data();
        outputs->texCoordCount = p.entries - 1;
        outputs->texGens = p.texGens.data();
        outputs->texTransforms = p.transforms.data();
        outputs->passFlags = p.passFlags;
        return true;
    }
    uint32_t GetPassCount() override {
        return m_passCount;
    }
    void GetVertexShaderInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* flags,
                             uint32_t* texGenCount, const uint32_t** texGens) override {
        // Unlike ApplyPass, an index out of range is a caller's fault here. The id kNone below
        // tells the cache to generate a vertex shader instead of using a stored one.
        ASSERT_TEXT(pass < m_passCount, "a pass of the shader");
        const CompiledPass& p = m_passes[pass];
        *vertexShaderId = kNone;
        *flags = p.vsFlags;
        *texGenCount = p.entries - 1;
        *texGens = p.texGens.data();
    }
    bool IsValid() override {
        return m_passCount != 0;
    }

private:
    bool CompilePass(uint32_t pass);
    bool Compile(uint32_t pass, const DdiStageDef* entries, uint32_t n, uint32_t materialFlags,
                 CompiledPass* out);
    bool CompileStage(uint32_t stage, const DdiStageDef& entry, bool* highRef, CompiledPass* out);
    // Asks the front end for a metric. The fallback is assigned again after a failed call because
    // the callback may have written to `value` before failing.
    uint32_t Metric(uint32_t metric, uint32_t fallback) const {
        uint32_t value = fallback;
        const DdiCallbacks& cb = Dx9DdiCallbacks();
        if (cb.DeviceGetMetric && !cb.DeviceGetMetric(m_context->deviceId, metric, &value))
            value = fallback;
        return value;
    }

    // Either 0 or the size of m_passes: it is set once, by the pass marked last.
    uint32_t m_passCount = 0;
    std::vector<CompiledPass> m_passes;
    // The entry count of each compiled pass: the front end replays the
    // earlier passes with them to find where the next one starts.
    uint32_t m_stageCount[SHADER_MAX_PASSES] = {};
};

// Returns true when the pass was kept. Failures of the callback and oversized answers end the
// attempt at once, while a pass that Compile refuses is tried again with less room.
bool CDx9ShaderStage::CompilePass(uint32_t pass) {
    ASSERT_TEXT(pass < SHADER_MAX_PASSES, "pass < SHADER_MAX_PASSES");
    ASSERT_TEXT(m_passes.size() == pass, "passes are compiled in order");
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    if (!cb.ShaderGetPass)
        return false;
    const uint32_t deviceStages = m_context->device.textureStages;
    // One entry per device stage plus the terminating one. The loop stops at 2 because a pass
    // needs at least one texture stage before its terminator.
    uint32_t capacity = std::min<uint32_t>(deviceStages + 1, SHADER_MAX_STAGES);
    for (; capacity >= 2; --capacity) {
        DdiStageDef entries[SHADER_MAX_STAGES];
        // Goes in as the room available and comes back as the entries written. For pass 2 after
        // passes of 3 and 2 entries it starts as {3, 2, capacity}. It is rebuilt on each try
        // because the callback changes it.
        uint32_t counts[SHADER_MAX_PASSES] = {};
        std::copy(m_stageCount, m_stageCount + pass, counts);
        counts[pass] = capacity;
        uint32_t materialFlags = 0, flipMask = 0, last = 0;
        if (!cb.ShaderGetPass(m_shaderId, pass, counts, entries, &materialFlags, &flipMask, &last))
            return false;
        uint32_t n = counts[pass];
        // Must come before any entry is read: `entries` has no room beyond `capacity`, so a larger
        // count cannot be used as an index.
        if (n > capacity) {
            LOG_THROTTLED(LOG_ERROR, "Dx9: material %u answered %u stages for room for %u",
                          m_shaderId, n, capacity);
            return false;
        }
        // Fresh on each try, since Compile appends to the vectors and may fail halfway, leaving
        // words from the refused attempt.
        CompiledPass compiled;
        if (n >= 2 && n - 1 <= deviceStages &&
            Compile(pass, entries, n, materialFlags, &compiled)) {
            // The pass and its entry count are stored together, and only on success. This keeps
            // m_passes.size() equal to the index of the next pass, which the assertion above
            // relies on.
            m_passes.push_back(std::move(compiled));
            m_stageCount[pass] = n;
            if (last)
                m_passCount = pass + 1;
            return true;
        }
    }
    return false;
}

bool CDx9ShaderStage::Compile(uint32_t pass, const DdiStageDef* entries, uint32_t n,
                              uint32_t materialFlags, CompiledPass* out) {
    // The last entry describes no texture stage: its colorOp is a blend mode, an index into
    // kBlendModes rather than kTexOps. When either reserved word is set the pass is refused
    // without a log line, and CompilePass tries a shorter one.
    const DdiStageDef& term = entries[n - 1];
    if (term.reserved[0] != kNone || term.reserved[1] != kNone)
        return false;
    if (term.colorOp >= DX9_STAGE_BLEND_MODES) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: material %u has blend mode %u", m_shaderId, term.colorOp);
        return false;
    }
    out->entries = n;
    // Already checked against the table size, so ApplyPass can index kBlendModes without a test.
    out->blendMode = term.colorOp;

    uint32_t passFlags = 0;
    bool noDepthEqual = false;
    for (uint32_t i = 0; i < n; ++i) {
        const DdiStageDef& e = entries[i];
        uint32_t gen = kNone;
        if (e.textureSlot != kNone) {
            // Read as signed: 0 and up is used directly as the generation word, while -1 to -3
            // select coordinates computed in view space. A source of 0xFFFFFFFE is -2 and gives
            // 43.
            const auto source = int32_t(e.texArray);
            if (source >= 0)
                gen = e.texArray;
            else if (source == -1)
                gen = 44;  // position in view space
            else if (source == -2)
                gen = 43;  // normal in view space
            else if (source == -3)
                gen = SHADER_TEXGEN_REFLECT | 0x28;  // the eye vector reflected, in view space
            else {
                LOG_THROTTLED(LOG_ERROR, "Dx9: material %u has coordinate source %d", m_shaderId,
                              source);
                return false;
            }
            // A volume stage needs three computed coordinates, so one reading a vertex coordinate
            // set (source >= 0) is refused. It also takes four output components, which
            // CompileStage matches with a projected transform flag.
            bool volume = e.texFlags & TEXFLAG_VOLUME;
            if (volume) {
                if (!(e.texFlags & TEXFLAG_PROCEDURAL_3D) || source >= 0) {
                    LOG_THROTTLED(LOG_ERROR,
                                  "Dx9: material %u has a volume stage without generated "
                                  "three-dimensional coordinates",
                                  m_shaderId);
                    return false;
                }
                gen |= SHADER_TEXGEN_FOUR;
            }
            // A transform decides the output size when present. Without one, a computed source
            // keeps three components unless the volume case already asked for four; a plain vertex
            // set gets no size bit.
            if (e.transformSlot != kNone)
                gen |= (e.texFlags & TEXFLAG_PROCEDURAL_3D) ? SHADER_TEXGEN_TRANSFORM3
                                                            : SHADER_TEXGEN_TRANSFORM2;
            else if (source < 0 && !volume)
                gen |= SHADER_TEXGEN_THREE;
        }
        out->texGens.push_back(gen);
        // Bits 0x10 and 0x20 are the ones CompileStage reads to pick the diffuse colour as first
        // argument of the colour and alpha operations. One such entry is enough to set the flag
        // for the whole pass.
        if ((e.texFlags & TEXFLAG_VERTEX_DIFFUSE) || (e.argFlags & 0x30))
            out->vsFlags |= 1;
    }
    for (uint32_t i = 0; i < n; ++i)
        out->layers.push_back(int32_t(entries[i].textureSlot));
    for (uint32_t i = 0; i < n; ++i) {
        const DdiStageDef& e = entries[i];
        if (e.transformSlot == kNone) {
            out->transforms.push_back(kNone);
            continue;
        }
        // The flag sits just above the low byte, so slot 3 with it set becomes 0x103.
        out->transforms.push_back(e.transformSlot |
                                  ((e.texFlags & TEXFLAG_TRANSFORM_FLAG) ? 0x100 : 0));
        // Pass-wide summary of the loop: 0x800 when at least one entry has a transform, 0x400 when
        // at least one of those also carries the flag.
        passFlags |= 0x800;
        if (e.texFlags & TEXFLAG_TRANSFORM_FLAG)
            passFlags |= 0x400;
    }
    for (uint32_t i = 0; i < n; ++i)
        noDepthEqual |= (entries[i].texFlags & TEXFLAG_NO_DEPTH_EQUAL) != 0;

    // Each stage that computes alpha overwrites this, so the last such stage decides. The stages
    // must therefore be compiled before the alpha reference is chosen below.
    bool highRef = false;
    for (uint32_t stage = 0; stage + 1 < n; ++stage)
        if (!CompileStage(stage, entries[stage], &highRef, out))
            return false;
    // The terminating entry returns its stage to the defaults, which ends
    // the cascade.
    out->stageBlocks[n - 1] = {0};
    out->samplerBlocks[n - 1] = {0};

    BlockBuilder rs;
    const BlendMode& blend = kBlendModes[term.colorOp];
    // Mode 0 leaves blending and alpha testing at their defaults; of its table row only the fog
    // colour is used.
    if (term.colorOp != 0) {
        rs.Set(RS_ALPHABLENDENABLE, 1);
        rs.Set(RS_SRCBLEND, blend.src);
        rs.Set(RS_DESTBLEND, blend.dest);
        if (blend.test) {
            rs.Set(RS_ALPHATESTENABLE, 1);
            // Every alpha passes >= 0, so in this mode the threshold rejects nothing and highRef
            // has no effect.
            if (term.colorOp == 5) {
                rs.Set(RS_ALPHAFUNC, CMP_GREATEREQUAL);
                rs.Set(RS_ALPHAREF, 0);
            } else {
                // Modes 2 and 8 keep the low side, with the reference mirrored to 255 - ref. Mode
                // 1 passes alpha >= 128 and mode 2 alpha <= 127, so no value passes both. With
                // highRef the pair splits at 192 instead.
                uint32_t ref = highRef ? 192 : (term.colorOp == 1 || term.colorOp == 2) ? 128 : 1;
                bool below = term.colorOp == 2 || term.colorOp == 8;
                rs.Set(RS_ALPHAFUNC, below ? CMP_LESSEQUAL : CMP_GREATEREQUAL);
                rs.Set(RS_ALPHAREF, below ? 255 - ref : ref);
            }
        }
    }
    // Bit 4 wins over bit 8 when both are set. The values are Direct3D's: 3 culls
    // counter-clockwise faces, 2 clockwise ones, 1 none.
    rs.Set(RS_CULLMODE, (materialFlags & 4) ? 3 : (materialFlags & 8) ? 2 : 1);
    // The first matching flag wins. The pass operations are increment (4) and decrement (5), both
    // saturating, or replace (3) by default. The 0x2000000 case changes the comparison instead and
    // leaves the pass operation at its default.
    if (materialFlags & 0x800000)
        rs.Set(RS_STENCILPASS, 4);
    else if (materialFlags & 0x1000000)
        rs.Set(RS_STENCILPASS, 5);
    else if (materialFlags & 0x2000000)
        rs.Set(RS_STENCILFUNC, CMP_LESS);
    else
        rs.Set(RS_STENCILPASS, 3);
    if (term.texFlags & TEXFLAG_WIREFRAME)
        rs.Set(RS_FILLMODE, 2);
    rs.Encode(&out->renderBlock, 2, Dx9ShaderGetRsDefault);

    // The first pass does not get this bit, and a single entry with TEXFLAG_NO_DEPTH_EQUAL, the
    // terminator included, withholds it from the whole pass.
    if (pass != 0 && (materialFlags & 0x44000000) && !noDepthEqual)
        passFlags |= 0x10;
    // The mask joins 0x20 with the two stencil counting flags, 0x800000 and 0x1000000. Pass bits
    // 0x4 and 0x8 are not set together, and 0x4 takes precedence.
    if (materialFlags & 0x1800020)
        passFlags |= 0x4;
    else if (materialFlags & 0x40)
        passFlags |= 0x8;
    out->passFlags = passFlags;
    return true;
}

// Encodes one texture stage and its sampler. The blocks are written only at the end, so a refusal
// leaves them empty; it makes CompilePass try the pass with fewer entries.
bool CDx9ShaderStage::CompileStage(uint32_t stage, const DdiStageDef& e, bool* highRef,
                                   CompiledPass* out) {
    const uint32_t colorOp = e.colorOp, alphaOp = e.alphaOp;
    // Both ops index kTexOps below, so the range test has to come first.
    if (colorOp >= DX9_STAGE_OPS || alphaOp >= DX9_STAGE_OPS) {
        LOG_THROTTLED(LOG_ERROR, "Dx9: material %u has texture ops %u and %u", m_shaderId, colorOp,
                      alphaOp);
        return false;
    }
    const bool bump = colorOp == DX9_STAGE_OP_BUMP || alphaOp == DX9_STAGE_OP_BUMP;
    if (bump && (m_context->device.compatFlags & DX9_COMPAT_NO_BUMPENVMAP))
        return false;
    const uint32_t args = e.argFlags;
    // When several source bits are set, texture wins over diffuse and diffuse over the factor;
    // with none set the argument is the previous stage's result.
    auto arg1 = [&](uint32_t texture, uint32_t diffuse, uint32_t factor, uint32_t complement,
                    const TexOp& op) {
        uint32_t arg = (args & texture)   ? TA_TEXTURE
                       : (args & diffuse) ? TA_DIFFUSE
                       : (args & factor)  ? TA_TFACTOR
                                          : TA_CURRENT;
        // The stage's complement bit and the operation's cancel each other. With operation 15 on a
        // texture, the argument is 0x12 without the stage's bit and plain 2 with it.
        if (((args & complement) != 0) != (op.complement != 0))
            arg |= TA_COMPLEMENT;
        return arg;
    };
    // The second argument has no texture choice and ignores the operation's complement, which
    // applies to the first argument alone.
    auto arg2 = [&](uint32_t diffuse, uint32_t factor, uint32_t complement) {
        uint32_t arg = (args & diffuse) ? TA_DIFFUSE : (args & factor) ? TA_TFACTOR : TA_CURRENT;
        if (args & complement)
            arg |= TA_COMPLEMENT;
        return arg;
    };

    BlockBuilder tss;
    const TexOp& cop = kTexOps[colorOp];
    if (cop.op == TOP_DISABLE)
        return false;
    // With args 0x401 the colour arguments are texture (2) and diffuse (0); with 0x1 alone the
    // second is the previous result (1). A swap comes after this, so each complement bit moves
    // with its argument.
    uint32_t c1 = arg1(0x1, 0x10, 0x4, 0x40, cop), c2 = arg2(0x400, 0x100, 0x1000);
    if (cop.swap)
        std::swap(c1, c2);
    tss.Set(TSS_COLOROP, cop.op);
    tss.Set(TSS_COLORARG1, c1);
    tss.Set(TSS_COLORARG2, c2);
    // Alpha passes through here: the alpha arguments stay out of the block, and highRef keeps the
    // answer of an earlier stage.
    if (alphaOp == DX9_STAGE_OP_SELECT_ARG2) {
        tss.Set(TSS_ALPHAOP, TOP_SELECTARG2);
    } else {
        const TexOp& aop = kTexOps[alphaOp];
        if (aop.op == TOP_DISABLE)
            return false;
        uint32_t a1 = arg1(0x2, 0x20, 0x8, 0x80, aop), a2 = arg2(0x800, 0x200, 0x2000);
        if (aop.swap)
            std::swap(a1, a2);
        tss.Set(TSS_ALPHAOP, aop.op);
        tss.Set(TSS_ALPHAARG1, a1);
        tss.Set(TSS_ALPHAARG2, a2);
        *highRef = (e.texFlags & TEXFLAG_HIGH_ALPHA_REF) != 0;
    }

    BlockBuilder samp;
    const uint32_t caps = m_context->device.caps;
    const bool filterMetric = Metric(12, 0) == 1;
    samp.Set(SAMP_MAGFILTER, TEXF_LINEAR);
    // Anisotropy needs a request from the stage or the metric, device support for at least 4, and
    // no bump operation. The highest supported level of 16, 8 and 4 is then used.
    if (((e.texFlags & TEXFLAG_ANISOTROPIC) || filterMetric) && (caps & DX9_CAPS_ANISOTROPY_4) &&
        !bump) {
        samp.Set(SHADER_STAGE_SAMP_MINFILTER, TEXF_ANISOTROPIC);
        samp.Set(SHADER_STAGE_SAMP_MAXANISOTROPY, (caps & DX9_CAPS_ANISOTROPY_16)  ? 16
                                                  : (caps & DX9_CAPS_ANISOTROPY_8) ? 8
                                                                                   : 4);
    } else {
        samp.Set(SHADER_STAGE_SAMP_MINFILTER, TEXF_LINEAR);
    }
    // Point sampling between mip levels is the fallback when neither context, stage nor metric
    // asks for linear. TEXFLAG_MIP_POINT is tested afterwards and so overrides all three.
    bool pointMip = !m_context->mipFiltering && !(e.texFlags & TEXFLAG_MIP_LINEAR) && !filterMetric;
    if (e.texFlags & TEXFLAG_MIP_POINT)
        pointMip = true;
    samp.Set(SHADER_STAGE_SAMP_MIPFILTER, pointMip ? SHADER_STAGE_TEXF_POINT : TEXF_LINEAR);
    // A negative bias selects more detailed mip levels. TEXFLAG_LOD_DOWN wins when both flags are
    // set.
    if (e.texFlags & TEXFLAG_LOD_DOWN)
        samp.Set(SAMP_MIPMAPLODBIAS, ShaderStageFloatBits(-0.5f));
    else if (e.texFlags & TEXFLAG_LOD_UP)
        samp.Set(SAMP_MIPMAPLODBIAS, ShaderStageFloatBits(0.5f));
    if (e.textureSlot != kNone) {
        // Divides the coordinates by their last component, the fourth one that Compile requested
        // for volume stages.
        if (e.texFlags & TEXFLAG_VOLUME)
            tss.Set(TSS_TEXTURETRANSFORMFLAGS, TTFF_PROJECTED);
        if (e.texFlags & TEXFLAG_CLAMP_U)
            samp.Set(SAMP_ADDRESSU, TADDRESS_CLAMP);
        if (e.texFlags & TEXFLAG_CLAMP_V)
            samp.Set(SAMP_ADDRESSV, TADDRESS_CLAMP);
    }
    // The texture stage defaults are looked up per stage, so the same operation may be dropped
    // from one stage's block and kept in another's. One mask word is enough here: the highest
    // state set is 24.
    const auto s = int32_t(stage);
    tss.Encode(&out->stageBlocks[stage], 1,
               [s](uint32_t state) { return Dx9ShaderGetTssDefault(s, state); });
    samp.Encode(&out->samplerBlocks[stage], 1, Dx9ShaderGetSamplerDefault);
    return true;
}

}  // namespace

// The caller owns the result. An object is returned even when no pass compiled, so IsValid has to
// be asked before relying on it.
CDx9Shader* Dx9ShaderStageCreate(DxContext* context, uint32_t shaderId) {
    return new CDx9ShaderStage(context, shaderId);
}
