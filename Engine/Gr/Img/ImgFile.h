// Image file formats: DDS, BMP, TGA, PCX and DCX, PSD and RAW, JPEG. Each
// reader has a probe that looks at the header and reports the format,
// level-0 dims and the levels the file holds, and a read that decodes a
// probed file into level memory allocated by the caller for those values.
// Each writer replaces the contents of *out with a whole file.
//
// Invariants: a probe refuses what its reader cannot decode without
// reading outside the data; readers write only inside the levels they are
// given; every writer either returns true with a complete file or false.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>
#include <cstring>

// Kinds of DDS file.
constexpr uint32_t IMG_DDS_PLAIN = 0;
constexpr uint32_t IMG_DDS_VOLUME = 1;
constexpr uint32_t IMG_DDS_CUBE = 2;

constexpr uint32_t IMG_DCX_MAGIC = 0x3ade68b1;
constexpr uint32_t IMG_DCX_MAX_PAGES = 1024;

bool ImgDdsProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels, uint32_t* kind);
bool ImgDdsRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette);
// Six faces, face-major, each with levels levels (a probed cube file).
bool ImgDdsReadCube(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                    uint32_t levels, void* const* const* faceLevelBits);
bool ImgDdsWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out);

bool ImgBmpProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgBmpRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette);
// compress: 8-bit images are run-length encoded when that is smaller.
bool ImgBmpWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, bool compress, TArray<uint8_t>* out);

bool ImgTgaProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgTgaRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette);
bool ImgTgaWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out);

bool ImgPcxProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgPcxRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette);
bool ImgPcxWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out);
// DCX: one PCX page per level.
bool ImgDcxProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgDcxRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette);
bool ImgDcxWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out);

bool ImgPsdProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels);
bool ImgPsdRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette);
bool ImgPsdWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out);
// Level 0's bytes as they are; no paletted formats, one level.
bool ImgRawWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out);

// XRGB 8888, one level; false when the encoder fails.
bool ImgJpegWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                  const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out);

// Byte access for the readers and writers (unaligned).
inline uint32_t ImgGet16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t ImgGet32(const uint8_t* p) {
    return ImgGet16(p) | ImgGet16(p + 2) << 16;
}
inline uint32_t ImgGetBe16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
inline uint32_t ImgGetBe32(const uint8_t* p) {
    return ImgGetBe16(p) << 16 | ImgGetBe16(p + 2);
}
inline void ImgPut16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void ImgPut32(uint8_t* p, uint32_t v) {
    ImgPut16(p, v);
    ImgPut16(p + 2, v >> 16);
}
inline void ImgPutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void ImgPutBe32(uint8_t* p, uint32_t v) {
    ImgPutBe16(p, v >> 16);
    ImgPutBe16(p + 2, v);
}
