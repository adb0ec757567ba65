// Precompiled material shaders.
//
// Owns per shader: its decoded chunk's chosen technique as run-time pass
// records (cull mode, the pixel and vertex shader data ids it holds one
// reference each on, the layer, transform and generation words, its
// render-state block and sampler blocks).
//
// Invariants:
// - A chunk is used only after ShaderChunkRead accepted it and every block
//   names only states the back end manages and every shader ends with the
//   end token; nothing read from it is an assertion later.
// - m_passes is empty or holds every pass of the chosen technique; each
//   pass's data ids are held until the shader goes.
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/BackEnd/ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatFile.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kShaderBinaryNone = 0xFFFFFFFF;
constexpr uint32_t kShaderBinaryResidentShader = 7;
constexpr uint32_t kMetricFilter = 12;
enum : uint32_t {
    SHADER_BINARY_RS_CULLMODE = 22,
    SHADER_BINARY_RS_FOGCOLOR = 34,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_MAXANISOTROPY = 10,
    TEXF_POINT = 1,
    SHADER_BINARY_TEXF_LINEAR = 2,
    SHADER_BINARY_TEXF_ANISOTROPIC = 3,
};

struct BinaryPass {
    uint32_t cullMode = 1;
    uint32_t pixelShader = 0;                   // data id
    uint32_t vertexShader = kShaderBinaryNone;  // data id, or none: generated
    uint32_t vsFlags = 0;
    uint32_t passFlags = 0;
    std::vector<int32_t> layers;  // per sampler
    std::vector<uint32_t> texGens;
    std::vector<uint32_t> transforms;
    std::vector<uint32_t> renderStates;
    std::vector<std::vector<uint32_t>> samplers;
};

// Whether every state a block names has a default here (the state code
// restores omitted states to their defaults and stops on one without).
bool BlockManaged(const std::vector<uint32_t>& block, uint32_t halves,
                  uint32_t (*managed)(uint32_t)) {
    if (block.size() < halves)
        return false;
    for (uint32_t half = 0; half < halves; ++half)
        if (block[half] & ~managed(half))
            return false;
    return true;
}

bool ChunkUsable(const ShaderChunk& chunk) {
    for (const ShaderSamplerBlock& block : chunk.samplerBlocks)
        if (!BlockManaged(block.states, 1,
                          [](uint32_t) { return Dx9ShaderManagedSamplerStates(); }))
            return false;
    for (const ShaderRecord& shader : chunk.shaders)
        if (shader.tokens.size() < 2 || shader.tokens.back() != D3DSHADER_END)
            return false;
    for (const ShaderTechnique& technique : chunk.techniques)
        for (const ShaderPass& pass : technique.passes)
            if (!BlockManaged(pass.renderStates, 2, Dx9ShaderManagedRenderStates))
                return false;
    return true;
}

// The value a sampler block leaves a state at: its own, else the default.
uint32_t BlockValue(const std::vector<uint32_t>& block, uint32_t state) {
    const uint32_t bit = 1u << state;
    if (!(block[0] & bit))
        return Dx9ShaderGetSamplerDefault(state);
    return block[1 + std::popcount(block[0] & (bit - 1))];
}

// A sampler block forced to anisotropic filtering at `maxAniso`.
std::vector<uint32_t> ForceAnisotropic(const std::vector<uint32_t>& block, uint32_t maxAniso) {
    uint32_t values[32] = {};
    uint32_t mask = block[0];
    for (uint32_t bits = mask, i = 1; bits; bits &= bits - 1)
        values[std::countr_zero(bits)] = block[i++];
    mask |= 1u << SAMP_MINFILTER | 1u << SAMP_MIPFILTER | 1u << SAMP_MAXANISOTROPY;
    values[SAMP_MINFILTER] = SHADER_BINARY_TEXF_ANISOTROPIC;
    values[SAMP_MIPFILTER] = SHADER_BINARY_TEXF_LINEAR;
    values[SAMP_MAXANISOTROPY] = maxAniso;
    std::vector<uint32_t> out = {mask};
    for (uint32_t bits = mask; bits; bits &= bits - 1)
        out.push_back(values[std::countr_zero(bits)]);
    return out;
}

class CDx9ShaderBinary final : public CDx9Shader {
public:
    CDx9ShaderBinary(DxContext* context, uint32_t shaderId) : CDx9Shader(context, shaderId) {
        Build();
    }
    ~CDx9ShaderBinary() override {
        for (const BinaryPass& pass : m_passes) {
            Dx9ShaderCacheReleaseData(m_context->shaderCache, pass.pixelShader);
            if (pass.vertexShader != kShaderBinaryNone)
                Dx9ShaderCacheReleaseData(m_context->shaderCache, pass.vertexShader);
        }
    }

    bool ApplyPass(uint32_t index, Dx9PassOutputs* outputs) override {
        if (index >= m_passes.size())
            return false;
        const BinaryPass& pass = m_passes[index];
        const Dx9ConstantMap* map = nullptr;
        IUnknown* pixelShader =
            Dx9ShaderCacheGetPixelShader(m_context->shaderCache, pass.pixelShader, &map);
        if (!pixelShader)
            return false;
        // The culling and the fog colour join the pass's block, so that it
        // does not first put them back to their defaults.
        uint32_t extra[2][2] = {{SHADER_BINARY_RS_CULLMODE, pass.cullMode},
                                {SHADER_BINARY_RS_FOGCOLOR, 0}};
        if (m_context->fogOn)
            extra[1][1] = (pass.passFlags & 0x80)    ? 0
                          : (pass.passFlags & 0x100) ? 0xFF7F7F7F
                          : (pass.passFlags & 0x200) ? 0xFFFFFFFF
                                                     : m_context->fogColor;
        Dx9ShaderApplyRenderStatesWith(m_context, uint32_t(pass.renderStates.size()),
                                       pass.renderStates.data(), m_context->fogOn ? 2 : 1, extra);
        static constexpr uint32_t kProjected[] = {0x01000000, 256};
        static constexpr uint32_t kEmpty[] = {0};
        for (uint32_t i = 0; i < pass.samplers.size(); ++i) {
            const bool projected = i < pass.texGens.size() &&
                                   pass.texGens[i] != kShaderBinaryNone &&
                                   (pass.texGens[i] & 0x100);
            if (projected)
                Dx9ShaderApplyStageStates(m_context, i, 2, kProjected);
            else
                Dx9ShaderApplyStageStates(m_context, i, 1, kEmpty);
        }
        for (uint32_t i = 0; i < pass.samplers.size(); ++i)
            Dx9ShaderApplySamplerStates(m_context, i, uint32_t(pass.samplers[i].size()),
                                        pass.samplers[i].data());
        if (pixelShader != m_context->pixelShader) {
            DX9_CHECK(m_context->d3dDevice->SetPixelShader(pixelShader));
            m_context->pixelShader = pixelShader;
        }
        *outputs = Dx9PassOutputs{};
        outputs->pixelConstantMap = map->data();
        outputs->pixelConstantWords = uint32_t(map->size());
        outputs->samplerCount = uint32_t(pass.samplers.size());
        outputs->layers = pass.layers.data();
        outputs->texCoordCount = uint32_t(pass.texGens.size());
        outputs->texGens = pass.texGens.data();
        outputs->texTransforms = pass.transforms.data();
        outputs->passFlags = pass.passFlags;
        return true;
    }
    uint32_t GetPassCount() override {
        return uint32_t(m_passes.size());
    }
    void GetVertexShaderInfo(uint32_t index, uint32_t* vertexShaderId, uint32_t* flags,
                             uint32_t* texGenCount, const uint32_t** texGens) override {
        ASSERT_TEXT(index < m_passes.size(), "passIndex < m_passes.Count()");
        const BinaryPass& pass = m_passes[index];
        *vertexShaderId = pass.vertexShader;
        *flags = pass.vsFlags;
        *texGenCount = uint32_t(pass.texGens.size());
        *texGens = pass.texGens.data();
    }
    bool IsValid() override {
        return !m_passes.empty();
    }

private:
    void Build();

    std::vector<BinaryPass> m_passes;
};

void CDx9ShaderBinary::Build() {
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    uint32_t materialFlags = 0, flipMask = 0, transformCount = 0;
    const uint32_t* transforms = nullptr;
    const auto* head = static_cast<const uint8_t*>(cb.ShaderGetBinary(
        m_shaderId, GR_MATCHUNK_DX9S, &materialFlags, &flipMask, &transformCount, &transforms));
    if (!head)
        return;
    // The core found the chunk inside its material: its size word is within
    // the material's bytes.
    uint32_t size;
    std::memcpy(&size, head + 4, 4);
    ShaderChunk chunk;
    const char* reason = nullptr;
    if (!ShaderChunkRead(head, size_t(size) + 8, &chunk, &reason) || !ChunkUsable(chunk)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", m_shaderId);
        return;
    }
    if (!m_context->shaderCache)
        return;
    bool unknownName = false;
    const int32_t chosen = ShaderTechniqueChoose(
        chunk, m_context->shaderQuality, uint16_t(m_context->device.pixelShaderVersion),
        uint16_t(m_context->device.vertexShaderVersion), &unknownName);
    if (chosen < 0)
        return;
    if (unknownName)
        LogMsg(LOG_ERROR, "Invalid shader technique name for %u.", m_shaderId);

    // Forced anisotropic filtering: metric 12 asks for it, the capability
    // word (metric 19) gives the largest anisotropy.
    uint32_t maxAniso = 0, value = 0;
    if (cb.DeviceGetMetric && cb.DeviceGetMetric(m_context->deviceId, kMetricFilter, &value) &&
        value == 1) {
        uint32_t caps = m_context->device.caps;
        cb.DeviceGetMetric(m_context->deviceId, GR_METRIC_CAPS, &caps);
        maxAniso = (caps & DX9_CAPS_ANISOTROPY_16)  ? 16
                   : (caps & DX9_CAPS_ANISOTROPY_8) ? 8
                   : (caps & DX9_CAPS_ANISOTROPY_4) ? 4
                                                    : 0;
    }

    for (const ShaderPass& data : chunk.techniques[chosen].passes) {
        BinaryPass pass;
        pass.cullMode = (materialFlags & 4)      ? 3
                        : (materialFlags & 8)    ? 2
                        : (materialFlags & 0x10) ? 1
                        : (data.passFlags & 1)   ? 3
                        : (data.passFlags & 2)   ? 2
                                                 : 1;
        pass.passFlags = data.passFlags;
        pass.vsFlags = data.vertexShaderFlags | ((materialFlags & 0x1000) ? 0x10 : 0);
        pass.texGens = data.texGens;
        for (uint32_t word : data.texTransforms) {
            const uint32_t index = word & 0xFF;
            if (word == kShaderBinaryNone || index >= transformCount)
                pass.transforms.push_back(kShaderBinaryNone);
            else
                pass.transforms.push_back(transforms[index] | (word & 0x100));
        }
        pass.renderStates = data.renderStates;
        for (uint32_t blockIndex : data.samplers) {
            const ShaderSamplerBlock& block = chunk.samplerBlocks[blockIndex];
            pass.layers.push_back(int32_t(block.layer));
            // Each sampler is looked at on its own (one that keeps its own
            // filtering leaves the later ones forced); a state the block
            // omits counts at its default.
            const bool keep = !maxAniso || BlockValue(block.states, SAMP_MINFILTER) == TEXF_POINT ||
                              BlockValue(block.states, SAMP_MIPFILTER) <= TEXF_POINT ||
                              BlockValue(block.states, SAMP_MAXANISOTROPY) > maxAniso;
            pass.samplers.push_back(keep ? block.states : ForceAnisotropic(block.states, maxAniso));
        }
        pass.pixelShader =
            Dx9ShaderCacheAddData(m_context->shaderCache, chunk.shaders[data.pixelShader]);
        if (data.vertexShader < chunk.shaders.size())
            pass.vertexShader =
                Dx9ShaderCacheAddData(m_context->shaderCache, chunk.shaders[data.vertexShader]);
        m_passes.push_back(std::move(pass));
    }
    if (!m_passes.empty() && cb.IdMarkResident)
        cb.IdMarkResident(m_context->deviceId, kShaderBinaryResidentShader, m_shaderId);
}

}  // namespace

CDx9Shader* Dx9ShaderBinaryCreate(DxContext* context, uint32_t shaderId) {
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    if (!cb.ShaderIsBinary || !cb.ShaderGetBinary || !cb.ShaderIsBinary(shaderId))
        return nullptr;
    return new CDx9ShaderBinary(context, shaderId);
}
