// Materials: how the triangles of a submodel are coloured. A material is a
// texture set, a material data object (the "shader" the back ends read
// through the callbacks: layered, multipass, program or serialized), its
// creation flags and its sort order. Program objects (HGrMaterialProgram)
// hold compiled programs with their constant names.
//
// Invariants:
// - Every object here is immutable after creation and interned: equal
//   requests share one object and one device id (texture sets, data,
//   materials, programs and serialized byte holders alike).
// - A material's sort order is below GR_SORTS and suits its data: opaque
//   data draws in 1, 2, 3, 12, 13 or 14, translucent data in any other.
// - A serialized material never asserts on its bytes: missing or malformed
//   bytes are logged once and the material is invalid (never ready); a pass
//   its bytes cannot describe is the fallback pair (the vertex colour
//   replacing the frame).
// - Created only in the interactive property context; no locks.
//
// The built-in materials' GLSL ES programs are files in Engine/Gr/Shaders (the post-processing
// passes' in Engine/Services/PostProc/Shaders); vh_glsl_strings (cmake/Vh.cmake) turns them into
// string constants (GrMaterialShaders.inc, PostProcShaders.inc in the build tree) and make test
// compiles each with glslangValidator (ctest GrMaterial.GlslPrograms). Serialized materials carry
// such programs in a "GLSL" chunk of our own that only an OpenGL ES back end reads; a
// Direct3D-9-shaped one folds the layered description instead.
// Modules write materials of their own that way through GrStoredMaterial.h.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrStage.h"

#include <cstdint>

HANDLE_DECLARE(HGrMaterial);
HANDLE_DECLARE(HGrMaterialProgram);

constexpr uint32_t GR_MATERIAL_TAG = HandleKey("grmt");
constexpr uint32_t GR_MATERIAL_PROGRAM_TAG = HandleKey("grmp");

// Sort orders: GR_SORT_DEFAULT lets the material choose.
constexpr uint32_t GR_SORT_DEFAULT = 0;
constexpr uint32_t GR_SORT_OPAQUE = 2;
constexpr uint32_t GR_SORT_TRANSLUCENT = 11;
constexpr uint32_t GR_SORTS = 17;

// Creation flags.
constexpr uint32_t GR_MATERIAL_WAIT_TEXTURES = 0x2;  // ready only once the textures are
constexpr uint32_t GR_MATERIAL_DISABLE_CULLING = 0x80;
constexpr uint32_t GR_MATERIAL_CULL_REVERSE = 0x200000;  // also sort order 13

// Device material flags (what the back ends read).
constexpr uint32_t GR_MATFLAG_NO_CULL = 0x10;
constexpr uint32_t GR_MATFLAG_BUMP = 0x4000;
constexpr uint32_t GR_MATFLAG_CONSTANT_ARG = 0x20000;
constexpr uint32_t GR_MATFLAG_DXTL = 0x40000;
constexpr uint32_t GR_MATFLAG_VERTEX_ARG = 0x80000;
constexpr uint32_t GR_MATFLAG_GENERATED_COORDS = 0x100000;
constexpr uint32_t GR_MATFLAG_BLEND_ORDERED = 0x400000;  // translucent, not one commutative blend
constexpr uint32_t GR_MATFLAG_TRANSLUCENT = 0x4000000;
constexpr uint32_t GR_MATFLAG_KEEPS_FRAME = 0x8000000;  // no pass replaces the frame
constexpr uint32_t GR_MATFLAG_PROGRAM = 0x10000000;
constexpr uint32_t GR_MATFLAG_VERTEX_PROGRAM = 0x20000000;
constexpr uint32_t GR_MATFLAG_STAGE_BREAK = 0x40000000;
constexpr uint32_t GR_MATFLAG_DATA_MASK = 0xb381b9fe;  // creation-derived bits kept by the data

// Program kinds.
constexpr uint32_t GR_MATERIAL_PROGRAM_PIXEL = 0;
constexpr uint32_t GR_MATERIAL_PROGRAM_VERTEX = 1;

// Layered: layer i applies texture[i] with texOp[i] (below
// GR_TEXOP_FIRST_EFFECT). Null vectors are all zeros. Layers before the last
// load are dropped.
HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray,
                             const uint32_t* texTransform, uint32_t flags, uint32_t sortOrder);
// Multipass: pass p has stageCount[p] stages (argMask, texture or null,
// colour and alpha ops) and blends into the frame with bufferOp[p].
HGrMaterial GrMaterialCreateMultipass(uint32_t passCount, const uint32_t* bufferOp,
                                      const uint32_t* stageCount, uint32_t stageTotalCount,
                                      const uint32_t* argMask, const HGrTexture* texture,
                                      const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                      const uint32_t* texFlags, const int32_t* texArray,
                                      const uint32_t* texTransform, uint32_t flags,
                                      uint32_t sortOrder);
// Programs: pass p runs pixelProgram[p] (and vertexProgram[p] when given)
// over textureCount[p] textures and blends with frameBlend[p].
HGrMaterial GrMaterialCreateWithProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                        const HGrMaterialProgram* vertexProgram,
                                        const uint32_t* textureCount, const HGrTexture* texture,
                                        const uint32_t* texFlags, const int32_t* texArray,
                                        const uint32_t* texTransform, const uint32_t* frameBlend,
                                        uint32_t flags, uint32_t sortOrder);
// Serialized materials, from bytes (copied) or from a file read in the
// background (a path or an archive file-id path).
HGrMaterial GrMaterialCreateFromMemory(uint32_t byteCount, const void* bytes, uint32_t textureCount,
                                       const HGrTexture* texture, uint32_t texTransformCount,
                                       const uint32_t* texTransform, uint32_t flags);
HGrMaterial GrMaterialCreateFromFile(const char16_t* fileName, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const uint32_t* texTransform, uint32_t flags);

HGrMaterialProgram GrMaterialProgramCreate(uint32_t kind, uint32_t byteCount, const void* bytes,
                                           uint32_t constantCount, const char* const* constantName);

// False for an invalid material; true without GR_MATERIAL_WAIT_TEXTURES;
// else once the material is resolved and its textures are ready.
bool GrMaterialIsReady(HGrMaterial material);
// The frame step: advances the loads of material files without waiting.
void GrMaterialPollLoads();
// Marks the material's textures used by a device context at a usage level
// (0-3: a serialized material's header names the textures each needs).
void GrMaterialMarkTexturesUsed(HGrMaterial material, uint32_t contextIndex, uint32_t usageLevel,
                                float depth);

// Getters (each resolves a serialized material first).
uint32_t GrMaterialGetShaderId(HGrMaterial material);
uint32_t GrMaterialGetDeviceFlags(HGrMaterial material);
uint32_t GrMaterialGetTextureSetId(HGrMaterial material);
uint32_t GrMaterialGetCreationFlags(HGrMaterial material);
uint32_t GrMaterialGetSortOrder(HGrMaterial material);
uint32_t GrMaterialGetTexArrayRange(HGrMaterial material);
uint32_t GrMaterialGetTexTransformRange(HGrMaterial material);
bool GrMaterialIsValid(HGrMaterial material);
// The texture set's device ids and the data's texture count.
void GrMaterialGetTextureIds(HGrMaterial material, uint32_t* count, const uint32_t** ids);

// Built-in materials: serialized materials the engine carries itself, with
// their GLSL ES programs (the OpenGL ES back end runs them; a Direct3D-9
// shaped back end folds their layered description instead).
constexpr uint32_t GR_MATERIAL_BUILTIN_VERTEX_COLOR = 0;  // no texture
constexpr uint32_t GR_MATERIAL_BUILTIN_TEXTURE = 1;       // one texture times the vertex colour
constexpr uint32_t GR_MATERIAL_BUILTINS = 2;
HGrMaterial GrMaterialCreateBuiltin(uint32_t builtin, HGrTexture texture);

// The material files still open; each is logged as a leak. Run at the
// graphics shutdown.
uint32_t GrMaterialCheckLeaks();

// For the engine's own layered materials (fonts, debug drawing): texture
// objects instead of handles; the material comes with one reference.
class CIGrMaterial;
class CIGrTexture;
CIGrMaterial* IGrMaterialCreate(uint32_t layerCount, CIGrTexture* const* texture,
                                const uint32_t* texOp, const uint32_t* texFlags,
                                const int32_t* texArray, const uint32_t* texTransform,
                                uint32_t flags, uint32_t sortOrder);

// For the model module: the object behind a handle, its references and the
// words a submodel copies from it.
struct GrMaterialWords {
    uint32_t sortOrder;
    uint32_t shaderId;
    uint32_t shaderFlags;  // the device material flags (GR_MATFLAG_*)
    uint32_t textureSetId;
    uint32_t materialFlags;  // the creation flags
    uint32_t texTransformCount;
};
CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material);
void IGrMaterialAddRef(CIGrMaterial* material);
void IGrMaterialRelease(CIGrMaterial* material);
void IGrMaterialGetWords(CIGrMaterial* material, GrMaterialWords* words);
// Texture i of the material's texture set (its layers from the last one that
// loads anew), or null past them and for a serialized material not yet
// resolved.
CIGrTexture* IGrMaterialGetTexture(CIGrMaterial* material, uint32_t index);
bool IGrMaterialIsReady(CIGrMaterial* material);
void IGrMaterialMarkTexturesUsed(CIGrMaterial* material, uint32_t contextIndex, uint32_t usageLevel,
                                 float depth);

// For the graphics modules: fills the material slots of the back ends'
// callback table.
void IGrMaterialFillServices(DdiCallbacks& table);
