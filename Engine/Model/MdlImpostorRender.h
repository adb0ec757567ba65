// Impostor pictures: rendering one view of a model into its rectangle of a
// sheet, and the material that shows the picture on the quad (the picture
// fades into the haze colour with the distance).
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

struct CModelGeom;
struct CModelSkel;

struct ImpostorRenderRequest {
    const CModelGeom* geom;
    const CModelSkel* skel;
    bool variant;
    bool noLayered;    // the geometry has no layered materials
    Coord3f position;  // of the set's first impostor
    Coord3f forward;   // horizontal, unit length
    Coord3f eye;
    MathRect projRect;
    float projDepth;
    HGrTexture renderTarget;
    float rect[4];  // the target's rectangle in texture units
};

constexpr uint32_t IMPOSTOR_CREATE_FLAGS = 0x36;
constexpr uint32_t IMPOSTOR_CREATE_FLAGS_VARIANT = 0x76;
constexpr uint32_t IMPOSTOR_STATE_FLAGS = 0x4020000;
constexpr uint32_t IMPOSTOR_DRAW_EFFECT = 2;
constexpr uint32_t IMPOSTOR_MATERIAL_FLAGS = 0x40;

class CGrMatFileWriter;

// Draws a temporary instance of the model into the target's rectangle.
void ImpostorRenderPicture(const ImpostorRenderRequest& request);
// The material of a rendered picture (texture 0: the render target,
// texture transform 0: its rectangle).
HGrMaterial ImpostorCreateMaterial(HGrTexture renderTarget);
// The serialized form of that material: one translucent layer blended by
// its alpha through texture transform 0, and one pass of the programs
// ModelImpostor.vert and .frag with its render-state block.
void ImpostorMaterialWrite(CGrMatFileWriter* writer);
