// Terrain lighting: the sun's light on the height field at each vertex
// (one byte of intensity per sample), computed for the whole terrain when
// its data is bloated and for a chunk's vertices by the light task; the
// texture task's shadow and light phases (1 and 2), which turn a chunk's
// intensities and shadow sub-samples into its DXT5 light texture (alpha is
// the darkness, colour the terrain's shadow colour), and the lookup of a
// chunk's light texture.
//
// Invariants:
// - Shadow data comes from map files: a chunk whose shadow does not decode
//   is lit as unshadowed, with one log line per texture task.
// - The texturing's light buffers serve one chunk at a time; the light
//   texture's bits live from the end of phase 2 until phase 5 takes them
//   (or the texturing frees them).
//
// Frame of the computation: x grows with the column, y with the row, z with
// the height value (downwards in the world); the light direction has no y
// component (contract, asserted).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct TrnTerrain;
struct TrnTask;

constexpr int32_t TRN_COST_SHADOW = 300;
constexpr uint32_t TRN_LIGHT_ENCODE_STEP = 0x10000;  // phase 2's step after the rows
constexpr uint32_t TRN_LIGHT_TEXELS = 256;           // a light texture's side at level 0

// Intensity at a vertex from its height and its four neighbours' (a missing
// neighbour at the edge takes the centre's height). Heights are finite.
uint8_t TrnVertexIntensity(float centre, float prevRow, float nextRow, float prevCol, float nextCol,
                           const Coord3f& light);

// Appends the intensity of every sample of a dims.x x dims.y field whose
// heights are in tile order, in the same order.
void TrnIntensityComputeAll(Coord2u dims, const Coord3f& light, const float* heights,
                            TArray<uint8_t>* out);

// The light task's body: the intensities of the vertices x0..x1, y0..y1
// (inclusive, clipped to the terrain) from the heights and the terrain's
// light direction.
void TrnIntensityUpdateRect(TrnTerrain* terrain, uint32_t x0, uint32_t y0, uint32_t x1,
                            uint32_t y1);

// Texture phase 1: the task's chunk's shadow into the texturing's buffer.
// False when it waited for budget.
bool TrnTexShadowStep(TrnTerrain* terrain, TrnTask* task, int32_t* budget);
// Texture phase 2, one step (task->extra): light-map rows, then the light
// texture's bits. False when it waited for budget; *done after the bits.
bool TrnTexLightStep(TrnTerrain* terrain, TrnTask* task, int32_t* budget, bool* done);

// The light map of one cell at level (0..3): (8 >> level) texels a side at
// out, stride bytes a row. corners: upper left, upper right, lower left,
// lower right. shadow: the shadow buffer (272 rows of 34 bytes), cell the
// chunk's cell; fullShadow darkens the whole cell.
void TrnLightCell(uint32_t level, const uint8_t corners[4], const uint8_t* shadow, Coord2u cell,
                  bool fullShadow, uint8_t* out, uint32_t stride);

// A duplicate of the light texture of the chunk holding vertex coord (null
// when that chunk is absent or has none) and its texture level (0 when
// absent). coord lies inside the terrain.
HHandle TrnGetLightTexture(TrnTerrain* terrain, Coord2u coord, uint32_t* level);
