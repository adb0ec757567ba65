// Textures of the Direct3D 9 back end: a core texture id (DDI id type 10)
// becomes a device texture the first time a draw, a residency request or a
// surface request needs it. The format is the first of the core's
// candidates that the adapter takes (probed at every device creation and
// reset); 2-D and cube textures are filled level by level by the core's
// blit straight into the locked device memory; render targets and INTZ
// depth textures live in the default pool and are made again after a
// reset, render targets first. A texture none of whose candidates maps to
// Direct3D 9, or whose size the device cannot hold, is a 4 x 4 placeholder.
//
// Invariants:
// - texArray[id] is the texture object of the id or null; every object is
//   on texList exactly once (least recently used first) and is the table
//   entry of its id.
// - An object's device texture is null only while its creation failed or
//   a reset dropped it (default pool); such an object is drawn as no
//   texture and is made again by the next restore.
// - format is a core pixel format below GR_FORMATS with a Direct3D format,
//   or GR_FORMATS (the placeholder, 0 bits, 0 bytes).
// - levels is at least 1 and at most the levels the size has; sizes are at
//   most the device's largest texture: values read from texture files never
//   size device memory unchecked.
// - lod <= levels - 1, and bytes is the estimate at lod.
#pragma once

#include "Engine/Gr/Dx9/Dx9Context.h"

#include <cstdint>

// Capability bits the format probe adds to the device's capability word.
constexpr uint32_t DX9_CAPS_TARGET_TEXTURES = 0x100000;  // some render-target format works
constexpr uint32_t DX9_CAPS_TARGET_ALPHA = 0x200000;     // one with alpha works
constexpr uint32_t DX9_CAPS_DEPTH_TEXTURES = 0x400000;   // INTZ depth textures work

// Texture flags of the core (Engine/Gr/GrTexture.h) read here.
constexpr uint32_t DX9_TEXTURE_REDUCE_ONE_LESS = 0x8;  // the global reduction skips a level less
constexpr uint32_t DX9_TEXTURE_NEVER_REDUCED = 0x10;   // GR_TEXTURE_BACKEND_10
constexpr uint32_t DX9_TEXTURE_ONE_LEVEL = 0x20;       // GR_TEXTURE_NO_MIP_LEVELS
constexpr uint32_t DX9_TEXTURE_NO_DXT1 = 0x80;         // under DX9_COMPAT_NO_DXT1_FOR_FLAGGED
constexpr uint32_t DX9_TEXTURE_DEPTH = 0x200;          // GR_TEXTURE_DEPTH: made early at restore

// Texture ids come from the core's id manager; one beyond this is refused
// before it sizes the table.
constexpr uint32_t DX9_MAX_TEXTURE_IDS = 1u << 20;
// The largest side made when the device reports none.
constexpr uint32_t DX9_TEXTURE_MAX_SIDE = 8192;

struct DxTexture {
    IDirect3DTexture9* plane = nullptr;     // the 2-D texture, or null
    IDirect3DCubeTexture9* cube = nullptr;  // the cube texture, or null
    IDirect3DTexture9* staging = nullptr;   // system-memory copy for reading a target back
    DxContext* context = nullptr;
    float priority = 0;  // smallest draw priority of the frame of its last use
    D3DPOOL pool = D3DPOOL_MANAGED;
    uint32_t width = 0;  // level 0; a cube's edge is the width
    uint32_t height = 0;
    uint32_t flags = 0;   // the core's texture flags
    uint32_t format = 0;  // core pixel format, GR_FORMATS for none
    uint32_t bitsPerPixel = 0;
    uint32_t lastUseFrame = 0;
    uint32_t levels = 1;
    uint32_t lod = 0;  // most detailed level in use
    uint32_t id = 0;
    uint32_t type = DDI_TEXTURE_2D;
    uint32_t bytes = 0;         // estimated video memory at lod
    DxTexture* prev = nullptr;  // texList
    DxTexture* next = nullptr;

    IDirect3DBaseTexture9* Base() const {
        return plane ? static_cast<IDirect3DBaseTexture9*>(plane) : cube;
    }
    bool IsRenderTarget() const {
        return (flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    }
};

// Fills the supported-format masks and the three capability bits (device
// creation and reset).
void Dx9TexProbeFormats(DxContext* context);
// The object of an id, made (and filled) when missing; null for an id
// refused or when there is no device.
DxTexture* Dx9TexGet(DxContext* context, uint32_t textureId);
// Fills every level (of every face) of a texture with a device texture:
// the core converts its data straight into the locked level; a level that
// cannot be locked or read is logged and skipped.
void Dx9TexFill(DxTexture* texture);
// The object of an id if it exists.
DxTexture* Dx9TexFind(const DxContext* context, uint32_t textureId);
// Moves a texture to the most recently used end of texList.
void Dx9TexTouch(DxTexture* texture);
// DDI_CMD_RELEASE_ID of type 10 (and command 34 on a lost device).
void Dx9TexRelease(DxContext* context, uint32_t textureId);
// Device teardown (destroy): every object goes. Reset (!destroy): the
// default-pool textures let go of their device textures. The stage cache
// is emptied either way.
void Dx9TexReleaseAll(DxContext* context, bool destroy);
// After a reset: probes again and makes every texture without a device
// texture again: render targets, then depth textures, then the largest.
void Dx9TexRestore(DxContext* context);
// 1 and the level-0 size when the id has an object, else 0 and 0 x 0.
uint32_t Dx9TexGetDims(const DxContext* context, uint32_t textureId, uint32_t* width,
                       uint32_t* height);
// The level-0 surface of a 2-D texture (a reference the caller releases):
// for a render target with readBack, its system-memory copy. Result 0; 7
// (requireRenderTarget and it is none, or not 2-D); 8 (no device texture
// or no staging copy); 2 or 3 from the read-back. format is the texture's
// core pixel format.
uint32_t Dx9TexGetSurface(DxContext* context, uint32_t textureId, bool readBack,
                          bool requireRenderTarget, uint32_t* format, uint32_t* width,
                          uint32_t* height, IDirect3DSurface9** surface);
// DDI_CMD_TEXTURE_UPDATE on a live device: the core rewrites the rectangle
// (cut at the texture's size) in every level.
uint32_t Dx9TexUpdateRect(DxContext* context, const DdiCmdTextureUpdate* cmd);
// The estimate of a texture at a level (Dx9TexBytesAtLod of its size,
// levels and bits).
uint32_t Dx9TexBytes(const DxTexture* texture, uint32_t lod);
