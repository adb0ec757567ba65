// The model module's interface images: unpacking a model file's image
// chunks into their archive streams, the blank model texture, and the
// graphics core's loader running through both end to end.
#include "Engine/Model/MdlTexture.h"
#include "Engine/Model/MdlUiImage.h"

#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds built model files through a test archive into the unpacker and the texture loader, then
// reads back the streams, the log and the recorded device. A test puts its file in stream 0 under
// an id, makes the call and compares the picture and mask streams with the bytes it packed.
// Textures pass through Keep, which lists their handles for TearDown to close.
class MdlUiImage : public CGrRecordedDeviceTest {
protected:
    // The order matters: the handles are closed before the base TearDown, while what the base
    // fixture set up for the textures still stands. The services are cleared even after tests that
    // never installed them.
    void TearDown() override {
        GrUiTextureSetModelServices(nullptr);
        for (HHandle handle : m_handles)
            HandleClose(handle);
        CGrRecordedDeviceTest::TearDown();
    }
    HGrTexture Keep(HGrTexture texture) {
        // A null texture passes through unrecorded, so a result can be kept before it is checked.
        if (texture)
            m_handles.push_back(HandleFrom(texture));
        return texture;
    }

    CUiModelArchive m_archive;
    CLogCapture m_log;
    std::vector<HHandle> m_handles;
};

TEST_F(MdlUiImage, UnpackCopiesTheImageChunksIntoTheirStreams) {
    // The picture behind its image header, the mask without one.
    const std::vector<uint8_t> image = {9, 8, 7, 6}, picture = UiImageChunk(image, 20),
                               mask = {1, 2, 3};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;  // stream 0; empty: none
        uint32_t result;
        bool hasPicture, hasMask;
        const char16_t* log;
    };
    const Case cases[] = {
        {"both images",
         ModelFile(RIFF_TYPE_MODEL_ALT, {{4000, {1}}, {4003, picture}, {4010, mask}}), 1, true,
         true, nullptr},
        {"no mask", ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, picture}}), 1, true, false, nullptr},
        {"no picture", ModelFile(RIFF_TYPE_MODEL_ALT, {{4010, mask}}), 0, false, false, nullptr},
        {"no model file", ModelFile(RIFF_TYPE_SOUND, {{4003, picture}}), 0, false, false,
         u"IMdlDecompUnpackUiImpostor: file 3eb is no model file"},
        {"no file", {}, 0, false, false, u"IMdlDecompUnpackUiImpostor: unable to lock file 3ec"},
    };
    // Ids count up in table order and the log texts hold them in hex: the fourth case runs as
    // 1003, 0x3eb, the fifth as 1004, 0x3ec. A case added before these shifts both texts.
    uint32_t fileId = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.empty())
            m_archive.Put(fileId, 0, c.file);
        EXPECT_EQ(IMdlDecompUnpackUiImpostor(fileId), c.result);
        // A stream that was not written reads back empty. The third case has a mask but no
        // picture: the call returns 0 and the mask is not unpacked either.
        EXPECT_EQ(m_archive.Get(fileId, GR_UI_TEXTURE_STREAM),
                  c.hasPicture ? image : std::vector<uint8_t>{});
        EXPECT_EQ(m_archive.Get(fileId, GR_UI_TEXTURE_MASK_STREAM),
                  c.hasMask ? mask : std::vector<uint8_t>{});
        // Drained on each pass, so the fifth case sees its own message and not the fourth's.
        std::vector<std::u16string> log = m_log.DrainText();
        if (c.log)
            EXPECT_EQ(log, std::vector<std::u16string>{c.log});
        else
            EXPECT_TRUE(log.empty());
        ++fileId;
    }
}

TEST_F(MdlUiImage, BlankTextureIsOpaqueWhite) {
    HGrTexture blank = Keep(MdlTexCreateWhiteTexture(GR_TEXTURE_ENABLE_MODIFICATION));
    const uint32_t id = IGrTextureFromHandle(HandleFrom(blank))->m_data->m_id;
    Coord2u dims{};
    uint32_t levels = 0, flags = 0, format = 0, bits = 0;
    IGrDeviceCallbacks().TextureGetDesc(id, &dims, &levels, &flags);
    IGrDeviceCallbacks().TextureGetFormat(id, 0, &format, &bits);
    EXPECT_EQ(dims.x, 4u);
    // A side of 4 halves to 2 and then 1, which makes three levels.
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
    EXPECT_TRUE(flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT_TRUE(GrDeviceReferenceTextures(m_device, 1, &blank));
    for (const auto& level : recorder.Uploaded(id))
        EXPECT_EQ(level, std::vector<uint8_t>(level.size(), 0xFF));
}

TEST_F(MdlUiImage, LoaderUnpacksAModelFileOnFirstUse) {
    ModelInstallGraphicsServices();
    const std::vector<uint8_t> picture = TgaFile(8, 8, TgaPattern(8, 8)),
                               mask = TgaFile(4, 4, TgaPattern(4, 4));
    m_archive.Put(42, 0,
                  ModelFile(RIFF_TYPE_MODEL_ALT,
                            {{4003, UiImageChunk(picture)}, {4010, UiImageChunk(mask)}}));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(42, path);
    HGrTexture texture = nullptr, maskTexture = nullptr;
    LoadUiTextureFile(path, &texture, GR_UI_TEXTURE_FLAGS, &maskTexture, GR_UI_TEXTURE_MASK_FLAGS);
    // Both are kept before the assert, so if just one of them loaded it still gets closed.
    Keep(texture);
    Keep(maskTexture);
    ASSERT_TRUE(texture && maskTexture);
    // The test itself put in stream 0 alone, so these bytes show that the loader ran the unpacker.
    EXPECT_EQ(m_archive.Get(42, GR_UI_TEXTURE_STREAM), picture);
    EXPECT_EQ(m_archive.Get(42, GR_UI_TEXTURE_MASK_STREAM), mask);
    // Loaded by name in the background; reading the description waits.
    for (auto [t, size] : {std::pair{texture, 8u}, std::pair{maskTexture, 4u}}) {
        const CIGrTextureData* data = IGrTextureFromHandle(HandleFrom(t))->m_data;
        Coord2u dims{};
        uint32_t levels = 0, flags = 0;
        IGrDeviceCallbacks().TextureGetDesc(data->m_id, &dims, &levels, &flags);
        // The sides differ, 8 and 4, so a swapped picture and mask would fail here.
        EXPECT_EQ(dims.x, size);
        EXPECT_TRUE(data->m_valid);
    }
    EXPECT_TRUE(m_log.DrainText().empty());
}

}  // namespace
