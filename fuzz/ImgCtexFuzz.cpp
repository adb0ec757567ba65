// libFuzzer target: texture files (CTEX, CTTX). What the probe accepts
// must be an image that may be allocated, that the reader decodes without
// touching memory outside the file and the image, and whose re-encoding
// the probe accepts with the same shape; the bloat must give the same
// bytes all at once and step by step, and a file it writes must probe
// with the full chain.
//
// Input: the file bytes.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCtex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// Larger images are read but not bloated: the bloat's cost grows with
// the area, and its paths are the same at any size.
constexpr uint32_t BLOAT_FUZZ_AREA = 128 * 128;
// Nor re-encoded past this area: a 24-byte header may declare an image of
// 100 million texels, which the writer would spend seconds on for paths it
// takes at any size.
constexpr uint32_t WRITE_FUZZ_AREA = 512 * 512;

std::vector<uint8_t> Bloat(const std::vector<uint8_t>& file, bool stepwise, bool* ok) {
    TArray<uint8_t> out;
    ImgCtexBloatState* state = nullptr;
    unsigned steps = 0;
    do {
        *ok = ImgCtexBloat(uint32_t(file.size()), file.data(), &out, stepwise ? &state : nullptr);
        FUZZ_CHECK(++steps <= 3 + 2 * MAX_LEVEL_COUNT);
    } while (state);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    uint32_t bytes = uint32_t(file.size());
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    if (ImgCtexProbe(file.data(), bytes, &format, &dims, &levels)) {
        FUZZ_CHECK(ImgCheckDims(format, dims, levels));
        FUZZ_CHECK(ImgFmtClassify(format) & IMG_FMT_COMPRESSED);
        void** bits = ImgMemAlloc(format, dims, levels, nullptr);
        ImgCtexRead(file.data(), bytes, format, dims, levels, bits, nullptr);
        if (uint64_t(dims.x) * dims.y <= WRITE_FUZZ_AREA) {
            TArray<uint8_t> again;
            FUZZ_CHECK(ImgCtexWrite(bits, nullptr, format, dims, levels, IMG_CTEX_TAG, &again));
            uint32_t format2 = GR_FORMATS, levels2 = 0;
            Coord2u dims2 = {0, 0};
            FUZZ_CHECK(ImgCtexProbe(again.Ptr(), again.Count(), &format2, &dims2, &levels2));
            FUZZ_CHECK(format2 == format && dims2.x == dims.x && dims2.y == dims.y &&
                       levels2 == levels);
        }
        GrImageFree(bits);
    }
    bool probed = levels != 0;
    if (probed && uint64_t(dims.x) * dims.y > BLOAT_FUZZ_AREA) {
        FuzzUtil::DrainLog();
        return 0;
    }
    bool okAtOnce = false, okStepwise = false;
    std::vector<uint8_t> atOnce = Bloat(file, false, &okAtOnce);
    std::vector<uint8_t> stepwise = Bloat(file, true, &okStepwise);
    FUZZ_CHECK(okAtOnce == okStepwise && atOnce == stepwise);
    FUZZ_CHECK(okAtOnce == !atOnce.empty());
    if (okAtOnce) {
        uint32_t format2 = GR_FORMATS, levels2 = 0;
        Coord2u dims2 = {0, 0};
        FUZZ_CHECK(
            ImgCtexProbe(atOnce.data(), uint32_t(atOnce.size()), &format2, &dims2, &levels2));
        FUZZ_CHECK(format2 == format && dims2.x == dims.x && dims2.y == dims.y);
        FUZZ_CHECK(levels2 >= levels);
        FUZZ_CHECK(!((dims.x >> levels2) || (dims.y >> levels2)) || levels2 == MAX_LEVEL_COUNT - 1);
    }
    FuzzUtil::DrainLog();
    return 0;
}
