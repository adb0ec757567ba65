// The special graphics paths of model materials: the shader builder (the
// glow program, the three built-in pixel materials, or texture stages on
// devices with pixel shaders), the multipass builder and the two-texture
// detail material of translucent sets, and the built-in materials
// themselves.
//
// The built-in materials are serialized materials of our own: a header, the
// layered description a Direct3D-9-shaped back end folds, and a "GLSL"
// chunk whose programs (Engine/Model/Shaders, string constants through
// vh_glsl_strings) compute, with T0..T2 the sampled textures, D the vertex
// colour and m = sat(2 T0.a - 1):
//   detail        colour k T0 D + m T1 (k = 1, or 2 in lighting mode 1), alpha 1
//   detail alpha  the same colour, alpha sat(2 T0.a) grModelColor.a
//   detail tint   colour 2 T2 (2 T0 D + m T1), alpha as above (mode 1 only)
// and the glow program T1 D + sat(2 T1.a - 1) T0, alpha sat(2 T1.a)
// grConstColor.a, declaring its twelve constants in MDLTEX_GLOW_CONSTANTS'
// order.
//
// Invariants:
// - Every builder answers a material the device accepts
//   (GrDeviceValidateMaterial) or null; a refused material is closed. The
//   device is asked about the material's data: a material that waits for
//   its textures is checked through its twin that does not wait, so a
//   texture still loading does not turn a path down for good.
// - Without a default device nothing is accepted (null), nor are multipass
//   stages whose coordinate sets leave a gap below the highest (the
//   graphics core requires them dense; a file's layers may name any).
// - Layer counts are at most MDLTEX_MAX_LAYERS; texture operations are the
//   loader's converted ones (below GR_TEXOPS).
// - The glow program is created with the shared resources of the material
//   sets and released with them; runs on the device thread, no locks.
#pragma once

#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Device capability bits the builders look at (GR_METRIC_CAPS).
constexpr uint32_t MDLTEX_CAPS_PIXEL_SHADERS = 0x8000;
constexpr uint32_t MDLTEX_CAPS_PROGRAMS = 0x200;

// The layers of one material as the builders read them.
struct MdlShaderLayers {
    uint32_t count;
    const HGrTexture* textures;
    const uint32_t* texOp;
    const uint32_t* texFlags;
    const int32_t* texArray;
    const uint32_t* texTransform;
};

// The shader builder: effectFlags are the merged effect entry's flags (bit
// 0 marks the last stage pass), key1 marks the translucent variants.
HGrMaterial MdlTexCreateShaderMaterial(const MdlShaderLayers& layers, uint32_t flags,
                                       uint32_t sortOrder, uint32_t effectFlags, bool key1);
// The stage builder alone (what the shader builder falls back to).
HGrMaterial MdlTexCreateStageMaterial(const MdlShaderLayers& layers, uint32_t flags,
                                      uint32_t sortOrder, uint32_t effectFlags, bool key1);
// One pass of up to four layers: a blending first layer and modulating
// others; null when the layers do not fit.
HGrMaterial MdlTexCreateMultipassMaterial(const MdlShaderLayers& layers, uint32_t flags,
                                          uint32_t sortOrder);
// Two layers, a load and a detail layer (texOp 5) that doubles: one pass
// of the detail texture modulated and the first blended over it; null when
// the layers are not of that shape.
HGrMaterial MdlTexCreateDetailMaterial(const MdlShaderLayers& layers, uint32_t flags,
                                       uint32_t sortOrder);

// The built-in materials.
enum : uint32_t {
    MDLTEX_BUILTIN_DETAIL,        // two textures, opaque
    MDLTEX_BUILTIN_DETAIL_ALPHA,  // two textures, alpha from T0 and the model colour
    MDLTEX_BUILTIN_DETAIL_TINT,   // three textures, lighting mode 1 only
    MDLTEX_BUILTINS
};
// The serialized bytes of a built-in material for a lighting mode (the
// tint material has only mode 1's); false for other requests.
bool MdlTexBuiltinMaterialBytes(uint32_t builtin, uint32_t lightingMode, const uint8_t** bytes,
                                uint32_t* size);
// The GLSL ES texts of a built-in material (both modes' vertex text is
// one) and of the glow program.
const char* MdlTexBuiltinFragmentText(uint32_t builtin, uint32_t lightingMode);
const char* MdlTexBuiltinVertexText();
const char* MdlTexGlowProgramText();

constexpr uint32_t MDLTEX_GLOW_CONSTANT_COUNT = 12;
extern const char* const MDLTEX_GLOW_CONSTANTS[MDLTEX_GLOW_CONSTANT_COUNT];

// The shared glow program (no new handle; null before MdlTexShaderInit).
HGrMaterialProgram MdlTexGlowProgram();
void MdlTexShaderInit();
void MdlTexShaderShutdown();
