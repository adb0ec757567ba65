// Textures of the GLES back end: the core's textures (DDI id type 10)
// become GL textures with immutable storage when they are first drawn with,
// referenced or selected as render target. The pixel format is the first of
// the core's candidates that the device supports; every level is filled
// through the core's blit service; 2D textures that later get rectangle
// updates keep a CPU copy of all levels. Render targets of one size share
// one depth texture; unit bindings are compared before rebinding; textures
// whose GL storage failed are made again after every surface creation.
//
// Invariants:
// - byId[id] is the texture object of the id or null; an object's GL name
//   is 0 only while its storage could not be made.
// - A shared depth texture lives while a render target of its size holds a
//   reference to it.
// - bound[u] is the texture id whose GL texture unit u holds (-1 none), for
//   the first unitsInUse units.
// - Sizes and level counts from the core are checked before they size
//   memory or GL storage: at most GL's largest texture size, at most the
//   levels glTexStorage2D accepts.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gles3/GlesContext.h"

#include <cstdint>

// The core's pixel formats this back end names.
constexpr uint32_t GLES_FORMAT_R32F = 7;
constexpr uint32_t GLES_FORMAT_DXT1 = 15;
constexpr uint32_t GLES_FORMAT_DXT3 = 17;
constexpr uint32_t GLES_FORMAT_DXT5 = 19;
constexpr uint32_t GLES_FORMAT_INTZ = 23;
constexpr uint32_t GLES_FORMAT_ABGR8888 = 24;
constexpr uint32_t GLES_FORMAT_BGR888 = 25;
constexpr uint32_t GLES_FORMAT_UV88 = 26;
constexpr uint32_t GLES_FORMATS = 27;
constexpr uint32_t GLES_TEXTURE_UNITS = 8;
// Texture ids are the core's; one far beyond any count is refused.
constexpr uint32_t GLES_MAX_TEXTURE_IDS = 1u << 20;

// Answers of GlesTexGetRenderTarget (DDI results).
constexpr uint32_t GLES_TEX_NOT_RENDER_TARGET = 7;
constexpr uint32_t GLES_TEX_NO_GL_TEXTURE = 8;

struct GlTexFormat {
    GLenum internalFormat;  // 0: not supported
    GLenum format;
    GLenum type;
    uint32_t bits;
    bool renderTarget;
    bool compressed;  // 4 x 4 blocks of `bits` x 2 bytes
};

struct GlDepthTexture {
    GLuint name = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t references = 0;
};

struct GlTexture {
    uint32_t id = 0;
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    uint32_t type = 0;  // DDI_TEXTURE_2D, 1 volume, DDI_TEXTURE_CUBE
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;
    uint32_t flags = 0;
    uint32_t format = 0;  // the core's pixel format chosen
    uint32_t bits = 0;
    uint32_t lodLevel = 0;    // the level the mip limit selects
    uint64_t estimate = 0;    // bytes, for the memory budget
    uint8_t* copy = nullptr;  // all levels one after another, or null
    GlDepthTexture* depth = nullptr;
    bool placeholder = false;  // no supported candidate: a 1 x 1 texture
};

struct GlTextures {
    TArray<GlTexture*> byId;
    TArray<GlDepthTexture*> depths;
    uint32_t supported = 0;  // bit per core pixel format
    uint32_t supportedTargets = 0;
    bool s3tc = false;
    GLint maxSize = 0;
    GLenum boundTarget[GLES_TEXTURE_UNITS] = {};
    int32_t bound[GLES_TEXTURE_UNITS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t unitsInUse = 0;
    uint32_t activeUnit = 0;
    uint32_t mipLimit = 0;
};

// The GL row of a core pixel format (internalFormat 0 for none), as the
// device supports it: S3TC rows only with GL_EXT_texture_compression_s3tc.
GlTexFormat GlesTexFormat(uint32_t format, bool s3tc);

// The texture object of an id, made on first use (null for an id refused).
GlTexture* GlesTexGet(GlContext* context, uint32_t id);
// A texture as render target: 0, or GLES_TEX_NOT_RENDER_TARGET,
// GLES_TEX_NO_GL_TEXTURE. With wantDepth the shared depth texture of its
// size is attached and named.
uint32_t GlesTexGetRenderTarget(GlContext* context, uint32_t id, bool wantDepth, GLuint* name,
                                uint32_t* width, uint32_t* height, GLuint* depthName);
// Whether a texture object exists, with its size.
bool GlesTexGetSize(GlContext* context, uint32_t id, uint32_t* width, uint32_t* height);
// Binds the draw's textures to units 0..count-1 (count at most 8; -1: none).
void GlesTexBindForDraw(GlContext* context, uint32_t count, const uint32_t* ids);
void GlesTexUnbindAll(GlContext* context);
// Command 33: bit b of word w names texture 32 w + b; the words follow the
// record inside its `bytes`.
uint32_t GlesTexReference(GlContext* context, const DdiCmdTextureReferences* cmd);
// Command 34: a rectangle of a texture changed in the core.
uint32_t GlesTexUpdate(GlContext* context, const DdiCmdTextureUpdate* cmd);
// Command 28 with id type 10.
void GlesTexRelease(GlContext* context, uint32_t id);
// At every surface creation: formats, and textures without GL storage made
// again (render targets first, then flag 0x200, then the largest first).
void GlesTexInit(GlContext* context);
// With the device: every texture object.
void GlesTexDestroyAll(GlContext* context);
// Validation flag 0x8000.
void GlesTexSetMipLimit(GlContext* context, uint32_t limit);
