// Binary materials: the containers checked and decoded, the technique by
// the device's shader quality, pass records, ApplyPass.
#include "Engine/Gr/Gles3/GlesShaderBinary.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/BackEnd/ShaderBinary.h"
#include "Engine/Gr/BackEnd/ShaderLimits.h"
#include "Engine/Gr/Gles3/GlesDraw.h"
#include "Engine/Gr/Gles3/GlesState.h"
#include "Engine/Gr/GrMatFile.h"

#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns a material's GLSL and DX9S chunks into pass records, then applies these records at draw
// time. GlesBinaryMaterialMake fetches the chunks and calls Build once on a new object; Build
// fills m_passes, and ApplyPass and the info getters read it afterwards. A pass takes its shaders
// either from GLSL text, as GL names, or from Direct3D 9 records, as ids in the shader cache
// shared through the context. Those ids are counted references, which ReleaseAll gives back. Bad
// data empties the pass list and marks the material refused, which Make treats differently from
// sound data that gives no pass.
constexpr uint32_t kGlesBinNone = 0xFFFFFFFF;
// Sizes the text table. Entries for higher passes are skipped, but their lengths are still
// checked.
constexpr uint32_t kGlesBinMaxPasses = 16;
// Row width of the text table: the slot is kGlesBinKinds * pass + kind, so with three kinds pass
// 2, kind 1 is slot 7.
constexpr uint32_t kGlesBinKinds = GR_MATPROG_RENDER_STATES + 1;

// Copied with memcpy because a chunk pointer need not be aligned for a 32-bit load.
uint32_t GlesBinRead32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The entries of a "GLSL" chunk by pass and kind (three a pass); false when
// the chunk is malformed (an entry past its end, a kind that does not
// exist).
bool GlesBinReadTexts(const uint8_t* chunk, std::vector<std::string>* texts) {
    // The size word counts the bytes after the 8-byte header. It is held in 64 bits so that adding
    // a 32-bit length to a position cannot wrap.
    const uint64_t bytes = GlesBinRead32(chunk + 4);
    const uint8_t* data = chunk + 8;
    // Room for the entry count. It also makes the first bytes - pos below start from zero or more.
    if (bytes < 4)
        return false;
    const uint32_t count = GlesBinRead32(data);
    uint64_t pos = 4;
    texts->assign(kGlesBinKinds * kGlesBinMaxPasses, {});
    for (uint32_t i = 0; i < count; ++i) {
        // pos never exceeds bytes at this point, so the subtraction cannot wrap. A count larger
        // than the data holds ends here.
        if (bytes - pos < 12)
            return false;
        const uint32_t pass = GlesBinRead32(data + pos);
        const uint32_t kind = GlesBinRead32(data + pos + 4);
        const uint64_t length = GlesBinRead32(data + pos + 8);
        pos += 12;
        if (length > bytes - pos || kind >= kGlesBinKinds)
            return false;
        // When two entries name the same pass and kind, the later one replaces the earlier.
        if (pass < kGlesBinMaxPasses)
            (*texts)[kGlesBinKinds * pass + kind].assign(reinterpret_cast<const char*>(data + pos),
                                                         length);
        // Entries are padded to whole words: a length of 5 advances by 8. The padding of the last
        // entry must lie inside the chunk too, hence the second check.
        pos += (length + 3) & ~uint64_t(3);
        if (pos > bytes)
            return false;
    }
    return true;
}

}  // namespace

// Finds each word "uniform" followed by "vec4 " and a name. For example "uniform vec4 c[4];" adds
// the id of c and 4 << 16, which is 0x40000.
void GlesTextConstants(const std::string& text, std::vector<uint32_t>* list) {
    const auto getIndex = GlesCallbacks().ConstantGetIndex;
    size_t at = 0;
    while ((at = text.find("uniform", at)) != std::string::npos) {
        const size_t start = at;
        // Moved past the word before any test, so that each continue below resumes after this hit
        // and the loop ends.
        at += 7;
        // Whole words outside line comments only.
        const size_t lineStart = text.rfind('\n', start);
        // Searches from the start of the line holding the hit. A "//" found before the hit
        // comments it out; npos is larger than any start and passes.
        const size_t comment = text.find("//", lineStart == std::string::npos ? 0 : lineStart);
        if ((start && !std::isspace(static_cast<unsigned char>(text[start - 1]))) ||
            comment < start || at >= text.size() ||
            !std::isspace(static_cast<unsigned char>(text[at])))
            continue;
        size_t p = text.find_first_not_of(" \t", at);
        if (p == std::string::npos || text.compare(p, 5, "vec4 ") != 0)
            continue;
        p = text.find_first_not_of(" \t", p + 5);
        if (p == std::string::npos)
            break;
        // No character after the name means the text stops in mid-declaration, so nothing further
        // can be found.
        const size_t end = text.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", p);
        if (end == std::string::npos || end == p)
            break;
        const std::string name = text.substr(p, end - p);
        uint32_t count = 1;
        if (text[end] == '[') {
            // strtoul stops at the bracket. A size that is not a number, such as a macro name,
            // reads as 0 and counts as 1, as does a size above 1024.
            const unsigned long n = std::strtoul(text.c_str() + end + 1, nullptr, 10);
            count = n >= 1 && n <= 1024 ? uint32_t(n) : 1;
        }
        uint32_t id = ShaderConstantId(name.c_str());
        // ShaderConstantId answers SHADER_CONST_USER for a name that is not built in; the core's
        // index is added to it to form the id. Without the callback such a uniform is left out.
        if (id == SHADER_CONST_USER) {
            if (!getIndex)
                continue;
            id = SHADER_CONST_USER + getIndex(name.c_str(), count);
        }
        // Only the ids, at even positions, are compared. A name already listed keeps its first
        // count.
        bool listed = false;
        for (size_t i = 0; i + 1 < list->size() && !listed; i += 2)
            listed = (*list)[i] == id;
        if (!listed) {
            list->push_back(id);
            list->push_back(count << 16);
        }
    }
}

namespace {

// What ApplyPass needs for one pass. layers and samplerBlocks run in parallel by sampler, texGens
// and texTransforms go by coordinate set. ApplyPass hands out pointers into these vectors, so a
// record must stay unchanged while its outputs are in use.
struct GlesBinPass {
    uint32_t cull = GLES_CULL_NONE;
    uint32_t pixelShader = kGlesBinNone;   // cache id, or none with a text
    uint32_t vertexShader = kGlesBinNone;  // cache id; none: generated (or a text)
    GLuint fragmentText = 0, vertexText = 0;
    uint32_t vertexFlags = 0, passFlags = 0;
    // Two mask words, then one value for each bit set in them.
    std::vector<uint32_t> renderStates;
    std::vector<uint32_t> layers;
    std::vector<std::vector<uint32_t>> samplerBlocks;
    std::vector<uint32_t> texGens, texTransforms;
    // The uniforms of the GLSL texts, as the cache lists a shader's.
    std::vector<uint32_t> fragmentConstants, vertexConstants;
};

class CGlesBinaryMaterial final : public CGlesMaterial {
public:
    CGlesBinaryMaterial(GlContext* context, uint32_t materialId)
        : CGlesMaterial(context, materialId) {}
    // Reaches the cache through m_context->materials, so both must still exist when a material is
    // destroyed.
    ~CGlesBinaryMaterial() override {
        ReleaseAll();
    }

    // Meant for one call on a new object, since passes are appended. The records copy what they
    // need, so the chunks and values may go away afterwards.
    void Build(const uint8_t* glsl, const uint8_t* dx9s, uint32_t flags, uint32_t flipMask,
               uint32_t valueCount, const uint32_t* values);

    bool ApplyPass(uint32_t pass, GlesPassOutputs* outputs) override;
    uint32_t GetPassCount() const override {
        return uint32_t(m_passes.size());
    }
    // An index out of range throws from at(), whereas ApplyPass returns false for it. The shader
    // id is kGlesBinNone when the pass uses a GLSL text.
    void GetPassPixelInfo(uint32_t pass, uint32_t* pixelShaderId,
                          uint32_t* samplerCount) const override {
        const GlesBinPass& p = m_passes.at(pass);
        *pixelShaderId = p.pixelShader;
        *samplerCount = uint32_t(p.layers.size());
    }
    void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* vertexFlags,
                           uint32_t* texGenCount, const uint32_t** texGens) const override {
        const GlesBinPass& p = m_passes.at(pass);
        *vertexShaderId = p.vertexShader;
        *vertexFlags = p.vertexFlags;
        *texGenCount = uint32_t(p.texGens.size());
        *texGens = p.texGens.data();
    }
    bool IsValid() const override {
        return !m_passes.empty();
    }
    // True when the data was refused; a material with sound data and no
    // pass at this quality is drawn from its stages instead.
    bool Refused() const {
        return m_refused;
    }

private:
    // Drops the passes built so far as well, so a failure in pass 2 does not leave passes 0 and 1
    // to be drawn alone.
    bool Invalid(const char* why) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u. (%s)", m_materialId, why);
        m_refused = true;
        ReleaseAll();
        return false;
    }
    // Gives back one reference per id held: two passes with the same shader each took their own in
    // AddShader. Text shaders stay with the cache, where other materials may share them. Clearing
    // the list keeps the destructor from releasing again after Invalid.
    void ReleaseAll() {
        CGlesShaderCache& cache = m_context->materials->cache;
        for (const GlesBinPass& pass : m_passes) {
            if (pass.pixelShader != kGlesBinNone)
                cache.ReleaseShader(pass.pixelShader);
            if (pass.vertexShader != kGlesBinNone)
                cache.ReleaseShader(pass.vertexShader);
        }
        m_passes.clear();
    }
    uint32_t AnisotropyLevel() const;

    std::vector<GlesBinPass> m_passes;
    bool m_refused = false;
    // One bit per material texture, not per sampler; ApplyPass converts it through the pass's
    // layers.
    uint32_t m_flipMask = 0;
};

// Gives 0 unless the first metric reads exactly 1 and the second can be read. The highest of three
// bits in the second decides: caps of 0x6 gives 8. A result of 0 makes GlesSamplerBlockAnisotropic
// return its blocks unchanged.
uint32_t CGlesBinaryMaterial::AnisotropyLevel() const {
    const DdiCallbacks& cb = GlesCallbacks();
    uint32_t on = 0, caps = 0;
    if (!cb.DeviceGetMetric || !cb.DeviceGetMetric(m_context->devId, 12, &on) || on != 1 ||
        !cb.DeviceGetMetric(m_context->devId, 19, &caps))
        return 0;
    return caps & 0x8 ? 16 : caps & 0x4 ? 8 : caps & 0x2 ? 4 : 0;
}

// The coordinate sets of a pass made only of programs: grTexTransN carries
// the material's texture transform N (as s_texN reads its texture N), so
// set N is sent transform N wherever a program reads it and the material
// has one. A set the material gives no transform keeps none.
void GlesBinTextTransforms(GlesBinPass& pass, uint32_t valueCount, const uint32_t* values) {
    uint32_t read = 0;
    for (const std::vector<uint32_t>* list : {&pass.vertexConstants, &pass.fragmentConstants})
        for (size_t i = 0; i + 1 < list->size(); i += 2) {
            // Unsigned on purpose: an id below the first transform wraps to a huge number, so the
            // one comparison rejects ids on both sides of the range.
            const uint32_t set = (*list)[i] - SHADER_CONST_TEX_TRANS0;
            if (set < SHADER_MAX_STAGES)
                read |= 1u << set;
        }
    // Highest set read plus one, so that a position in the lists equals the set number. Reading
    // sets 0 and 2 gives read = 5 and three entries, with kGlesBinNone for set 1.
    const uint32_t sets = uint32_t(std::bit_width(read));
    for (uint32_t n = 0; n < sets; ++n) {
        const bool sent = (read >> n & 1) && n < valueCount && values[n] != kGlesBinNone;
        // Set n from the vertex's coordinates n through a 2-D transform.
        pass.texGens.push_back(sent ? n | 0x8000 : kGlesBinNone);
        pass.texTransforms.push_back(sent ? values[n] : kGlesBinNone);
        if (sent)
            pass.passFlags |= GLES_PASS_TEX_TRANSFORM;
    }
}

// The material's flags win over the pass's, and the first match counts: flags of 0x18 gives
// GLES_CULL_CW whatever the pass asks.
uint32_t GlesBinCull(uint32_t flags, uint32_t passFlags) {
    if (flags & 0x4)
        return GLES_CULL_CCW;
    if (flags & 0x8)
        return GLES_CULL_CW;
    if (flags & 0x10)
        return GLES_CULL_NONE;
    return passFlags & 1 ? GLES_CULL_CCW : passFlags & 2 ? GLES_CULL_CW : GLES_CULL_NONE;
}

// With a DX9S chunk the chosen technique defines the passes, and GLSL texts replace single shaders
// in them. Without one, the passes are built from the texts alone.
void CGlesBinaryMaterial::Build(const uint8_t* glsl, const uint8_t* dx9s, uint32_t flags,
                                uint32_t flipMask, uint32_t valueCount, const uint32_t* values) {
    CGlesShaderCache& cache = m_context->materials->cache;
    m_flipMask = flipMask;
    std::vector<std::string> texts;
    if (glsl && !GlesBinReadTexts(glsl, &texts)) {
        Invalid("a GLSL entry runs past its chunk");
        return;
    }
    const auto text = [&](uint32_t pass, uint32_t kind) -> const std::string* {
        // Without a GLSL chunk the table has no elements, so glsl must be tested before indexing.
        // An empty text counts as absent.
        if (!glsl || pass >= kGlesBinMaxPasses || texts[kGlesBinKinds * pass + kind].empty())
            return nullptr;
        return &texts[kGlesBinKinds * pass + kind];
    };
    // May return 0 when the text does not compile. The pass is kept all the same, and ApplyPass
    // puts the default fragment shader in place of a missing one.
    const auto compile = [&](const std::string& source, GLenum type) {
        return cache.GetTextShader(type, source.data(), source.size());
    };

    if (!dx9s) {
        for (uint32_t k = 0; k < kGlesBinMaxPasses; ++k) {
            const std::string* fragment = text(k, GR_MATPROG_FRAGMENT);
            const std::string* vertex = text(k, GR_MATPROG_VERTEX);
            // The first gap ends the list: texts for passes 0, 1 and 3 give two passes.
            if (!fragment || !vertex)
                break;
            GlesBinPass pass;
            pass.cull = GlesBinCull(flags, 0);
            pass.fragmentText = compile(*fragment, GL_FRAGMENT_SHADER);
            pass.vertexText = compile(*vertex, GL_VERTEX_SHADER);
            GlesTextConstants(*fragment, &pass.fragmentConstants);
            GlesTextConstants(*vertex, &pass.vertexConstants);
            // Sampler n reads material texture n.
            for (uint32_t n = 0; n < 8; ++n)
                if (fragment->find("s_tex" + std::to_string(n)) != std::string::npos)
                    pass.layers.resize(n + 1);
            // Samplers below the highest one named get a layer too, so sampler and texture numbers
            // stay equal: s_tex0 and s_tex2 give layers 0, 1, 2.
            for (uint32_t n = 0; n < pass.layers.size(); ++n)
                pass.layers[n] = n;
            // Left empty, which makes ApplyPass set no sampler states for these samplers.
            pass.samplerBlocks.resize(pass.layers.size());
            pass.vertexFlags = flags & 0x1000 ? 0x10 : 0;
            GlesBinTextTransforms(pass, valueCount, values);
            // Without a block of its own the pass returns every state an
            // earlier pass or material set to its default.
            pass.renderStates = {0, 0};
            if (const std::string* states = text(k, GR_MATPROG_RENDER_STATES)) {
                if (states->size() % 4 || states->size() < 8) {
                    Invalid("a pass's render-state block is not whole words");
                    return;
                }
                pass.renderStates.resize(states->size() / 4);
                std::memcpy(pass.renderStates.data(), states->data(), states->size());
                // One value is due per set bit. Masks with 3 and 1 bits need 2 + 4 = 6 words; any
                // other size is refused here, before ApplyPass hands the block on.
                const uint32_t stateCount = uint32_t(std::popcount(pass.renderStates[0]) +
                                                     std::popcount(pass.renderStates[1]));
                if (pass.renderStates.size() != 2 + size_t(stateCount)) {
                    Invalid("a pass's render-state block does not match its masks");
                    return;
                }
            }
            m_passes.push_back(std::move(pass));
        }
        // Missing texts for pass 0 count as bad data, so the material is refused rather than drawn
        // from its stages.
        if (m_passes.empty())
            Invalid("no pass with both programs");
        return;
    }

    ShaderChunk chunk;
    const char* reason = "";
    // The size word leaves out the 8-byte header: a word of 100 means 108 bytes in all.
    const size_t bytes = size_t(GlesBinRead32(dx9s + 4)) + 8;
    if (!ShaderChunkRead(dx9s, bytes, &chunk, &reason)) {
        Invalid(reason);
        return;
    }
    bool unknown = false;
    const int32_t chosen =
        ShaderTechniqueChoose(chunk, m_context->shaderLevel, 0x300, 0x300, &unknown);
    if (unknown)
        LogMsg(LOG_ERROR, "Invalid shader technique name for %u.", m_materialId);
    // Returns without setting m_refused, because the data is sound. Make then sees no passes and
    // returns null.
    if (chosen < 0) {
        LogMsg(LOG_ERROR, "GLES: material %u has no technique for shader quality %u", m_materialId,
               m_context->shaderLevel);
        return;
    }
    const ShaderTechnique& technique = chunk.techniques[size_t(chosen)];
    const uint32_t level = AnisotropyLevel();
    for (uint32_t k = 0; k < technique.passes.size(); ++k) {
        const ShaderPass& source = technique.passes[k];
        GlesBinPass pass;
        pass.cull = GlesBinCull(flags, source.passFlags);
        pass.passFlags = source.passFlags;
        pass.vertexFlags = source.vertexShaderFlags | (flags & 0x1000 ? 0x10 : 0);
        pass.renderStates = source.renderStates;
        // Layers and states are pushed together, which keeps the two lists the same length for
        // ApplyPass.
        for (uint32_t block : source.samplers) {
            pass.layers.push_back(chunk.samplerBlocks[block].layer);
            pass.samplerBlocks.push_back(
                GlesSamplerBlockAnisotropic(chunk.samplerBlocks[block].states, level));
        }
        pass.texGens = source.texGens;
        // The low byte indexes the material's values and bit 0x100 is carried over: 0x102 becomes
        // values[2] | 0x100, or kGlesBinNone when there are only two values.
        for (uint32_t w : source.texTransforms) {
            if (w == kGlesBinNone || (w & 0xFF) >= valueCount)
                pass.texTransforms.push_back(kGlesBinNone);
            else
                pass.texTransforms.push_back(values[w & 0xFF] | (w & 0x100));
        }
        // Stored before any shader is added, so that Invalid can release a pixel shader already
        // taken when the vertex shader then proves to be of the wrong kind.
        m_passes.push_back(std::move(pass));
        GlesBinPass& added = m_passes.back();
        if (const std::string* fragment = text(k, GR_MATPROG_FRAGMENT)) {
            added.fragmentText = compile(*fragment, GL_FRAGMENT_SHADER);
            GlesTextConstants(*fragment, &added.fragmentConstants);
        } else {
            const ShaderRecord& record = chunk.shaders[source.pixelShader];
            if (!record.IsPixelShader()) {
                Invalid("a pass's pixel shader is a vertex shader");
                return;
            }
            added.pixelShader = cache.AddShader(record);
        }
        if (const std::string* vertex = text(k, GR_MATPROG_VERTEX)) {
            added.vertexText = compile(*vertex, GL_VERTEX_SHADER);
            // An index past the shader list means the pass has no vertex shader of its own;
            // vertexShader then stays kGlesBinNone.
            GlesTextConstants(*vertex, &added.vertexConstants);
        } else if (source.vertexShader < chunk.shaders.size()) {
            const ShaderRecord& record = chunk.shaders[source.vertexShader];
            if (record.IsPixelShader()) {
                Invalid("a pass's vertex shader is a pixel shader");
                return;
            }
            added.vertexShader = cache.AddShader(record);
        }
    }
    if (m_passes.empty())
        LogMsg(LOG_ERROR, "GLES: material %u has a technique without passes", m_materialId);
}

// Sets the pass's states and fills outputs with pointers into the pass record and the cache, so
// they hold only while the material lives. A bad index leaves both the states and outputs
// untouched.
bool CGlesBinaryMaterial::ApplyPass(uint32_t index, GlesPassOutputs* outputs) {
    if (index >= m_passes.size())
        return false;
    const GlesBinPass& pass = m_passes[index];
    GlesRenderStateApplyBlock(m_context, uint32_t(pass.renderStates.size()),
                              pass.renderStates.data());
    // Set after the block, so that the pass's cull mode wins over one the block may contain.
    GlesRenderStateSet(m_context, GLES_RS_CULL_MODE, pass.cull);
    uint32_t flip = 0, projected = 0;
    for (uint32_t i = 0; i < pass.layers.size(); ++i) {
        if (!pass.samplerBlocks[i].empty())
            GlesSamplerStateApplyBlock(m_context, i, uint32_t(pass.samplerBlocks[i].size()),
                                       pass.samplerBlocks[i].data());
        // Turns a texture bit into a sampler bit: with layers {3, 0} and a mask of 0x8, flip
        // becomes 0x1. The bound keeps the shift below the width of the word.
        if (pass.layers[i] < 32 && (m_flipMask >> pass.layers[i] & 1))
            flip |= 1u << i;
    }
    // kGlesBinNone has bit 0x100 set as well, so it has to be ruled out first.
    for (uint32_t i = 0; i < pass.texGens.size(); ++i)
        if (pass.texGens[i] != kGlesBinNone && (pass.texGens[i] & 0x100))
            projected |= 1u << i;
    *outputs = {};
    if (pass.pixelShader != kGlesBinNone) {
        const GlesShaderRef ref =
            m_context->materials->cache.GetPixelShader(pass.pixelShader, flip, projected);
        outputs->fragmentShader = ref.shader;
        outputs->pixelConstants = ref.constants;
    } else {
        outputs->fragmentShader = pass.fragmentText;
        if (!pass.fragmentConstants.empty())
            outputs->pixelConstants = &pass.fragmentConstants;
    }
    // Covers a text that did not compile as well as an id the cache gave no shader for.
    if (!outputs->fragmentShader)
        outputs->fragmentShader = m_context->materials->cache.DefaultFragmentShader();
    outputs->vertexShader = pass.vertexText;
    if (pass.vertexText && !pass.vertexConstants.empty())
        outputs->vertexConstants = &pass.vertexConstants;
    outputs->samplerCount = uint32_t(pass.layers.size());
    outputs->layers = pass.layers.data();
    outputs->texCoordCount = uint32_t(pass.texGens.size());
    outputs->texGens = pass.texGens.data();
    outputs->texTransforms = pass.texTransforms.data();
    outputs->passFlags = pass.passFlags;
    // Any of three bits overrides the fog color, the lowest winning: 0x80 gives zero, 0x100 mid
    // gray, 0x200 white.
    if (pass.passFlags & 0x380) {
        const uint32_t fog = pass.passFlags & 0x80    ? 0
                             : pass.passFlags & 0x100 ? 0xFF7F7F7F
                                                      : 0xFFFFFFFF;
        GlesRenderStateSet(m_context, GLES_RS_FOG_COLOR, fog);
    } else {
        // Puts the context's color back, or the override of an earlier pass would carry over into
        // this one.
        GlesRenderStateSet(m_context, GLES_RS_FOG_COLOR, m_context->fog.argb);
    }
    return true;
}

}  // namespace

// Unpacks the block into one slot per state, rewrites three of them and packs it again. With level
// 8, {0x440, 2, 4} becomes {0x4C0, 3, 2, 8}.
std::vector<uint32_t> GlesSamplerBlockAnisotropic(const std::vector<uint32_t>& block,
                                                  uint32_t level) {
    // A block whose values do not match its mask is returned as it is; the check also keeps the
    // unpacking below inside the block.
    if (level < 2 || block.empty() || size_t(std::popcount(block[0])) + 1 != block.size())
        return block;
    uint32_t value[32] = {};
    const uint32_t mask = block[0];
    size_t k = 1;
    for (uint32_t bit = 0; bit < 32; ++bit)
        if (mask >> bit & 1)
            value[bit] = block[k++];
    const auto has = [&](uint32_t bit) { return (mask >> bit & 1) != 0; };
    // Only states the block really sets can prevent the upgrade; an absent one has value 0 and
    // must not be taken for a request.
    if ((has(GLES_SAMP_MIN_FILTER) && value[GLES_SAMP_MIN_FILTER] == 1) ||
        (has(GLES_SAMP_MIP_FILTER) && value[GLES_SAMP_MIP_FILTER] <= 1) ||
        (has(GLES_SAMP_MAX_ANISOTROPY) && value[GLES_SAMP_MAX_ANISOTROPY] > level))
        return block;
    value[GLES_SAMP_MIN_FILTER] = 3;
    value[GLES_SAMP_MIP_FILTER] = 2;
    value[GLES_SAMP_MAX_ANISOTROPY] = level;
    const uint32_t upgraded = mask | 1u << GLES_SAMP_MIN_FILTER | 1u << GLES_SAMP_MIP_FILTER |
                              1u << GLES_SAMP_MAX_ANISOTROPY;
    std::vector<uint32_t> out = {upgraded};
    // Values follow in rising bit order, the order in which they were unpacked.
    for (uint32_t bit = 0; bit < 32; ++bit)
        if (upgraded >> bit & 1)
            out.push_back(value[bit]);
    return out;
}

// Gives a new object that the caller owns. A refused material is returned too, without passes, so
// that it is not mistaken for one to draw from its stages.
CGlesMaterial* GlesBinaryMaterialMake(GlContext* context, uint32_t materialId) {
    const DdiCallbacks& cb = GlesCallbacks();
    if (!cb.ShaderIsBinary || !cb.ShaderGetBinary || !cb.ShaderIsBinary(materialId))
        return nullptr;
    uint32_t flags = 0, flip = 0, valueCount = 0;
    const uint32_t* values = nullptr;
    // Both requests write to the same four variables, so Build gets what the later one leaves in
    // them.
    const auto* glsl = static_cast<const uint8_t*>(
        cb.ShaderGetBinary(materialId, GR_MATCHUNK_GLSL, &flags, &flip, &valueCount, &values));
    const auto* dx9s = static_cast<const uint8_t*>(
        cb.ShaderGetBinary(materialId, GR_MATCHUNK_DX9S, &flags, &flip, &valueCount, &values));
    if (!glsl && !dx9s)
        return nullptr;
    auto* material = new CGlesBinaryMaterial(context, materialId);
    material->Build(glsl, dx9s, flags, flip, valueCount, values);
    if (!material->GetPassCount() && !material->Refused()) {
        delete material;
        return nullptr;
    }
    return material;
}
