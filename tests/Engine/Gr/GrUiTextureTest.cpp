// Interface textures of model files: standalone files of every shape of
// image chunk (refused headers logged, undecodable images replaced by the
// model module's blank texture), archive file ids with and without their
// image streams, and when the model module is asked to unpack them. The
// model module is a recording stand-in here; tests/Engine/Model runs the
// real one.
#include "Engine/Gr/GrUiTexture.h"

#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TextureDesc {
    Coord2u dims;
    uint32_t levels, flags, format;
};

// Waits for a texture loaded by name.
TextureDesc Describe(HGrTexture texture) {
    TextureDesc d{};
    // The description belongs to the data behind the handle, which several handles may share, so
    // the device is asked by the data's id.
    const uint32_t id = IGrTextureFromHandle(HandleFrom(texture))->m_data->m_id;
    IGrDeviceCallbacks().TextureGetDesc(id, &d.dims, &d.levels, &d.flags);
    uint32_t bits = 0;
    IGrDeviceCallbacks().TextureGetFormat(id, 0, &d.format, &bits);
    return d;
}

// The model services are plain functions without a context argument, so what they record and what
// they answer has to live in globals. SetUp clears them for each test.
std::vector<uint32_t> s_unpacked;
bool s_unpackResult = false;
std::vector<uint32_t> s_blankFlags;

// Records the request and writes nothing to the archive, so even an answer of true leaves the
// streams as they were.
bool FakeUnpack(uint32_t fileId) {
    s_unpacked.push_back(fileId);
    return s_unpackResult;
}

// Returns a real texture, so the loader's result is a handle the fixture can close like any other.
// The requested flags are only recorded, not applied.
HGrTexture FakeBlank(uint32_t flags) {
    s_blankFlags.push_back(flags);
    return GrTextureCreateEmpty(GR_FORMAT_DXT1, {4, 4}, 0, 0);
}

const GrUiTextureModelServices s_fake = {FakeUnpack, FakeBlank};

class GrUiTexture : public CGrRecordedDeviceTest {
protected:
    // The base class comes first in SetUp and last in TearDown, so the device is there both when
    // textures are made and when their handles are closed.
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        s_unpacked.clear();
        s_blankFlags.clear();
        s_unpackResult = false;
        GrUiTextureSetModelServices(&s_fake);
    }
    void TearDown() override {
        GrUiTextureSetModelServices(nullptr);
        for (HHandle handle : m_handles)
            HandleClose(handle);
        CGrRecordedDeviceTest::TearDown();
    }
    // Runs the loader with both outputs wanted (set to garbage first) and
    // keeps what it makes.
    void Load(const std::u16string& path, HGrTexture* texture, HGrTexture* mask) {
        *texture = *mask = reinterpret_cast<HGrTexture>(uintptr_t(1));
        // Both outputs hold the non-null value 1 at this point, so a path through the loader that
        // forgets to clear one shows up as a texture where null is expected.
        LoadUiTextureFile(path.c_str(), texture, GR_UI_TEXTURE_FLAGS, mask,
                          GR_UI_TEXTURE_MASK_FLAGS);
        for (HGrTexture t : {*texture, *mask})
            if (t)
                m_handles.push_back(HandleFrom(t));
    }

    CUiModelArchive m_archive;
    CLogCapture m_log;
    std::vector<HHandle> m_handles;
};

TEST_F(GrUiTexture, StandaloneFilesYieldTheirEmbeddedImageOnly) {
    const std::vector<uint8_t> tga = TgaFile(8, 4, TgaPattern(8, 4));
    // Bytes 12 and 13 of the chunk are the low and high byte of the image offset. Setting them to
    // the size plus one gives the smallest offset that is past the end.
    std::vector<uint8_t> pastEnd = UiImageChunk(tga);
    pastEnd[12] = uint8_t(pastEnd.size() + 1);
    pastEnd[13] = uint8_t((pastEnd.size() + 1) >> 8);
    enum Result { NONE, IMAGE, BLANK };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        Result result;
        const char16_t* log;  // the start of the one line logged, or null
    };
    // The cases sit on the edges of the 16-byte header: 15 bytes are too short and offset 15 is
    // inside it, while offset 16 in a chunk of 16 bytes is valid and means an empty image. A
    // refused header yields no texture and one logged line; an image that cannot be used yields
    // the blank, with a line only for the 6 x 5 one.
    const Case cases[] = {
        {"model file", ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, UiImageChunk(tga)}}), IMAGE, nullptr},
        {"plain model type", ModelFile(RIFF_TYPE_MODEL, {{4003, UiImageChunk(tga)}}), IMAGE,
         nullptr},
        {"image after a gap", ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, UiImageChunk(tga, 40)}}),
         IMAGE, nullptr},
        {"no container", tga, NONE, nullptr},
        {"container of another type", ModelFile(RIFF_TYPE_MAP_CLIENT, {{4003, UiImageChunk(tga)}}),
         NONE, nullptr},
        {"no image chunk", ModelFile(RIFF_TYPE_MODEL_ALT, {{4010, UiImageChunk(tga)}}), NONE,
         nullptr},
        {"short header", ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, std::vector<uint8_t>(15, 1)}}),
         NONE, u"LoadUiTextureFile: "},
        {"offset inside the header",
         ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, UiImageChunk(tga, 15)}}), NONE,
         u"LoadUiTextureFile: "},
        {"offset past the end", ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, pastEnd}}), NONE,
         u"LoadUiTextureFile: "},
        {"offset at the end", ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, UiImageChunk({}, 16)}}), BLANK,
         nullptr},
        {"wrong version", ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, UiImageChunk(tga, 16, 2)}}), NONE,
         u"LoadUiTextureFile: "},
        {"image of no texture size",
         ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, UiImageChunk(TgaFile(6, 5, TgaPattern(6, 5)))}}),
         BLANK, u"LoadUiTextureFile: "},
        {"undecodable image",
         ModelFile(RIFF_TYPE_MODEL_ALT, {{4003, UiImageChunk({1, 2, 3, 4, 5})}}), BLANK, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number gives each case a path of its own, so none can be served a texture
        // loaded under the name of an earlier one.
        std::u16string path =
            m_archive.Dir().Put(("model" + std::to_string(n++) + ".mdl").c_str(), c.file);
        s_blankFlags.clear();
        HGrTexture texture, mask;
        Load(path, &texture, &mask);
        EXPECT_EQ(mask, nullptr);  // a standalone file never yields a mask
        // Draining also empties the capture, so each case sees only its own lines.
        std::vector<std::u16string> log = m_log.DrainText();
        if (c.log) {
            ASSERT_EQ(log.size(), 1u);
            // A search limited to position 0 tests whether the line starts with the text; the rest
            // of the message is left open.
            EXPECT_EQ(log[0].rfind(c.log, 0), 0u) << std::string(log[0].begin(), log[0].end());
        } else {
            EXPECT_TRUE(log.empty());
        }
        switch (c.result) {
            case NONE:
                EXPECT_EQ(texture, nullptr);
                // A refused file must not even ask for the blank texture, which a null result
                // alone would not show.
                EXPECT_TRUE(s_blankFlags.empty());
                break;
            case IMAGE: {
                ASSERT_NE(texture, nullptr);
                TextureDesc d = Describe(texture);
                EXPECT_EQ(d.dims.x, 8u);
                EXPECT_EQ(d.dims.y, 4u);
                // Only the requested bits are compared, since the device may report others
                // besides.
                EXPECT_EQ(d.flags & GR_UI_TEXTURE_FLAGS, GR_UI_TEXTURE_FLAGS);
                break;
            }
            case BLANK:
                EXPECT_NE(texture, nullptr);
                EXPECT_EQ(s_blankFlags, std::vector<uint32_t>{GR_UI_TEXTURE_FLAGS});
                break;
        }
    }
    // A file that does not exist is no error of the loader's.
    HGrTexture texture, mask;
    Load(m_archive.Dir().Path("missing.mdl"), &texture, &mask);
    EXPECT_EQ(texture, nullptr);
    EXPECT_TRUE(m_log.DrainText().empty());
}

TEST_F(GrUiTexture, ArchiveIdsLoadTheirImageStreamsByName) {
    // The picture and the mask differ in width, 16 against 4, so the checks below show which
    // stream each texture came from.
    const std::vector<uint8_t> picture = TgaFile(16, 8, TgaPattern(16, 8));
    const std::vector<uint8_t> maskImage = TgaFile(4, 4, TgaPattern(4, 4, 3));
    // The model file itself has no image chunk, so a texture for this id can only come from the
    // streams.
    m_archive.Put(500, 0, ModelFile(RIFF_TYPE_MODEL_ALT, {}));
    m_archive.Put(500, GR_UI_TEXTURE_STREAM, picture);
    m_archive.Put(500, GR_UI_TEXTURE_MASK_STREAM, maskImage);
    m_archive.Put(501, GR_UI_TEXTURE_STREAM, picture);  // no mask

    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(500, path);
    HGrTexture texture, mask;
    Load(path, &texture, &mask);
    ASSERT_TRUE(texture && mask);
    EXPECT_EQ(Describe(texture).dims.x, 16u);
    EXPECT_EQ(Describe(mask).dims.x, 4u);
    EXPECT_TRUE(Describe(mask).flags & GR_TEXTURE_BLIT_SOURCE);
    // Loaded by name: a load of the stream path shares the data.
    char16_t streamPath[FILE_ID_PATH_CHARS];
    FileIdToPathStream(500, GR_UI_TEXTURE_MASK_STREAM, streamPath);
    HGrTexture again = GrTextureLoad(streamPath, GR_UI_TEXTURE_MASK_FLAGS);
    m_handles.push_back(HandleFrom(again));
    // Sharing is seen in the data: the two loads may have separate handles, but both must lead to
    // the same object.
    EXPECT_EQ(IGrTextureFromHandle(HandleFrom(again))->m_data,
              IGrTextureFromHandle(HandleFrom(mask))->m_data);

    FileIdToPath(501, path);
    Load(path, &texture, &mask);
    EXPECT_NE(texture, nullptr);
    EXPECT_EQ(mask, nullptr);
    // Only the mask wanted.
    HGrTexture onlyMask = reinterpret_cast<HGrTexture>(uintptr_t(1));
    FileIdToPath(500, path);
    // The texture output is null here, so the loader must neither write to it nor need the picture
    // to deliver the mask.
    LoadUiTextureFile(path, nullptr, 0, &onlyMask, GR_UI_TEXTURE_MASK_FLAGS);
    ASSERT_NE(onlyMask, nullptr);
    m_handles.push_back(HandleFrom(onlyMask));
    EXPECT_TRUE(s_unpacked.empty());  // stream 1 existed each time
    EXPECT_TRUE(m_log.DrainText().empty());
}

TEST_F(GrUiTexture, MissingImageStreamAsksTheModelModuleToUnpack) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(777, path);
    HGrTexture texture, mask;
    for (bool result : {false, true}) {
        // Whatever the answer, nothing appeared in the streams.
        s_unpackResult = result;
        Load(path, &texture, &mask);
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(mask, nullptr);
    }
    // Each load asks once, although two outputs are wanted, and the answer is not remembered: the
    // second load asks for the same id again.
    EXPECT_EQ(s_unpacked, (std::vector<uint32_t>{777, 777}));
    // Without the model module nothing is unpacked.
    GrUiTextureSetModelServices(nullptr);
    Load(path, &texture, &mask);
    EXPECT_EQ(texture, nullptr);
    // Still the two requests from the loop, so the load without services asked nobody and simply
    // returned null.
    EXPECT_EQ(s_unpacked.size(), 2u);
}

}  // namespace
