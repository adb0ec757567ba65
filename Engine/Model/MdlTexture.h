// Model textures: how a model file's texture names become graphics-core
// textures, the textures of the mip-level view (every level below the first
// recoloured so that the level a pixel was drawn from shows), and the plain
// white texture that stands in for a picture that cannot be had.
//
// Invariants:
// - Texture names are the program's own path form; a name relative to a
//   model file loaded by path is lower-cased, so that one file is loaded
//   once whatever the spelling, then joined to that file's folder (whose
//   case is kept: on a case-sensitive file system only that spelling finds
//   it) and normalised. A model named by archive file id passes its
//   texture names unchanged.
// - Image files are outside data: the mip view refuses a bad one with one
//   "MdlTex:" line and answers the shared white texture, never asserting.
// - The shared white texture lives from its first use until
//   MdlTexReleaseSharedTextures; callers get handles of their own.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlMtlSet.h"

#include <cstdint>

// Mip-view endpoint pairs (RGB 565) of levels 1, 2 and 3-and-below.
constexpr uint16_t MDLTEX_MIP_RED[2] = {0xF800, 0xF000};
constexpr uint16_t MDLTEX_MIP_GREEN[2] = {0x07E0, 0x07D0};
constexpr uint16_t MDLTEX_MIP_BLUE[2] = {0x001F, 0x001E};

// The name a texture of the model file is loaded under (see above);
// truncated to dstChars.
void MdlTexResolveName(char16_t* dst, const char16_t* modelFile, const char16_t* textureName,
                       unsigned dstChars);

// Loads a texture of a model file (cube textures through the cube loader;
// their handle goes wherever a texture handle goes). Both loaders share a
// texture by name; what a missing file gives is the graphics core's.
HGrTexture MdlTexLoadTexture(const char16_t* modelFile, const char16_t* textureName, bool cube,
                             uint32_t flags);

// Recolours the levels of a DXT1, DXT3 or DXT5 image of level-0 size dims
// (powers of two) for the mip view, reading no level at or past
// `available`, and returns the number of levels the view keeps: the halving
// chain down to the first level whose width or height is below 2, capped by
// `available`. Levels 1, 2 and 3-on with at least 16 pixels get the red,
// green and blue endpoint pairs; a DXT1 block in three-colour mode (first
// colour not above the second) gets its pair reversed so it keeps its mode.
// Other formats: nothing changed, 0.
uint32_t MdlTexRecolorMipLevels(void* const* bits, uint32_t format, const Coord2u& dims,
                                uint32_t available);

// The mip-level view's texture for a texture name of a model file; the
// shared white texture (a new handle) when the name is empty, the image
// cannot be loaded, its sides are not powers of two, or it is no DXT image.
HGrTexture MdlTexLoadMipViewTexture(const char16_t* modelFile, const char16_t* textureName);

// Instance creation flags read by MdlTexLoadTextures.
constexpr uint32_t MDL_CREATE_NO_FILE_TEXTURES = 0x1;
constexpr uint32_t MDL_CREATE_TEXTURE_FLAG_80 = 0x80;

// Loads what the geometry's materials need and fills the instance's empty
// blit slots: base textures of the paths that no blit id replaces, per blit
// id the file texture of the first reference to it (and its second, when
// asked for), and for each empty slot its own copy of the file texture.
// Layered layers come first, so the first reference decides. An instance
// created with MDL_CREATE_NO_FILE_TEXTURES loads no file texture; its slot
// stays empty where none was loaded before, and the layer shows the path
// texture. The base texture array is sized to the paths here.
void MdlTexLoadTextures(CModelGeom* geom, uint32_t createFlags,
                        HGrTexture blitTexs[MDLTEX_BLIT_IDS]);

// 4 x 4 DXT1 of three levels, every block plain white.
HGrTexture MdlTexCreateWhiteTexture(uint32_t textureFlags);

// A new handle to the shared white texture (solid, created on first use).
HGrTexture MdlTexSharedWhiteTexture();
// Closes the shared white texture; the next use creates it again.
void MdlTexReleaseSharedTextures();
