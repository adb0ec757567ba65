// stb_image's PNG and JPEG readers, compiled here alone with their warnings
// silenced (outside code, not held to the project's warning set).
#include "Vh/Download/DnStb.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wundef"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wduplicated-branches"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

uint8_t* DnStbLoad(const uint8_t* data, uint32_t bytes, int32_t* width, int32_t* height, int32_t* channels) {
    if (!data || !bytes || bytes > 0x7fffffffu)
        return nullptr;
    return stbi_load_from_memory(data, int(bytes), width, height, channels, 4);
}

void DnStbFree(uint8_t* pixels) {
    stbi_image_free(pixels);
}
