// Model vertex formats and the interleaving of geoset vertices.
#include "Engine/Model/MdlVertex.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrFvf.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float TEXCOORD_TOLERANCE = 1.0f / 256;

// Writes one component of `bytes` per vertex at `offset`, when it fits.
bool WriteComponent(uint8_t* dest, uint32_t stride, uint32_t vertexCount, uint32_t offset,
                    const void* source, uint32_t bytes) {
    // The sum is taken in 64 bits because a 32-bit one could wrap: offset 0xFFFFFFFC plus 12 bytes
    // would come to 8 and pass the test.
    if (uint64_t(offset) + bytes > stride)
        return false;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < vertexCount; ++i)
        std::memcpy(dest + uint64_t(i) * stride + offset, from + uint64_t(i) * bytes, bytes);
    return true;
}

}  // namespace

uint32_t ModelFvfFromFlags(bool hasNormals, bool hasSecondSet, bool hasThirdSet,
                           bool forceBlendIndex, uint32_t texCoordSets, uint32_t groupCount,
                           uint32_t* modelFvf, uint32_t* stride) {
    *modelFvf = 0;
    *stride = 0;
    if (texCoordSets > MDL_FVF_MAX_TEXCOORD_SETS)
        return 0;
    // Sets fill consecutive bits from 0x10 up: two sets give (4 - 1) << 4 = 0x30, with the
    // position bit 0x31, which MdlFvfToGrFvf turns into 0x301. The test above holds the shift to 8
    // at most, so the sets stay clear of the bits from 0x1000 up.
    uint32_t flags = (((1u << texCoordSets) - 1) << 4) | MDL_FVF_POSITION;
    if (hasNormals)
        flags |= MDL_FVF_NORMAL;
    if (hasSecondSet)
        flags |= MDL_FVF_SECOND_SET;
    if (hasThirdSet)
        flags |= MDL_FVF_THIRD_SET;
    // A single group needs no index, since it would be 0 for every vertex.
    if (forceBlendIndex || groupCount > 1)
        flags |= MDL_FVF_BLEND_INDEX;
    *modelFvf = flags;
    *stride = GrFvfGetVertexSize(MdlFvfToGrFvf(flags));
    return *stride;
}

bool ModelWriteVertices(void* dest, uint32_t grFvf, uint32_t stride, uint32_t vertexCount,
                        const MdlVertexSources& sources) {
    uint8_t* out = static_cast<uint8_t*>(dest);
    struct Vector {
        uint32_t bit;
        const Coord3f* source;
    };
    const Vector vectors[] = {{GR_FVF_POSITION, sources.positions},
                              {GR_FVF_NORMAL, sources.normals},
                              {GR_FVF_TANGENT, sources.secondSet},
                              {GR_FVF_BITANGENT, sources.thirdSet}};
    for (const Vector& vector : vectors) {
        if (!(grFvf & vector.bit))
            continue;
        ASSERT_TEXT(vector.source, "a component the format has comes with its source");
        // Subtracting 1 from a single bit masks the bits below it, so the size of that partial
        // format is this component's offset. For the normal, 0x4 - 1 = 0x3 keeps position and
        // blend index.
        if (!WriteComponent(out, stride, vertexCount, GrFvfGetVertexSize(grFvf & (vector.bit - 1)),
                            vector.source, sizeof(Coord3f)))
            return false;
    }
    // The loop ends at the first absent set, so sets must be numbered from 0 without gaps, as
    // ModelFvfFromFlags makes them.
    for (uint32_t set = 0; set < GR_FVF_TEXCOORD_SETS && (grFvf & (GR_FVF_TEXCOORD0 << set));
         ++set) {
        ASSERT_TEXT(sources.texCoords && sources.texCoords[set],
                    "a texture coordinate set the format has comes with its source");
        uint32_t offset = GrFvfGetVertexSize(grFvf & 0xFF) + 8 * set;
        if (!WriteComponent(out, stride, vertexCount, offset, sources.texCoords[set], 8))
            return false;
    }
    if (grFvf & GR_FVF_GROUP) {
        uint32_t offset = GrFvfGetVertexSize(grFvf & GR_FVF_POSITION);
        if (uint64_t(offset) + 4 > stride)
            return false;
        uint32_t vertex = 0;
        // One pass more than there are groups: the last one takes the vertices left over. With 10
        // vertices and lengths 4 and 3, vertices 0-3 get index 0, 4-6 get 1, and the extra pass
        // gives 7-9 index 0.
        for (uint32_t group = 0; group <= sources.groupCount; ++group) {
            // Vertices no group covers get group 0.
            uint32_t length =
                group < sources.groupCount ? sources.groupLengths[group] : vertexCount - vertex;
            uint32_t index = group < sources.groupCount ? group : 0;
            // vertex never exceeds vertexCount, so the subtraction cannot wrap. Groups before the
            // failing one are already written by then.
            if (length > vertexCount - vertex)
                return false;
            for (uint32_t end = vertex + length; vertex < end; ++vertex)
                std::memcpy(out + uint64_t(vertex) * stride + offset, &index, 4);
        }
    }
    return true;
}

bool ModelTexCoordsMatch(uint32_t grFvf, uint32_t stride, const void* a, const void* b) {
    ASSERT_TEXT(grFvf & GR_FVF_TEXCOORDS(8), "GR_FVF_TEXCOORDS(8) & grFvf");
    const uint8_t* pa = static_cast<const uint8_t*>(a);
    const uint8_t* pb = static_cast<const uint8_t*>(b);
    for (uint32_t offset = GrFvfGetVertexSize(grFvf & 0xFF); offset + 8 <= stride; offset += 8) {
        float uvA[2], uvB[2];
        std::memcpy(uvA, pa + offset, 8);
        std::memcpy(uvB, pb + offset, 8);
        // The negated <= makes a NaN coordinate count as a mismatch, which a plain > would let
        // through. The bound is about 0.0039, so 0.5 matches 0.503 but not 0.505.
        if (!(std::fabs(uvB[0] - uvA[0]) <= TEXCOORD_TOLERANCE) ||
            !(std::fabs(uvB[1] - uvA[1]) <= TEXCOORD_TOLERANCE))
            return false;
    }
    return true;
}
