// Interface textures of model files: the picture of a model that the user
// interface shows (its interface impostor) and its mask, loaded from the
// interface-image streams of a model's archive file id, or from the
// embedded image of a standalone model file.
//
// Invariants:
// - The model module reaches in through GrUiTextureSetModelServices
//   (installed from above): it unpacks a model file's interface images into
//   their streams and makes the blank model texture. Unset, nothing is
//   unpacked and an undecodable image yields no texture.
// - A model file is outside data: the image chunk's header and offset are
//   checked before anything is read, and a bad one is refused with one
//   logged line, never an assertion.
//
// The interface-texture loader of model files (LoadUiTextureFile, Engine/Gr/GrUiTexture.h) reaches
// the model module through GrUiTextureSetModelServices (unpacking a model file's interface images
// into their archive streams, the blank model texture); the model module installs its own with
// ModelInstallGraphicsServices (Engine/Model/MdlUiImage.h), which the client's start-up calls.
// Unset, nothing is unpacked and an undecodable image gives no texture. The model module builds on
// the graphics core (VhModel on VhGr).
#pragma once

#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Archive streams of a model file id that hold its interface images.
constexpr uint8_t GR_UI_TEXTURE_STREAM = 1;
constexpr uint8_t GR_UI_TEXTURE_MASK_STREAM = 12;
// The chunk of a standalone model file that embeds the interface image, and
// its header: {u32 1, u32 (unused), u32 1, u32 offset of the image}.
constexpr uint32_t GR_UI_TEXTURE_CHUNK = 4003;
constexpr uint32_t GR_UI_TEXTURE_HEADER_BYTES = 16;
constexpr uint32_t GR_UI_TEXTURE_CHUNK_VERSION = 1;
// What the character composites pass.
constexpr uint32_t GR_UI_TEXTURE_FLAGS =
    GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIP_LEVELS | GR_TEXTURE_BACKEND_10;
constexpr uint32_t GR_UI_TEXTURE_MASK_FLAGS = GR_TEXTURE_BLIT_SOURCE;

struct GrUiTextureModelServices {
    // Unpacks the interface images of the model file into its streams;
    // false when there are none or the file cannot be read.
    bool (*unpackUiImages)(uint32_t fileId);
    // The model module's blank texture of the given flags.
    HGrTexture (*createBlankTexture)(uint32_t textureFlags);
};
// Null restores the defaults (nothing unpacked, no blank texture). The
// record must outlive its use.
void GrUiTextureSetModelServices(const GrUiTextureModelServices* services);

// Where the image of an image chunk starts; false when the chunk's header
// is not the image header (too short, another version, or an offset inside
// the header or past the chunk).
bool GrUiTextureImageOffset(const uint8_t* chunk, uint32_t bytes, uint32_t* offset);

// The texture embedded in the contents of a standalone model file (a
// chunked container of type 2 or 5 with an image chunk): decoded, or the
// blank model texture when the image cannot be decoded; null when the
// contents hold none or its header is refused (logged, naming `name`).
HGrTexture GrUiTextureFromContents(uint32_t bytes, const void* contents, uint32_t textureFlags,
                                   const char16_t* name);

// Loads the interface texture and mask of a model file. Each output may be
// null (not wanted); each wanted one is set to null first and receives a
// texture owned by the caller when one can be made. An archive file-id path
// yields both from the file id's streams (loaded by name, shared, read in
// the background); a standalone file yields only the texture.
void LoadUiTextureFile(const char16_t* path, HGrTexture* outTexture, uint32_t textureFlags,
                       HGrTexture* outMaskTexture, uint32_t maskFlags);
