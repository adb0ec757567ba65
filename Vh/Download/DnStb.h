// The narrow door to stb_image for the download windows: PNG and JPEG only,
// decoded to 8-bit RGBA; and to stb_image_write, which makes the built-in
// pictures' PNG and JPEG bytes.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

uint8_t* DnStbLoad(const uint8_t* data, uint32_t bytes, int32_t* width, int32_t* height,
                   int32_t* channels);
void DnStbFree(uint8_t* pixels);

// PNG bytes of width × height RGBA pixels; false when encoding failed.
bool DnStbWritePng(const uint8_t* rgba, int32_t width, int32_t height, TArray<uint8_t>* out);
// JPEG bytes of width × height RGB pixels (quality 1..100).
bool DnStbWriteJpeg(const uint8_t* rgb, int32_t width, int32_t height, int32_t quality,
                    TArray<uint8_t>* out);
