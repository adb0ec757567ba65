// A player composite's armour texture painted by its parts and drawn on the
// GLES back end: a player of writer-made composite data at half size (its
// face with dye and skin masks, hair, four body parts and a dyed item
// piece, each part texture one plain colour) paints its 256 x 256 DXT5
// armour texture with the graphics core's own texture work; the texture is
// put into an interface image list and drawn by a frame into a 792 x 536
// EGL pbuffer, read back with GrDeviceReadPixels. Its 256 x 256
// bottom-left corner is compared with its golden PPM image
// (tests/Vh/Composite/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_CPS_PIXEL_PPM=DIR writes it there as
// well). Probes check that the rectangles of the body parts' components
// show paint over the texture's unpainted black.
//
// The framework runs without an event context, as the frame scene's test
// runs it. Without an EGL display the case is skipped, unless CI is set in
// the environment: there it fails.
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstAppearance.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kCpsPixWindowWidth = 792, kCpsPixWindowHeight = 536;
constexpr uint32_t kCpsPixDim = 256;  // the armour texture at half size
constexpr int32_t kCpsPixTolerance = 8;
constexpr double kCpsPixOutlierShare = 0.01;
constexpr uint32_t kCpsPixClear = 0xFF102030;
constexpr uint32_t kCpsPixSkeleton = 1000;
constexpr uint32_t kCpsPixPartDim = 256;

struct CpsPixScene;
CpsPixScene* s_cpsPixScene = nullptr;

struct CpsPixScene {
    HFrameImageList images = nullptr;
    uint32_t image = 0;

    static uint32_t Proc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId != FRAME_MSG_DRAW)
            return FrameDefProc(hdr, p1, p2);
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw->invalidLayers & 0x10)
            FrameContentAddImage(hdr->frameId, draw->frame, s_cpsPixScene->images,
                                 s_cpsPixScene->image, 4, nullptr);
        return 0;
    }
};

// A plain colour per file: the part textures.
uint32_t CpsPixColor(uint32_t fileId) {
    const uint32_t h = fileId * 2654435761u;
    return 0xFF000000 | (h >> 8 & 0xFFFFFF) | 0x404040;
}

class CpsScenePixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kCpsPixWindowWidth, kCpsPixWindowHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        FrameBroadcastRegister(FrameTreeReceiver, nullptr);
        Frame* root = new Frame(nullptr, 0, 0, nullptr);
        FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
        root->mouse.flags = 0;
        FrameSetRoot(root);
        FrameMainSetDevice(m_device);
        FrameLayoutApplyScreen(kCpsPixWindowWidth, kCpsPixWindowHeight, 1.0f);
        m_started = true;
        s_cpsPixScene = &m_scene;

        m_models.texturesFromCreate = true;
        m_ops.load = [](void*, const char16_t* path, uint32_t) {
            const uint32_t fileId = ExtractArchiveFileId(path, nullptr);
            const Coord2u dims{kCpsPixPartDim, kCpsPixPartDim};
            void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
            auto* texels = static_cast<uint32_t*>(bits[0]);
            for (uint32_t i = 0; i < dims.x * dims.y; ++i)
                texels[i] = CpsPixColor(fileId);
            return GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1,
                                   GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
        };
        m_ops.exists = [](void*, uint32_t) { return true; };
        CompositeSetTextureOps(&m_ops);
        GrTextureSetThrottle(false);
    }
    void TearDown() override {
        if (m_player)
            HandleClose(HandleFrom(m_player));
        CompositeShutdown();
        CompositeDataFree();
        CompositeSetTextureOps(nullptr);
        GrTextureSetThrottle(true);
        if (m_started) {
            FrameDestroyRecord(FrameRoot());
            FrameClearArtCache();
            FrameContentReset();
            FrameFontRelease();
            FrameTextStyleReset();
            FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
            FrameMsgReset();
            FrameResetRecordState();
            FrameMainSetDevice(nullptr);
        }
        if (m_scene.images)
            HandleClose(HandleFrom(m_scene.images));
        s_cpsPixScene = nullptr;
        PixelGlesClose(m_device, m_previous);
    }

    CPixelImage Draw() {
        for (unsigned i = 0; i < 2; ++i) {
            FrameLayoutPass();
            FrameContentStep(0.1f);
            GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, kCpsPixClear);
            FrameCacheRender(0.1f);
            GrDeviceEndSubFrame(m_device);
        }
        std::vector<uint32_t> argb(size_t(kCpsPixWindowWidth) * kCpsPixWindowHeight);
        EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888,
                                       {kCpsPixWindowWidth, kCpsPixWindowHeight}, argb.data()));
        return PixelFromArgb(argb.data(), kCpsPixWindowWidth, 0, kCpsPixWindowHeight - kCpsPixDim,
                             kCpsPixDim, kCpsPixDim);
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    bool m_started = false;
    CpsPixScene m_scene;
    CModelFake m_models;
    CCpsGameFake m_game;
    CompositeTextureOps m_ops{};
    HCompositePlayer m_player = nullptr;
};

TEST_F(CpsScenePixel, ArmourTextureOfAPlayerAtHalfSize) {
    // Profession 1: a skeleton, face (with masks), hair, four body parts
    // and an item piece of component 6 dyed.
    CCpsDataWriter w(1);
    w.Record(0);
    w.Record(CCpsDataWriter::Info(1, 1), {{0, kCpsPixSkeleton}});
    const uint32_t types[] = {11, 13, 3, 4, 5, 6, 14};
    for (uint32_t i = 0; i < 7; ++i) {
        const uint32_t base = 2000 + 100 * i;
        std::map<uint32_t, uint32_t> files = {{0, base}, {1, base + 2}, {3, base + 6}};
        if (i == 0 || i == 6)
            files.insert({{2, base + 4}, {4, base + 8}});
        w.Record(CCpsDataWriter::Info(types[i], 1), files);
        if (types[i] < 14)
            w.Ids(0, 1, types[i], {uint16_t(2 + i)});
    }
    w.Ids(0, 1, 1, {1});
    const std::vector<uint8_t> bytes = w.Build();
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(kCpsPixSkeleton, path);
    m_models.AddFile(path, CModelFake::File{});
    m_game.items[1] = ItemData{8, 0, 1, 0x3, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_NEW_DYE_PACKING};

    m_player = CompositeCreatePlayer(0, 1, 1u << 20, Coord3f{}, nullptr, nullptr);
    CompositeSetItem(CompositeFromPlayer(m_player), 2, 1, 0);
    CompositeProcessPending();
    HModel model = CompositeGetModel(CompositeFromPlayer(m_player));
    HGrTexture armour = ModelGetTexture(model, 1);
    HandleClose(HandleFrom(model));
    ASSERT_NE(armour, nullptr);

    const Coord2u dims{kCpsPixDim, kCpsPixDim};
    m_scene.images = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, dims);
    m_scene.image = FrameImageListAllocImage(m_scene.images);
    FrameImageListSetImage(m_scene.images, m_scene.image, armour, Coord2u{0, 0}, 0, 0);
    HandleClose(HandleFrom(armour));
    const FrameId id = FrameCreate(0, 0, 0, CpsPixScene::Proc, 0, nullptr);
    const float px = FrameGetPixelSize();
    const float offset[2] = {0, 0}, size[2] = {kCpsPixDim * px, kCpsPixDim * px};
    FrameSetRect(id, offset, size);

    const CPixelImage image = Draw();
    PixelExpectGolden("tests/Vh/Composite/GlPixel/Golden", "CpsArmourHalf", image, kCpsPixTolerance,
                      kCpsPixOutlierShare, "VH_CPS_PIXEL_PPM");
    // Texels (x, y from the texture's top) inside each rectangle of the
    // body parts' components show paint; the far corner, in no rectangle,
    // stays black.
    auto at = [&](uint32_t x, uint32_t y) { return PixelAt(image, x, kCpsPixDim - 1 - y); };
    for (uint32_t component = 3; component <= 6; ++component) {
        uint32_t count = 0;
        const ConstCompositeRect* rects = ConstCompositeGetRects(1, 0, 1, component, &count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t x = (rects[i].x0 + rects[i].x1) / 4, y = (rects[i].y0 + rects[i].y1) / 4;
            if (x >= kCpsPixDim || y >= kCpsPixDim)
                continue;
            EXPECT_NE(at(x, y) & 0xFFFFFF, 0u) << component << " " << i;
        }
    }
    EXPECT_EQ(at(kCpsPixDim - 1, kCpsPixDim - 1) & 0xFFFFFF, 0u);
}

}  // namespace
