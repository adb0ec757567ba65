// libFuzzer target: glyph records as font files hold them. The walk must
// stay inside the bytes whatever they hold and stop at the first broken
// record; every record it accepts must decode to exactly its pixels, and
// the fonts' other readers (histogram, kerning profile, band drawing) must
// take it without an assertion.
//
// Input: [u8 cell height - 1][u8 kerning threshold][u8 most records][font file bytes].
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntGlyph.h"
#include "Engine/Gr/Fnt/FntRle.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    uint32_t cellHeight = data[0] + 1u, threshold = data[1], maxRecords = data[2];
    const uint8_t* bytes = data + 3;
    auto count = uint32_t(size - 3);

    TArray<uint32_t> offsets;
    uint32_t stop = 0;
    FntWalkEnd end = FntRleWalk(bytes, count, maxRecords, &offsets, &stop);
    FUZZ_CHECK(stop <= count);
    FUZZ_CHECK(offsets.Count() <= maxRecords);
    FUZZ_CHECK((end == FNT_WALK_DONE) == (stop == count));

    FntHist hist;
    FntBand band;
    band.Setup(float(cellHeight), {0, 0, 0}, {-1e6f, -1e6f, 1e6f, 1e6f}, {600, cellHeight});
    if (band.BandCount())
        band.Begin(0);
    std::vector<uint8_t> pixels;
    for (uint32_t k = 0; k < offsets.Count(); ++k) {
        uint32_t offset = offsets[k];
        FUZZ_CHECK(offset < stop && (k == 0 || offsets[k - 1] < offset));
        FntRle rle;
        FUZZ_CHECK(rle.Begin(bytes, count, offset));
        FUZZ_CHECK(rle.Width() >= 1 && rle.Width() <= FNT_MAX_GLYPH_SIDE);
        FUZZ_CHECK(rle.Height() >= 1 && rle.Height() <= FNT_MAX_GLYPH_SIDE);
        pixels.assign(size_t(rle.Width()) * rle.Height(), 0);
        FUZZ_CHECK(rle.Decode(pixels.data()));
        FUZZ_CHECK(rle.Remaining() == 0);
        uint32_t next = k + 1 < offsets.Count() ? offsets[k + 1] : stop;
        FUZZ_CHECK(rle.EndOffset() == next);
        hist.AddRecord(bytes, count, offset);
        FntProfile profile = FntProfileMeasure(bytes, count, offset, threshold, cellHeight);
        for (uint32_t z = 0; z < FNT_ZONES; ++z)
            FUZZ_CHECK(profile.left[z] + profile.width[z] <= rle.Width());
        if (band.BandCount())
            band.DrawGlyph(bytes, count, offset, 7 * k);
    }
    FUZZ_CHECK(hist.Percentile(1, 254, 50) <= 254);
    FUZZ_CHECK(hist.Mode(0, 255) <= 255);
    FuzzUtil::DrainLog();
    return 0;
}
