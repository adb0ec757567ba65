// stb_image's PNG and JPEG readers, compiled here alone with their warnings
// silenced (outside code, not held to the project's warning set).
#include "Vh/Download/DnStb.h"

#include "Base/Rtl/OutsideCodeBegin.h"
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#define STBI_MAX_DIMENSIONS 8192
// The static analyzer sees the declarations only: stb's own code is not held
// to the project's checks, as it is not to its warnings.
#ifndef __clang_analyzer__
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#endif
#include <stb/stb_image.h>
#include "Base/Rtl/OutsideCodeEnd.h"

uint8_t* DnStbLoad(const uint8_t* data, uint32_t bytes, int32_t* width, int32_t* height,
                   int32_t* channels) {
    if (!data || !bytes || bytes > 0x7fffffffu)
        return nullptr;
    return stbi_load_from_memory(data, int(bytes), width, height, channels, 4);
}

void DnStbFree(uint8_t* pixels) {
    stbi_image_free(pixels);
}

#include "Base/Rtl/OutsideCodeBegin.h"
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#include "Base/Rtl/OutsideCodeEnd.h"

namespace {

void AppendBytes(void* context, void* data, int size) {
    static_cast<TArray<uint8_t>*>(context)->Append(static_cast<const uint8_t*>(data),
                                                   unsigned(size));
}

}  // namespace

bool DnStbWritePng(const uint8_t* rgba, int32_t width, int32_t height, TArray<uint8_t>* out) {
    out->Trim(0);
    return stbi_write_png_to_func(AppendBytes, out, width, height, 4, rgba, width * 4) != 0;
}

bool DnStbWriteJpeg(const uint8_t* rgb, int32_t width, int32_t height, int32_t quality,
                    TArray<uint8_t>* out) {
    out->Trim(0);
    return stbi_write_jpg_to_func(AppendBytes, out, width, height, 3, rgb, quality) != 0;
}
