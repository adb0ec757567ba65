// Interface textures of model files (see GrUiTexture.h).
#include "Engine/Gr/GrUiTexture.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cstring>

namespace {

// Turns a model file path into its interface picture and, for archive files, a mask.
// LoadUiTextureFile clears the outputs, then branches: an archive id leads to named streams handed
// to GrTextureLoad, while a standalone file is locked in memory, its image chunk found and the
// picture decoded. Both branches share s_services, which supplies the unpacking and the blank
// texture and has to be installed before a load that depends on them.
bool NoUnpack(uint32_t) {
    return false;
}

HGrTexture NoBlankTexture(uint32_t) {
    return nullptr;
}

constexpr GrUiTextureModelServices DEFAULT_SERVICES = {NoUnpack, NoBlankTexture};
// Never null, because the setter swaps null for the defaults, so the loaders call through it
// unchecked.
const GrUiTextureModelServices* s_services = &DEFAULT_SERVICES;

// Assembles the value lowest byte first, so neither the chunk's alignment nor the processor's byte
// order matters: 10 00 00 00 (hex) reads as 16. The caller guarantees four readable bytes.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void LoadFromArchive(uint32_t fileId, HGrTexture* outTexture, uint32_t textureFlags,
                     HGrTexture* outMaskTexture, uint32_t maskFlags) {
    // Only a missing picture stream triggers unpacking; a missing mask alone does not.
    if (!FileExists(nullptr, fileId, GR_UI_TEXTURE_STREAM) && !s_services->unpackUiImages(fileId))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    // Looked up again because unpacking may have just made the stream. Each stream is tested
    // separately, so one that is absent leaves just its own output null.
    if (outTexture && FileExists(nullptr, fileId, GR_UI_TEXTURE_STREAM)) {
        FileIdToPathStream(fileId, GR_UI_TEXTURE_STREAM, path);
        *outTexture = GrTextureLoad(path, textureFlags);
    }
    if (outMaskTexture && FileExists(nullptr, fileId, GR_UI_TEXTURE_MASK_STREAM)) {
        FileIdToPathStream(fileId, GR_UI_TEXTURE_MASK_STREAM, path);
        *outMaskTexture = GrTextureLoad(path, maskFlags);
    }
}

// The texture of the image chunk, or null when its header is refused.
HGrTexture TextureFromChunk(const uint8_t* chunk, uint32_t bytes, uint32_t textureFlags,
                            const char16_t* path) {
    uint32_t offset = 0;
    if (!GrUiTextureImageOffset(chunk, bytes, &offset)) {
        LogMsg(LOG_ERROR, u"LoadUiTextureFile: '%s': image chunk header refused (%u bytes)", path,
               bytes);
        return nullptr;
    }
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (!GrImageLoadFromMemory(bytes - offset, chunk + offset, &bits, nullptr, &format, &dims,
                               &levels))
        return s_services->createBlankTexture(textureFlags);
    if (IGrTextureCheckDimsError(dims)) {
        LogMsg(LOG_ERROR, u"LoadUiTextureFile: '%s': image of %ux%u texels is no texture size",
               path, dims.x, dims.y);
        // No texture has taken the decoded bits yet, so they are released here; on the success
        // path the ownership flag passes them to the texture.
        GrImageFree(bits);
        return s_services->createBlankTexture(textureFlags);
    }
    return GrTextureCreate(bits, format, dims, levels,
                           textureFlags | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

void LoadFromStandalone(const char16_t* path, HGrTexture* outTexture, uint32_t textureFlags) {
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    if (!file)
        return;
    uint32_t bytes = 0;
    // The contents stay locked until the texture is built, since decoding reads from them. A
    // failed lock leaves the output null and still closes the file.
    if (const uint8_t* contents = FileLock(file, &bytes)) {
        *outTexture = GrUiTextureFromContents(bytes, contents, textureFlags, path);
        FileUnlock(file, contents);
    }
    HandleClose(HandleFrom(file));
}

}  // namespace

bool GrUiTextureImageOffset(const uint8_t* chunk, uint32_t bytes, uint32_t* offset) {
    // The length is tested before any header word is read. In a 100-byte chunk, offset 16 leaves
    // 84 image bytes, while 12 and 101 are refused. The offset is written even when a later check
    // fails, so use it only on true.
    if (bytes < GR_UI_TEXTURE_HEADER_BYTES)
        return false;
    *offset = ReadU32(chunk + 12);
    return ReadU32(chunk) == GR_UI_TEXTURE_CHUNK_VERSION &&
           ReadU32(chunk + 8) == GR_UI_TEXTURE_CHUNK_VERSION &&
           *offset >= GR_UI_TEXTURE_HEADER_BYTES && *offset <= bytes;
}

HGrTexture GrUiTextureFromContents(uint32_t bytes, const void* contents, uint32_t textureFlags,
                                   const char16_t* name) {
    const unsigned type = RiffGetDataType(bytes, contents);
    if (type != RIFF_TYPE_MODEL && type != RIFF_TYPE_MODEL_ALT)
        return nullptr;
    HRiff riff = RiffOpenData(RIFF_CREATE_IN_PLACE, bytes, contents);
    if (!riff)
        return nullptr;
    HGrTexture texture = nullptr;
    uint32_t chunkBytes = 0;
    if (const uint8_t* chunk = RiffLockChunk(riff, GR_UI_TEXTURE_CHUNK, &chunkBytes)) {
        // Must finish before the unlock below, as the decoder reads straight from the chunk.
        texture = TextureFromChunk(chunk, chunkBytes, textureFlags, name);
        RiffUnlockChunk(riff, GR_UI_TEXTURE_CHUNK);
    }
    RiffClose(riff);
    return texture;
}

void GrUiTextureSetModelServices(const GrUiTextureModelServices* services) {
    s_services = services ? services : &DEFAULT_SERVICES;
}

void LoadUiTextureFile(const char16_t* path, HGrTexture* outTexture, uint32_t textureFlags,
                       HGrTexture* outMaskTexture, uint32_t maskFlags) {
    ASSERT_TEXT(path, "path");
    // Cleared before branching, so every early return further down leaves null rather than a stale
    // handle.
    if (outTexture)
        *outTexture = nullptr;
    if (outMaskTexture)
        *outMaskTexture = nullptr;
    uint8_t stream = 0;
    // Zero means the path names no archive file and is opened as a standalone one.
    if (const uint32_t fileId = ExtractArchiveFileId(path, &stream)) {
        LoadFromArchive(fileId, outTexture, textureFlags, outMaskTexture, maskFlags);
        return;
    }
    // A standalone file never yields a mask.
    if (outTexture)
        LoadFromStandalone(path, outTexture, textureFlags);
}
