// Texture recognition and expansion for the download's bloat step.
#include "Engine/Gr/Img/ImgBloat.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Signature.h"
#include "Engine/Gr/Img/ImgCtex.h"

bool GrImageIsTexture(uint32_t size, const void* data) {
    return SignatureMatches(size, data, IMG_TEXTURE_SIGNATURE);
}

bool GrImageBloat(uint32_t size, const void* data, TArray<uint8_t>* newData, void** asyncState) {
    ASSERT_TEXT(newData, "newData");
    auto** state = reinterpret_cast<ImgCtexBloatState**>(asyncState);
    // The signature is tested only on a fresh start, when asyncState or *asyncState is null; a
    // call that resumes pending work skips the test and goes straight on to ImgCtexBloat.
    if (!(state && *state) && !GrImageIsTexture(size, data))
        return false;
    return ImgCtexBloat(size, data, newData, state);
}
