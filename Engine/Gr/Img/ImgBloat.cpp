// Texture recognition for the download's bloat step; the codec comes with
// the image library.
#include "Engine/Gr/Img/ImgBloat.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"

#include <cstring>

bool GrImageIsTexture(uint32_t size, const void* data) {
    ASSERT_TEXT(data || !size, "data");
    if (size < 4)
        return false;
    uint8_t sig[4];
    std::memcpy(sig, data, 4);
    return (uint32_t(sig[0]) | uint32_t(sig[1]) << 8 | uint32_t(sig[2]) << 16 | uint32_t(sig[3]) << 24) ==
           IMG_TEXTURE_SIGNATURE;
}

bool GrImageBloat(uint32_t size, const void* data, TArray<uint8_t>* newData, void** asyncState) {
    ASSERT_TEXT(newData, "newData");
    (void)asyncState;
    if (!GrImageIsTexture(size, data))
        return false;
    LogMsg(LOG_ERROR, "GrImageBloat: texture of %u bytes not expanded: no texture codec", size);
    return false;
}
