// Vertex attributes of the core's vertex formats.
#include "Engine/Gr/Gles3/GlesFvf.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Window/GrGlApi.h"

#include <bit>

namespace {

// Checks vertex formats and points GL's vertex attributes at data laid out in them.
// GlesFvfSetAttributes refuses an invalid format, then gives out locations in the order of the
// format bits; GlesFvfAttributeIndex computes the same numbers without touching GL, so a shader
// and a vertex array meet at the same locations. A change to the order, or to how many locations a
// component takes, has to be made in both.
constexpr uint32_t FVF_SEPARATE_FRAME = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

struct Component {
    uint32_t bit;
    GLint size;
    GLenum type;
    GLboolean normalized;
};
// In bit order, as the core lays them out.
constexpr Component COMPONENTS[] = {
    {GR_FVF_POSITION, 3, GL_FLOAT, GL_FALSE}, {GR_FVF_GROUP, 4, GL_UNSIGNED_BYTE, GL_TRUE},
    {GR_FVF_NORMAL, 3, GL_FLOAT, GL_FALSE},   {GR_FVF_DIFFUSE, 4, GL_UNSIGNED_BYTE, GL_TRUE},
    {GR_FVF_TANGENT, 3, GL_FLOAT, GL_FALSE},  {GR_FVF_BITANGENT, 3, GL_FLOAT, GL_FALSE},
};

// GL takes the buffer bound to GL_ARRAY_BUFFER at this call, so the offset is a byte position in
// it and not an address.
void Point(GLuint location, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
           uint32_t offset) {
    const GrGlApi& gl = GrGlApiGet();
    gl.glEnableVertexAttribArray(location);
    gl.glVertexAttribPointer(location, size, type, normalized, stride,
                             reinterpret_cast<const void*>(uintptr_t(offset)));
}

}  // namespace

bool GlesFvfIsValid(uint32_t fvf) {
    if (fvf & ~(GR_FVF_ALL & ~GR_FVF_UNASSIGNED))
        return false;
    return !((fvf & GR_FVF_TANGENT_FRAME) && (fvf & FVF_SEPARATE_FRAME));
}

uint32_t GlesFvfAttributeIndex(uint32_t fvf, uint32_t componentBit) {
    uint32_t below = fvf & (componentBit - 1) & ~GR_FVF_UNASSIGNED & GR_FVF_ALL;
    uint32_t index = uint32_t(std::popcount(below));
    // The frame is one bit but three locations, and popcount counted it once. With position, frame
    // and the first texture set, the set's index is 2 + 2 = 4, after the position at 0 and the
    // frame at 1 to 3.
    if (componentBit > GR_FVF_TANGENT_FRAME && (fvf & GR_FVF_TANGENT_FRAME))
        index += 2;
    return index;
}

bool GlesFvfSetAttributes(uint32_t fvf, uint32_t byteOffset) {
    if (!GlesFvfIsValid(fvf)) {
        LOG_THROTTLED(LOG_ERROR, "GLES: vertex format 0x%x cannot be drawn", fvf);
        return false;
    }
    const auto stride = GLsizei(GrFvfGetVertexSize(fvf));
    // The position is always location 0.
    Point(0, 3, GL_FLOAT, GL_FALSE, stride, byteOffset);
    GLuint location = 1;
    for (const Component& c : COMPONENTS) {
        if (c.bit == GR_FVF_POSITION || !(fvf & c.bit))
            continue;
        Point(location++, c.size, c.type, c.normalized, stride,
              byteOffset + GrFvfGetOffset(fvf, c.bit));
    }
    if (fvf & GR_FVF_TANGENT_FRAME) {
        uint32_t at = byteOffset + GrFvfGetOffset(fvf, GR_FVF_TANGENT_FRAME);
        for (uint32_t word = 0; word < 3; ++word)
            Point(location++, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at + 4 * word);
    }
    for (uint32_t set = 0; set < GR_FVF_TEXCOORD_SETS; ++set) {
        uint32_t bit = GR_FVF_TEXCOORD0 << set;
        if (fvf & bit)
            Point(location++, 2, GL_FLOAT, GL_FALSE, stride, byteOffset + GrFvfGetOffset(fvf, bit));
    }
    return true;
}
