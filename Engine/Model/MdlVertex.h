// Model vertex formats: the model's own vertex format flags (what a
// geoset's vertices carry), their conversion to the graphics core's vertex
// formats (Engine/Gr/GrFvf.h), and the writer that interleaves separate
// component arrays into one vertex buffer of such a format.
//
// Invariants:
// - Components lie where the graphics core's layout puts them: each at the
//   vertex size of the format made of the bits below it.
// - The inputs come from model files: a format the graphics flags cannot
//   hold, a stride too small for a component, or blend groups that run past
//   the vertices are refused with false, never asserted.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Model vertex format flags.
enum : uint32_t {
    MDL_FVF_POSITION = 0x1,
    MDL_FVF_BLEND_INDEX = 0x2,
    MDL_FVF_NORMAL = 0x4,
    MDL_FVF_TEXCOORD0 = 0x10,  // set k is 0x10 << k
    MDL_FVF_SECOND_SET = 0x1000,
    MDL_FVF_THIRD_SET = 0x2000,
};
// The most texture-coordinate sets the graphics formats hold.
constexpr uint32_t MDL_FVF_MAX_TEXCOORD_SETS = 8;

// The graphics format of model flags: position, blend index and normal keep
// their bits, the second and third vector sets become 0x10 and 0x20, set k
// becomes 0x100 << k; kept to 16 bits.
constexpr uint32_t MdlFvfToGrFvf(uint32_t modelFvf) {
    return ((modelFvf & 0xF) | (((modelFvf >> 12) << 4) & 0x30) | ((modelFvf >> 4) << 8)) & 0xFFFF;
}

// The model flags and vertex stride of a geoset: position, S texture
// coordinate sets, a normal and the second and third sets when present, a
// blend index when forced or with more than one blend group. 0 (and both
// outputs 0) for more than MDL_FVF_MAX_TEXCOORD_SETS sets.
uint32_t ModelFvfFromFlags(bool hasNormals, bool hasSecondSet, bool hasThirdSet,
                           bool forceBlendIndex, uint32_t texCoordSets, uint32_t groupCount,
                           uint32_t* modelFvf, uint32_t* stride);

// The component arrays of ModelWriteVertices; absent ones are null.
struct MdlVertexSources {
    const Coord3f* positions = nullptr;
    const Coord3f* normals = nullptr;
    const Coord3f* secondSet = nullptr;
    const Coord3f* thirdSet = nullptr;
    const float* const* texCoords = nullptr;  // per set: vertexCount (u, v) pairs
    uint32_t groupCount = 0;
    const uint16_t* groupLengths = nullptr;  // vertices per blend group, in order
};

// Writes vertexCount vertices of the graphics format grFvf at `stride`
// bytes each: every component the format has, from its source. Blend group
// i covers the next groupLengths[i] vertices, which get the index i. False
// when a component ends past the stride or the groups cover more than the
// vertices (nothing written is then to be used).
bool ModelWriteVertices(void* dest, uint32_t grFvf, uint32_t stride, uint32_t vertexCount,
                        const MdlVertexSources& sources);

// Whether every texture coordinate of vertex b (from set 0's offset to the
// stride) lies within 1/256 of vertex a's. The format must have set 0.
bool ModelTexCoordsMatch(uint32_t grFvf, uint32_t stride, const void* a, const void* b);
