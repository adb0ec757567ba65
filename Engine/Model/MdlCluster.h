// Cluster models: the map draws ground cover from raw geosets and shared
// textures instead of model instances. ModelGetClusterInfo loads such
// model files and hands back, per file, one geoset, the index of a shared
// texture and its cluster flags, refusing (one Error line) a file that is
// not simple enough: one geoset, one material, no blit slots, a layered
// material of one modulating layer without other material or texture bits.
//
// Invariants:
// - Every out array has one slot per file; a file that does not open, does
//   not load, is empty or is refused gets no geoset and texture index 0.
// - The geometries are released, destroyed at once when nothing else uses
//   them, before the call returns; the geosets and textures handed back
//   are the caller's to close.
// - Game thread only.
#pragma once

#include "Engine/Model/ModelServices.h"

#include <cstdint>

constexpr uint32_t MDL_CLUSTER_FLAG_CLASS = 0x1;      // geometry flag 0x20
constexpr uint32_t MDL_CLUSTER_FLAG_TEXCOORDS = 0x2;  // the geoset has coordinate set 0 or 1

void ModelGetClusterInfo(uint32_t fileNameCount, const char16_t* const* fileNames,
                         HGrGeoset* geosets, uint32_t* textureCount, uint32_t* textureIndices,
                         HGrTexture* textures, uint32_t* clusterFlags);
