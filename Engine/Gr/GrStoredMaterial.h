// Stored materials: serialized materials that an engine module writes
// itself from a short description (header, layered description, GLSL ES
// programs), the way the terrain, and later the sky, water and ground
// cover, carry materials of their own; and the validate-once gate of a
// program variant that a device may refuse.
//
// A description holds its layers in the serialized form the art tools
// write (op codes and layer flags of GrMatFile.h): a Direct3D-9-shaped
// back end folds them, an OpenGL ES one runs the programs of the "GLSL"
// chunk (pass p's vertex and fragment text; sampler s_texN reads the
// material's texture N).
//
// Invariants:
// - The bytes are written anew by every call (equal requests still share
//   one material: materials are interned by their bytes).
// - A material the core finds invalid is closed and answered as none, with
//   one log line naming the description: nothing the bytes hold reaches an
//   assertion, and the caller takes its next way.
// - A gate word is GR_PROGRAM_UNCHECKED until a material of it has been
//   validated: GR_PROGRAM_VALIDATED once accepted (never validated again),
//   0 once refused (never tried again).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"

#include <cstdint>

// One layer in serialized form.
struct GrStoredLayer {
    uint32_t opCode;  // serialized op code (0 load, 6 blend by alpha, 12 modulate)
    uint32_t flags;   // serialized layer flags (0x2 | 0x10: times the vertex colour)
    int32_t texArray;
    uint32_t texture;
};

struct GrStoredMaterialDesc {
    const char* name;  // for the log
    uint32_t textureCount;
    uint32_t cubeMask;  // the cube textures among them; a collage code must name them
    uint32_t sortOrder;
    uint32_t headerFlags;  // "GRMT" flags (0x2: reads the vertex colour)
    uint32_t layerCount;
    const GrStoredLayer* layers;
    uint32_t programCount;
    const CGrMatFileWriter::Program* programs;
};

// The serialized bytes of a description.
void GrStoredMaterialWrite(const GrStoredMaterialDesc& desc, CGrMatFileWriter* writer);
// The material of a description over textureCount textures (flags: the
// creation flags of GrMaterialCreateFromMemory); null, logged, when the
// core finds it invalid.
HGrMaterial GrStoredMaterialCreate(const GrStoredMaterialDesc& desc, const HGrTexture* textures,
                                   uint32_t flags);

// A program text with `defines` (whole "#define NAME VALUE" lines) put
// after its first line, the "#version" line, as one zero-terminated text:
// one program file serves several variants.
void GrProgramTextDefine(TArray<char>* out, const char* text, const char* defines);

// Gate words of program variants.
constexpr uint32_t GR_PROGRAM_UNCHECKED = 0x1;
constexpr uint32_t GR_PROGRAM_VALIDATED = 0x2;
// Whether *material may be used under the gate: true at once when the gate
// holds GR_PROGRAM_VALIDATED; while it is GR_PROGRAM_UNCHECKED the default
// device validates the material (outside a sub-frame and once the
// material is ready: before, the answer is false and the gate stays
// unchecked). A refusal sets the gate to 0. Whenever the answer is false
// the material is closed and *material becomes null: the caller takes its
// next way.
bool GrProgramGatePass(uint32_t* gate, HGrMaterial* material);
