// Shader state of the Direct3D 9 back end: the default tables of the
// render, sampler and texture-stage states it manages, their shadow in the
// context with the block encoding the stage compiler and the precompiled
// shaders hand over, the overlay's 2-D state, the vertex shader's key word
// and the upload of a pass's constants, and the material shader objects
// per shader id.
#pragma once

#include "Engine/Gr/Dx9/Dx9Context.h"

#include <cstdint>

constexpr uint32_t SHADER_RS_COUNT = 64;
constexpr uint32_t SHADER_SAMPLER_STATE_COUNT = 32;
constexpr uint32_t SHADER_TSS_COUNT = 32;
constexpr uint32_t SHADER_MAX_PASSES = 8;
constexpr uint32_t SHADER_PS_CONST = 8;  // pixel constants cached from c0
constexpr int32_t NODEF = -1;

// The defaults of managed states; a state without one is a caller's fault.
uint32_t Dx9ShaderGetRsDefault(uint32_t state);
uint32_t Dx9ShaderGetSamplerDefault(uint32_t state);
// Stage 0 has its own column; D3DTSS_TEXCOORDINDEX defaults to the stage.
uint32_t Dx9ShaderGetTssDefault(int32_t stage, uint32_t state);

// The states that have a default, as block masks (render states by half):
// a block naming any other state cannot be replayed.
uint32_t Dx9ShaderManagedRenderStates(uint32_t half);
uint32_t Dx9ShaderManagedSamplerStates();

// One render state outside a block: sent only when the device holds
// another value; a value equal to the default clears the state's bit.
void Dx9ShaderSetRenderState(DxContext* context, uint32_t state, uint32_t value);

// Make the device state equal to a block: a mask word (two for render
// states) and the values of its set bits, lowest first. States the context
// holds and the block omits go back to their defaults; values already held
// are not sent. The stage variant answers the end of the block.
void Dx9ShaderApplyRenderStates(DxContext* context, uint32_t count, const uint32_t* block);
// The same with render states of the caller's added to the block (each
// {state, value}, replacing the block's value): they are then not restored
// to their defaults first.
void Dx9ShaderApplyRenderStatesWith(DxContext* context, uint32_t count, const uint32_t* block,
                                    uint32_t extraCount, const uint32_t (*extra)[2]);
void Dx9ShaderApplySamplerStates(DxContext* context, uint32_t sampler, uint32_t count,
                                 const uint32_t* block);
const uint32_t* Dx9ShaderApplyStageStates(DxContext* context, uint32_t stage, uint32_t count,
                                          const uint32_t* block);

// After device creation or reset: every managed state to its default (on
// eight samplers and stages), the cached pixel and vertex constants sent;
// the context's shader cache is made when it has none.
void Dx9ShaderResetState(DxContext* context);
// Plain textured, alpha-blended quads (the overlays before present).
void Dx9ShaderSet2dState(DxContext* context);

// The key word of a pass's vertex shader: the shader's flags (0x8 wrapped
// lighting added by draw flag 0x800), the fog mode (none when the context's
// fog is off or draw flag 0x100 is set, haze when haze is on, else distance
// fog) and the light counts, at most seven of a kind.
uint32_t Dx9ShaderVertexKey(const DxContext* context, uint32_t shaderFlags, uint32_t drawFlags,
                            uint32_t dirLightCount, uint32_t pointLightCount);

// A user constant of a draw: its index among the material's named
// constants and its value.
struct Dx9ShaderConstant {
    uint32_t index;
    float value[4];
};
// Uploads a pass's constants after its vertex shader is bound: builtin ids
// of the map give their register words to builtinRegisters (54 words, -1
// when not used) for the draw code; a user constant takes its value from
// the draw's records (sorted by index), else from the device's global
// constants, and is sent when it differs from the cached register (a
// register past the cache is sent each time, one past the device's
// registers never). An array constant (a register count above 1 in its
// word) takes its later registers from the indices after its own, up to
// the first index with no value.
void Dx9ShaderUploadConstants(DxContext* context, const uint32_t* constantMap,
                              uint32_t constantMapWords, const Dx9ShaderConstant* constants,
                              uint32_t constantCount, const float (*globals)[4],
                              uint32_t globalCount, uint32_t* builtinRegisters);
// The value of user constant `index`: the draw's record (records sorted by
// index), else the global constant, else null.
const float* Dx9ShaderConstantValue(const Dx9ShaderConstant* constants, uint32_t constantCount,
                                    const float (*globals)[4], uint32_t globalCount,
                                    uint32_t index);

// ---- Material shader objects, one per shader id ----

// What ApplyPass reports about a pass.
struct Dx9PassOutputs {
    const uint32_t* pixelConstantMap = nullptr;  // (id, register word) pairs
    uint32_t pixelConstantWords = 0;
    uint32_t samplerCount = 0;
    const int32_t* layers = nullptr;  // per sampler the material layer it reads, -1 none
    uint32_t texCoordCount = 0;
    const uint32_t* texGens = nullptr;
    const uint32_t* texTransforms = nullptr;
    uint32_t passFlags = 0;
};

class CDx9Shader {
public:
    // Stores the object in the context's array at its id and links it.
    CDx9Shader(DxContext* context, uint32_t shaderId);
    // Clears the slot (when it still holds this object) and unlinks.
    virtual ~CDx9Shader();
    CDx9Shader(const CDx9Shader&) = delete;
    CDx9Shader& operator=(const CDx9Shader&) = delete;

    virtual bool ApplyPass(uint32_t pass, Dx9PassOutputs* outputs) = 0;
    // 0 when the shader could not be built.
    virtual uint32_t GetPassCount() = 0;
    virtual void GetVertexShaderInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* flags,
                                     uint32_t* texGenCount, const uint32_t** texGens) = 0;
    virtual bool IsValid() = 0;

protected:
    DxContext* m_context;
    uint32_t m_shaderId;
};

// Makers of the two kinds of shader: the binary maker answers null for an
// id whose material carries no precompiled data. Null installs the back
// end's own (Dx9ShaderBinaryCreate, Dx9ShaderStageCreate); tests replace
// them.
using Dx9ShaderMaker = CDx9Shader* (*)(DxContext* context, uint32_t shaderId);
void Dx9ShaderSetMakers(Dx9ShaderMaker binary, Dx9ShaderMaker stage);

// The object of an id, made on first use: precompiled when that yields a
// pass, else from the texture stages. Never null.
CDx9Shader* Dx9ShaderGet(DxContext* context, uint32_t shaderId);
// False when the shader has no pass (isLastPass untouched); else tells
// whether the pass is the last and answers ApplyPass.
bool Dx9ShaderBeginPass(DxContext* context, uint32_t shaderId, uint32_t pass,
                        Dx9PassOutputs* outputs, bool* isLastPass);
// Selects and binds the vertex shader of a pass (through the shader cache,
// by the key of the pass's flags, the draw flags, the context's fog and the
// light counts), sets the vertex format and uploads the pass's user
// constants (Dx9ShaderUploadConstants fills builtinRegisters). False when no
// vertex shader can be made for the draw even from the simplest key: the
// draw is skipped (logged once per shader id).
bool Dx9ShaderSetVertexShader(DxContext* context, uint32_t shaderId, uint32_t drawFlags,
                              uint32_t pass, uint32_t fvf, uint32_t dirLightCount,
                              uint32_t pointLightCount, const Dx9ShaderConstant* constants,
                              uint32_t constantCount, uint32_t* builtinRegisters);

// Binding a pass's textures: stage i gets the texture of material layer
// outputs.layers[i]; -1, or a layer the material does not have (logged),
// leaves the stage empty (DDI_INVALID_ID). The textures go to the
// texture-binding procedure, which binds stages 0..samplerCount-1 and
// empties the ones above: Dx9TexSetStages, unless a test installs another
// (null restores it).
using Dx9StageTextureProc = void (*)(DxContext* context, uint32_t samplerCount,
                                     const uint32_t* textureIds, float priority);
void Dx9ShaderSetStageTextureProc(Dx9StageTextureProc proc);
void Dx9ShaderBindLayers(DxContext* context, const Dx9PassOutputs& outputs,
                         const uint32_t* layerTextures, uint32_t layerCount, float priority);

// DDI_CMD_VALIDATE_MATERIAL: 0 when the shader can be drawn, else 7.
uint32_t Dx9ShaderValidate(DxContext* context, uint32_t shaderId);
// DDI_CMD_RELEASE_ID of kind 7: ids beyond the array are ignored.
void Dx9ShaderRelease(DxContext* context, uint32_t shaderId);
// Device destruction or loss: every shader object goes, then the shader
// cache.
void Dx9ShaderDestroyAll(DxContext* context);
