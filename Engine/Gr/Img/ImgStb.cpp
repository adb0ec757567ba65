// stb_image's TGA reader, compiled here alone with its warnings silenced
// (it is outside code and not held to the project's warning set).
#include "Engine/Gr/Img/ImgStb.h"

#include "Base/Rtl/OutsideCodeBegin.h"
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#define STBI_MAX_DIMENSIONS 49152
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include "Base/Rtl/OutsideCodeEnd.h"

bool ImgStbInfoTga(const uint8_t* data, int bytes, int* width, int* height) {
    int channels = 0;
    return stbi_info_from_memory(data, bytes, width, height, &channels) != 0;
}

uint8_t* ImgStbLoadTga(const uint8_t* data, int bytes, int* width, int* height, int* channels) {
    return stbi_load_from_memory(data, bytes, width, height, channels, 4);
}

void ImgStbFree(uint8_t* pixels) {
    stbi_image_free(pixels);
}
