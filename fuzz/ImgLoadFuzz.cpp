// libFuzzer target: image files read from memory (2-D: CTEX, DDS, BMP, DCX,
// PCX, PSD, TGA; cube maps: DDS). What
// a reader accepts must be a well-formed image block of sane dims; an image
// fit for a texture must then survive mip generation and a round trip
// through DXT blocks.
//
// Input: the file bytes.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    void** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    bool ok = GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, nullptr, &format,
                                    &dims, &levels);
    FUZZ_CHECK(ok == (bits != nullptr));
    if (ok) {
        FUZZ_CHECK(format < GR_FORMATS);
        FUZZ_CHECK(dims.x && dims.y && ImgCheckDims(format, dims, levels));
        // Loaded images have room for the whole chain.
        FUZZ_CHECK(ImgMemValidate(bits, format, dims, ImgCalcLevelCount(dims), false));
        uint32_t argb = GR_FORMAT_ARGB8888;
        if (MathIsPow2(dims.x) && MathIsPow2(dims.y) && dims.x >= 4 && dims.y >= 4 &&
            dims.x * dims.y <= 4096) {
            uint32_t full = ImgCalcLevelCount(dims);
            void** chain = ImgMemAlloc(argb, dims, full, nullptr);
            unsigned passes = 0;
            // Formats without a route to ARGB 8888 (bump maps) stop here.
            if (ImgBlt(chain, nullptr, argb, nullptr, bits, nullptr, format, nullptr, dims, 1, 0,
                       &passes)) {
                ImgMipGenerate(chain, argb, dims, nullptr, 1, full);
                void** dxt = ImgMemAlloc(GR_FORMAT_DXT5, dims, full, nullptr);
                FUZZ_CHECK(ImgBlt(dxt, nullptr, GR_FORMAT_DXT5, nullptr, chain, nullptr, argb,
                                  nullptr, dims, full, 0, &passes));
                FUZZ_CHECK(ImgBlt(chain, nullptr, argb, nullptr, dxt, nullptr, GR_FORMAT_DXT5,
                                  nullptr, dims, full, 0, &passes));
                GrImageFree(dxt);
            }
            GrImageFree(chain);
        }
        GrImageFree(bits);
    }
    void*** faces = nullptr;
    ok = GrImageLoadCubeFromMemory(uint32_t(file.size()), file.data(), &faces, &format, &dims,
                                   &levels);
    FUZZ_CHECK(ok == (faces != nullptr));
    if (ok) {
        FUZZ_CHECK(dims.x == dims.y);
        FUZZ_CHECK(ImgMemValidateCube(faces, format, dims, ImgCalcLevelCount(dims)));
        GrImageFree(faces);
    }
    FuzzUtil::DrainLog();
    return 0;
}
