// Interface images of model files (see MdlUiImage.h).
#include "Engine/Model/MdlUiImage.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/MdlTexture.h"

namespace {

// Writes one chunk's image into a stream, where the texture loader reads it
// as an image file: the bytes behind the image header, or the whole chunk
// when it has none. False when the chunk is absent or the stream cannot be
// written.
bool CopyChunkToStream(HRiff riff, uint32_t fileId, uint32_t chunkId, uint8_t stream) {
    uint32_t bytes = 0;
    const uint8_t* chunk = RiffLockChunk(riff, chunkId, &bytes);
    if (!chunk)
        return false;
    uint32_t offset = 0;
    if (!GrUiTextureImageOffset(chunk, bytes, &offset))
        offset = 0;
    uint32_t error = 0;
    HFile out = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
    if (out) {
        FileWrite(out, chunk + offset, bytes - offset);
        HandleClose(HandleFrom(out));
    } else {
        LogMsg(LOG_ERROR,
               "IMdlDecompUnpackUiImpostor: unable to write stream %u of file %x (error %u)",
               stream, fileId, error);
    }
    RiffUnlockChunk(riff, chunkId);
    return out != nullptr;
}

bool UnpackUiImages(uint32_t fileId) {
    return IMdlDecompUnpackUiImpostor(fileId) != 0;
}

constexpr GrUiTextureModelServices s_graphicsServices = {UnpackUiImages, MdlTexCreateWhiteTexture};

}  // namespace

uint32_t IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    uint32_t error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    uint32_t bytes = 0;
    const uint8_t* contents = file ? FileLock(file, &bytes) : nullptr;
    if (!contents) {
        LogMsg(LOG_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
        if (file)
            HandleClose(HandleFrom(file));
        return 0;
    }
    uint32_t result = 0;
    const unsigned type = RiffGetDataType(bytes, contents);
    if (type != RIFF_TYPE_MODEL && type != RIFF_TYPE_MODEL_ALT) {
        LogMsg(LOG_ERROR, "IMdlDecompUnpackUiImpostor: file %x is no model file", fileId);
    } else if (HRiff riff = RiffOpenData(RIFF_CREATE_IN_PLACE, bytes, contents)) {
        result = ModelWriteUiImages(fileId, riff);
        RiffClose(riff);
    }
    FileUnlock(file, contents);
    HandleClose(HandleFrom(file));
    return result;
}

uint32_t ModelWriteUiImages(uint32_t fileId, HRiff source) {
    if (!CopyChunkToStream(source, fileId, MDL_CHUNK_UI_IMAGE, GR_UI_TEXTURE_STREAM))
        return 0;
    CopyChunkToStream(source, fileId, MDL_CHUNK_UI_MASK, GR_UI_TEXTURE_MASK_STREAM);
    return 1;
}

void ModelInstallGraphicsServices() {
    GrUiTextureSetModelServices(&s_graphicsServices);
}
