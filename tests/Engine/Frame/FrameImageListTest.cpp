// Frame image lists: index reuse, page geometry for empty lists and art
// grids, texture windows, writes into lazy pages with their materials,
// images in content layers, and the program's misuse.
#include "Engine/Frame/FrameImageList.h"

#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/Engine/Frame/FramePainter.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the frame image list calls through the painter harness and checks the indices, page
// positions, texture windows and materials they give back. API calls are made inside Run, and each
// list goes through Keep so that TearDown can close it. Pattern writes a pixel's own coordinates
// into its colour and Pixel reads a page back, so one copied pixel tells which source position it
// came from. The misuse cases sit in a derived fixture and match the text of the failed check.
class FrameImageListTest : public CFramePainter {
protected:
    void TearDown() override {
        // The lists were made inside Run, so they are closed inside Run too, and before the base
        // class tears its part down.
        Run([this] {
            for (HFrameImageList list : m_lists)
                HandleClose(HandleFrom(list));
            m_lists.clear();
        });
        CFramePainter::TearDown();
    }
    // Takes over the handle: the test must not close it as well. The same handle is returned so
    // that a create call can be wrapped in place.
    HFrameImageList Keep(HFrameImageList list) {
        m_lists.push_back(list);
        return list;
    }
    // A w x h ARGB texture whose pixel (x, y) is 0xff000000 | (y << 8) | x.
    static HGrTexture Pattern(uint32_t w, uint32_t h) {
        const Coord2u dims{w, h};
        // One level is asked for, so only bits[0] is filled below.
        void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        auto* pixels = static_cast<uint32_t*>(bits[0]);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                pixels[y * w + x] = 0xff000000u | (y << 8) | x;
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                                             GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIP_LEVELS);
        // The pixel buffer ends here and only the texture handle leaves; the caller has to close
        // it.
        GrImageFree(bits);
        return texture;
    }
    // Reads level 0 from the texture's memory, so it suits 2D textures with 32-bit pixels. The row
    // length is the texture's own width, and x and y are not range checked.
    static uint32_t Pixel(HGrTexture texture, uint32_t x, uint32_t y) {
        auto* data =
            static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(HandleFrom(texture))->m_data);
        return static_cast<const uint32_t*>(data->m_bits[0])[y * data->m_dims.x + x];
    }
    std::vector<HFrameImageList> m_lists;
};

// Freed indices come back like a stack, and a new index is handed out only when no freed one is
// left.
TEST_F(FrameImageListTest, IndicesAreReusedLastFreedFirst) {
    Run([&] {
        HFrameImageList list = Keep(FrameImageListCreate(0, 0, 0, Coord2u{16, 16}));
        std::vector<uint32_t> got;
        got.push_back(FrameImageListAllocImage(list));
        got.push_back(FrameImageListAllocImage(list));
        // With 0 freed, the next two allocations give 0 and then the new index 2.
        FrameImageListFreeImage(list, 0);
        got.push_back(FrameImageListAllocImage(list));
        got.push_back(FrameImageListAllocImage(list));
        // Freed in the order 1, 2, so they return as 2, 1.
        FrameImageListFreeImage(list, 1);
        FrameImageListFreeImage(list, 2);
        got.push_back(FrameImageListAllocImage(list));
        got.push_back(FrameImageListAllocImage(list));
        EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 0, 2, 2, 1}));
    });
}

// An index is split into page, row and column. For 32 x 32 images in 256 x 256 art a row holds 8
// and a page 64: index 9 is row 1, column 1, at (32, 32), and index 64 opens page 1. Without art
// the page is the image size rounded up to powers of two, 40 x 24 giving 64 x 32.
TEST_F(FrameImageListTest, PageGeometry) {
    Run([&] {
        const struct {
            Coord2u img;
            Coord2u art;  // {0, 0}: an empty list
            uint32_t index;
            Coord2u page;
            uint32_t pageIndex;
            Coord2u pos;
        } cases[] = {
            {{40, 24}, {0, 0}, 3, {64, 32}, 3, {0, 0}},  // one image a page
            {{32, 32}, {256, 256}, 9, {256, 256}, 0, {32, 32}},
            {{32, 32}, {256, 256}, 63, {256, 256}, 0, {224, 224}},
            {{32, 32}, {256, 256}, 64, {256, 256}, 1, {0, 0}},
            {{48, 16}, {128, 64}, 5, {128, 64}, 0, {48, 32}},  // two a row, four rows
            {{3, 2}, {0, 0}, 0, {4, 4}, 0, {0, 0}},            // pages are at least 4 x 4
        };
        for (const auto& c : cases) {
            HFrameImageList list = Keep(
                c.art.x ? FrameImageListCreateFromArt(0, 0, 0, c.img, c.art, u"ui\\grid.tga", 64)
                        : FrameImageListCreate(0, 0, 0, c.img));
            // No case expects 99, so an output that Locate leaves unwritten fails the comparison.
            uint32_t page = 99;
            Coord2u pos{99, 99};
            FrameImageListLocate(list, c.index, &page, &pos);
            const Coord2u dims = FrameImageListGetPageDims(list);
            EXPECT_EQ(dims.x, c.page.x);
            EXPECT_EQ(dims.y, c.page.y);
            EXPECT_EQ(page, c.pageIndex) << c.index;
            EXPECT_EQ(pos.x, c.pos.x) << c.index;
            EXPECT_EQ(pos.y, c.pos.y) << c.index;
        }
    });
}

// The window runs between the centres of the image's outer texels, so linear filtering cannot
// blend in a neighbour. Image 1 covers texels 32 to 64, and its window starts at 32.5 and is 31
// wide.
TEST_F(FrameImageListTest, TextureWindowsAreInsetByHalfATexel) {
    Run([&] {
        HFrameImageList grid = Keep(FrameImageListCreateFromArt(
            0, 0, 0, Coord2u{32, 32}, Coord2u{256, 256}, u"ui\\grid.tga", 64));
        Coord2f dims{}, pos{};
        HGrMaterial material = FrameImageListGetImage(grid, 1, &dims, &pos);
        ASSERT_TRUE(material) << "the art is page 0";
        EXPECT_FLOAT_EQ(pos.x, 32.5f / 256);
        EXPECT_FLOAT_EQ(pos.y, 0.5f / 256);
        EXPECT_FLOAT_EQ(dims.x, 31.0f / 256);
        EXPECT_FLOAT_EQ(dims.y, 31.0f / 256);
        HandleClose(HandleFrom(material));

        // The window is a fraction of the page, not of the image: 39 of 64 texels across and 23 of
        // 32 up.
        HFrameImageList list = Keep(FrameImageListCreate(0, 0, 0, Coord2u{40, 24}));
        const uint32_t index = FrameImageListAllocImage(list);
        HGrTexture texture = FrameImageListGetImageTexture(list, index, &dims, &pos);
        EXPECT_FLOAT_EQ(pos.x, 0.5f / 64);
        EXPECT_FLOAT_EQ(pos.y, 0.5f / 32);
        EXPECT_FLOAT_EQ(dims.x, 39.0f / 64);
        EXPECT_FLOAT_EQ(dims.y, 23.0f / 32);
        HandleClose(HandleFrom(texture));
    });
}

TEST_F(FrameImageListTest, PagesAndMaterialsAreMadeOnFirstUse) {
    Run([&] {
        HFrameImageList list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, Coord2u{8, 8}));
        const uint32_t a = FrameImageListAllocImage(list);
        const uint32_t b = FrameImageListAllocImage(list);
        Coord2f dims{}, pos{};
        EXPECT_FALSE(FrameImageListGetImage(list, a, &dims, &pos)) << "nothing written yet";
        // Without art each image has a page of its own, so the image index b also serves as the
        // page number.
        EXPECT_FALSE(FrameImageListGetPageTexture(list, 0, b));

        HGrTexture source = Pattern(16, 16);
        FrameImageListSetImage(list, b, source, Coord2u{4, 2}, 0, 0);
        HGrTexture page = FrameImageListGetPageTexture(list, 0, b);
        ASSERT_TRUE(page);
        EXPECT_FALSE(FrameImageListGetPageTexture(list, 0, a)) << "only the written page";
        // The copy started at source (4, 2), so page pixel (0, 0) holds y = 2, x = 4 and pixel (7,
        // 7) holds y = 9, x = 11.
        EXPECT_EQ(Pixel(page, 0, 0), 0xff000204u);
        EXPECT_EQ(Pixel(page, 7, 7), 0xff00090bu);

        // The material is built once per page and kept until the page changes.
        HGrMaterial first = FrameImageListGetImage(list, b, &dims, &pos);
        HGrMaterial again = FrameImageListGetImage(list, b, &dims, &pos);
        ASSERT_TRUE(first);
        // Each call gives a handle that is closed separately, so the objects behind the handles
        // are compared.
        EXPECT_EQ(IGrMaterialFromHandle(first), IGrMaterialFromHandle(again));
        HandleClose(HandleFrom(first));
        HandleClose(HandleFrom(again));

        // A second layer joins the page's material once written.
        FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 1, 0);
        // This layer is copied from source (0, 0), which makes its pixels differ from those of
        // layer 0.
        FrameImageListSetImage(list, b, source, Coord2u{0, 0}, 0, FRAME_IMAGE_SECOND_LAYER);
        HGrMaterial both = FrameImageListGetImage(list, b, &dims, &pos);
        uint32_t count = 0;
        const uint32_t* ids = nullptr;
        GrMaterialGetTextureIds(both, &count, &ids);
        EXPECT_EQ(count, 2u);
        HandleClose(HandleFrom(both));

        // Copying takes layer 0 of the source image.
        FrameImageListCopyImage(list, a, list, b, 0);
        // 0xff000204 is b's layer 0; its second layer would have given 0xff000000.
        EXPECT_EQ(Pixel(FrameImageListGetPageTexture(list, 0, a), 0, 0), 0xff000204u);
        HandleClose(HandleFrom(source));
    });
}

TEST_F(FrameImageListTest, ImagesAreDrawnIntoContentLayers) {
    HFrameImageList list = nullptr;
    uint32_t index = 0;
    Run([&] {
        list = Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, Coord2u{8, 8}));
        index = FrameImageListAllocImage(list);
        HGrTexture source = Pattern(8, 8);
        FrameImageListSetImage(list, index, source, Coord2u{0, 0}, 0, 0);
        HandleClose(HandleFrom(source));
    });
    const FrameId a = Make(0, "A", 0);
    Of(a).onDraw = [&](FrameId id) {
        const float rect[4] = {0, 0, 8, 8};
        HGrModel model = nullptr;
        FrameContentAddImage(id, rect, list, index, 4, &model);
        Name(model, "image");
        // The test drops its handle at once, yet the count at the end still finds the model in the
        // layer.
        HandleClose(HandleFrom(model));
    };
    Tick(250);
    // Clearing between the ticks leaves just the second tick's draws to search.
    recorder.Clear();
    Tick(250);
    EXPECT_NE(Draws().find("draw image"), std::string::npos);
    EXPECT_EQ(ModelCount(a, 4), 1u);
}

// GoogleTest runs suites whose names end in DeathTest before the others.
class FrameImageListDeathTest : public FrameImageListTest {};

TEST_F(FrameImageListDeathTest, MisuseStopsWithItsReason) {
    // In this style the child process starts the test again from its beginning, so the setup below
    // is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HFrameImageList list = nullptr, other = nullptr;
    Run([&] {
        list = Keep(FrameImageListCreate(0, 0, 0, Coord2u{16, 16}));
        other = Keep(FrameImageListCreate(0, 0, 0, Coord2u{8, 8}));
        // Hands out indices 0 to 4, which makes 5 the first one out of range.
        for (unsigned i = 0; i < 5; ++i)
            FrameImageListAllocImage(list);
        FrameImageListAllocImage(other);
        // Index 3 is already free when a case below frees it again.
        FrameImageListFreeImage(list, 3);
        // Takes the last free layer, so the next AddLayer has to stop.
        FrameImageListAddLayer(list, 0, 0, 0);
    });
    Coord2f dims{};
    const struct {
        const char* reason;
        std::function<void()> step;
    } cases[] = {
        {"index < m_nextIndex", [&] { FrameImageListFreeImage(list, 5); }},
        {"index != *ptr", [&] { FrameImageListFreeImage(list, 3); }},
        {"layer < LAYERS", [&] { FrameImageListAddLayer(list, 0, 0, 0); }},
        {"m_imgDims == srcList.m_imgDims", [&] { FrameImageListCopyImage(list, 0, other, 0, 0); }},
        {"texPos", [&] { FrameImageListGetImage(list, 0, &dims, nullptr); }},
        {"imgList", [&] { FrameImageListAllocImage(nullptr); }},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(Run(c.step), Literal(c.reason)) << c.reason;
}

}  // namespace
