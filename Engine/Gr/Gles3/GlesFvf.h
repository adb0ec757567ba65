// The GL side of the core's vertex formats: how a vertex of a format lies in
// a GL vertex buffer and which attribute location each component takes.
//
// The memory layout is the graphics core's (Engine/Gr/GrFvf.h): components
// in the order of their format bits without padding, so the diffuse colour
// (0x8) lies before the tangent and bitangent. Locations count up from 0
// (the position) in the same order; the tangent frame takes three.
// Shader translation finds a component's location with
// GlesFvfAttributeIndex, the upload converts with the core's converter, and
// both agree with GlesFvfSetAttributes by construction.
#pragma once

#include <cstdint>

// Whether a format can be drawn: it has no bit 0x80 or 16-31, and not the
// tangent frame together with a normal, tangent or bitangent.
bool GlesFvfIsValid(uint32_t fvf);
// The location of a component (one bit of the format, or a texture set's
// bit): the format's bits below it, plus 2 above the tangent frame.
uint32_t GlesFvfAttributeIndex(uint32_t fvf, uint32_t componentBit);
// Enables and points the format's attributes at byteOffset of the buffer
// bound to GL_ARRAY_BUFFER, with the format's stride. Attributes of other
// formats are left as they are (each vertex-array object keeps its own).
// An invalid format sets nothing and answers false.
bool GlesFvfSetAttributes(uint32_t fvf, uint32_t byteOffset);
