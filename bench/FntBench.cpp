// Glyph fonts, in one run:
// - a text model of a 100-character line on the built-in font (measure,
//   bands, ramp conversion, page packing, materials, geosets, model) on
//   the recording back end, against SDL2_ttf rendering the same line from
//   the same DejaVu font at the same height into a surface (target: 50 us
//   or less per model);
// - decoding every record of the built-in font, against copying the same
//   pixels (target: 200 Mpixel/s or more);
// - the plain ramp converter over a 256 x 32 band into a 16-bit page,
//   against a bare table lookup loop of the same pixels (target: at most
//   1.5 times the loop).
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntRle.h"
#include "Engine/Gr/Fnt/GrFont.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

#include "Engine/Gr/Fnt/FntBuiltIn.inc"

#include <SDL2/SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char LINE[] =
    "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs, "
    "0123456789!!?!";
// The 100 is repeated as a bare number in Line16 and in the GrFontBuildModel call, so an edited
// line of another length must stop the build here. The terminator is not counted.
static_assert(sizeof(LINE) - 1 == 100, "a 100-character line");

// Widens char by char, which gives valid UTF-16 only while LINE stays plain ASCII.
std::u16string Line16() {
    return std::u16string(LINE, LINE + 100);
}

// The recorder is declared first and so is destroyed last, after the device is closed and shut
// down. Font and device are set up before the loop, leaving only per-model work in the timing.
void BM_TextModel(benchmark::State& state) {
    CDdiRecorder recorder;
    recorder.traceCalls = false;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    GrDeviceValidate(device);
    recorder.playCallbacks = false;
    HGrFont font = GrFontCreateBuiltIn();
    std::u16string text = Line16();
    // Bounds far beyond the line's extent, so clipping removes no glyphs and the whole line is
    // built.
    const FntClip clip = {-1e6f, -1e6f, 1e6f, 1e6f};
    for (auto _ : state) {
        HGrModel model =
            GrFontBuildModel(font, text.c_str(), 100, 21, {0, 0, 0}, clip, 0xFFFFFFFF, 0);
        // Closing the model and running the font's frame step are timed too, just as the peer's
        // time includes freeing its surface.
        HandleClose(HandleFrom(model));
        IGrFontFrame();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    HandleClose(HandleFrom(font));
    HandleClose(HandleFrom(device));
    GrDeviceShutdown();
}
BENCHMARK(BM_TextModel)->Unit(benchmark::kMicrosecond);

void BM_TextModelPeerSdlTtf(benchmark::State& state) {
    // The library may enter this function several times while it settles on an iteration count, so
    // an earlier TTF_Init is reused.
    if (!TTF_WasInit() && TTF_Init() != 0) {
        state.SkipWithError("TTF_Init failed");
        return;
    }
    TTF_Font* font = TTF_OpenFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 21);
    if (!font) {
        state.SkipWithError("DejaVuSans.ttf not found");
        return;
    }
    for (auto _ : state) {
        SDL_Surface* surface = TTF_RenderUTF8_Blended(font, LINE, SDL_Color{255, 255, 255, 255});
        benchmark::DoNotOptimize(surface);
        SDL_FreeSurface(surface);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    TTF_CloseFont(font);
}
BENCHMARK(BM_TextModelPeerSdlTtf)->Unit(benchmark::kMicrosecond);

// Finds the built-in font's records once, outside the timed loops. The pixel total is the item
// count of both the decode and the copy row, which makes their rates directly comparable.
struct Records {
    std::vector<uint32_t> offsets;
    uint64_t pixels = 0;
    Records() {
        TArray<uint32_t> found;
        uint32_t stop = 0;
        FntRleWalk(FNT_BUILTIN_DATA, sizeof(FNT_BUILTIN_DATA), 1000, &found, &stop);
        for (uint32_t offset : found) {
            offsets.push_back(offset);
            FntRle rle;
            rle.Begin(FNT_BUILTIN_DATA, sizeof(FNT_BUILTIN_DATA), offset);
            // Begin alone makes the size available; nothing is decoded here.
            pixels += rle.Width() * rle.Height();
        }
    }
};

void BM_RleDecode(benchmark::State& state) {
    static const Records records;
    // Room for the largest glyph; each record is decoded over the previous one.
    std::vector<uint8_t> out(FNT_MAX_GLYPH_SIDE * FNT_MAX_GLYPH_SIDE);
    for (auto _ : state) {
        for (uint32_t offset : records.offsets) {
            FntRle rle;
            rle.Begin(FNT_BUILTIN_DATA, sizeof(FNT_BUILTIN_DATA), offset);
            rle.Decode(out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * records.pixels));
}
BENCHMARK(BM_RleDecode);

void BM_RleDecodePeerCopy(benchmark::State& state) {
    static const Records records;
    // Filling both vectors touches their memory before timing starts. The copy is one block of all
    // pixels, with no per-record cost.
    std::vector<uint8_t> source(records.pixels, 0x80), out(records.pixels);
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * records.pixels));
}
BENCHMARK(BM_RleDecodePeerCopy);

struct Band {
    std::vector<uint8_t> bits = std::vector<uint8_t>(256 * 32);
    std::vector<uint16_t> page = std::vector<uint16_t>(256 * 256);
    uint32_t ramp[FNT_RAMP_BLOCKS * 256];
    Band() {
        // The fixed seed gives both ramp rows the same bytes, so they look up the same entries.
        std::mt19937 rng(141);
        for (uint8_t& b : bits)
            b = uint8_t(rng());
        FntColor color{};
        color.key = {GR_FORMAT_ARGB4444, 0xFFC08040, 0, 200, 230, 255};
        FntColorBuild(&color);
        // The ramp is copied out because color ends with the constructor.
        std::memcpy(ramp, color.ramp, sizeof(ramp));
    }
};

void BM_RampConvert(benchmark::State& state) {
    static Band band;
    void* pageLevels[1] = {band.page.data()};
    uint8_t* bandLevels[1] = {band.bits.data()};
    for (auto _ : state) {
        // The band lands at row 64 of the page, the same place the peer writes.
        FontConvert(pageLevels, {0, 64}, 256, bandLevels, {256, 32}, 1, 0, band.ramp, 2);
        benchmark::DoNotOptimize(band.page.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * band.bits.size()));
}
BENCHMARK(BM_RampConvert);

void BM_RampConvertPeerLookup(benchmark::State& state) {
    static Band band;
    for (auto _ : state) {
        // Row 64 starts at 64 * 256 = 16384; the band's 8192 pixels end at 24575, inside the
        // page's 65536. A byte index reaches just the first 256 ramp entries: 0x80 reads ramp[128]
        // and keeps its low 16 bits.
        uint16_t* out = band.page.data() + 64 * 256;
        for (size_t i = 0; i < band.bits.size(); ++i)
            out[i] = uint16_t(band.ramp[band.bits[i]]);
        benchmark::DoNotOptimize(band.page.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * band.bits.size()));
}
BENCHMARK(BM_RampConvertPeerLookup);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
