// Vertex formats: one 32-bit word of GR_FVF_* bits names the components of a
// tightly packed vertex, in bit order, without padding. This module owns the
// layout (sizes and offsets of a format's components), ConvertFvf with its
// registry of fast converters in front of the generic component-by-component
// converter, per-vertex sort depths, the in-place texture-coordinate
// transform and the packed direction words of the tangent frame.
//
// Invariants:
// - A component lies at the sum of the sizes of the components of lower bits
//   that the format has; bit 0x80 and bits 16-31 have no component.
// - Every fast converter writes exactly what the generic converter writes for
//   its (destination, source, transform) triple, bit for bit: both are built
//   from the same per-component steps (GrFvfVertex.h).
// - The registry is filled by static objects before the program entry and
//   emptied by their destructors; it never changes while the program runs, so
//   conversions on any thread need no lock.
// - A source with GR_FVF_GROUP converted into a destination without it is
//   always transformed: grouped positions only mean something through the
//   palette.
#pragma once

#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

constexpr uint32_t GR_FVF_POSITION = 0x1;
constexpr uint32_t GR_FVF_GROUP = 0x2;  // u32 palette index word (low byte used by conversion)
constexpr uint32_t GR_FVF_NORMAL = 0x4;
constexpr uint32_t GR_FVF_DIFFUSE = 0x8;  // ARGB word, copied bit for bit
constexpr uint32_t GR_FVF_TANGENT = 0x10;
constexpr uint32_t GR_FVF_BITANGENT = 0x20;
constexpr uint32_t GR_FVF_TANGENT_FRAME = 0x40;  // packed normal, tangent, bitangent words
constexpr uint32_t GR_FVF_UNASSIGNED = 0x80;     // no component
constexpr uint32_t GR_FVF_TEXCOORD0 = 0x100;     // set i is 0x100 << i, i < 8
constexpr uint32_t GR_FVF_TEXCOORD_SETS = 8;
constexpr uint32_t GR_FVF_ALL = 0xFFFF;  // bits 16-31 are unused
constexpr uint32_t GR_FVF_MAX_VERTEX_BYTES = 132;
// The most vertices a 16-bit index list may name: 0xFFFF is kept free as the
// primitive-restart index of OpenGL ES 3.
constexpr uint32_t GR_FVF_MAX_INDEXED_VERTICES = 65535;

// The mask of the first n texture-coordinate sets.
constexpr uint32_t GR_FVF_TEXCOORDS(uint32_t n) {
    return ((1u << n) - 1) << 8;
}
// The highest set's number plus one (0 without sets).
constexpr uint32_t GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
    uint32_t sets = (fvf >> 8) & 0xFF;
    uint32_t count = 0;
    while (sets) {
        ++count;
        sets >>= 1;
    }
    return count;
}

// Bytes of a format's vertex: four table loads.
uint32_t GrFvfGetVertexSize(uint32_t fvf);
// The byte offset of a component (one GR_FVF_* bit, or a texture set's bit)
// inside a vertex of the format; the format need not have it.
uint32_t GrFvfGetOffset(uint32_t fvf, uint32_t component);
// The largest group index of count vertices of a format with GR_FVF_GROUP
// (the back ends compare it with the bones a draw has).
uint32_t GrFvfLargestGroup(const void* vertices, uint32_t fvf, uint32_t count);

// Packs a direction with components in [-1, 1] into one word: x in bits
// 16-23, y in 8-15, z in 0-7 (-1 gives 0, 0 gives 128, 1 gives 255).
// Components outside the range are not clamped.
uint32_t GrFvfPackVector(const Coord3f& v);

// Converts count vertices from sourceFvf into destFvf, written from
// destBase + first x (destination vertex size) on. With the transform (or
// with a grouped source into an ungrouped destination) positions are carried
// through palette[group byte] (palette[0] without groups) as points, normals,
// tangents and bitangents as directions. Destination components the source
// lacks come out as zeros. The palette may be null when nothing is
// transformed; transforming into a grouped destination is an assertion.
void ConvertFvf(void* destBase, uint32_t first, uint32_t destFvf, const void* source,
                uint32_t sourceFvf, uint32_t count, const GrMatrix* palette, bool transform);
// ConvertFvf with first vertex 0 and no transform (the back ends' entry).
void ConvertFvfSimple(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                      uint32_t count, const GrMatrix* palette);
// The generic converter alone, without the registry and without the block
// copy of equal formats; `transform` is the effective one. For tests and
// benchmarks, which hold the fast paths to it.
void GrFvfConvertGeneric(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                         uint32_t count, const GrMatrix* palette, bool transform);
// The fast paths, and the generic converter's transforms and packing, run
// with AVX2 and FMA where the processor has both (12-byte components moved
// 16 bytes wide, pairs of vectors in one register, the float
// sums never fused; the frame's bytes from one fused float multiply-add,
// which keeps the SSE2 steps' double arithmetic's byte for every float),
// giving the bits of the SSE2 steps.
// GrFvfLimitSimd caps the step for the whole process (tests run both) and
// returns the cap before.
enum class GrFvfSimd : uint8_t { SSE2, AVX2 };
GrFvfSimd GrFvfLimitSimd(GrFvfSimd widest);
// Whether a fast converter is registered for the triple.
bool GrFvfHasFastPath(uint32_t destFvf, uint32_t sourceFvf, bool transform);

// One depth per vertex: plane . (x, y, z, 1) with plane 0 of the 4-float
// planes, or the plane the vertex's whole group word indexes.
void GrFvfComputeDepths(float* depths, const void* vertices, uint32_t fvf, uint32_t count,
                        const float* planes);
// Transforms texture-coordinate set `texCoord` of count vertices in place by
// a 2-D matrix (rows {a, b, t} in columns 0, 1 and 3 of rows 0 and 1).
void GrFvfTransformTexCoords(void* vertexBase, uint32_t first, uint32_t fvf, uint32_t texCoord,
                             uint32_t count, const GrMatrix& matrix);
// The format of model vertices: position, n texture sets, normal when asked,
// and the group word when more than one group is drawn.
uint32_t GrFvfBuildModelFormat(bool withNormal, uint32_t texCoordCount, uint32_t groupCount,
                               uint32_t* vertexSize);

// Notes of conversions without a fast path go to this hook; null: none.
using GrFvfPerfNoteProc = void (*)(const char* text);
void GrFvfSetPerfNoteHook(GrFvfPerfNoteProc proc);

// A fast converter: constructing one registers it for its triple, destroying
// it removes it. Convert writes count vertices from dest on and returns where
// it stopped (ConvertFvf asserts that this is destEnd).
class CFvfFastPath {
public:
    CFvfFastPath(uint32_t destFvf, uint32_t sourceFvf, bool transform);
    virtual ~CFvfFastPath();
    CFvfFastPath(const CFvfFastPath&) = delete;
    CFvfFastPath& operator=(const CFvfFastPath&) = delete;

    virtual uint8_t* Convert(uint8_t* dest, uint8_t* destEnd, const uint8_t* source, uint32_t count,
                             const GrMatrix* palette) const = 0;

    // The registered converter of a triple, or null.
    static const CFvfFastPath* Find(uint32_t destFvf, uint32_t sourceFvf, bool transform);

private:
    uint32_t m_destFvf;
    uint32_t m_sourceFvf;
    uint32_t m_transform;
    CFvfFastPath* m_next = nullptr;  // hash chain
};
