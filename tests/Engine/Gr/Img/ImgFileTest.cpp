// Image files: the odd cases written by tools/imgref/mkimg.py decode as it
// says, every writer reads back bit-exact, ImageMagick and our readers
// understand each other, JPEG matches libjpeg-turbo's own encoder, and the
// image API's load and save rules.
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <turbojpeg.h>

namespace {

// A file that cannot be opened reads as an empty vector, not an error, so callers notice it only
// through their size or content checks.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are flushed
// before the function returns and a tool started next sees the whole file. Write errors are not
// reported.
void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a shell command and returns what it printed to stdout, byte for byte. A failed popen gives
// an empty vector and the exit status is dropped, so callers must check the size before they index
// the result.
std::vector<uint8_t> RunTool(const std::string& cmd) {
    std::vector<uint8_t> out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f)
        return out;
    uint8_t buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    pclose(f);
    return out;
}

bool Have(const char* tool) {
    return std::system((std::string(tool) + " >/dev/null 2>&1 </dev/null").c_str()) != 127;
}

// A loaded image, freed with the test.
struct Loaded {
    void** bits = nullptr;
    uint32_t* palette = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    bool ok = false;
    // Without withPalette the loader gets a null palette pointer, which makes it turn paletted
    // files into RGB or ARGB pixels instead of handing out indices. The result is kept in ok so
    // that a test can also expect a refusal.
    Loaded(const std::vector<uint8_t>& file, bool withPalette) {
        ok = GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits,
                                   withPalette ? &palette : nullptr, &format, &dims, &levels);
    }
    ~Loaded() {
        // Only bits is released; the palette gets no free of its own, so it must not be used after
        // this object is gone.
        GrImageFree(bits);
    }
    // A copy would free the same bits a second time.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    // Copies one level out as raw bytes so that two levels compare with a plain vector equality.
    // The load must have succeeded and l must be below levels, since bits is indexed unchecked.
    std::vector<uint8_t> Level(uint32_t l) const {
        const uint8_t* p = static_cast<const uint8_t*>(bits[l]);
        return {p, p + ImgCalcFormatLevelSize(format, dims, l)};
    }
};

// Pixels of every level of an image of format, dims and levels, from a seed;
// freed with the object.
struct Made {
    void** bits;
    uint32_t* palette = nullptr;
    // The same arguments give the same pixels on every run, because the generator starts from the
    // seed alone and its unsigned arithmetic wraps. The state runs on from level to level, so each
    // level continues the sequence and does not restart it.
    Made(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t seed) {
        bits = ImgMemAlloc(format, dims, levels, &palette);
        uint32_t state = seed * 2654435761u + 1;
        for (uint32_t l = 0; l < levels; ++l) {
            uint8_t* p = static_cast<uint8_t*>(bits[l]);
            // Bytes come in groups of five: 0 to 4 are 0x55, 5 to 14 come from the generator, 15
            // to 19 are 0x55 again. The generator also steps on the constant bytes.
            for (uint64_t i = 0; i < ImgCalcFormatLevelSize(format, dims, l); ++i) {
                state = state * 1103515245u + 12345u;
                // Runs of equal bytes, so run-length writers have work.
                p[i] = uint8_t((i / 5) % 3 ? (state >> 16) : 0x55);
            }
        }
        // Runs only when the allocation produced a palette. The low byte is i * 7 modulo 256, so
        // all 256 entries differ and a wrong index shows. The largest product, 255 * 0x030507 =
        // 0x30201F9, reaches into the top byte, but the OR with 0xFF there keeps each entry
        // opaque.
        for (uint32_t i = 0; palette && i < 256; ++i)
            palette[i] = 0xFF000000u | i * 0x030507u;
    }
    ~Made() {
        GrImageFree(bits);
    }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
};

}  // namespace

// The script fills a temporary directory with image files, each paired with a .expect file of the
// same stem. The test walks the directory, loads each image with its palette, and compares the
// outcome with that partner.
TEST(ImgFile, OddCasesDecodeAsTheReferenceSays) {
    CTextureDir dir;
    std::filesystem::path root = std::filesystem::path(dir.Native());
    std::string script = VH_TEST_DATA_DIR "/../../tools/imgref/mkimg.py";
    ASSERT_EQ(std::system(("python3 " + script + " " + root.string()).c_str()), 0);
    unsigned cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        // The expectations lie among the images and are read through their partner, so they are
        // not cases themselves.
        if (entry.path().extension() == ".expect")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++cases;
        std::vector<uint8_t> file = ReadAll(entry.path());
        std::vector<uint8_t> expect =
            ReadAll(std::filesystem::path(entry.path()).replace_extension(".expect"));
        // An expectation is one line of text followed by raw bytes. The line is either the word
        // "refused" or four numbers: format, width, height and level count. The newline must be
        // there, because the pixels are taken from just after it.
        auto newline = std::find(expect.begin(), expect.end(), '\n');
        std::string head(expect.begin(), newline);
        std::vector<uint8_t> pixels(newline + 1, expect.end());
        Loaded image(file, true);
        if (head == "refused") {
            EXPECT_FALSE(image.ok);
            EXPECT_EQ(image.format, uint32_t(GR_FORMATS));
            continue;
        }
        // An ASSERT in this loop ends the whole test, so later files are not tried; the EXPECTs
        // let the loop go on.
        ASSERT_TRUE(image.ok);
        uint32_t format = 0, w = 0, h = 0, levels = 0;
        ASSERT_EQ(sscanf(head.c_str(), "%u %u %u %u", &format, &w, &h, &levels), 4);
        EXPECT_EQ(image.format, format);
        EXPECT_EQ(image.dims.x, w);
        EXPECT_EQ(image.dims.y, h);
        // This has to be fatal, because the loop below reads as many levels as the expectation
        // names.
        ASSERT_EQ(image.levels, levels);
        // The buffer is checked against the full chain for its size, not against the levels the
        // file stored, because the loader leaves room for the mips that may be built later.
        EXPECT_TRUE(
            ImgMemValidate(image.bits, format, image.dims, ImgCalcLevelCount(image.dims), true));
        // The expected bytes hold the levels in order from level 0, then the palette if there is
        // one: 256 entries of four bytes, 1024 in all. The same layout is built here, so one
        // comparison covers everything.
        std::vector<uint8_t> got;
        for (uint32_t l = 0; l < levels; ++l) {
            std::vector<uint8_t> level = image.Level(l);
            got.insert(got.end(), level.begin(), level.end());
        }
        if (image.palette)
            got.insert(got.end(), reinterpret_cast<uint8_t*>(image.palette),
                       reinterpret_cast<uint8_t*>(image.palette + 256));
        EXPECT_EQ(got, pixels);
    }
    // With an empty directory the loop would check nothing and the test would pass, so at least
    // one case is required.
    EXPECT_GT(cases, 0u) << "mkimg.py wrote nothing";
}

// Each row encodes generated pixels in memory, with the writer picked by the name's extension,
// then loads the result and compares every level and the palette. Nothing touches the disk.
TEST(ImgFile, EveryWriterReadsBackBitExact) {
    struct Case {
        const char16_t* name;
        uint32_t format;
        uint32_t levels;
        // A format below GR_FORMATS would name a different format expected on reading. All the
        // rows here hold GR_FORMATS, so each file must come back in the format it was written in.
        uint32_t readFormat;  // GR_FORMATS: the written one
    };
    // Only the .dcx and .dds rows ask for more than one level; the rows for the other extensions
    // write a single one.
    const Case cases[] = {
        {u"a.bmp", GR_FORMAT_XRGB8888, 1, GR_FORMATS},
        {u"a.bmp", GR_FORMAT_RGB888, 1, GR_FORMATS},
        {u"a.bmp", GR_FORMAT_RGB565, 1, GR_FORMATS},
        {u"a.bmp", GR_FORMAT_RGB555, 1, GR_FORMATS},
        {u"a.bmp", GR_FORMAT_P8, 1, GR_FORMATS},
        {u"a.rle", GR_FORMAT_P8, 1, GR_FORMATS},
        {u"a.bmp", GR_FORMAT_BGR888, 1, GR_FORMATS},
        {u"a.tga", GR_FORMAT_ARGB8888, 1, GR_FORMATS},
        {u"a.tga", GR_FORMAT_ARGB1555, 1, GR_FORMATS},
        {u"a.tga", GR_FORMAT_RGB888, 1, GR_FORMATS},
        {u"a.tga", GR_FORMAT_RGB555, 1, GR_FORMATS},
        {u"a.tga", GR_FORMAT_L8, 1, GR_FORMATS},
        {u"a.tga", GR_FORMAT_A8, 1, GR_FORMATS},
        {u"a.tga", GR_FORMAT_P8, 1, GR_FORMATS},
        {u"a.pcx", GR_FORMAT_P8, 1, GR_FORMATS},
        {u"a.pcx", GR_FORMAT_L8, 1, GR_FORMATS},
        {u"a.pcx", GR_FORMAT_RGB888, 1, GR_FORMATS},
        {u"a.dcx", GR_FORMAT_RGB888, 3, GR_FORMATS},
        {u"a.dcx", GR_FORMAT_P8, 2, GR_FORMATS},
        {u"a.psd", GR_FORMAT_ARGB8888, 1, GR_FORMATS},
        {u"a.psd", GR_FORMAT_RGB888, 1, GR_FORMATS},
        {u"a.psd", GR_FORMAT_L8, 1, GR_FORMATS},
        {u"a.psd", GR_FORMAT_P8, 1, GR_FORMATS},
        {u"a.dds", GR_FORMAT_ARGB8888, 4, GR_FORMATS},
        {u"a.dds", GR_FORMAT_RGB565, 1, GR_FORMATS},
        {u"a.dds", GR_FORMAT_A8, 2, GR_FORMATS},
        {u"a.dds", GR_FORMAT_L8, 1, GR_FORMATS},
        {u"a.dds", GR_FORMAT_AL88, 1, GR_FORMATS},
        {u"a.dds", GR_FORMAT_VU88, 1, GR_FORMATS},
        {u"a.dds", GR_FORMAT_DXT1, 3, GR_FORMATS},
        {u"a.dds", GR_FORMAT_DXT5, 1, GR_FORMATS},
        {u"a.dds", GR_FORMAT_DXTN, 2, GR_FORMATS},
    };
    // Level 0 is a whole number of 4 x 4 blocks, but level 1 is 10 x 6 and level 2 is 5 x 3, so
    // the DXT rows with mips also cover blocks that are only partly inside the image.
    const Coord2u dims = {20, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.format << " " << std::u16string(c.name).size() << " " << c.levels);
        Made made(c.format, dims, c.levels, c.format + c.levels);
        TArray<uint8_t> file;
        ASSERT_TRUE(
            GrImageEncode(&file, c.name, made.bits, made.palette, c.format, dims, c.levels));
        Loaded image(std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count()), true);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.format, c.readFormat < GR_FORMATS ? c.readFormat : c.format);
        EXPECT_EQ(image.dims.x, dims.x);
        ASSERT_EQ(image.levels, c.levels);
        // The comparison is of raw bytes, so bits that carry no colour, such as the fourth byte of
        // XRGB8888, must survive the round trip as well.
        for (uint32_t l = 0; l < c.levels; ++l) {
            const uint8_t* p = static_cast<const uint8_t*>(made.bits[l]);
            EXPECT_EQ(image.Level(l),
                      std::vector<uint8_t>(p, p + ImgCalcFormatLevelSize(c.format, dims, l)))
                << "level " << l;
        }
        if (made.palette) {
            ASSERT_TRUE(image.palette);
            EXPECT_TRUE(std::equal(made.palette, made.palette + 256, image.palette));
        }
    }
}

// Wide PCX rows: runs of every length up to the longest, single bytes that
// need a run code and plain ones, read back byte for byte.
TEST(ImgFile, WidePcxRowsReadBack) {
    const Coord2u dims = {300, 5};
    for (uint32_t format : {GR_FORMAT_RGB888, GR_FORMAT_L8}) {
        SCOPED_TRACE(format);
        Made made(format, dims, 1, 4);
        auto* p = static_cast<uint8_t*>(made.bits[0]);
        const uint64_t bytes = ImgCalcFormatLevelSize(format, dims, 0);
        // The generated pixels are replaced by runs whose lengths go 1, 2, 3 and so on up to 64
        // and then start over. The counter is raised before the value is taken, so the data begins
        // with one byte of 77, two of 154 and three of 231. PCX marks a run with the two top bits,
        // so a value from 192 up needs a run code even when it stands alone.
        uint32_t run = 0, left = 0, value = 0;
        for (uint64_t i = 0; i < bytes; ++i) {
            if (!left) {
                left = run++ % 64 + 1;
                value = run * 77 % 256;
            }
            --left;
            p[i] = uint8_t(value);
        }
        TArray<uint8_t> file;
        ASSERT_TRUE(GrImageEncode(&file, u"a.pcx", made.bits, nullptr, format, dims, 1));
        Loaded image(std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count()), false);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.Level(0), std::vector<uint8_t>(p, p + bytes));
    }
}

// The writers are given data that packs well and data that does not, and the header fields and
// exact file sizes show which form was chosen.
TEST(ImgFile, RunLengthWritersPickTheSmallerForm) {
    const Coord2u dims = {300, 4};
    Made flat(GR_FORMAT_P8, dims, 1, 1), noise(GR_FORMAT_ARGB8888, dims, 1, 2);
    // 300 x 4 indices of one byte each, all the same.
    memset(flat.bits[0], 9, 1200);
    TArray<uint8_t> file;
    ASSERT_TRUE(GrImageEncode(&file, u"FLAT.RLE", flat.bits, flat.palette, GR_FORMAT_P8, dims, 1));
    // Offset 30 of a bitmap file is the compression field.
    EXPECT_EQ(ImgGet32(file.Ptr() + 30), 1u);  // RLE8: [255, 9] [45, 9] [0, 0] a row
    // 54 bytes of headers, 1024 of palette and four rows of six bytes make 1102.
    EXPECT_EQ(file.Count(), 54u + 1024 + 4 * 6);
    // Only the first byte of each texel, blue, is replaced. It grows by 37 or 38 from one texel to
    // the next, so no two neighbours are equal and run-length packets could only add to the size.
    for (uint32_t i = 0; i < 300 * 4; ++i)
        static_cast<uint8_t*>(noise.bits[0])[i * 4] = uint8_t(i * 37 + i / 7);
    ASSERT_TRUE(GrImageEncode(&file, u"tga", noise.bits, nullptr, GR_FORMAT_ARGB8888, dims, 1));
    // Byte 2 of a TGA header is the image type: 2 is raw true colour, 10 is the run-length form of
    // it.
    EXPECT_EQ(file[2], 2u);  // raw rows
    // An 18-byte header, 4800 bytes of pixels and a 26-byte footer, 4844 in all.
    EXPECT_EQ(file.Count(), 18u + 300 * 4 * 4 + 26);
    memset(noise.bits[0], 0x42, 4800);
    ASSERT_TRUE(GrImageEncode(&file, u".tga", noise.bits, nullptr, GR_FORMAT_ARGB8888, dims, 1));
    EXPECT_EQ(file[2], 10u);
    // The first packet follows the header directly. Its top bit marks a repeat and the low seven
    // bits hold the count less one, so 0xFF stands for 1 + 127 texels, the longest a packet can
    // hold.
    EXPECT_EQ(file[18], 0xFFu);  // a repeat of 128
}

// ImageMagick 6 decodes what we write, and writes files our readers take.
// Headers that name more than the file holds are refused by the probes,
// before the loader allocates or reads anything.
TEST(ImgFile, ProbesRefuseWhatTheFileCannotHold) {
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    const Coord2u small = {8, 8};
    Made made(GR_FORMAT_RGB888, small, 1, 3);
    TArray<uint8_t> bmp;
    ASSERT_TRUE(GrImageEncode(&bmp, u"bmp", made.bits, nullptr, GR_FORMAT_RGB888, small, 1));
    // The untouched file has to pass first, so that the refusal below can only come from the
    // patched fields.
    ASSERT_TRUE(ImgBmpProbe(bmp.Ptr(), bmp.Count(), &format, &dims, &levels));
    // A plain bitmap claiming 4096 x 4096 with no image size and 8 x 8 of rows.
    ImgPut32(bmp.Ptr() + 18, 4096);
    // Offsets 18, 22 and 34 are the width, height and image size. With the size at zero, the probe
    // has to work from the dimensions: 4096 rows of 4096 * 3 bytes are 50331648, while the file
    // holds 8 rows of 24, or 192.
    ImgPut32(bmp.Ptr() + 22, 4096);
    ImgPut32(bmp.Ptr() + 34, 0);
    EXPECT_FALSE(ImgBmpProbe(bmp.Ptr(), bmp.Count(), &format, &dims, &levels));

    TArray<uint8_t> dcx;
    ASSERT_TRUE(GrImageEncode(&dcx, u"dcx", made.bits, nullptr, GR_FORMAT_RGB888, small, 1));
    ASSERT_TRUE(ImgDcxProbe(dcx.Ptr(), dcx.Count(), &format, &dims, &levels));
    // One page whose offset lies past the end of the file.
    ImgPut32(dcx.Ptr() + 4, dcx.Count() + 100);
    // The page offsets of a DCX file start after its four-byte identifier, so offset 4 is that of
    // the first page.
    EXPECT_FALSE(ImgDcxProbe(dcx.Ptr(), dcx.Count(), &format, &dims, &levels));
}

// The first half has convert decode files from our writers and compares them with the source
// pixels. The second half has convert write files and compares its own decoding of them with that
// of our loader.
TEST(ImgFile, ImageMagickAndOurReadersAgree) {
    if (!Have("convert -version"))
        GTEST_SKIP() << "ImageMagick's convert is not installed (tools/deps.sh installs it)";
    CTextureDir dir;
    std::filesystem::path root = dir.Native();
    const Coord2u dims = {16, 8};
    struct Ours {
        const char* name;
        uint32_t format;
    };
    for (const Ours& o : {Ours{"a.bmp", GR_FORMAT_RGB888}, Ours{"a.tga", GR_FORMAT_ARGB8888},
                          Ours{"a.pcx", GR_FORMAT_RGB888}, Ours{"a.psd", GR_FORMAT_ARGB8888},
                          Ours{"a.dds", GR_FORMAT_ARGB8888}, Ours{"b.rle", GR_FORMAT_P8}}) {
        SCOPED_TRACE(o.name);
        Made made(o.format, dims, 1, 7);
        TArray<uint8_t> file;
        // The names are plain ASCII, so widening them one character at a time gives valid UTF-16.
        std::u16string name(o.name, o.name + strlen(o.name));
        ASSERT_TRUE(GrImageEncode(&file, name.c_str(), made.bits, made.palette, o.format, dims, 1));
        std::filesystem::path path = root / o.name;
        // What the .rle writer produces is a bitmap file, so it is stored under the extension that
        // tells convert so.
        if (path.extension() == ".rle")
            path.replace_extension(".bmp");
        WriteAll(path, std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count()));
        // The rgba:- output is bare 8-bit R, G, B, A without a header, and -auto-orient undoes any
        // stored orientation, so pixel i lies at byte 4 * i counted from the top left.
        std::vector<uint8_t> pam =
            RunTool("convert '" + path.string() +
                    "' -auto-orient -depth 8 -type TrueColorAlpha rgba:- 2>/dev/null");
        // If convert failed, its output is empty or short; stopping here keeps the loop from
        // reading past the end.
        ASSERT_EQ(pam.size(), size_t(dims.x) * dims.y * 4);
        for (uint32_t i = 0; i < dims.x * dims.y; ++i) {
            // Whatever the source format, the texel is brought to one ARGB value: P8 through the
            // palette, RGB888 from its B, G, R byte order with full alpha, and ARGB8888 as it
            // stands.
            uint32_t argb = 0;
            const uint8_t* s = static_cast<const uint8_t*>(made.bits[0]);
            if (o.format == GR_FORMAT_P8)
                argb = made.palette[s[i]];
            else if (o.format == GR_FORMAT_RGB888)
                argb = 0xFF000000u | uint32_t(s[3 * i + 2]) << 16 | uint32_t(s[3 * i + 1]) << 8 |
                       s[3 * i];
            else
                memcpy(&argb, s + 4 * i, 4);
            const uint8_t* d = &pam[4 * i];
            // ImageMagick 6 takes a PSD composite's fourth channel as alpha
            // only when the document has layers; colours are compared there.
            uint32_t keep = path.extension() == ".psd" ? 0xFFFFFFu : 0xFFFFFFFFu;
            ASSERT_EQ(
                (uint32_t(d[3]) << 24 | uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2]) & keep,
                argb & keep)
                << "pixel " << i;
        }
    }
    // ImageMagick's files, decoded by both.
    struct Theirs {
        const char* options;
        // May start with a convert format prefix, which overrides the choice by extension.
        const char* name;
        // Largest difference allowed per channel. The lossless files must match exactly; the DXT
        // files get one step, as decoders may round interpolated colours differently.
        int tolerance;
    };
    for (const Theirs& t :
         {Theirs{"", "bmp3:m.bmp", 0}, Theirs{"-compress RLE", "m.tga", 0}, Theirs{"", "m.pcx", 0},
          Theirs{"", "m.dcx", 0}, Theirs{"", "m.psd", 0},
          Theirs{"-define dds:compression=none", "m.dds", 0},
          Theirs{"-define dds:compression=dxt1 -define dds:mipmaps=3", "d1.dds", 1},
          Theirs{"-define dds:compression=dxt5 -define dds:mipmaps=3", "d5.dds", 1}}) {
        SCOPED_TRACE(t.name);
        std::string target = t.name;
        // Without a colon find returns npos, and npos + 1 wraps to 0, so the whole name is kept.
        // For "bmp3:m.bmp" the colon is at 4 and the file name starts at 5.
        std::string file = target.substr(target.find(':') + 1);
        std::filesystem::path path = root / file;
        std::string prefix =
            target.find(':') != std::string::npos ? target.substr(0, target.find(':') + 1) : "";
        // The image rose: is built into ImageMagick, so no input file is needed. The exclamation
        // mark forces exactly 32 x 16; without it the aspect ratio would be kept and the size
        // checks below would fail.
        ASSERT_EQ(std::system(("convert rose: -resize 32x16! " + std::string(t.options) + " " +
                               prefix + "'" + path.string() + "' 2>/dev/null")
                                  .c_str()),
                  0);
        // The [0] picks the first image of the file, so that mip levels stored after it do not add
        // to the output.
        std::vector<uint8_t> rgba =
            RunTool("convert '" + path.string() +
                    "[0]' -auto-orient -depth 8 -type TrueColorAlpha rgba:- 2>/dev/null");
        ASSERT_EQ(rgba.size(), 32u * 16 * 4);
        Loaded image(ReadAll(path), false);
        ASSERT_TRUE(image.ok);
        ASSERT_EQ(image.dims.x, 32u);
        ASSERT_EQ(image.dims.y, 16u);
        // Our decoded level 0 is converted to ARGB8888, whatever format the file loaded as, so
        // that one loop can compare them all. Loading without a palette has already turned any
        // indices into colours.
        std::vector<uint32_t> argb(32 * 16);
        void* to[1] = {argb.data()};
        ASSERT_TRUE(GrImageBlt(to, nullptr, GR_FORMAT_ARGB8888, image.bits, nullptr, image.format,
                               image.dims, 1, 0));
        for (uint32_t i = 0; i < 32 * 16; ++i) {
            const uint8_t* d = &rgba[4 * i];
            if (t.tolerance) {
                // DXT1 blocks in three-colour mode are decoded differently by
                // different decoders; those texels are left out.
                if (image.format == GR_FORMAT_DXT1) {
                    // A DXT1 block is eight bytes for 4 x 4 texels, and a row of 32 texels has
                    // eight blocks. Texel 165 is at x 5, y 5, which is block 1 * 8 + 1 = 9, at
                    // byte 72.
                    const uint8_t* block = static_cast<const uint8_t*>(image.bits[0]) +
                                           8 * ((i / 32 / 4) * 8 + (i % 32) / 4);
                    // A block starts with its two 16-bit end colours; the first being no larger
                    // than the second is what selects three-colour mode.
                    if (ImgGet16(block) <= ImgGet16(block + 2))
                        continue;
                }
            }
            // Channel 0 is red, taken with a shift of 16, and channel 2 is blue with a shift of 0,
            // which matches the R, G, B order of convert's bytes.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(argb[i] >> (16 - 8 * c) & 0xFF), int(d[c]), t.tolerance)
                    << "pixel " << i;
            if (image.format != GR_FORMAT_DXT1 || t.tolerance == 0) {
                EXPECT_NEAR(int(argb[i] >> 24), int(d[3]), t.tolerance) << "pixel " << i;
            }
        }
    }
}

// The encoder is held to the exact bytes of a reference call first, and then djpeg decodes the
// file to show that the picture is close to the source.
TEST(ImgFile, JpegMatchesTurboJpegAndDecodesClose) {
    const Coord2u dims = {64, 40};
    // Smooth ramps, which JPEG keeps well. The largest values are 63 * 4 = 252, 39 * 6 = 234 and
    // 102 * 2 = 204, so no channel spills into the next.
    std::vector<uint32_t> pixels(dims.x * dims.y);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            pixels[y * dims.x + x] = 0xFF000000u | (x * 4) << 16 | (y * 6) << 8 | (x + y) * 2;
    void* bits[1] = {pixels.data()};
    TArray<uint8_t> file;
    // The same pixels are refused when the format has an alpha channel and accepted when the
    // fourth byte is declared unused.
    EXPECT_FALSE(GrImageEncode(&file, u"a.jpg", bits, nullptr, GR_FORMAT_ARGB8888, dims, 1));
    ASSERT_TRUE(GrImageEncode(&file, u"a.jpg", bits, nullptr, GR_FORMAT_XRGB8888, dims, 1));
    tjhandle tj = tjInitCompress();
    unsigned char* ref = nullptr;
    unsigned long refSize = 0;
    // Byte equality needs each of these settings to agree with our writer: the pixel order, 4:2:0
    // subsampling, quality 95 and the accurate DCT. BGRX is how XRGB8888 lies in little-endian
    // memory. The library allocates ref, so it has to go back through tjFree.
    ASSERT_EQ(tjCompress2(tj, reinterpret_cast<const unsigned char*>(pixels.data()), int(dims.x),
                          int(dims.x * 4), int(dims.y), TJPF_BGRX, &ref, &refSize, TJSAMP_420, 95,
                          TJFLAG_ACCURATEDCT),
              0);
    EXPECT_EQ(std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count()),
              std::vector<uint8_t>(ref, ref + refSize));
    tjFree(ref);
    tjDestroy(tj);
    if (!Have("djpeg -version"))
        GTEST_SKIP() << "djpeg is not installed (tools/deps.sh installs libjpeg-turbo-progs)";
    CTextureDir dir;
    std::filesystem::path path = std::filesystem::path(dir.Native()) / "a.jpg";
    WriteAll(path, std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count()));
    std::vector<uint8_t> ppm = RunTool("djpeg -pnm '" + path.string() + "'");
    size_t body = size_t(dims.x) * dims.y * 3;
    ASSERT_GE(ppm.size(), body);
    // The PNM header is text of varying length, so the pixels are counted back from the end: 64 *
    // 40 * 3 = 7680 bytes.
    const uint8_t* rgb = ppm.data() + ppm.size() - body;
    double error = 0;
    for (uint32_t i = 0; i < dims.x * dims.y; ++i)
        for (int c = 0; c < 3; ++c) {
            double d = double(rgb[3 * i + c]) - double(pixels[i] >> (16 - 8 * c) & 0xFF);
            error += d * d;
        }
    // This is the peak signal-to-noise ratio, with error / body as the mean squared error. 38 dB
    // allows a mean of about 10.3, or roughly 3.2 steps per channel. A perfect match divides by
    // zero and gives infinity, which passes.
    EXPECT_GE(10 * std::log10(255.0 * 255.0 * double(body) / error), 38.0);
}

TEST(ImgFile, ApiLoadAndSaveRules) {
    Made opaque(GR_FORMAT_P8, {64, 64}, 1, 3);
    TArray<uint8_t> file;
    ASSERT_TRUE(
        GrImageEncode(&file, u"x.bmp", opaque.bits, opaque.palette, GR_FORMAT_P8, {64, 64}, 1));
    // Copied out because file is encoded into again below.
    std::vector<uint8_t> bmp(file.Ptr(), file.Ptr() + file.Count());
    Made clear(GR_FORMAT_P8, {64, 64}, 1, 3);
    // One entry that is not opaque is enough to make the palette count as having alpha, which is
    // what separates the two files in the loads below.
    clear.palette[7] = 0x80FFFFFF;
    ASSERT_TRUE(
        GrImageEncode(&file, u"x.tga", clear.bits, clear.palette, GR_FORMAT_P8, {64, 64}, 1));
    std::vector<uint8_t> tga(file.Ptr(), file.Ptr() + file.Count());
    {
        // Depalettizing by the palette's alpha; room for the whole chain.
        Loaded rgb(bmp, false), argb(tga, false), indexed(bmp, true);
        EXPECT_EQ(rgb.format, uint32_t(GR_FORMAT_RGB888));
        EXPECT_EQ(argb.format, uint32_t(GR_FORMAT_ARGB8888));
        EXPECT_EQ(indexed.format, uint32_t(GR_FORMAT_P8));
        EXPECT_EQ(rgb.levels, 1u);
        // 64 x 64 halves down to 1 x 1 in 7 levels, and the buffer covers them all although the
        // file held only one.
        EXPECT_TRUE(ImgMemValidate(rgb.bits, GR_FORMAT_RGB888, {64, 64}, 7, false));
        uint8_t index = static_cast<uint8_t*>(opaque.bits[0])[0];
        // RGB888 lies in memory as B, G, R, so byte 2 is red, the same channel as bits 16 to 23 of
        // the palette entry.
        EXPECT_EQ(static_cast<uint8_t*>(rgb.bits[0])[2], uint8_t(opaque.palette[index] >> 16));
    }
    // The format alone still decodes a paletted file to choose it.
    uint32_t format = 0;
    EXPECT_TRUE(GrImageLoadFromMemory(uint32_t(tga.size()), tga.data(), nullptr, nullptr, &format,
                                      nullptr, nullptr));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB8888));

    // The extension table: case ignored, a bare extension, a leading dot.
    struct Case {
        const char16_t* name;
        uint32_t format;
        uint32_t levels;
        bool ok;
    };
    Made two(GR_FORMAT_XRGB8888, {8, 8}, 2, 5);
    for (const Case& c :
         {Case{u"dir.v2/a.TGA", GR_FORMAT_P8, 1, true}, Case{u"tga", GR_FORMAT_P8, 1, true},
          Case{u".Dds", GR_FORMAT_XRGB8888, 2, true}, Case{u"a.png", GR_FORMAT_XRGB8888, 1, false},
          Case{u"a.raw", GR_FORMAT_XRGB8888, 1, true}, Case{u"a.raw", GR_FORMAT_XRGB8888, 2, false},
          Case{u"a.raw", GR_FORMAT_P8, 1, false}, Case{u"a.bmp", GR_FORMAT_ARGB8888, 1, false},
          Case{u"a.jpg", GR_FORMAT_XRGB8888, 2, false},
          Case{u"a.pcx", GR_FORMAT_XRGB8888, 1, false}, Case{u"a.dcx", GR_FORMAT_P8, 1, true}}) {
        SCOPED_TRACE(testing::Message()
                     << std::u16string(c.name).size() << " " << c.format << " " << c.levels);
        // The P8 image has a single level and the XRGB one has two, so a row must not ask for more
        // than its source holds.
        const Made& source = c.format == GR_FORMAT_P8 ? opaque : two;
        Coord2u d = c.format == GR_FORMAT_P8 ? Coord2u{64, 64} : Coord2u{8, 8};
        EXPECT_EQ(GrImageEncode(&file, c.name, source.bits, source.palette, c.format, d, c.levels),
                  c.ok);
        // A .raw file is the pixels alone, with no header: 256 bytes here.
        if (c.ok && std::u16string(c.name) == u"a.raw") {
            EXPECT_EQ(file.Count(), 8u * 8 * 4);
        }
    }

    // Saving writes the given path only; a refused extension creates nothing.
    CTextureDir dir;
    std::u16string rle = dir.Path("shot.RLE"), png = dir.Path("shot.png");
    EXPECT_TRUE(
        GrImageSavePalette(rle.c_str(), opaque.bits, opaque.palette, GR_FORMAT_P8, {64, 64}, 1));
    std::filesystem::path native = std::filesystem::path(dir.Native());
    std::vector<uint8_t> saved = ReadAll(native / "shot.RLE");
    ASSERT_GE(saved.size(), 34u);
    EXPECT_EQ(saved[0], 'B');
    Loaded back(saved, true);
    EXPECT_EQ(back.format, uint32_t(GR_FORMAT_P8));
    EXPECT_FALSE(GrImageSave(png.c_str(), two.bits, nullptr, GR_FORMAT_XRGB8888, {8, 8}, 1));
    EXPECT_FALSE(std::filesystem::exists(native / "shot.png"));
    // Counts the directory's entries: just the saved bitmap, with no temporary file left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(native), {}), 1);
    // Rows with their own pitch are packed before they are written.
    std::vector<uint32_t> wide(16 * 8, 0xDEADBEEF);
    // Each row of 8 texels is placed in a row of 16, and the other half keeps the filler value.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            wide[y * 16 + x] = static_cast<uint32_t*>(two.bits[0])[y * 8 + x];
    void* wideBits[1] = {wide.data()};
    // The pitch is in bytes: 16 texels of 4.
    uint32_t pitch = 64;
    std::u16string raw = dir.Path("shot.raw");
    ASSERT_TRUE(GrImageSave(raw.c_str(), wideBits, &pitch, GR_FORMAT_XRGB8888, {8, 8}, 1));
    const uint8_t* level0 = static_cast<const uint8_t*>(two.bits[0]);
    // Only the 8 * 8 * 4 = 256 packed bytes may appear; any filler would change both the size and
    // the content.
    EXPECT_EQ(ReadAll(native / "shot.raw"), std::vector<uint8_t>(level0, level0 + 256));
    void** loaded = nullptr;
    uint32_t levels = 0;
    Coord2u dims;
    EXPECT_TRUE(GrImageLoadFile(rle.c_str(), &loaded, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_RGB888));
    GrImageFree(loaded);
    // After the free above, loaded still holds the old address, so the failed load has to set it
    // to null and the format to GR_FORMATS itself. The checks below rely on that.
    EXPECT_FALSE(GrImageLoadFile(png.c_str(), &loaded, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, uint32_t(GR_FORMATS));
    EXPECT_FALSE(loaded);
}

TEST(ImgFile, CubeMapsComeFromDdsOnly) {
    std::vector<uint32_t> faces;
    // Each texel carries its face in the red byte and its position in the low byte, so a mixed-up
    // face or offset shows in the value.
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t i = 0; i < 16; ++i)
            faces.push_back(0xFF000000u | f << 16 | i);
    std::vector<uint8_t> file = DdsCubeFile(4, faces);
    void*** cube = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims;
    ASSERT_TRUE(GrImageLoadCubeFromMemory(uint32_t(file.size()), file.data(), &cube, &format, &dims,
                                          &levels));
    // A 4 x 4 face has a chain of 3 levels: 4, 2 and 1.
    EXPECT_TRUE(ImgMemValidateCube(cube, format, dims, 3));
    // Face 5, level 0, texel 3.
    EXPECT_EQ(static_cast<uint32_t*>(cube[5][0])[3], 0xFF050003u);
    GrImageFree(cube);
    // Faces that are not square (2 x 4 here, which the data still covers)
    // are refused with a logged line.
    std::vector<uint8_t> narrow = file;
    // In a DDS file the width follows the magic, header size, flags and height, four bytes each,
    // so its low byte is at 16.
    narrow[16] = 2;  // the header's width
    {
        // Scoped so that it gathers only the lines of this one load.
        CLogCapture log;
        EXPECT_FALSE(GrImageLoadCubeFromMemory(uint32_t(narrow.size()), narrow.data(), &cube,
                                               &format, &dims, &levels));
        // The pointer was freed above but not cleared here, so null shows that the refused load
        // reset it.
        EXPECT_EQ(cube, nullptr);
        const std::vector<std::u16string> lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(u"not square"), std::u16string::npos);
    }
    file.pop_back();  // the sixth face no longer fits
    EXPECT_FALSE(GrImageLoadCubeFromMemory(uint32_t(file.size()), file.data(), &cube, &format,
                                           &dims, &levels));
    std::vector<uint8_t> tga = TgaFile(4, 24, faces);
    EXPECT_FALSE(GrImageLoadCubeFromMemory(uint32_t(tga.size()), tga.data(), &cube, &format, &dims,
                                           &levels));
    EXPECT_EQ(format, uint32_t(GR_FORMATS));
}

TEST(ImgFile, ApiFlipsBuildsMipsAndCopiesRectangles) {
    // Mips fill in place for ARGB 8888 and through a temporary otherwise;
    // a flat colour stays flat down the chain.
    for (uint32_t format : {uint32_t(GR_FORMAT_ARGB8888), uint32_t(GR_FORMAT_RGB565)}) {
        SCOPED_TRACE(format);
        void** bits = ImgMemAlloc(format, {16, 8}, 0, nullptr);
        // Format value zero gets a 32-bit green and any other the 16-bit green of RGB565. The
        // copies below take the low bpp bytes, which relies on little-endian order.
        uint32_t bpp = ImgFmtGetBitCount(format) / 8, flat = format ? 0x07E0 : 0xFF00FF00u;
        for (uint32_t i = 0; i < 16 * 8; ++i)
            memcpy(static_cast<uint8_t*>(bits[0]) + i * bpp, &flat, bpp);
        // The smaller levels are cleared first, so the colour can only reach them through the mip
        // builder.
        for (uint32_t l = 1; l < 5; ++l)
            memset(bits[l], 0, size_t(ImgCalcFormatLevelSize(format, {16, 8}, l)));
        ASSERT_TRUE(GrImageBuildMips({bits, nullptr, format, {16, 8}, 1, 0, 1.0f}));
        // Starts at zero because a 16-bit format fills only the lower half before the comparison
        // with flat.
        uint32_t last = 0;
        // 16 x 8 goes down to 1 x 1 at level 4, the end of the chain, so the colour has passed
        // through every step.
        memcpy(&last, bits[4], bpp);
        EXPECT_EQ(last, flat);
        GrImageFree(bits);
    }
    // Flip bit 1 exchanges the rows, bit 0 the columns.
    uint32_t pixels[4] = {1, 2, 3, 4};
    void* level[1] = {pixels};
    // The rows 1 2 and 3 4 become 3 4 and 1 2; the column flip after it works on that result and
    // gives 4 3 and 2 1.
    GrImageFlip(level, GR_FORMAT_ARGB8888, {2, 2}, 1, GR_IMAGE_FLIP_Y);
    EXPECT_EQ(pixels[0], 3u);
    GrImageFlip(level, GR_FORMAT_ARGB8888, {2, 2}, 1, GR_IMAGE_FLIP_X);
    EXPECT_EQ(pixels[0], 4u);
    // A rectangle of the source lands at the destination position.
    std::vector<uint32_t> source(8 * 8), dest(4 * 4, 0);
    for (uint32_t i = 0; i < 64; ++i)
        source[i] = 0xFF000000u | i;
    const void* from[1] = {source.data()};
    void* to[1] = {dest.data()};
    ASSERT_TRUE(GrImageBltRect(to, nullptr, GR_FORMAT_ARGB8888, {2, 2}, {4, 4}, from, nullptr,
                               GR_FORMAT_ARGB8888, ImgRect{4, 4, 6, 6}, {8, 8}, 1, 0));
    // The rectangle covers columns and rows 4 and 5, with 6 excluded. Its corner, source texel 4 *
    // 8 + 4 = 36, lands at (2, 2), and texel 45 lands at (3, 3), the last one of the destination.
    EXPECT_EQ(dest[2 * 4 + 2], 0xFF000000u | (4 * 8 + 4));
    EXPECT_EQ(dest[3 * 4 + 3], 0xFF000000u | (5 * 8 + 5));
    // Texels outside the rectangle keep what they held.
    EXPECT_EQ(dest[0], 0u);
}
