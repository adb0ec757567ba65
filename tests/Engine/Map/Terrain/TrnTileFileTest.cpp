// Terrain texture files: the bloat of a DXT3 image and its load (high tile,
// the single-piece variants, the colour), hostile files that give the
// substitute, the load from disk with its write-back, and a write-back that
// fails and keeps the plain image.
#include "Base/Os/Io.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/Terrain/TrnTileFile.h"
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/IoFault.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using TrnTileBytes = std::vector<uint8_t>;

// A smooth opaque 256 x 256 DXT3 image with some detail, level 0 only.
void** TrnTileMakeDxt3(uint32_t seed) {
    // The level-0 pixels are generated in ARGB and then compressed by GrImageBlt. The caller owns
    // the returned image and releases it with GrImageFree.
    void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, {256, 256}, 1, nullptr);
    auto* px = static_cast<uint32_t*>(argb[0]);
    // The alpha is a constant 0xFF. Red follows x, green climbs three times as fast with y, and
    // blue is x ^ y, so neighbouring rows and columns differ and a swapped or shifted block shows
    // up in a byte comparison. With seed 7, pixel (1, 2) is 0xFF080D03.
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            px[y * 256 + x] = 0xFF000000 | ((x + seed) & 255) << 16 | ((y * 3 + seed) & 255) << 8 |
                              ((x ^ y) & 255);
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT3, {256, 256}, 0, nullptr);
    EXPECT_TRUE(GrImageBlt(dxt, nullptr, GR_FORMAT_DXT3, argb, nullptr, GR_FORMAT_ARGB8888,
                           {256, 256}, 1, 0));
    GrImageFree(argb);
    return dxt;
}

// The image as a plain file of the given extension.
TrnTileBytes TrnTilePlainFile(const char16_t* extension, uint32_t seed = 7,
                              uint32_t format = GR_FORMAT_DXT3, Coord2u dims = {256, 256}) {
    // The seed shapes just the DXT3 image of width 256. The other formats and sizes take the
    // branch below and ignore it.
    void** bits = TrnTileMakeDxt3(seed);
    TArray<uint8_t> out;
    if (format == GR_FORMAT_DXT3 && dims.x == 256) {
        EXPECT_TRUE(GrImageEncode(&out, extension, bits, nullptr, GR_FORMAT_DXT3, dims, 1));
    } else {
        void** other = ImgMemAlloc(format, dims, 1, nullptr);
        // The content of these images is a constant fill, because the tests that use them look at
        // the format and the size, not at the picture.
        memset(other[0], 0x5A, ImgCalcFormatLevelSize(format, dims, 0));
        EXPECT_TRUE(GrImageEncode(&out, extension, other, nullptr, format, dims, 1));
        GrImageFree(other);
    }
    GrImageFree(bits);
    return TrnTileBytes(out.Ptr(), out.Ptr() + out.Count());
}

// Bloats a plain file that has to be accepted. A refusal fails the calling test through the
// EXPECT, and the bytes come back all the same.
TrnTileBytes TrnTileBloat(const TrnTileBytes& plain) {
    TArray<uint8_t> out;
    EXPECT_TRUE(TrnTerrainTextureBloat(uint32_t(plain.size()), plain.data(), &out));
    return TrnTileBytes(out.Ptr(), out.Ptr() + out.Count());
}

// Recognises the white substitute by its colour word and by sample blocks: the first and the last
// of the high tile's level 0 and the first of the low tile's last level. The missing-image check
// comes first because the blocks are read through both pointers.
bool TrnTileIsWhite(const TrnTileFile& tile) {
    if (!tile.high || !tile.low || tile.colour != 0xFFFF)
        return false;
    const auto* b = static_cast<const uint8_t*>(tile.high[0]);
    const auto* l = static_cast<const uint8_t*>(tile.low[TILE_LEVELS - 1]);
    // One opaque white DXT3 block: eight bytes of 4-bit alpha at 15, the end colours 0xFFFF and 0,
    // and sixteen 2-bit indices of 0, which all pick the first end colour.
    static constexpr uint8_t WHITE[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
    // DXT3 takes one byte per texel, so level 0 has 256 * 256 = 65536 bytes and its last 16-byte
    // block starts at 65520.
    return !memcmp(b, WHITE, 16) && !memcmp(b + 256 * 256 - 16, WHITE, 16) && !memcmp(l, WHITE, 16);
}

// The block (bx, by) of a DXT3 level rowBlocks wide, turned by 180 degrees.
std::vector<uint8_t> TrnTileTurned(const uint8_t* block) {
    // Texel i of the 4 x 4 block moves to 15 - i, which reverses rows and columns at once. Alpha
    // and colour indices are packed separately, so each is reversed in its own loop.
    std::vector<uint8_t> out(16);
    uint64_t a = 0, t = 0;
    memcpy(&a, block, 8);
    // Alpha has four bits per texel: texel 1 sits in bits 4 to 7 and lands in bits 56 to 59, the
    // place of texel 14.
    for (int i = 0; i < 16; ++i)
        t |= (a >> (4 * i) & 15) << (4 * (15 - i));
    memcpy(out.data(), &t, 8);
    // The two end colours belong to the whole block and have no position, so they are copied as
    // they are.
    memcpy(out.data() + 8, block + 8, 4);
    uint32_t idx = ImgGet32(block + 12), r = 0;
    // The colour indices have two bits per texel: texel 1 moves from bits 2 and 3 to bits 28 and
    // 29.
    for (int i = 0; i < 16; ++i)
        r |= (idx >> (2 * i) & 3) << (2 * (15 - i));
    ImgPut32(out.data() + 12, r);
    return out;
}

// Follows one image through bloat and parse, then checks the three results in turn: the high tile
// against a plain load, the low tile against blocks cut from the high tile, and the colour against
// the smallest level.
TEST(TrnTileFile, BloatAndLoadKeepTheImage) {
    const TrnTileBytes plain = TrnTilePlainFile(u"cttx");
    const TrnTileBytes file = TrnTileBloat(plain);
    ASSERT_TRUE(TrnTileFileHasTrailer(uint32_t(file.size()), file.data()));
    // The magic is the last of the three 32-bit words of the trailer. The container's offset and a
    // zero word stand before it.
    EXPECT_EQ(ImgGet32(file.data() + file.size() - 4), TRN_TILE_FILE_MAGIC);
    TrnTileFile tile;
    ASSERT_TRUE(TrnTileFileParse(&tile, uint32_t(file.size()), file.data()));

    // The high tile is the image as the library's own CTTX round trip gives it.
    void** expected = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_TRUE(GrImageLoadFromMemory(uint32_t(plain.size()), plain.data(), &expected, nullptr,
                                      &format, &dims, &levels));
    // The comparison covers level 0, which is 256 * 256 bytes in DXT3.
    EXPECT_EQ(memcmp(tile.high[0], expected[0], 256 * 256), 0);
    GrImageFree(expected);

    // Single-piece variants are the quadrants of level 2, plain or turned.
    const auto* source = static_cast<const uint8_t*>(tile.high[2]);  // 16 x 16 blocks
    // Bit 0 of a piece selects the right half and bit 1 the lower half. The eight entries cover
    // each quadrant twice, once plain and once with 0x8000 set for the turned form.
    const struct {
        uint32_t variant;
        int32_t piece;
    } pieces[] = {{1, 0x8003}, {2, 0x1}, {3, 0x8000},  {4, 0x8001},
                  {5, 0x2},    {8, 0x3}, {10, 0x8002}, {12, 0x0}};
    for (const auto& p : pieces) {
        // The expected pieces are checked against the table itself first. With no second piece
        // there is nothing to blend, so the low tile's blocks must equal the source blocks byte
        // for byte.
        ASSERT_EQ(s_tileVar[p.variant].first, p.piece);
        ASSERT_EQ(s_tileVar[p.variant].second, TRN_PIECE_NONE);
        // A quadrant is 8 x 8 blocks, so qx and qy are 0 or 8 in the 16 x 16 blocks of the source
        // level. Piece 0x8002 gives qx 0 and qy 8.
        const uint32_t qx = (p.piece & 1) * 8, qy = (p.piece >> 1 & 1) * 8;
        for (uint32_t by = 0; by < 8; ++by)
            for (uint32_t bx = 0; bx < 8; ++bx) {
                const uint8_t* got = static_cast<const uint8_t*>(tile.low[0]) +
                                     TrnTileLowBlockOffset(0, p.variant, bx, by);
                std::vector<uint8_t> want;
                if (p.piece & TRN_PIECE_ROTATED) {
                    // Turning a quadrant mirrors the block order on both axes and also turns the
                    // inside of each block. For variant 10, block (0, 0) comes from source block
                    // (7, 15), which is number 15 * 16 + 7 = 247 at byte 3952.
                    want = TrnTileTurned(source + ((qy + 7 - by) * 16 + qx + 7 - bx) * 16);
                } else {
                    const uint8_t* s = source + ((qy + by) * 16 + qx + bx) * 16;
                    want.assign(s, s + 16);
                }
                ASSERT_EQ(memcmp(got, want.data(), 16), 0)
                    << "variant " << p.variant << " block " << bx << "," << by;
            }
    }

    // The colour texel 0 of the 1 x 1 level shows, in four-colour form.
    const auto* one = static_cast<const uint8_t*>(tile.high[HTILE_LEVELS - 1]);
    // A DXT3 block keeps its colours behind the 8 alpha bytes: end colours at bytes 8 and 10,
    // indices from byte 12. Texel 0 uses the lowest two bits of byte 12.
    uint32_t palette[4];
    const uint16_t c0 = uint16_t(ImgGet16(one + 8)), c1 = uint16_t(ImgGet16(one + 10));
    ImgDxtColorPalette(palette, c0, c1, false);
    const uint32_t k = one[12] & 3;
    // Indices 0 and 1 name the end colours themselves, and c0 > c1 means four colours in DXT1 as
    // well. The exact comparison is made where the two ways to read a colour block agree.
    if (c0 > c1 || k < 2) {
        const uint32_t argb = palette[k];
        const uint32_t r = argb >> 16 & 255, g = argb >> 8 & 255, b = argb & 255;
        // Rounds 8-bit channels to 5, 6 and 5 bits. Taking r / 32 off first keeps the rounding
        // within range: 255 gives (255 - 7 + 4) / 8 = 31, while 255 + 4 alone would give 32 and
        // spill into the neighbouring field.
        const uint32_t want =
            (r - r / 32 + 4) / 8 << 11 | (g - g / 64 + 2) / 4 << 5 | (b - b / 32 + 4) / 8;
        EXPECT_EQ(tile.colour, want);
    }
    // 0xFFFF is the colour of the white substitute. This check also holds when the exact
    // comparison above was skipped.
    EXPECT_NE(tile.colour, 0xFFFF);
    GrImageFree(tile.low);
    GrImageFree(tile.high);

    // A DDS file of the same image bloats too.
    const TrnTileBytes fromDds = TrnTileBloat(TrnTilePlainFile(u"dds"));
    EXPECT_TRUE(TrnTileFileHasTrailer(uint32_t(fromDds.size()), fromDds.data()));
}

TEST(TrnTileFile, ImagesOfAnotherKindAreRefused) {
    CLogCapture log;
    // Each case breaks one demand: a known image format, DXT3, the size 256 x 256, and any data at
    // all. The empty case passes a length of 0.
    const struct {
        const char* name;
        TrnTileBytes bytes;
    } cases[] = {
        {"not an image", TrnTileBytes(600, 0x33)},
        {"DXT1", TrnTilePlainFile(u"dds", 7, GR_FORMAT_DXT1, {256, 256})},
        {"128 x 128", TrnTilePlainFile(u"dds", 7, GR_FORMAT_DXT3, {128, 128})},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        TArray<uint8_t> out;
        // The output starts with one byte, so a count of 0 afterwards proves that the refusal
        // emptied it and did not merely leave it alone.
        out.Add(1);
        EXPECT_FALSE(TrnTerrainTextureBloat(uint32_t(c.bytes.size()), c.bytes.data(), &out))
            << c.name;
        EXPECT_EQ(out.Count(), 0u) << c.name;
    }
}

// A terrain texture file with its container rebuilt: chunk 1 and 2 as given,
// the container of the given type, the trailer's offset as given.
TrnTileBytes TrnTileRebuild(const TrnTileBytes& good, const TrnTileBytes* low,
                            const TrnTileBytes* colour, unsigned type, int64_t offsetDelta) {
    // The first trailer word, 12 bytes before the end, says where the container starts. The image
    // occupies the bytes before that offset and the container the bytes from there up to the
    // trailer.
    const uint32_t offset = ImgGet32(good.data() + good.size() - 12);
    HRiff riff = RiffCreate(type);
    // A null pointer leaves its chunk out of the container altogether, which is different from an
    // empty chunk.
    if (low) {
        TArray<uint8_t>* chunk = RiffLockChunkWrite(riff, TRN_TILE_CHUNK_LOW);
        chunk->Append(low->data(), uint32_t(low->size()));
        RiffUnlockChunkWrite(riff, TRN_TILE_CHUNK_LOW);
    }
    if (colour) {
        TArray<uint8_t>* chunk = RiffLockChunkWrite(riff, TRN_TILE_CHUNK_COLOUR);
        chunk->Append(colour->data(), uint32_t(colour->size()));
        RiffUnlockChunkWrite(riff, TRN_TILE_CHUNK_COLOUR);
    }
    TArray<uint8_t> out;
    // The image part is taken over unchanged, so the container starts at the same offset as in the
    // good file.
    out.Append(good.data(), offset);
    RiffWrite(riff, &out);
    RiffClose(riff);
    uint8_t trailer[12];
    // The sum is made in 64 bits so that a negative delta works. With -100 the trailer cuts 100
    // bytes off the image and makes the container seem to start inside it.
    ImgPut32(trailer, uint32_t(int64_t(offset) + offsetDelta));
    ImgPut32(trailer + 4, 0);
    ImgPut32(trailer + 8, TRN_TILE_FILE_MAGIC);
    out.Append(trailer, 12);
    return TrnTileBytes(out.Ptr(), out.Ptr() + out.Count());
}

TEST(TrnTileFile, HostileTerrainTexturesAreRefused) {
    CLogCapture log;
    const TrnTileBytes good = TrnTileBloat(TrnTilePlainFile(u"cttx"));
    // The good file's own chunk 1.
    const uint32_t offset = ImgGet32(good.data() + good.size() - 12);
    HRiff riff = RiffOpenData(0, uint32_t(good.size() - 12 - offset), good.data() + offset);
    ASSERT_TRUE(riff);
    uint32_t lowBytes = 0;
    const uint8_t* lowData = RiffLockChunk(riff, TRN_TILE_CHUNK_LOW, &lowBytes);
    // The chunk is copied while it is locked, because lowData is not used beyond the unlock and
    // the close that follow.
    const TrnTileBytes low(lowData, lowData + lowBytes);
    RiffUnlockChunk(riff, TRN_TILE_CHUNK_LOW);
    RiffClose(riff);
    const TrnTileBytes colour{0x34, 0x12}, longColour{1, 2, 3};
    // Both replacements are well-formed image files, so it is the size of one and the format of
    // the other that must be refused, not a failed decode.
    const TrnTileBytes smallLow = TrnTilePlainFile(u"dds", 1, GR_FORMAT_DXT3, {64, 64});
    const TrnTileBytes dxt1Low = TrnTilePlainFile(u"dds", 1, GR_FORMAT_DXT1, {128, 128});
    // With nothing altered, the rebuild has the good file's length. This ties the refusals below
    // to the one thing each case changes, not to the way the files are put together.
    ASSERT_EQ(TrnTileRebuild(good, &low, &colour, RIFF_TYPE_TERRAIN_TEXTURE, 0).size(),
              good.size());

    TrnTileBytes offsetPastEnd = good;
    // The offset lies 16 below 2^32. In 32 bits, adding 16 or more to it wraps to a small number,
    // so a bounds check that adds before it compares would let it through.
    ImgPut32(offsetPastEnd.data() + good.size() - 12, 0xFFFFFFF0u);
    const struct {
        const char* name;
        TrnTileBytes bytes;
    } cases[] = {
        {"offset beyond the trailer", offsetPastEnd},
        {"offset one past",
         TrnTileRebuild(good, &low, &colour, RIFF_TYPE_TERRAIN_TEXTURE, int64_t(good.size()))},
        {"no colour chunk", TrnTileRebuild(good, &low, nullptr, RIFF_TYPE_TERRAIN_TEXTURE, 0)},
        {"colour of 3 bytes",
         TrnTileRebuild(good, &low, &longColour, RIFF_TYPE_TERRAIN_TEXTURE, 0)},
        {"no low tile", TrnTileRebuild(good, nullptr, &colour, RIFF_TYPE_TERRAIN_TEXTURE, 0)},
        {"low tile 64 x 64",
         TrnTileRebuild(good, &smallLow, &colour, RIFF_TYPE_TERRAIN_TEXTURE, 0)},
        {"low tile DXT1", TrnTileRebuild(good, &dxt1Low, &colour, RIFF_TYPE_TERRAIN_TEXTURE, 0)},
        {"container of another type", TrnTileRebuild(good, &low, &colour, RIFF_TYPE_MODEL, 0)},
        {"image part cut short",
         TrnTileRebuild(good, &low, &colour, RIFF_TYPE_TERRAIN_TEXTURE, -100)},
        {"only a trailer", TrnTileBytes(good.end() - 12, good.end())},
    };
    // A refused file must leave both image pointers null, including in the cases where one part is
    // still sound. Otherwise a caller would be left with half a tile to release.
    for (const auto& c : cases) {
        TrnTileFile tile;
        EXPECT_FALSE(TrnTileFileParse(&tile, uint32_t(c.bytes.size()), c.bytes.data())) << c.name;
        EXPECT_EQ(tile.low, nullptr) << c.name;
        EXPECT_EQ(tile.high, nullptr) << c.name;
    }
}

// Downloaded terrain textures are stored bloated; a terrain texture file
// and a refused image are kept as received.
TEST(TrnTileFile, DownloadsAreStoredBloated) {
    CLogCapture log;
    const TrnTileBytes plain = TrnTilePlainFile(u"cttx");
    const TrnTileBytes bloated = TrnTileBloat(plain);
    // The first 40 bytes cut the image off near its start, so it cannot be loaded and bloated.
    TrnTileBytes broken(plain.begin(), plain.begin() + 40);
    const struct {
        const char* name;
        const TrnTileBytes& bytes;
        bool stored;
    } cases[] = {{"plain", plain, true}, {"bloated", bloated, false}, {"broken", broken, false}};
    for (const auto& c : cases) {
        TArray<uint8_t> out;
        // The byte put in beforehand tells the outcomes apart. A stored result must replace it,
        // and a refusal must leave it there, unlike TrnTerrainTextureBloat, which empties its
        // output when it refuses.
        out.Add(9);
        EXPECT_EQ(MapBloatTerrainTexture(uint32_t(c.bytes.size()), c.bytes.data(), &out), c.stored)
            << c.name;
        if (c.stored)
            EXPECT_EQ(TrnTileBytes(out.Ptr(), out.Ptr() + out.Count()), bloated);
        else
            EXPECT_EQ(out.Count(), 1u) << c.name;
    }
}

TEST(TrnTileFile, SubstituteIsWhite) {
    // The substitute is a complete tile with both images, and it is released like a loaded one.
    // Its string is a fixed name in place of a path.
    TrnTileFile* tile = TrnTileFileCreateSolid();
    EXPECT_EQ(std::u16string(tile->GetString()), u"SolidWhite");
    EXPECT_TRUE(TrnTileIsWhite(*tile));
    TrnTileFileDestroy(tile);
}

// Tiles from files on disk: a plain image is bloated and written back; a
// trailer whose second word is not 0 is a plain image again; a file that is
// no image gives the substitute and the message.
class TrnTileFileDiskTest : public ::testing::Test {
protected:
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the directory and the log
        // capture still exist while the I/O layer shuts down.
        IoShutdown();
    }
    // Opens the file for reading, makes the tile and closes the handle again, so the tile has to
    // live without it. The caller releases the tile with TrnTileFileDestroy. A failed open returns
    // null, which the tests assert on.
    TrnTileFile* Create(const std::u16string& path) {
        uint32_t error = 0;
        HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
        EXPECT_TRUE(file) << error;
        if (!file)
            return nullptr;
        TrnTileFile* tile = TrnTileFileCreate(path.c_str(), file);
        HandleClose(HandleFrom(file));
        return tile;
    }
    TrnTileBytes Read(const char* name) {
        // A file that cannot be opened reads as empty, so a lost file shows up as a difference in
        // the comparisons.
        std::ifstream in(m_dir.Native() + "/" + name, std::ios::binary);
        return TrnTileBytes(std::istreambuf_iterator<char>(in), {});
    }

    CTextureDir m_dir;
    CLogCapture m_log;
};

TEST_F(TrnTileFileDiskTest, PlainImagesAreBloatedAndWrittenBack) {
    const TrnTileBytes plain = TrnTilePlainFile(u"cttx");
    const TrnTileBytes bloated = TrnTileBloat(plain);
    TrnTileBytes again = bloated;
    // Eight bytes before the end is the middle word of the trailer. The offset and the magic stay
    // valid, so this word alone decides that the file counts as plain.
    ImgPut32(again.data() + again.size() - 8, 1);
    const struct {
        const char* name;
        TrnTileBytes bytes;
        bool rewritten;
    } cases[] = {
        {"plain.cttx", plain, true},
        {"done.cttx", bloated, false},
        {"again.cttx", again, true},
    };
    for (const auto& c : cases) {
        const std::u16string path = m_dir.Put(c.name, c.bytes);
        // Drops the lines logged so far, so the search below sees just what this load writes.
        m_log.Drain();
        TrnTileFile* tile = Create(path);
        ASSERT_TRUE(tile);
        EXPECT_FALSE(TrnTileIsWhite(*tile)) << c.name;
        EXPECT_EQ(std::u16string(tile->GetString()), path);
        TrnTileFileDestroy(tile);
        const auto lines = m_log.DrainText();
        bool bloating = false;
        for (const auto& line : lines)
            bloating |= line.find(u"Bloating terrain texture: '") != std::u16string::npos;
        EXPECT_EQ(bloating, c.rewritten) << c.name;
        const TrnTileBytes now = Read(c.name);
        EXPECT_TRUE(TrnTileFileHasTrailer(uint32_t(now.size()), now.data())) << c.name;
        // The file on disk changes exactly when a rewrite is expected. A file that was already
        // bloated must stay the same to the byte.
        EXPECT_EQ(now != c.bytes, c.rewritten) << c.name;
        // For the plain image the written file must equal the bloat made in memory. The case with
        // the altered trailer is held to the trailer check alone.
        if (c.bytes == plain) {
            EXPECT_EQ(now, bloated);
        }
    }
}

TEST_F(TrnTileFileDiskTest, AFileThatIsNoImageGivesTheSubstituteAndTheMessage) {
    const std::u16string path = m_dir.Put("bad.dds", TrnTileBytes(300, 0x41));
    m_log.Drain();
    TrnTileFile* tile = Create(path);
    ASSERT_TRUE(tile);
    EXPECT_TRUE(TrnTileIsWhite(*tile));
    TrnTileFileDestroy(tile);
    bool said = false;
    for (const auto& line : m_log.DrainText())
        said |= line.find(u"Terrain texture '" + path +
                          u"' failed to load.Solid texture substituted.") != std::u16string::npos;
    EXPECT_TRUE(said);
    // The substitute exists in memory only: the unreadable file is not overwritten with it.
    EXPECT_EQ(Read("bad.dds"), TrnTileBytes(300, 0x41));
}

// Every write of the write-back fails: the plain image stays on disk and
// the tile still loads from the bloated bytes.
TEST_F(TrnTileFileDiskTest, AFailedWriteBackKeepsThePlainImage) {
    const TrnTileBytes plain = TrnTilePlainFile(u"cttx");
    const std::u16string path = m_dir.Put("plain.cttx", plain);
    uint32_t error = 0;
    // The file is opened here and not through Create, so that the fault plan below covers the
    // making of the tile and not the open.
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    TrnTileFile* tile = nullptr;
    {
        CIoFaultPlan full(EIoFaultKind::Write, 1, ENOSPC);
        tile = TrnTileFileCreate(path.c_str(), file);
        // Proves that a write was tried and failed. Without this the test would also pass if no
        // write-back took place.
        EXPECT_GT(full.Failed(), 0u);
    }
    HandleClose(HandleFrom(file));
    ASSERT_TRUE(tile);
    EXPECT_FALSE(TrnTileIsWhite(*tile));
    TrnTileFileDestroy(tile);
    // The I/O layer is shut down before the file is compared. TearDown calls IoShutdown once more,
    // so it has to stand a second call.
    IoShutdown();
    EXPECT_EQ(Read("plain.cttx"), plain);
}

}  // namespace

// The seeds of TrnTileFileFuzz are images the image library writes and the
// files the bloat makes of them; VH_UPDATE_GOLDEN=1 writes them.
TEST(TrnTileFileFuzzSeeds, CorpusIsTheBloatsOutput) {
    // Fixed seeds make the same bytes on every run, which the comparison with the stored corpus
    // needs. The 64 x 64 image is there as an input of a size the bloat does not take.
    const TrnTileBytes cttx = TrnTilePlainFile(u"cttx", 3);
    const TrnTileBytes dds = TrnTilePlainFile(u"dds", 5);
    FuzzCorpusCheckSeeds("TrnTileFileFuzz",
                         {{"plain-cttx", cttx},
                          {"plain-dds", dds},
                          {"bloated-cttx", TrnTileBloat(cttx)},
                          {"small-dds", TrnTilePlainFile(u"dds", 1, GR_FORMAT_DXT3, {64, 64})}});
}
