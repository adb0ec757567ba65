// The narrow door to stb_image for the download windows: PNG and JPEG only,
// decoded to 8-bit RGBA.
#pragma once

#include <cstdint>

uint8_t* DnStbLoad(const uint8_t* data, uint32_t bytes, int32_t* width, int32_t* height,
                   int32_t* channels);
void DnStbFree(uint8_t* pixels);
