// The narrow door to stb_image: TGA only, decoded to RGBA bytes.
#pragma once

#include <cstdint>

bool ImgStbInfoTga(const uint8_t* data, int bytes, int* width, int* height);
uint8_t* ImgStbLoadTga(const uint8_t* data, int bytes, int* width, int* height, int* channels);
void ImgStbFree(uint8_t* pixels);
