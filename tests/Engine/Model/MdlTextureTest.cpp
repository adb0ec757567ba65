// Model textures: texture names of model files, the mip view's recolouring
// and its refusals of bad image files, on the recording device.
#include "Engine/Model/MdlTexture.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Path.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

uint16_t Get16(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

// An image block of the format whose every block carries the endpoints
// (first, second), alternating with blocks in DXT1's three-colour order.
struct DxtImage {
    DxtImage(uint32_t format, const Coord2u& imageDims, uint32_t levelCount)
        : fmt(format),
          dims(imageDims),
          levels(levelCount),
          bits(ImgMemAlloc(format, imageDims, levelCount, nullptr)) {
        for (uint32_t level = 0; level < levels; ++level)
            for (uint32_t b = 0; b < Blocks(level); ++b) {
                uint8_t* block = Block(level, b);
                std::memset(block, int(0x11 * (b % 15 + 1)), BlockBytes());
                uint8_t* colors = block + ColorAt();
                const bool three = b % 2;
                colors[0] = three ? 0x00 : 0x34, colors[1] = three ? 0x01 : 0x12;
                colors[2] = three ? 0x34 : 0x00, colors[3] = three ? 0x12 : 0x01;
            }
    }
    ~DxtImage() {
        GrImageFree(bits);
    }
    DxtImage(const DxtImage&) = delete;
    DxtImage& operator=(const DxtImage&) = delete;

    Coord2u Dims(uint32_t level) const {
        return {std::max(dims.x >> level, 1u), std::max(dims.y >> level, 1u)};
    }
    uint32_t Blocks(uint32_t level) const {
        const Coord2u d = Dims(level);
        return ((d.x + 3) / 4) * ((d.y + 3) / 4);
    }
    uint32_t BlockBytes() const {
        return fmt == GR_FORMAT_DXT1 ? 8 : 16;
    }
    uint32_t ColorAt() const {
        return fmt == GR_FORMAT_DXT1 ? 0 : 8;
    }
    uint8_t* Block(uint32_t level, uint32_t b) const {
        return static_cast<uint8_t*>(bits[level]) + size_t(b) * BlockBytes();
    }

    uint32_t fmt;
    Coord2u dims;
    uint32_t levels;
    void** bits;
};

// Checks every block of a level: its endpoints are the pair (reversed in
// DXT1's three-colour blocks), or the originals when pair is null; the
// other bytes are never touched.
void ExpectLevel(const DxtImage& image, uint32_t level, const uint16_t* pair) {
    SCOPED_TRACE("level " + std::to_string(level));
    for (uint32_t b = 0; b < image.Blocks(level); ++b) {
        const uint8_t* block = image.Block(level, b);
        const bool three = b % 2;
        const bool swap = three && image.fmt == GR_FORMAT_DXT1;
        const uint16_t first = pair ? pair[swap ? 1 : 0] : (three ? 0x0100 : 0x1234);
        const uint16_t second = pair ? pair[swap ? 0 : 1] : (three ? 0x1234 : 0x0100);
        ASSERT_EQ(Get16(block + image.ColorAt()), first) << "block " << b;
        ASSERT_EQ(Get16(block + image.ColorAt() + 2), second) << "block " << b;
        for (uint32_t i = 0; i < image.BlockBytes(); ++i) {
            if (i < image.ColorAt() || i >= image.ColorAt() + 4) {
                ASSERT_EQ(block[i], 0x11 * (b % 15 + 1)) << "block " << b << " byte " << i;
            }
        }
    }
}

TEST(MdlTexture, MipViewRecoloursTheHalvingChain) {
    // 256 x 64: levels down to 4 x 1 are kept; level 5 (8 x 2, 16 pixels)
    // is still recoloured, level 6 (4 x 1) is not.
    for (uint32_t format : {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        SCOPED_TRACE("format " + std::to_string(format));
        DxtImage image(format, {256, 64}, 9);
        EXPECT_EQ(MdlTexRecolorMipLevels(image.bits, format, image.dims, image.levels), 7u);
        const uint16_t* expected[9] = {nullptr,         MDLTEX_MIP_RED,  MDLTEX_MIP_GREEN,
                                       MDLTEX_MIP_BLUE, MDLTEX_MIP_BLUE, MDLTEX_MIP_BLUE,
                                       nullptr,         nullptr,         nullptr};
        for (uint32_t level = 0; level < 9; ++level)
            ExpectLevel(image, level, expected[level]);
    }
}

TEST(MdlTexture, MipViewReadsNoLevelTheImageLacks) {
    DxtImage image(GR_FORMAT_DXT1, {64, 64}, 7);
    EXPECT_EQ(MdlTexRecolorMipLevels(image.bits, GR_FORMAT_DXT1, image.dims, 2), 2u);
    ExpectLevel(image, 1, MDLTEX_MIP_RED);
    ExpectLevel(image, 2, nullptr);
    EXPECT_EQ(MdlTexRecolorMipLevels(image.bits, GR_FORMAT_ARGB8888, image.dims, 7), 0u);
}

TEST(MdlTexture, TextureNamesOfModelFiles) {
    char16_t idPath[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, idPath);
    const std::u16string idModel = idPath;
    struct Case {
        std::u16string model, texture, expected;
    };
    const Case cases[] = {
        {u"C:\\Art\\Models\\Ogre.mdl", u"Skins\\..\\Ogre.DDS", u"C:\\Art\\Models\\ogre.dds"},
        {u"C:\\Art\\Models\\Ogre.mdl", u"Skins/Ogre.dds", u"C:\\Art\\Models\\skins\\ogre.dds"},
        {u"C:\\Art\\Models\\Ogre.mdl", u"..\\Tex\\Ogre.dds", u"C:\\Art\\tex\\ogre.dds"},
        {u"C:\\Art\\Models\\Ogre.mdl", u"D:\\Other\\Tex.DDS", u"D:\\Other\\Tex.DDS"},
        {idModel, u"Skins\\Ogre.DDS", u"Skins\\Ogre.DDS"},
    };
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        MdlTexResolveName(out, c.model.c_str(), c.texture.c_str(), MAX_PATH);
        EXPECT_EQ(std::u16string(out), c.expected);
    }
}

// Texture names of a model file loaded by path are lower-cased, so the
// files have lower-case names; the folder keeps the case it is given.
class CLowerCaseDir {
public:
    explicit CLowerCaseDir(const char* stem = "vhmdltex")
        : m_native((std::filesystem::temp_directory_path() / (stem + std::to_string(getpid())))
                       .string()) {
        std::filesystem::create_directories(m_native);
    }
    ~CLowerCaseDir() {
        std::filesystem::remove_all(m_native);
    }
    CLowerCaseDir(const CLowerCaseDir&) = delete;
    CLowerCaseDir& operator=(const CLowerCaseDir&) = delete;

    std::u16string Path(const char* name) const {
        char16_t out[4096];
        EXPECT_TRUE(OsPathFromNative(out, (m_native + "/" + name).c_str(), 4096));
        return out;
    }
    void Put(const char* name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(m_native + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    std::string m_native;
};

class MdlTextureLoad : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        MdlTexReleaseSharedTextures();
        CGrRecordedDeviceTest::TearDown();
    }
    static uint32_t Id(HGrTexture texture) {
        return IGrTextureFromHandle(HandleFrom(texture))->m_data->m_id;
    }
    // The texture object (a copy of a modifiable texture is an object of
    // its own over the same data until it is changed).
    static const void* Object(HGrTexture texture) {
        return IGrTextureFromHandle(HandleFrom(texture));
    }
    CLowerCaseDir m_dir;
    CLogCapture m_log;
};

TEST_F(MdlTextureLoad, MipViewRefusesBadFilesWithTheSharedWhiteTexture) {
    m_dir.Put("odd.tga", TgaFile(100, 64, TgaPattern(100, 64)));
    m_dir.Put("plain.tga", TgaFile(64, 64, TgaPattern(64, 64)));
    const std::u16string model = m_dir.Path("ogre.mdl");
    HGrTexture white = MdlTexSharedWhiteTexture();
    struct Case {
        const char16_t* texture;
        std::u16string log;  // empty: none
    };
    const Case cases[] = {
        {u"odd.tga", u"MdlTex: Invalid texture dimensions for '" + m_dir.Path("odd.tga") + u"'"},
        {u"missing.tga", u"MdlTex: can't load texture '" + m_dir.Path("missing.tga") + u"'"},
        {u"plain.tga", u""},  // no DXT image: nothing to show, nothing logged
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.texture).size());
        HGrTexture texture = MdlTexLoadMipViewTexture(model.c_str(), c.texture);
        EXPECT_EQ(Id(texture), Id(white));
        HandleClose(HandleFrom(texture));
        std::vector<std::u16string> log = m_log.DrainText();
        if (c.log.empty())
            EXPECT_TRUE(log.empty());
        else
            EXPECT_EQ(log, std::vector<std::u16string>{c.log});
    }
    HandleClose(HandleFrom(white));
}

// A model file in a folder with capitals: its texture, named in any case,
// is found under its lower-case name in that folder.
TEST_F(MdlTextureLoad, TexturesAreFoundInAFolderWithCapitals) {
    const CLowerCaseDir folder("VhMdlTex");
    folder.Put("plain.tga", TgaFile(64, 64, TgaPattern(64, 64)));
    const std::u16string model = folder.Path("Ogre.mdl");
    HGrTexture texture = MdlTexLoadMipViewTexture(model.c_str(), u"Plain.TGA");
    HandleClose(HandleFrom(texture));
    EXPECT_TRUE(m_log.DrainText().empty()) << "read, not missing (no DXT image: not shown)";
}

// Two layers of different paths share blit id 2; a third layer shows path
// 1 fixed.
class MdlBlitTextures : public MdlTextureLoad {
protected:
    void SetUp() override {
        MdlTextureLoad::SetUp();
        m_dir.Put("a.tga", TgaFile(8, 8, TgaPattern(8, 8, 1)));
        m_dir.Put("b.tga", TgaFile(8, 8, TgaPattern(8, 8, 2)));
        m_geom = std::make_unique<CModelGeom>(m_dir.Path("ogre.mdl").c_str());
        m_geom->m_texturePaths.Add(u"a.tga", 5);
        m_geom->m_texturePaths.Add(u"b.tga", 5);
        m_geom->m_layeredMtls.Add({0, 0, 1, 0, 0, 0, 0, 0});
        m_geom->m_layeredMtls.Add({0, 0, 2, 0, 0, 0, 0, 1});
        m_geom->m_layers.Add({0, 0, 0, 0, 0, 2});
        m_geom->m_layers.Add({0, 0, 0, 0, 1, 2});
        m_geom->m_layers.Add({0, 0, 0, 0, 1, 6});
    }
    void TearDown() override {
        for (HGrTexture* slots : {m_first, m_second})
            for (uint32_t b = 0; b < MDLTEX_BLIT_IDS; ++b)
                if (slots[b])
                    HandleClose(HandleFrom(slots[b]));
        m_geom.reset();
        MdlTextureLoad::TearDown();
    }
    std::unique_ptr<CModelGeom> m_geom;
    HGrTexture m_first[MDLTEX_BLIT_IDS] = {};
    HGrTexture m_second[MDLTEX_BLIT_IDS] = {};
};

TEST_F(MdlBlitTextures, TheFirstReferenceGivesTheFileTextureAndEachInstanceACopy) {
    MdlTexLoadTextures(m_geom.get(), 0, m_first);
    MdlTexLoadTextures(m_geom.get(), 0, m_second);
    ASSERT_TRUE(m_geom->m_fileTexs[2]);
    HGrTexture a = MdlTexLoadTexture(m_geom->m_name, u"a.tga", false, 0x40);
    EXPECT_EQ(Id(m_geom->m_fileTexs[2]), Id(a));  // path 0, not path 1
    HandleClose(HandleFrom(a));
    EXPECT_EQ(m_geom->m_baseTexs[0], nullptr);  // only replaced, never shown fixed
    EXPECT_NE(m_geom->m_baseTexs[1], nullptr);
    ASSERT_TRUE(m_first[2] && m_second[2]);
    // Each instance has a texture of its own, so blits stay with it.
    EXPECT_NE(Object(m_first[2]), Object(m_geom->m_fileTexs[2]));
    EXPECT_NE(Object(m_first[2]), Object(m_second[2]));
    for (uint32_t b : {0u, 1u, 3u, 4u, 5u})
        EXPECT_EQ(m_first[b], nullptr) << b;

    // A cleared slot gets a fresh copy; a filled one is left alone.
    const void* before = Object(m_second[2]);
    HandleClose(HandleFrom(m_first[2]));
    m_first[2] = nullptr;
    MdlTexLoadTextures(m_geom.get(), 0, m_first);
    MdlTexLoadTextures(m_geom.get(), 0, m_second);
    ASSERT_TRUE(m_first[2]);
    EXPECT_NE(Object(m_first[2]), Object(m_geom->m_fileTexs[2]));
    EXPECT_EQ(Object(m_second[2]), before);
}

TEST_F(MdlBlitTextures, WithoutFileTexturesAnEmptySlotStaysEmpty) {
    MdlTexLoadTextures(m_geom.get(), MDL_CREATE_NO_FILE_TEXTURES, m_first);
    EXPECT_EQ(m_geom->m_fileTexs[2], nullptr);
    EXPECT_EQ(m_first[2], nullptr);
    // Once another instance has loaded it, such an instance gets its copy.
    MdlTexLoadTextures(m_geom.get(), 0, m_second);
    MdlTexLoadTextures(m_geom.get(), MDL_CREATE_NO_FILE_TEXTURES, m_first);
    EXPECT_NE(m_first[2], nullptr);
}

}  // namespace
