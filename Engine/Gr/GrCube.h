// Cube textures: six square-faced mip chains for environment and
// reflection lookups. Read-only: created from caller bits or loaded by file
// name (shared by name and flags, read asynchronously by a pump of their
// own), and pulled into the device through DdiTextureCubeBlt. A file that
// cannot be read shows six transparent faces.
#pragma once

#include "Engine/Gr/GrTexture.h"

HANDLE_DECLARE(HGrTextureCube);

// bits: the six face level arrays of a cube block (ImgMemAllocCube).
HGrTextureCube GrTextureCubeCreate(void*** bits, uint32_t format, const Coord2u& dims,
                                   uint32_t levels, uint32_t flags);
HGrTextureCube GrTextureCubeLoad(const char16_t* fileName, uint32_t flags);
// Live cube data objects.
uint32_t IGrTextureCubeGetCount();
