// JPEG writing through libjpeg: XRGB 8888 rows handed over as they are in
// memory (B, G, R, X bytes), one level. The library's fatal errors jump
// back here, so a failing encode is a false result, never an exit.
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

constexpr int JPEG_QUALITY = 95;
constexpr J_DCT_METHOD JPEG_DCT = JDCT_ISLOW;
constexpr bool JPEG_OPTIMIZE_CODING = false;
constexpr bool JPEG_PROGRESSIVE = false;
constexpr uint32_t JPEG_MAX_SIDE = 65500;  // the format's limit

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf back;
};

void OnError(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

void OnMessage(j_common_ptr) {}

}  // namespace

bool ImgJpegWrite(const void* const* levelBits, const uint32_t* /*palette*/, uint32_t format,
                  const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    if (format != GR_FORMAT_XRGB8888 || levels != 1 || !dims.x || !dims.y ||
        dims.x > JPEG_MAX_SIDE || dims.y > JPEG_MAX_SIDE)
        return false;
    jpeg_compress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    error.base.output_message = OnMessage;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Nothing below owns anything that a jump back would leak but the
    // library's own state and buffer, released on both paths.
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = dims.x;
    info.image_height = dims.y;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, JPEG_QUALITY, TRUE);
    info.dct_method = JPEG_DCT;
    info.optimize_coding = JPEG_OPTIMIZE_CODING;
    if (JPEG_PROGRESSIVE)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const uint8_t* pixels = static_cast<const uint8_t*>(levelBits[0]);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline) * dims.x * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out->SetCount(0);
    out->SetCount(uint32_t(size));
    memcpy(out->Ptr(), buffer, size);
    free(buffer);
    return true;
}
