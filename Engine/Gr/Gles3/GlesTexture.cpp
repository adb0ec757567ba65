// Textures, shared depth textures and texture unit bindings.
#include "Engine/Gr/Gles3/GlesTexture.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/BackEnd/GrBackEnd.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr GLenum COMPRESSED_DXT1 = 0x83F1;  // EXT_texture_compression_s3tc
constexpr GLenum COMPRESSED_DXT3 = 0x83F2;
constexpr GLenum COMPRESSED_DXT5 = 0x83F3;
constexpr uint32_t FLAG_PRIORITY = 0x200;  // made first again after a surface creation
constexpr uint32_t FLAG_LIMIT_ONE_LOWER = 0x8;
constexpr uint32_t TEXTURE_VOLUME = 1;
constexpr int32_t UNIT_UNKNOWN = -2;  // a creation or update bound another texture there
// Upper bound for one texture's copy, 1 GiB. A larger texture is still created and filled, but its
// copy stays null and GlesTexUpdate then turns its updates away.
constexpr uint64_t MAX_COPY_BYTES = 0x40000000;

// Staging for levels that keep no copy (one thread drives the back end).
TArray<uint8_t> s_scratch;

const GrGlApi& TextureGl() {
    return GrGlApiGet();
}

// Layout of one mip level of one face in client memory. pitch is the byte length of one row of
// pixels, or of one row of 4 x 4 blocks when compressed, and bytes is pitch times the number of
// such rows, with no padding.
struct Level {
    uint32_t width, height, pitch, bytes;
};

// Each side halves per level and stops at 1. FillLevels, Create and GlesTexUpdate all take sizes
// from here, so the copy's size, its layout and the uploads agree.
Level LevelOf(const GlTexture* t, const GlTexFormat& row, uint32_t level) {
    Level l;
    l.width = std::max(t->width >> level, 1u);
    l.height = std::max(t->height >> level, 1u);
    if (row.compressed) {
        // A block covers 16 pixels, so bits per pixel times 2 gives its bytes: 8 for DXT1, 16 for
        // DXT3 and DXT5. Partial blocks round up: a DXT1 level of 10 x 6 has 3 blocks per row, a
        // pitch of 3 * 4 * 2 = 24 and 2 block rows, 48 bytes together.
        l.pitch = (l.width + 3) / 4 * row.bits * 2;
        l.bytes = l.pitch * ((l.height + 3) / 4);
    } else {
        // Rows are tightly packed: a BGR888 level 5 pixels wide has a pitch of 15. That needs the
        // unpack alignment of 1 that GlesTexInit sets, since GL's default of 4 would read 16 bytes
        // per row.
        l.pitch = l.width * row.bits / 8;
        l.bytes = l.pitch * l.height;
    }
    return l;
}

// Asks the current GL context what it offers and turns the format table into two bit masks, bit f
// standing for format f. The S3TC answer must come first because GlesTexFormat needs it to decide
// whether the DXT rows have an internal format.
void ComputeFormats(GlTextures* tex) {
    const GrGlApi& gl = TextureGl();
    tex->s3tc = false;
    GLint count = 0;
    gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* name = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (name && !std::strcmp(name, "GL_EXT_texture_compression_s3tc"))
            tex->s3tc = true;
    }
    tex->maxSize = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex->maxSize);
    // Both masks start from zero because GlesTexInit runs this again on an existing object, and
    // the new answer may hold fewer formats than the last.
    tex->supported = tex->supportedTargets = 0;
    for (uint32_t f = 0; f < GLES_FORMATS; ++f) {
        GlTexFormat row = GlesTexFormat(f, tex->s3tc);
        if (row.internalFormat)
            tex->supported |= 1u << f;
        if (row.renderTarget)
            tex->supportedTargets |= 1u << f;
    }
}

// Makes the per-device texture state on first use, so it needs a current GL context at that
// moment. Functions that must not create anything read context->textures directly and accept null.
GlTextures* Textures(GlContext* context) {
    if (!context->textures) {
        context->textures = new GlTextures;
        ComputeFormats(context->textures);
    }
    return context->textures;
}

// Picks the first level that counts under a mip limit, never past the last level. With 10 levels
// and a limit of 2 the result is 2, or 1 for a texture with FLAG_LIMIT_ONE_LOWER. A limit of 0
// skips the flag's branch, where limit - 1 would wrap around.
uint32_t LodLevel(const GlTexture* t, uint32_t limit) {
    if (limit && (t->flags & FLAG_LIMIT_ONE_LOWER))
        return std::min(limit - 1, t->levels - 1);
    return std::min(t->levels - 1, limit);
}

// Bookkeeping only: no GL object changes here. GlesTexInit later uses the estimate to order
// textures by size.
void Estimate(GlTexture* t, uint32_t limit) {
    t->lodLevel = LodLevel(t, limit);
    t->estimate = Dx9TexBytesAtLod(t->width, t->height, t->levels, t->bits, t->lodLevel);
}

// The unit's binding is no longer known after another texture was bound
// there to be filled.
void ForgetActiveUnit(GlTextures* tex) {
    // Entries of bound count only below unitsInUse; GlesTexBindForDraw initialises the ones above
    // when it takes those units into use.
    if (tex->activeUnit < tex->unitsInUse)
        tex->bound[tex->activeUnit] = UNIT_UNKNOWN;
}

// Skips the GL call when the unit is already active. This works only while every unit switch goes
// through here, because activeUnit is the sole record of GL's state.
void Active(GlTextures* tex, uint32_t unit) {
    if (tex->activeUnit != unit) {
        TextureGl().glActiveTexture(GL_TEXTURE0 + unit);
        tex->activeUnit = unit;
    }
}

// Chooses the format: the first candidate the device supports (render
// targets: a target row, never 16 bits per pixel). False: none.
bool ChooseFormat(GlTextures* tex, GlTexture* t, bool renderTarget) {
    const DdiCallbacks& cb = GlesCallbacks();
    // The callback ends the list by returning false; the bound of 64 keeps a callback that never
    // does so from looping forever.
    for (uint32_t attempt = 0; attempt < 64; ++attempt) {
        uint32_t format = 0, bits = 0;
        if (!cb.TextureGetFormat(t->id, attempt, &format, &bits))
            return false;
        // This must precede the mask tests, which shift by format: a shift of 32 or more is
        // undefined for a 32-bit value.
        if (format >= GLES_FORMATS)
            continue;
        // The conditional operator binds last, so the 16-bit test belongs to render targets alone.
        // UV88, a 16-bit format, is therefore open to plain textures.
        if (renderTarget ? !(tex->supportedTargets & (1u << format)) || bits == 16
                         : !(tex->supported & (1u << format)))
            continue;
        t->format = format;
        // The stored bits come from the format table rather than from the callback, so the size
        // estimate matches the row that LevelOf computes with.
        t->bits = GlesTexFormat(format, tex->s3tc).bits;
        return true;
    }
    return false;
}

// Reads each level of each face through the callbacks and uploads it into storage that Create has
// just allocated. The texture must still be bound to its target on the active unit, since the
// upload calls name only the target.
void FillLevels(GlTexture* t, const GlTexFormat& row) {
    const DdiCallbacks& cb = GlesCallbacks();
    const GrGlApi& gl = TextureGl();
    // With a copy, the levels land in it one after another, largest first, and stay there for
    // GlesTexUpdate. Without one, at stays null and each level passes through the scratch buffer.
    uint8_t* at = t->copy;
    const uint32_t faces = t->type == DDI_TEXTURE_CUBE ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t i = 0; i < t->levels; ++i) {
            Level l = LevelOf(t, row, i);
            uint8_t* dest = at;
            if (!dest) {
                // The buffer only grows. One level can overwrite the previous one because GL has
                // taken the pixels out of client memory by the time the upload call returns.
                if (s_scratch.Count() < l.bytes)
                    s_scratch.SetCount(l.bytes);
                dest = s_scratch.Ptr();
            }
            bool ok = t->type == DDI_TEXTURE_CUBE
                          ? cb.TextureCubeBlt(t->id, face, dest, t->format, l.pitch, i)
                          : cb.TextureBlt(t->id, dest, t->format, l.pitch, i);
            if (!ok)
                LOG_THROTTLED(LOG_ERROR, "GLES: texture %u level %u could not be read", t->id, i);
            // A cube map is bound as one target but uploaded per face; the six face targets are
            // consecutive values starting at positive X.
            GLenum target =
                t->type == DDI_TEXTURE_CUBE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : t->target;
            if (row.compressed)
                gl.glCompressedTexSubImage2D(target, GLint(i), 0, 0, GLsizei(l.width),
                                             GLsizei(l.height), row.internalFormat,
                                             GLsizei(l.bytes), dest);
            else
                gl.glTexSubImage2D(target, GLint(i), 0, 0, GLsizei(l.width), GLsizei(l.height),
                                   row.format, row.type, dest);
            if (at)
                at += l.bytes;
        }
    }
}

// Builds the object for an id but does not store it; the caller puts the result into byId. Null is
// returned only before any GL call for the texture, and leaves the slot empty so that the next
// request tries again. A refused size or format gives a placeholder instead, and failed storage
// gives an object whose name is 0.
GlTexture* Create(GlContext* context, uint32_t id) {
    const DdiCallbacks& cb = GlesCallbacks();
    GlTextures* tex = Textures(context);
    if (cb.TextureIsValid && !cb.TextureIsValid(id)) {
        LOG_THROTTLED(LOG_ERROR, "GLES: texture %u is not loaded", id);
        return nullptr;
    }
    auto* t = new GlTexture;
    t->id = id;
    t->type = cb.TextureGetType(id);
    Coord2u dims = {};
    uint32_t levels = 0;
    cb.TextureGetDesc(id, &dims, &levels, &t->flags);
    if (t->type != DDI_TEXTURE_2D && t->type != DDI_TEXTURE_CUBE && t->type != TEXTURE_VOLUME) {
        LogMsg(LOG_ERROR, "GLES: texture %u of type %u refused", id, t->type);
        delete t;
        return nullptr;
    }
    t->target = t->type == DDI_TEXTURE_CUBE ? GL_TEXTURE_CUBE_MAP
                : t->type == TEXTURE_VOLUME ? GL_TEXTURE_3D
                                            : GL_TEXTURE_2D;
    const bool renderTarget = (t->flags & DDI_TEXTURE_RENDER_TARGET) && t->type == DDI_TEXTURE_2D;
    // If GL reported no maximum size, 16384 serves as the limit.
    const uint32_t limit = tex->maxSize > 0 ? uint32_t(tex->maxSize) : 0x4000;
    t->width = dims.x;
    t->height = dims.y;
    // Zero sizes must be caught here as well as large ones: LevelOf would raise a zero side to 1
    // and hide it.
    bool usable = dims.x && dims.y && dims.x <= limit && dims.y <= limit;
    if (!usable)
        LogMsg(LOG_ERROR, "GLES: texture %u of %u x %u refused", id, dims.x, dims.y);
    if (!usable || !ChooseFormat(tex, t, renderTarget)) {
        if (usable)
            LogMsg(LOG_ERROR, "GLES: texture %u offers no format this device draws", id);
        // A 1 x 1 white stand-in, never a target and never updated.
        t->placeholder = true;
        t->type = DDI_TEXTURE_2D;
        t->target = GL_TEXTURE_2D;
        t->width = t->height = levels = 1;
        t->flags &= ~(DDI_TEXTURE_RENDER_TARGET | DDI_TEXTURE_TRANSFER_DEVICE);
        t->format = GLES_FORMAT_ABGR8888;
        t->bits = 32;
    }
    // As many levels as the size has, the most glTexStorage2D accepts.
    uint32_t most = uint32_t(std::bit_width(std::max(t->width, t->height)));
    // A 256 x 64 texture has bit_width(256) = 9 levels, from 256 down to 1, so a request for 12 is
    // cut to 9 and a request for 0 becomes 1.
    t->levels = std::clamp(levels, 1u, most);
    const GlTexFormat row = GlesTexFormat(t->format, tex->s3tc);
    const bool isTarget = (t->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    // Only plain uncompressed 2D textures keep a copy, and GlesTexUpdate relies on that: it binds
    // GL_TEXTURE_2D and addresses single pixels in the copy by bytes.
    if (t->type == DDI_TEXTURE_2D && !isTarget && !(t->flags & DDI_TEXTURE_TRANSFER_DEVICE) &&
        !row.compressed && !t->placeholder) {
        // Summed in 64 bits so that the comparison with the cap sees the true total: 16384 x 16384
        // at 32 bits is already 1 GiB for the first level alone.
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < t->levels; ++i)
            bytes += LevelOf(t, row, i).bytes;
        if (bytes <= MAX_COPY_BYTES)
            t->copy = static_cast<uint8_t*>(MEM_ALLOC(size_t(bytes), 0));
    }
    const GrGlApi& gl = TextureGl();
    gl.glGenTextures(1, &t->name);
    ForgetActiveUnit(tex);
    gl.glBindTexture(t->target, t->name);
    if (t->type != TEXTURE_VOLUME) {
        // Errors left over from earlier GL calls are cleared first, so that the check after
        // glTexStorage2D reports on that call alone.
        GlesDrainErrors();
        gl.glTexStorage2D(t->target, GLsizei(t->levels), row.internalFormat, GLsizei(t->width),
                          GLsizei(t->height));
        if (GlesFailed("glTexStorage2D")) {
            // The object stays alive with name 0. Draws treat it as no texture, updates ignore it,
            // and GlesTexInit tries to create it again.
            gl.glBindTexture(t->target, 0);
            gl.glDeleteTextures(1, &t->name);
            t->name = 0;
        } else if (t->placeholder) {
            const uint8_t white[4] = {255, 255, 255, 255};
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
        } else if (!isTarget) {
            FillLevels(t, row);
        }
    }
    // This has to follow FillLevels, which still reads the bits through the callbacks. Textures
    // with this flag were given no copy above.
    if (t->name && !isTarget && (t->flags & DDI_TEXTURE_TRANSFER_DEVICE) && cb.TextureReleaseBits)
        cb.TextureReleaseBits(id);
    Estimate(t, tex->mipLimit);
    if (cb.IdMarkResident)
        cb.IdMarkResident(context->devId, DDI_ID_TEXTURE, id);
    return t;
}

// Gives up one target's share of a depth texture; the last share deletes the GL texture and its
// entry. t->depth is cleared first, so a second call does nothing.
void DropDepth(GlTextures* tex, GlTexture* t) {
    GlDepthTexture* depth = t->depth;
    if (!depth)
        return;
    t->depth = nullptr;
    if (--depth->references)
        return;
    TextureGl().glDeleteTextures(1, &depth->name);
    for (unsigned i = 0; i < tex->depths.Count(); ++i) {
        if (tex->depths[i] == depth) {
            // The last entry fills the gap. The order of depths carries no meaning, as lookups
            // compare sizes only.
            tex->depths[i] = tex->depths[tex->depths.Count() - 1];
            tex->depths.SetCount(tex->depths.Count() - 1);
            break;
        }
    }
    delete depth;
}

// Undoes Create and clears the slot, leaving byId's length alone, so callers may destroy textures
// while they walk that array. t is dangling afterwards.
void Destroy(GlContext* context, GlTexture* t) {
    GlTextures* tex = context->textures;
    tex->byId[t->id] = nullptr;
    if (t->name)
        TextureGl().glDeleteTextures(1, &t->name);
    // GL unbinds a deleted texture from its units.
    for (uint32_t u = 0; u < tex->unitsInUse; ++u)
        if (tex->bound[u] == int32_t(t->id))
            tex->bound[u] = -1;
    MemFree(t->copy);
    DropDepth(tex, t);
    delete t;
}

// Makes byId[id] a valid slot, filling new ones with null. The limit stops a wild id from growing
// the array without bound.
bool GrowTo(GlTextures* tex, uint32_t id) {
    if (id >= GLES_MAX_TEXTURE_IDS) {
        LOG_THROTTLED(LOG_ERROR, "GLES: texture id %u refused", id);
        return false;
    }
    while (tex->byId.Count() <= id)
        tex->byId.Add(nullptr);
    return true;
}

}  // namespace

// One row per format: GL internal format, format and type of the upload, bits per pixel, usable as
// render target, compressed. An internal format of 0 marks the row as unsupported, which is how
// the DXT formats drop out without S3TC.
GlTexFormat GlesTexFormat(uint32_t format, bool s3tc) {
    switch (format) {
        case GLES_FORMAT_R32F:
            return {GL_R32F, GL_RED, GL_FLOAT, 32, false, false};
        case GLES_FORMAT_INTZ:
            return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 32, true, false};
        case GLES_FORMAT_ABGR8888:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 32, true, false};
        case GLES_FORMAT_BGR888:
            return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 24, true, false};
        case GLES_FORMAT_UV88:
            return {GL_RG8_SNORM, GL_RG, GL_BYTE, 16, false, false};
        case GLES_FORMAT_DXT1:
            return {s3tc ? COMPRESSED_DXT1 : 0u, 0, 0, 4, false, true};
        case GLES_FORMAT_DXT3:
            return {s3tc ? COMPRESSED_DXT3 : 0u, 0, 0, 8, false, true};
        case GLES_FORMAT_DXT5:
            return {s3tc ? COMPRESSED_DXT5 : 0u, 0, 0, 8, false, true};
        default:
            return {0, 0, 0, 0, false, false};
    }
}

// Returns the texture for an id, creating it on first use. Creation binds the new texture on the
// active unit, so a caller that has set up bindings must expect that one to change. Check name as
// well as null: an object without GL storage is also returned.
GlTexture* GlesTexGet(GlContext* context, uint32_t id) {
    GlTextures* tex = Textures(context);
    if (!GrowTo(tex, id))
        return nullptr;
    if (!tex->byId[id])
        tex->byId[id] = Create(context, id);
    return tex->byId[id];
}

// Returns 0 on success. The outputs are cleared first, and the size is filled in as soon as the
// texture object exists, even if the call then reports that it is no render target.
uint32_t GlesTexGetRenderTarget(GlContext* context, uint32_t id, bool wantDepth, GLuint* name,
                                uint32_t* width, uint32_t* height, GLuint* depthName) {
    *name = *depthName = 0;
    *width = *height = 0;
    GlTexture* t = GlesTexGet(context, id);
    if (!t)
        return GLES_TEX_NO_GL_TEXTURE;
    *width = t->width;
    *height = t->height;
    if (!(t->flags & DDI_TEXTURE_RENDER_TARGET) || t->type != DDI_TEXTURE_2D)
        return GLES_TEX_NOT_RENDER_TARGET;
    if (!t->name)
        return GLES_TEX_NO_GL_TEXTURE;
    *name = t->name;
    if (wantDepth) {
        GlTextures* tex = context->textures;
        // Targets of equal size share one depth texture: two 512 x 512 targets use the same one,
        // with references at 2. The count rises only when a target first takes its share, so
        // asking again for the same target does not raise it and DropDepth's single decrement
        // balances it.
        if (!t->depth) {
            for (GlDepthTexture* depth : tex->depths)
                if (depth->width == t->width && depth->height == t->height)
                    t->depth = depth;
            if (!t->depth) {
                auto* depth = new GlDepthTexture;
                depth->width = t->width;
                depth->height = t->height;
                const GrGlApi& gl = TextureGl();
                gl.glGenTextures(1, &depth->name);
                ForgetActiveUnit(tex);
                gl.glBindTexture(GL_TEXTURE_2D, depth->name);
                gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, GLsizei(t->width),
                                  GLsizei(t->height));
                tex->depths.Add(depth);
                t->depth = depth;
            }
            ++t->depth->references;
        }
        *depthName = t->depth->name;
    }
    return 0;
}

// Looks up without creating. For a placeholder this gives 1 x 1, not the size the texture was
// described with.
bool GlesTexGetSize(GlContext* context, uint32_t id, uint32_t* width, uint32_t* height) {
    GlTextures* tex = context->textures;
    if (!tex || id >= tex->byId.Count() || !tex->byId[id])
        return false;
    *width = tex->byId[id]->width;
    *height = tex->byId[id]->height;
    return true;
}

// Brings the texture units in line with ids while sending GL only the differences. It works in
// passes: create missing textures, take new units into use, empty units no longer wanted, then
// bind what changed. An id of DDI_INVALID_ID leaves its unit empty.
void GlesTexBindForDraw(GlContext* context, uint32_t count, const uint32_t* ids) {
    GlTextures* tex = Textures(context);
    if (count > GLES_TEXTURE_UNITS) {
        LOG_THROTTLED(LOG_ERROR, "GLES: a draw with %u textures binds the first %u", count,
                      GLES_TEXTURE_UNITS);
        count = GLES_TEXTURE_UNITS;
    }
    const GrGlApi& gl = TextureGl();
    // Textures are made first: making one binds it on the active unit.
    for (uint32_t u = 0; u < count; ++u)
        if (ids[u] != DDI_INVALID_ID)
            GlesTexGet(context, ids[u]);
    // Units entering use have no record yet and start as empty; this must happen before unitsInUse
    // grows and the loops below read them.
    for (uint32_t u = tex->unitsInUse; u < count; ++u)
        tex->bound[u] = -1;
    tex->unitsInUse = std::max(tex->unitsInUse, count);
    auto unbind = [&](uint32_t u) {
        Active(tex, u);
        gl.glBindTexture(tex->boundTarget[u] ? tex->boundTarget[u] : GL_TEXTURE_2D, 0);
        tex->bound[u] = -1;
    };
    for (uint32_t u = tex->unitsInUse; u-- > 0;) {
        // Units past count are emptied too. With 4 units in use and a draw of 2 textures, units 3
        // and 2 are unbound. A unit marked UNIT_UNKNOWN differs from -1 and is therefore cleared
        // as well.
        bool none = u >= count || ids[u] == DDI_INVALID_ID;
        if (none && tex->bound[u] != -1)
            unbind(u);
    }
    for (uint32_t u = count; u-- > 0;) {
        if (ids[u] == DDI_INVALID_ID || int32_t(ids[u]) == tex->bound[u])
            continue;
        // The texture normally exists already from the first pass. If that attempt gave null, this
        // tries once more, which cannot disturb the bindings because Create returns null only
        // before it binds anything.
        GlTexture* t = GlesTexGet(context, ids[u]);
        if (!t || !t->name) {
            if (tex->bound[u] != -1)
                unbind(u);
            continue;
        }
        Active(tex, u);
        gl.glBindTexture(t->target, t->name);
        tex->bound[u] = int32_t(ids[u]);
        // Remembered because unbinding has to name the same target: binding 0 to GL_TEXTURE_2D
        // would leave a cube map bound.
        tex->boundTarget[u] = t->target;
    }
}

void GlesTexUnbindAll(GlContext* context) {
    GlTextures* tex = context->textures;
    if (!tex)
        return;
    for (uint32_t u = tex->unitsInUse; u-- > 0;) {
        if (tex->bound[u] != -1) {
            Active(tex, u);
            TextureGl().glBindTexture(tex->boundTarget[u] ? tex->boundTarget[u] : GL_TEXTURE_2D, 0);
            tex->bound[u] = -1;
        }
    }
    tex->unitsInUse = 0;
}

// Creates ahead of use every texture whose bit is set in the words after the command. A texture
// that cannot be made does not fail the command; only a malformed command does.
uint32_t GlesTexReference(GlContext* context, const DdiCmdTextureReferences* cmd) {
    // Computed in 64 bits, since a large wordCount times 4 would wrap in 32 bits and pass the
    // length check.
    const uint64_t bytes = sizeof(*cmd) + uint64_t(cmd->wordCount) * 4;
    if (cmd->hdr.bytes < bytes || uint64_t(cmd->wordCount) * 32 > GLES_MAX_TEXTURE_IDS) {
        LogMsg(LOG_ERROR, "GLES: texture references of %u words in %u bytes refused",
               cmd->wordCount, cmd->hdr.bytes);
        return DDI_RESULT_FAILED;
    }
    GlTextures* tex = Textures(context);
    GrowTo(tex, cmd->wordCount * 32);
    const auto* words = reinterpret_cast<const uint8_t*>(cmd + 1);
    for (uint32_t w = 0; w < cmd->wordCount; ++w) {
        uint32_t word;
        // Copied out bytewise, so the words need no particular alignment or type in the command
        // buffer.
        std::memcpy(&word, words + 4 * w, sizeof(word));
        // Each round takes the lowest set bit and word & (word - 1) clears it. For w = 1 and a
        // word of 5, ids 32 and 34 are created.
        for (; word; word &= word - 1)
            GlesTexGet(context, 32 * w + uint32_t(std::countr_zero(word)));
    }
    return DDI_RESULT_OK;
}

// Refreshes a rectangle of an existing texture in the copy and then uploads that part of each
// level. A texture not created yet needs nothing, because Create will read its current content in
// full. These skipped cases all return OK.
uint32_t GlesTexUpdate(GlContext* context, const DdiCmdTextureUpdate* cmd) {
    GlTextures* tex = context->textures;
    if (!tex || cmd->textureId >= tex->byId.Count())
        return DDI_RESULT_OK;
    GlTexture* t = tex->byId[cmd->textureId];
    if (!t || !t->name || t->placeholder)
        return DDI_RESULT_OK;
    if (!t->copy) {
        LOG_THROTTLED(LOG_ERROR, "GLES: texture %u keeps no copy to update", t->id);
        return DDI_RESULT_OK;
    }
    // The rectangle is clipped to the texture before the unsigned conversions below, so negative
    // edges become 0. One that is empty after clipping ends the update.
    int64_t left = std::max(cmd->left, 0), top = std::max(cmd->top, 0);
    int64_t right = std::min<int64_t>(cmd->right, t->width);
    int64_t bottom = std::min<int64_t>(cmd->bottom, t->height);
    if (left >= right || top >= bottom)
        return DDI_RESULT_OK;
    const GlTexFormat row = GlesTexFormat(t->format, tex->s3tc);
    // 32 entries are enough: Create limits levels to the bit width of a 32-bit size.
    void* levels[32];
    uint32_t pitches[32];
    // Walks the copy in the order FillLevels wrote it, so both must keep the same level layout.
    uint8_t* at = t->copy;
    for (uint32_t i = 0; i < t->levels; ++i) {
        Level l = LevelOf(t, row, i);
        levels[i] = at;
        pitches[i] = l.pitch;
        at += l.bytes;
    }
    const DdiRect rect = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    const Coord2u pos = {uint32_t(left), uint32_t(top)};
    const Coord2u dims = {t->width, t->height};
    GlesCallbacks().TextureBltRect(t->id, levels, t->format, &pos, &dims, pitches, &rect,
                                   t->levels);
    const GrGlApi& gl = TextureGl();
    ForgetActiveUnit(tex);
    gl.glBindTexture(GL_TEXTURE_2D, t->name);
    const uint32_t bytesPerPixel = row.bits / 8;
    for (uint32_t i = 0; i < t->levels; ++i) {
        Level l = LevelOf(t, row, i);
        auto x = uint32_t(left) >> i, y = uint32_t(top) >> i;
        uint32_t w = std::max(uint32_t(right - left) >> i, 1u);
        uint32_t h = std::max(uint32_t(bottom - top) >> i, 1u);
        // Cuts the part to the level's edge. At width 5 and left 4, level 1 is 2 wide and x is 2,
        // so w becomes 0 and nothing is uploaded. The subtraction cannot wrap, because left is
        // below the width and x thus never exceeds the level's width.
        w = std::min(w, l.width - x);
        h = std::min(h, l.height - y);
        // The source is a window inside full-width rows, so GL must step by the level's width
        // rather than by w.
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.width));
        gl.glTexSubImage2D(
            GL_TEXTURE_2D, GLint(i), GLint(x), GLint(y), GLsizei(w), GLsizei(h), row.format,
            row.type,
            static_cast<uint8_t*>(levels[i]) + size_t(y) * l.pitch + size_t(x) * bytesPerPixel);
    }
    // Back to the default, because FillLevels uploads tightly packed levels and would otherwise be
    // read with the wrong stride.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return DDI_RESULT_OK;
}

// Destroys one texture if it exists. A later use of the same id creates it anew through
// GlesTexGet.
void GlesTexRelease(GlContext* context, uint32_t id) {
    GlTextures* tex = context->textures;
    if (!tex || id >= tex->byId.Count() || !tex->byId[id])
        return;
    if (context->renderTarget == id) {
        // The core releases its current target: draws go to the back buffer.
        LogMsg(LOG_ERROR, "GLES: texture %u is released while it is the render target", id);
        if (context->boundFramebuffer) {
            TextureGl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
            context->boundFramebuffer = 0;
        }
        context->renderTarget = GLES_NO_TARGET;
    }
    Destroy(context, tex->byId[id]);
}

// Queries the formats again for the current context, sets the unpack alignment the packed rows
// rely on, and retries each texture that has no GL name. Textures that have a name are left as
// they are.
void GlesTexInit(GlContext* context) {
    GlTextures* tex = Textures(context);
    ComputeFormats(tex);
    TextureGl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Gathered into a separate list because the retries run in sorted order, not in id order.
    TArray<GlTexture*> retry;
    for (GlTexture* t : tex->byId)
        if (t && !t->name)
            retry.Add(t);
    // Render targets come first, then textures with FLAG_PRIORITY, then the larger estimate, so
    // the important and big ones get memory before the rest.
    std::sort(retry.Ptr(), retry.Ptr() + retry.Count(), [](const GlTexture* a, const GlTexture* b) {
        bool ta = a->flags & DDI_TEXTURE_RENDER_TARGET, tb = b->flags & DDI_TEXTURE_RENDER_TARGET;
        if (ta != tb)
            return ta;
        bool pa = a->flags & FLAG_PRIORITY, pb = b->flags & FLAG_PRIORITY;
        if (pa != pb)
            return pa;
        return a->estimate > b->estimate;
    });
    for (GlTexture* t : retry) {
        // Saved before Destroy deletes t. Create may return null, which leaves the slot empty for
        // a later request.
        uint32_t id = t->id;
        Destroy(context, t);
        tex->byId[id] = Create(context, id);
    }
}

// Shared depth textures go with the last target that holds them, so they need no loop of their
// own. The pointer is reset so that Textures can start afresh.
void GlesTexDestroyAll(GlContext* context) {
    GlTextures* tex = context->textures;
    if (!tex)
        return;
    for (GlTexture* t : tex->byId)
        if (t)
            Destroy(context, t);
    delete tex;
    context->textures = nullptr;
}

// Updates the level and estimate of existing textures; those created later take the limit from
// mipLimit in Create.
void GlesTexSetMipLimit(GlContext* context, uint32_t limit) {
    GlTextures* tex = Textures(context);
    if (tex->mipLimit == limit)
        return;
    tex->mipLimit = limit;
    for (GlTexture* t : tex->byId)
        if (t)
            Estimate(t, limit);
}
