// Textures: the HGrTexture handle, the shared texture data behind it with
// its system-memory mip chain, the ways a texture comes into being (from
// caller bits, empty, as a render target, or by file name, shared and read
// asynchronously), the once-per-frame loading pump, copy-on-write between
// owners, and the callbacks through which a back end pulls texture data
// into the device. The device never owns the authoritative pixels: it is
// told when its copy is stale (DDI_CMD_RELEASE_ID) or when a rectangle
// changed (DDI_CMD_TEXTURE_UPDATE) and reads the data back through the
// callbacks.
//
// Invariants:
// - Texture data never fails visibly for bad files: a missing file, an
//   unknown format or bad dimensions are logged and the texture shows a
//   transparent 4 x 4 "DXT1" placeholder; nothing a file holds reaches an
//   assertion.
// - Texture dims are powers of two, at least 4 x 4; a texture has at most
//   the levels of its full mip chain.
// - All calls come from the rendering thread (the interactive property
//   context); nothing here takes a lock.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDevice.h"

#include <cstdint>

// Texture flags: GR_ bits come from callers, DDI_ bits (Ddi.h) are read by
// the back ends too.
constexpr uint32_t GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1;
constexpr uint32_t GR_TEXTURE_BLIT_SOURCE = 0x2;
constexpr uint32_t GR_TEXTURE_CURSOR = 0x4;
constexpr uint32_t GR_TEXTURE_BACKEND_10 = 0x10;  // set whenever GR_TEXTURE_NO_MIP_LEVELS is
constexpr uint32_t GR_TEXTURE_NO_MIP_LEVELS = 0x20;
constexpr uint32_t GR_TEXTURE_ENABLE_MODIFICATION = 0x40;
constexpr uint32_t GR_TEXTURE_FORCE_MIP_LEVELS = 0x100;
constexpr uint32_t GR_TEXTURE_DEPTH = 0x200;

constexpr uint32_t GR_CURSOR_DIM = 32;
constexpr uint32_t GR_TEXTURE_THROTTLE_UNITS = 60;
constexpr uint32_t GR_TEXTURE_RETRY_FRAMES = 10;
constexpr uint32_t GR_TEXTURE_PUMP_BYTES = 65536;

HGrTexture GrTextureCreate(void** bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                           uint32_t flags);
HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u& dims, uint32_t levels,
                                uint32_t flags);
HGrTexture GrTextureCreateRenderTarget(const Coord2u& dims, bool withAlpha);
HGrTexture GrTextureCreateRenderTargetFormat(const Coord2u& dims, uint32_t format, bool depth);
void GrTextureSetRenderTargetDims(HGrTexture texture, const Coord2u& dims, uint32_t format);
// Null, with a logged line, outside an interactive (game thread) context.
HGrTexture GrTextureLoad(const char16_t* fileName, uint32_t flags);
HGrTexture GrTextureCopy(HGrTexture texture);
uint32_t GrTextureSampleAlpha(HGrTexture texture, const Coord2f& uv, uint32_t level);
void GrTextureSetThrottle(bool on);
bool GrTextureIsThrottled();
// The device-format fallback chain: attempt 0 is the format itself;
// GR_FORMATS ends the chain.
uint32_t GrTextureGetFallbackFormat(uint32_t format, uint32_t attempt);

// Rewriting a texture's own level chain in place, for a caller that makes
// the same kind of image again (no new block, no new texture): the chain
// of a 2-D texture made from caller bits (no file, no render target), its
// queued changes done first and its data made the texture's own when
// another texture shares it. The caller overwrites whole levels and then
// calls GrTextureEndWrite, which tells the device its copy is stale. Null
// (and nothing to end) when the texture has no such chain.
void* const* GrTextureBeginWrite(HGrTexture texture);
void GrTextureEndWrite(HGrTexture texture);

// Changes to modifiable textures (GR_TEXTURE_ENABLE_MODIFICATION). Each is
// applied at once when the textures it touches are ready, have nothing
// queued and the frame's budget allows, else queued and run in order later.
void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue,
                          float saturation, float value);
void GrTextureBltRect(HGrTexture dest, const Coord2u& destPos, HGrTexture source,
                      const uint32_t sourceRect[4], uint32_t sourceLevel, uint32_t bltFlags);
void GrTextureBlt(HGrTexture dest, const Coord2u& destPos, HGrTexture source, uint32_t bltFlags);
void GrTextureRemoveLevel(HGrTexture texture, bool notify);
void GrTextureUnpack(HGrTexture texture, uint32_t variant);

// Performance notes ("GrTextureCreate(): Transfer of texture ownership
// rejected ...", slow blits — the image API's too —, forced reloads) go to
// this hook; null: none.
using GrTexturePerfNoteProc = void (*)(const char* text);
void GrTextureSetPerfNoteHook(GrTexturePerfNoteProc proc);
