// The texture file codec: writer and reader against each other, the coding
// of each pass in the bytes, the terrain borders, the probe's refusals, the
// bloat at once and step by step, and loading through the image API.
#include "Engine/Gr/Img/ImgBloat.h"
#include "Engine/Gr/Img/ImgCtex.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Builds small block images in memory, encodes them to byte files, and checks both the exact bytes
// and what comes back when they are read. Image owns the level memory; Seed or a test's own loop
// fills it, Write turns it into a file, Records splits that file into its level records, and
// ReadBack probes the file before reading it into a second Image of the same shape. Header and
// AddRecord build files by hand for the probe and damage tests, and Bloat drives the chain
// expansion through its state pointer until that is null again. Generators are seeded with fixed
// values, so the inputs repeat from run to run.
constexpr uint32_t ALL_DXT[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL, GR_FORMAT_DXTN};

// Copying through memcpy lets p sit at an unaligned offset, which a cast to uint32_t* would not
// allow. The value is in host byte order, so the expected constants in these tests assume a
// little-endian machine.
uint32_t Rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Wr32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void Wr64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// An image block of the format with the given levels, owned.
struct Image {
    uint32_t format;
    Coord2u dims;
    uint32_t levels;
    // Allocated in the constructor from the three fields above and freed in the destructor. Those
    // fields must stay as they were, since block offsets and level sizes are computed from them.
    void** bits;
    Image(uint32_t f, Coord2u d, uint32_t l)
        : format(f), dims(d), levels(l), bits(ImgMemAlloc(f, d, l, nullptr)) {}
    ~Image() {
        GrImageFree(bits);
    }
    // A copy would share bits, and both destructors would free it.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    uint32_t BlockBytes() const {
        return ImgDxtBlockBytes(format);
    }
    // Sides are rounded up to whole blocks of four pixels: a 7x3 level has (7+3)/4 = 2 columns and
    // (3+3)/4 = 1 row, so 2 blocks.
    uint32_t Blocks(uint32_t level) const {
        Coord2u d = ImgCalcLevelDims(dims, level);
        return ((d.x + 3) / 4) * ((d.y + 3) / 4);
    }
    // b counts blocks row by row from the top left; the terrain test relies on this with by * 64 +
    // bx.
    uint8_t* Block(uint32_t level, uint32_t b) const {
        return static_cast<uint8_t*>(bits[level]) + size_t(b) * BlockBytes();
    }
    size_t LevelBytes(uint32_t level) const {
        return size_t(Blocks(level)) * BlockBytes();
    }
};

// Sizes come from a, so bits must point to levels of the same format and dimensions. Levels past
// the given count are not looked at, which lets a partial image be compared with a completed
// chain.
bool SameLevels(const Image& a, void* const* bits, uint32_t levels) {
    for (uint32_t level = 0; level < levels; ++level)
        if (std::memcmp(a.bits[level], bits[level], a.LevelBytes(level)))
            return false;
    return true;
}

std::vector<uint8_t> Write(const Image& image, uint32_t tag = IMG_CTEX_TAG) {
    TArray<uint8_t> out;
    // An EXPECT is used because gtest's ASSERT macros need a function returning void. After a
    // failed write the test goes on with whatever out holds.
    EXPECT_TRUE(
        ImgCtexWrite(image.bits, nullptr, image.format, image.dims, image.levels, tag, &out));
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

struct Record {
    uint32_t bytes, flags;
    // Points into the file passed to Records, so that vector must outlive the use of this pointer.
    const uint8_t* payload;
};
std::vector<Record> Records(const std::vector<uint8_t>& file) {
    std::vector<Record> out;
    // Goes on while a whole 8-byte record header is left, so a shorter tail is ignored.
    for (size_t offset = IMG_CTEX_HEADER_BYTES; offset + 8 <= file.size();) {
        Record r = {Rd32(&file[offset]), Rd32(&file[offset + 4]), &file[offset + 8]};
        out.push_back(r);
        // The stored length counts the record's own 8-byte header, so adding it lands on the next
        // record. A length below 8 would break the walk.
        offset += r.bytes;
    }
    return out;
}

// Reads a file into a new image of its probed shape.
void ReadBack(const std::vector<uint8_t>& file, Image& into) {
    // GR_FORMATS and 0 match no image used here, so a probe that returned true without filling its
    // outputs would fail the comparisons below.
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {};
    ASSERT_TRUE(ImgCtexProbe(file.data(), uint32_t(file.size()), &format, &dims, &levels));
    // The shape has to agree before the read, because the levels in into were allocated for its
    // own shape. A failed ASSERT leaves just this function; the calling test continues.
    ASSERT_EQ(format, into.format);
    ASSERT_TRUE(dims.x == into.dims.x && dims.y == into.dims.y);
    ASSERT_EQ(levels, into.levels);
    ImgCtexRead(file.data(), uint32_t(file.size()), format, dims, levels, into.bits, nullptr);
}

// A colour whose solid block decodes to itself, as the reader rebuilds it.
uint32_t StableColor(uint32_t color, bool dxt1, uint8_t block[8]) {
    // Looks for a fixed point: encode the colour, decode it through the palette, and feed the
    // result back until it no longer changes. When it succeeds, block holds the encoding of the
    // returned colour, which some callers use instead of the return value.
    for (int i = 0; i < 8; ++i) {
        ImgDxtEncodeSolidBlock(block, color, dxt1);
        uint32_t palette[4];
        uint16_t c0, c1;
        std::memcpy(&c0, block, 2);
        std::memcpy(&c1, block + 2, 2);
        ImgDxtColorPalette(palette, c0, c1, dxt1);
        // The low two bits of the index word choose the first pixel's palette entry, which stands
        // for the whole block as it is solid. The mask drops alpha, so color is compared as 24-bit
        // RGB.
        uint32_t next = palette[Rd32(block + 4) & 3] & 0xffffff;
        if (next == color)
            return color;
        color = next;
    }
    ADD_FAILURE() << "no stable colour";
    return color;
}

// Random blocks with runs of every kind a pass settles: fully transparent
// DXT1 blocks, uniform alpha parts (0, a common value, another value), and
// solid colour blocks in a stable colour.
void Seed(Image& image, uint32_t seed) {
    std::mt19937 rng(seed);
    const uint32_t bytes = image.BlockBytes();
    const bool dxt1 = image.format == GR_FORMAT_DXT1;
    const bool alpha = image.format != GR_FORMAT_DXT1;
    const bool color = image.format != GR_FORMAT_DXTA;
    const bool explicitAlpha = image.format == GR_FORMAT_DXT2 || image.format == GR_FORMAT_DXT3;
    uint8_t solid[8];
    // Called for the block it leaves in solid. With a colour that is not stable, the reader would
    // rebuild different bytes and the bit-exact round trip would fail.
    StableColor(0x3080c0, dxt1, solid);
    for (uint32_t level = 0; level < image.levels; ++level) {
        for (uint32_t b = 0; b < image.Blocks(level); ++b) {
            uint8_t* block = image.Block(level, b);
            // Each block is first filled with random words; the kinds below then overwrite just
            // the parts they settle, so kind 0 stays random throughout.
            for (uint32_t i = 0; i < bytes; i += 4)
                Wr32(block + i, rng());
            // Adding the level makes small levels start with different kinds, so they are not all
            // random. Block 7 of level 2 has kind (1 + 2) % 4 = 3.
            uint32_t kind = (b / 5 + level) % 4;  // runs of five blocks of one kind
            // In a 16-byte block the alpha part fills the first 8 bytes and the colour part the
            // last 8; an 8-byte colour block starts at 0.
            uint8_t* colorBlock = block + (bytes == 16 ? 8 : 0);
            if (kind == 1 && color)
                std::memcpy(colorBlock, solid, 8);
            // c0 is 0xFFFE and c1 is 0xFFFF, so c0 <= c1 makes index 3 transparent, and the second
            // word sets index 3 for all 16 pixels. Other colours here would be just as transparent
            // but would not come back bit-exact.
            if (kind == 2 && dxt1) {
                Wr32(block, 0xFFFFFFFE);  // as the reader rebuilds them
                Wr32(block + 4, 0xFFFFFFFF);
            }
            if (alpha && (kind == 2 || kind == 3)) {
                // Kind 3 gives 9 to two blocks of three and 4 to the rest, so 9 is the common
                // value. Explicit alpha repeats the nibble for 16 pixels; for the other formats
                // times 17 widens it to a byte, 9 becoming 153.
                uint32_t value = kind == 2 ? 0 : b % 3 ? 9 : 4;
                if (explicitAlpha)
                    Wr64(block, value * 0x1111111111111111ull);
                else
                    ImgDxtMakeAlphaBlock(block, value * 17);
            }
        }
    }
}

TEST(ImgCtex, EveryFormatRoundTripsBitExactDownToOnePixel) {
    for (uint32_t format : ALL_DXT) {
        for (Coord2u dims : {Coord2u{64, 32}, Coord2u{24, 20}, Coord2u{7, 3}}) {
            uint32_t levels = 0;  // a file's chain ends where both sides shift to 0
            // The count stops when both shifted sides are 0: 7x3 goes 7x3, 3x1, 1x0 and so has 3
            // levels, while 64x32 has 7.
            while ((dims.x >> levels) || (dims.y >> levels))
                ++levels;
            Image image(format, dims, levels);
            Seed(image, format * 131 + dims.x);
            std::vector<uint8_t> file = Write(image);
            uint32_t flags = 0;
            // The flags of the levels are merged because a small level may hold too few blocks to
            // use each pass.
            for (const Record& r : Records(file))
                flags |= r.flags;
            if (dims.x == 64) {
                // 0x08 is the solid colour pass, joined by 0x01 for transparent DXT1 blocks, 0x02
                // for explicit alpha or 0x04 for interpolated alpha. DXTA has no colour part, and
                // DXTN gets no alpha pass even though Seed gives it uniform alpha parts.
                uint32_t expected = format == GR_FORMAT_DXT1   ? 0x09
                                    : format == GR_FORMAT_DXTA ? 0x04
                                    : format == GR_FORMAT_DXTN ? 0x08
                                    : format <= GR_FORMAT_DXT3 ? 0x0a
                                                               : 0x0c;
                EXPECT_EQ(flags, expected) << "format " << format;
                // Shows that the passes save space. The chain has 128+32+8+2+1+1+1 = 173 blocks,
                // while 4/3 of level 0 is about 170, so a file with raw levels would exceed the
                // limit.
                EXPECT_LT(file.size(), 12 + 8 * levels + image.LevelBytes(0) * 4 / 3);
            }
            Image back(format, dims, levels);
            ReadBack(file, back);
            EXPECT_TRUE(SameLevels(image, back.bits, levels))
                << "format " << format << " " << dims.x;
        }
    }
}

TEST(ImgCtex, PassCodingInTheBytes) {
    // Every DXT1 block fully transparent: 64 blocks in runs of 18, 18, 18
    // and 10 and nothing raw.
    {
        Image image(GR_FORMAT_DXT1, {32, 32}, 1);
        for (uint32_t b = 0; b < 64; ++b) {
            // c0 is the block number and c1 is 0xFFFF, so the blocks differ in their bytes while
            // all are transparent. This shows that the pass judges the decoded pixels and not
            // equal bytes.
            Wr32(image.Block(0, b), 0xFFFF0000u | b);  // c0 <= c1
            Wr32(image.Block(0, b) + 4, 0xFFFFFFFF);
        }
        std::vector<uint8_t> file = Write(image);
        std::vector<Record> r = Records(file);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].flags, IMG_CTEX_TRANSPARENT);
        // The record is its 8-byte header and one 4-byte word of codes, with no block data after
        // it.
        EXPECT_EQ(r[0].bytes, 12u);
        // 01 1, 01 1, 01 1, 00 0111 1
        EXPECT_EQ(Rd32(r[0].payload), 0x6D8F0000u);
    }
    // DXT5 alpha parts all 255 with random colours: the alpha pass alone,
    // no alpha words.
    {
        Image image(GR_FORMAT_DXT5, {16, 16}, 1);
        std::mt19937 rng(5);
        for (uint32_t b = 0; b < 16; ++b) {
            ImgDxtMakeAlphaBlock(image.Block(0, b), 255);
            Wr32(image.Block(0, b) + 8, rng());
            Wr32(image.Block(0, b) + 12, rng());
        }
        std::vector<uint8_t> file = Write(image);
        std::vector<Record> r = Records(file);
        EXPECT_EQ(r[0].flags, IMG_CTEX_INTERP_ALPHA);
        // 8 bits of 255, then a run of 16 (00 0001) of value 2 (11): one word.
        EXPECT_EQ(Rd32(r[0].payload), 0xFF070000u);
        // Header, one code word, then the 8 colour bytes of each of the 16 blocks: 140 bytes. The
        // alpha parts add nothing more.
        EXPECT_EQ(r[0].bytes, 8u + 4 + 16 * 8);
    }
    // Nothing pays: flags 0, the raw level. An explicit alpha part whose
    // bytes are equal but whose nibbles differ (0x10) is not uniform.
    for (uint32_t format : {GR_FORMAT_DXT5, GR_FORMAT_DXT3}) {
        Image image(format, {16, 8}, 1);
        std::mt19937 rng(format);
        for (uint32_t b = 0; b < 8; ++b) {
            for (uint32_t i = 0; i < 16; i += 4)
                Wr32(image.Block(0, b) + i, rng());
            // Each byte 0x10 holds the nibbles 0 and 1, that is two different pixel alphas. A test
            // for equal bytes alone would wrongly take this part as uniform.
            if (format == GR_FORMAT_DXT3)
                Wr64(image.Block(0, b), 0x1010101010101010ull);
        }
        std::vector<uint8_t> file = Write(image);
        std::vector<Record> r = Records(file);
        EXPECT_EQ(r[0].flags, 0u);
        EXPECT_EQ(r[0].bytes, 8u + 8 * 16);
    }
}

TEST(ImgCtex, RunLengthsAroundTheLongestRun) {
    struct Case {
        uint32_t run;
        uint32_t bits;  // the run's codes, most significant first
        uint32_t count;
    };
    // Value 1 runs: 17 is 000000 1; 18 is 01 1; 19 is 01 1 then 1 1.
    for (const Case& c : {Case{17, 0b0000001, 7}, Case{18, 0b011, 3}, Case{19, 0b01111, 5}}) {
        Image image(GR_FORMAT_DXT1, {32, 32}, 1);
        std::mt19937 rng(c.run);
        for (uint32_t b = 0; b < 64; ++b) {
            // The blocks after the run have c0 = 0xFFFF above c1 = 0, a mode without a transparent
            // index, so the run ends exactly at c.run whatever their random indices are.
            Wr32(image.Block(0, b), b < c.run ? 0xFFFFFFFEu : 0x0000FFFFu);
            Wr32(image.Block(0, b) + 4, b < c.run ? 0xFFFFFFFF : rng() | 1);
        }
        std::vector<uint8_t> file = Write(image);
        std::vector<Record> r = Records(file);
        EXPECT_EQ(r[0].flags, IMG_CTEX_TRANSPARENT);
        // Codes for the blocks after the run follow in the same word, so just the top c.count bits
        // are compared.
        EXPECT_EQ(Rd32(r[0].payload) >> (32 - c.count), c.bits) << c.run;
        Image back(GR_FORMAT_DXT1, {32, 32}, 1);
        ReadBack(file, back);
        EXPECT_TRUE(SameLevels(image, back.bits, 1));
    }
}

TEST(ImgCtex, CommonValuesAndTheirTies) {
    // Explicit alpha: 5 and 7 both reach two blocks; 7 got there first.
    {
        Image image(GR_FORMAT_DXT3, {32, 4}, 1);
        // 7 reaches its second block at index 2 and 5 at index 3, so the tie goes to 7. Zero is
        // the most frequent at four blocks and still is not chosen as the common value.
        const uint32_t values[8] = {5, 7, 7, 5, 0, 0, 0, 0};
        for (uint32_t b = 0; b < 8; ++b) {
            Wr64(image.Block(0, b), values[b] * 0x1111111111111111ull);
            Wr32(image.Block(0, b) + 8, 0x1234abcd + b);
            Wr32(image.Block(0, b) + 12, 0x9e3779b9 * (b + 1));
        }
        std::vector<uint8_t> file = Write(image);
        std::vector<Record> r = Records(file);
        ASSERT_TRUE(r[0].flags & IMG_CTEX_EXPLICIT_ALPHA);
        // The stream opens with the common explicit alpha in 4 bits, hence the shift by 28;
        // interpolated alpha takes 8 bits and a solid colour 24 in the checks below.
        EXPECT_EQ(Rd32(r[0].payload) >> 28, 7u);
    }
    // Interpolated alpha: the same rule over decoded alphas (a0 = 200,
    // a1 = 100, code 1 decodes to 100).
    {
        Image image(GR_FORMAT_DXT5, {32, 4}, 1);
        for (uint32_t b = 0; b < 8; ++b) {
            uint8_t* block = image.Block(0, b);
            // Blocks 1 and 2 are uniform without being built by ImgDxtMakeAlphaBlock:
            // 0x249249249249 is the 3-bit code 1 sixteen times, and code 1 picks a1 = 100. As with
            // the nibbles above, 100 reaches two blocks before 50 does.
            if (b == 0 || b == 3)
                ImgDxtMakeAlphaBlock(block, 50);
            else if (b == 1 || b == 2)
                Wr64(block, 0x249249249249ull << 16 | 100 << 8 | 200);
            else
                ImgDxtMakeAlphaBlock(block, 0);
            Wr32(block + 8, 0x1234abcd + b);
            Wr32(block + 12, 0x9e3779b9 * (b + 1));
        }
        std::vector<uint8_t> file = Write(image);
        std::vector<Record> r = Records(file);
        ASSERT_TRUE(r[0].flags & IMG_CTEX_INTERP_ALPHA);
        EXPECT_EQ(Rd32(r[0].payload) >> 24, 100u);
    }
    // Colours: two equally frequent candidates; the smaller ARGB wins. The
    // header holds its stable colour, and a second cycle is byte-identical.
    {
        Image image(GR_FORMAT_DXT1, {16, 16}, 1);
        for (uint32_t b = 0; b < 16; ++b) {
            uint8_t* block = image.Block(0, b);
            // c0 > c1, all index 0 (colour c0) or all index 1 (colour c1).
            Wr32(block, 0x07E0F800);  // c0 red, c1 green
            // Odd blocks decode to red and even ones to green, eight of each. Green, 0x00ff00, is
            // the smaller number and becomes the common colour.
            Wr32(block + 4, b % 2 ? 0x00000000 : 0x55555555);
        }
        std::vector<uint8_t> file = Write(image);
        std::vector<Record> r = Records(file);
        ASSERT_EQ(r[0].flags, IMG_CTEX_SOLID_COLOR);
        uint8_t solid[8];
        EXPECT_EQ(Rd32(r[0].payload) >> 8, StableColor(0x00ff00, true, solid));
        Image back(GR_FORMAT_DXT1, {16, 16}, 1);
        ReadBack(file, back);
        // Files are compared and not blocks, since a green block need not be rebuilt with the
        // endpoints and indices it was given here.
        EXPECT_EQ(Write(back), file);
    }
}

TEST(ImgCtex, TerrainBordersAreLeftOutAndMirroredBack) {
    Image image(GR_FORMAT_DXT3, {256, 256}, 3);
    std::mt19937 rng(3);
    for (uint32_t level = 0; level < 3; ++level)
        for (uint32_t b = 0; b < image.Blocks(level); ++b)
            for (uint32_t i = 0; i < 16; i += 4)
                Wr32(image.Block(level, b) + i, rng());
    std::vector<uint8_t> terrain = Write(image, IMG_CTTX_TAG);
    std::vector<uint8_t> plain = Write(image, IMG_CTEX_TAG);
    EXPECT_EQ(Records(terrain)[0].flags, IMG_CTEX_TERRAIN_BORDERS);
    // In each group of 32 block columns the outer two on either side are left out, so 28 remain;
    // 64 columns keep 56, and the rows do the same.
    EXPECT_EQ(Records(terrain)[0].bytes, 8u + 56 * 56 * 16);
    EXPECT_EQ(Records(plain)[0].flags, 0u);
    EXPECT_EQ(Records(plain)[0].bytes, 8u + 64 * 64 * 16);

    Image back(GR_FORMAT_DXT3, {256, 256}, 3);
    ReadBack(terrain, back);
    // The smaller levels are stored whole, so they must match bit for bit.
    for (uint32_t level = 1; level < 3; ++level)
        EXPECT_EQ(std::memcmp(back.bits[level], image.bits[level], image.LevelBytes(level)), 0);
    auto pixels = [&](uint32_t bx, uint32_t by, uint32_t out[16]) {
        ImgDxtDecodeBlock(out, back.Block(0, by * 64 + bx), 2, 0);
    };
    struct Case {
        uint32_t bx, by, sx, sy;
    };
    // Columns 0, 1, 30, 31, 32 ... copy 3, 2, 29, 28, 35 ...; rows alike.
    for (const Case& c : {Case{0, 5, 3, 5}, Case{31, 10, 28, 10}, Case{33, 7, 34, 7},
                          Case{12, 62, 12, 61}, Case{1, 30, 2, 29}, Case{10, 10, 10, 10}}) {
        uint32_t border[16], inner[16];
        pixels(c.bx, c.by, border);
        pixels(c.sx, c.sy, inner);
        // A block is mirrored along an axis exactly when its source lies elsewhere on that axis.
        // Case 1,30 from 2,29 is flipped both ways, case 0,5 from 3,5 left to right only.
        bool mx = c.bx != c.sx, my = c.by != c.sy;
        // Decoded pixels are compared because mirroring moves the indices inside a block, so its
        // bytes differ from the source's. With mx set, pixel x = 0 must equal the source's x = 3.
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(border[4 * y + x], inner[4 * (my ? 3 - y : y) + (mx ? 3 - x : x)])
                    << c.bx << "," << c.by;
        if (!mx && !my) {  // inner blocks are stored
            EXPECT_EQ(
                std::memcmp(back.Block(0, c.by * 64 + c.bx), image.Block(0, c.by * 64 + c.bx), 16),
                0);
        }
    }
}

// Builds the 12-byte file header: tag, format code, then width and height as 16-bit values with
// the low byte first.
std::vector<uint8_t> Header(uint32_t format4cc, uint32_t w, uint32_t h) {
    std::vector<uint8_t> f(12);
    Wr32(&f[0], IMG_CTEX_TAG);
    Wr32(&f[4], format4cc);
    f[8] = uint8_t(w);
    f[9] = uint8_t(w >> 8);
    f[10] = uint8_t(h);
    f[11] = uint8_t(h >> 8);
    return f;
}
void AddRecord(std::vector<uint8_t>& f, uint32_t bytes, uint32_t flags) {
    size_t at = f.size();
    // The length is written as given, but room is made for at least the 8-byte record header. The
    // payload is zero-filled by resize.
    f.resize(at + (bytes > 8 ? bytes : 8));
    Wr32(&f[at], bytes);
    Wr32(&f[at + 4], flags);
}

TEST(ImgCtex, ProbeAcceptsOnlyWhatCanBeRead) {
    constexpr uint32_t DXT1 = 0x31545844, DXT5 = 0x35545844;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t levels;  // 0: refused
    };
    std::vector<Case> cases;
    // The first record carries 16 payload bytes where a raw 8x8 DXT1 level takes 32, and the file
    // is still accepted: the probe does not require a payload to fill its level.
    auto two = Header(DXT1, 8, 8);
    AddRecord(two, 8 + 16, 0);
    AddRecord(two, 8 + 8, 0);
    cases.push_back({"two of four levels", two, 2});
    // One to seven bytes cannot hold a record header, and with the chain unfinished they are
    // refused. After a full chain, as in the extra case below, leftover bytes are accepted.
    for (uint32_t tail = 1; tail <= 7; ++tail) {
        auto f = two;
        f.resize(f.size() + tail);
        cases.push_back({"tail", f, 0});
    }
    auto small = two;
    // A record that is only its header, with no payload, is refused.
    AddRecord(small, 8, 0);
    cases.push_back({"record of 8 bytes", small, 0});
    auto flags = Header(DXT1, 4, 4);
    // 32 is the next bit above 0x1F, the highest set of flags that the damage test gets through
    // the probe.
    AddRecord(flags, 16, 32);
    cases.push_back({"flags 32", flags, 0});
    auto over = Header(DXT1, 4, 4);
    AddRecord(over, 16, 0);
    // Offset 12 is the first record's length. It now claims 17 bytes where 16 are present.
    Wr32(&over[12], 17);
    cases.push_back({"record past the end", over, 0});
    auto huge = Header(DXT1, 65535, 65535);
    AddRecord(huge, 9, 0);
    huge.resize(21);
    cases.push_back({"65535 squared", huge, 0});
    // 2x1 ends after two levels, 2x1 and 1x1, each one 16-byte DXT5 block: 8 + 16 = 24 bytes per
    // record.
    auto full = Header(DXT5, 2, 1);
    AddRecord(full, 24, 0);
    AddRecord(full, 24, 0);
    cases.push_back({"full chain", full, 2});
    auto extra = full;
    extra.resize(extra.size() + 3);
    cases.push_back({"bytes after the full chain", extra, 2});
    auto tag = full;
    tag[3] = 'Y';
    cases.push_back({"tag", tag, 0});
    auto fourcc = full;
    // Turns the format code DXT5 into DXT6.
    fourcc[7] = '6';
    cases.push_back({"fourcc", fourcc, 0});
    // 19 bytes is the 12-byte header plus 7, one short of the first record's own header.
    cases.push_back({"short", std::vector<uint8_t>(full.begin(), full.begin() + 19), 0});
    auto zero = Header(DXT1, 0, 4);
    AddRecord(zero, 16, 0);
    cases.push_back({"zero width", zero, 0});
    for (const Case& c : cases) {
        uint32_t format = GR_FORMATS, levels = 0;
        Coord2u dims = {};
        bool ok = ImgCtexProbe(c.file.data(), uint32_t(c.file.size()), &format, &dims, &levels);
        EXPECT_EQ(ok, c.levels != 0) << c.name;
        if (ok) {
            EXPECT_EQ(levels, c.levels) << c.name;
        }
    }
}

TEST(ImgCtex, DamagedLevelsDecodeWithoutFaults) {
    // A flag that does not apply (0x04 on DXT1) is ignored: the raw words.
    auto f = Header(0x31545844, 4, 4);
    AddRecord(f, 16, IMG_CTEX_INTERP_ALPHA);
    // The payload starts at 20, after the 12-byte file header and the 8-byte record header.
    Wr32(&f[20], 0x1234F800);
    Wr32(&f[24], 0xA5A5A5A5);
    Image back(GR_FORMAT_DXT1, {4, 4}, 1);
    ReadBack(f, back);
    EXPECT_EQ(Rd32(back.Block(0, 0)), 0x1234F800u);
    EXPECT_EQ(Rd32(back.Block(0, 0) + 4), 0xA5A5A5A5u);
    // A level whose stream and words stop early reads zeros past its end.
    for (uint32_t flags : {0u, 0x08u, 0x0Cu, 0x1Fu}) {
        auto g = Header(0x35545844, 16, 16);
        // Leaves 4 payload bytes for a level that takes 16 * 16 = 256 raw, so the data runs out
        // under each flag set.
        AddRecord(g, 12, flags);
        Wr32(&g[20], 0xFFFFFFFF);
        Image level(GR_FORMAT_DXT5, {16, 16}, 1);
        // The fill makes sure that the zeros checked in the last block were written by the reader
        // and were not there already.
        std::memset(level.bits[0], 0xEE, level.LevelBytes(0));
        ReadBack(g, level);
        EXPECT_EQ(Rd32(level.Block(0, 15) + 12), 0u) << flags;
    }
}

std::vector<uint8_t> Bloat(const std::vector<uint8_t>& file, bool stepwise, uint32_t* steps,
                           bool* ok) {
    TArray<uint8_t> out;
    ImgCtexBloatState* state = nullptr;
    *steps = 0;
    // A stepwise expansion keeps state non-null until it has finished or failed. With a null state
    // pointer passed, state stays null and the loop runs once. The limit of 100 stops an expansion
    // that never ends, and the check after the loop then reports it.
    do {
        ++*steps;
        *ok = ImgCtexBloat(uint32_t(file.size()), file.data(), &out, stepwise ? &state : nullptr);
    } while (state && *steps < 100);
    EXPECT_EQ(state, nullptr);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

TEST(ImgCtex, BloatCompletesTheChainStepByStepAsAtOnce) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t present;
    };
    for (const Case& c : {Case{GR_FORMAT_DXT1, {64, 32}, 1}, Case{GR_FORMAT_DXT5, {16, 16}, 1},
                          Case{GR_FORMAT_DXTN, {32, 32}, 2}, Case{GR_FORMAT_DXT3, {8, 32}, 3}}) {
        Image image(c.format, c.dims, c.present);
        Seed(image, 77);
        std::vector<uint8_t> file = Write(image);
        uint32_t steps = 0, stepsAtOnce = 0;
        bool ok = false, okAtOnce = false;
        std::vector<uint8_t> stepwise = Bloat(file, true, &steps, &ok);
        std::vector<uint8_t> atOnce = Bloat(file, false, &stepsAtOnce, &okAtOnce);
        EXPECT_TRUE(ok && okAtOnce);
        EXPECT_EQ(stepwise, atOnce);
        uint32_t full = ImgCalcLevelCount(c.dims);
        // Two steps for each missing level and three besides: 64x32 with one of seven levels
        // present takes 3 + 2 * 6 = 15.
        EXPECT_EQ(steps, 3 + 2 * (full - c.present));
        // The present levels come back as they were, so the new file starts
        // with the old one's header and levels.
        ASSERT_GE(stepwise.size(), file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), stepwise.begin()));
        Image back(c.format, c.dims, full);
        ReadBack(stepwise, back);
        EXPECT_TRUE(SameLevels(image, back.bits, c.present));
    }
}

TEST(ImgCtex, BloatRefusesWhatItCannotExpand) {
    CLogCapture log;
    // The writer accepts this width, as Write checks, so the refusal comes from the expansion. The
    // other two inputs are a file shorter than the header and an empty one.
    Image big(GR_FORMAT_DXT1, {8192, 4}, 1);
    std::memset(big.bits[0], 0, big.LevelBytes(0));
    std::vector<std::vector<uint8_t>> files = {Write(big), {'C', 'T', 'E', 'X', 1, 2, 3}, {}};
    for (const auto& file : files) {
        for (bool stepwise : {false, true}) {
            uint32_t steps = 0;
            // Starts as true so that the false expected below must come from the call.
            bool ok = true;
            EXPECT_TRUE(Bloat(file, stepwise, &steps, &ok).empty());
            EXPECT_FALSE(ok);
            // A refusal leaves no state behind, so even the stepwise form ends after its first
            // call.
            EXPECT_EQ(steps, 1u);
        }
    }
    EXPECT_FALSE(log.DrainText().empty());  // each refusal names its cause
}

TEST(ImgCtex, DownloadExpansionAndImageApi) {
    Image image(GR_FORMAT_DXT1, {32, 16}, 1);
    Seed(image, 9);
    std::vector<uint8_t> file = Write(image);

    // The download's seam: one step per call through its state.
    TArray<uint8_t> out;
    void* state = nullptr;
    uint32_t calls = 0;
    bool ok = false;
    do {
        ok = GrImageBloat(uint32_t(file.size()), file.data(), &out, &state);
        ++calls;
    } while (state && calls < 100);
    EXPECT_TRUE(ok);
    // 32x16 has a chain of six levels and the file holds one, so five are missing: 13 calls.
    EXPECT_EQ(calls, 3 + 2 * 5u);
    TArray<uint8_t> none;
    EXPECT_FALSE(GrImageBloat(4, "CTTX", &none, nullptr));

    // Loading reads every level the file holds.
    void** bits = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {};
    ASSERT_TRUE(
        GrImageLoadFromMemory(out.Count(), out.Ptr(), &bits, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, GR_FORMAT_DXT1);
    EXPECT_TRUE(dims.x == 32 && dims.y == 16);
    EXPECT_EQ(levels, 6u);
    EXPECT_TRUE(ImgMemValidate(bits, format, dims, levels, false));
    // Just level 0 has an original to compare with; the other five were made by the expansion.
    EXPECT_TRUE(SameLevels(image, bits, 1));

    // Encoding by extension.
    struct Case {
        // A name may be a bare extension or a path, and case does not matter. The dot in the
        // folder a.b must not be taken for the extension's, and a name ending in a dot has no
        // extension to match.
        const char16_t* name;
        uint32_t tag;  // 0: refused
    };
    for (const Case& c :
         {Case{u"ctex", IMG_CTEX_TAG}, Case{u".CTTX", IMG_CTTX_TAG},
          Case{u"maps/a.b/ground.CtEx", IMG_CTEX_TAG}, Case{u"x.png", 0}, Case{u"ctex.", 0}}) {
        TArray<uint8_t> encoded;
        bool written = GrImageEncode(&encoded, c.name, bits, nullptr, format, dims, 0);
        EXPECT_EQ(written, c.tag != 0);
        if (written) {
            EXPECT_EQ(Rd32(encoded.Ptr()), c.tag);
        }
    }
    TArray<uint8_t> argb;
    void** pixels = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    // The extension is accepted but the pixels are not in a block format, so the encoder refuses.
    EXPECT_FALSE(GrImageEncode(&argb, u"a.ctex", pixels, nullptr, GR_FORMAT_ARGB8888, {4, 4}, 1));
    GrImageFree(pixels);
    // The loaded levels belong to the caller and are the input of the encodings above, so they are
    // freed last.
    GrImageFree(bits);
}

}  // namespace
