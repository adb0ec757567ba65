// Terrain chunk index buffers and model install: the last decimate phase
// turns the triangle map of a chunk's split set into a 16-bit index buffer
// over the chunk's shared-order vertex buffer, and the install hands new
// index buffers, geosets and materials to the chunk's graphics model (one
// submodel, sort group 5). A developer switch adds a marker model along
// every chunk's top and left edges and through the second ring of chunks.
//
// Invariants:
// - A pending index array is owned by the chunk until the install hands it
//   to the installed geoset (or frees it for a tiled chunk); its vertex
//   count is its largest index + 1, so coarse chunks use a vertex prefix.
// - A pending geoset or material whose tiled mode disagrees with the
//   installed model's waits until both are pending with one mode; then the
//   model is made anew.
// - The index scratch and triangle stack are module statics: one terrain
//   update at a time, on the map's thread.
#pragma once

#include <cstdint>

struct TrnTerrain;
struct TrnChunk;

constexpr uint32_t TRN_MODEL_SORT_GROUP = 5;
constexpr uint32_t TRN_TILED_INDEX_COUNT = 4096;
constexpr uint32_t TRN_MAX_CHUNK_INDICES = 6144;  // 32 x 32 cells x 2 triangles x 3
constexpr uint32_t TRN_BORDER_GREEN = 0x6000FF00;
constexpr uint32_t TRN_BORDER_BLUE = 0x600F0FFF;
constexpr uint32_t TRN_BORDER_STRIP_VERTICES = 6 * 32;
constexpr uint32_t TRN_BORDER_STRIP_INDICES = 12 * 32;
constexpr float TRN_BORDER_WIDTH = 12.0f;
constexpr float TRN_BORDER_HEIGHT = 50.0f;
constexpr uint32_t TRN_DISPLAY_OVERLAY = 1;  // texturing display mode: one whole-terrain texture

// The third decimate phase for one chunk.
void ChunkBuildIndexBuffer(TrnChunk* chunk);
// The pending index array, if any, goes back to the chunk's storage for its
// next one.
void ChunkDropIndexBuffer(TrnChunk* chunk);
// Appends the triangles of one leaf box of the chunk's split set; returns
// the end of what it wrote (at most 6 x size^2 indices).
uint16_t* ChunkEmitBoxTriangles(const TrnChunk* chunk, uint32_t box, uint16_t* out);
// Installs the chunk's pending geoset, material and index array.
void ChunkInstall(TrnTerrain* terrain, TrnChunk* chunk);
// Builds the marker model while the switch is on, drops it when off.
void ChunkBuildBorderModel(TrnChunk* chunk, const TrnTerrain* terrain);
void TrnToggleChunkBorders(TrnTerrain* terrain);
