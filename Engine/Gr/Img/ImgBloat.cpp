// Texture recognition for the download's bloat step; the codec comes with
// the image library.
#include "Engine/Gr/Img/ImgBloat.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Signature.h"

bool GrImageIsTexture(uint32_t size, const void* data) {
    return SignatureMatches(size, data, IMG_TEXTURE_SIGNATURE);
}

bool GrImageBloat(uint32_t size, const void* data, TArray<uint8_t>* newData, void** asyncState) {
    ASSERT_TEXT(newData, "newData");
    (void)asyncState;
    if (!GrImageIsTexture(size, data))
        return false;
    LogMsg(LOG_ERROR, "GrImageBloat: texture of %u bytes not expanded: no texture codec", size);
    return false;
}
