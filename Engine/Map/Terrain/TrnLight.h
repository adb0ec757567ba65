// Terrain lighting: the sun's light on the height field at each vertex
// (one byte of intensity per sample), computed for the whole terrain when
// its data is bloated.
//
// Frame of the computation: x grows with the column, y with the row, z with
// the height value (downwards in the world); the light direction has no y
// component (contract, asserted).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// Intensity at a vertex from its height and its four neighbours' (a missing
// neighbour at the edge takes the centre's height). Heights are finite.
uint8_t TrnVertexIntensity(float centre, float prevRow, float nextRow, float prevCol, float nextCol,
                           const Coord3f& light);

// Appends the intensity of every sample of a dims.x x dims.y field whose
// heights are in tile order, in the same order.
void TrnIntensityComputeAll(Coord2u dims, const Coord3f& light, const float* heights,
                            TArray<uint8_t>* out);
