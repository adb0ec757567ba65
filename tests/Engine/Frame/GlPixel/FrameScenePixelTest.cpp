// A frame scene drawn on the GLES back end: a nine-slice panel, two lines of
// text in two styles (the built-in glyph font), an image-list image, an
// outline and a modal frame with its dimmed background, laid out and drawn
// by the framework's own passes into a 792 x 536 EGL pbuffer and read back
// with GrDeviceReadPixels; its 128 x 96 bottom-left corner, where the scene
// lies, is compared with its golden PPM image
// (tests/Engine/Frame/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_FRAME_PIXEL_PPM=DIR writes it there
// as well), under the tolerance rules of the other pixel tests: a
// tolerance per channel and a small share of pixels (glyph edges) past it.
// Probes check what the golden shows: the panel's corners and edges keep
// the art's border while its centre stretches the art's middle, each text
// line draws in its style's colour, the image shows its texels upright and
// the outline draws its four edges (one-pixel lines, in wireframe fill)
// around an untouched inside. The modal frame comes last: its dim darkens
// everything drawn before it (the screen, the panel with its text and
// image, the outline) and nothing of the modal frame itself.
//
// The framework runs here without an event context: the root is made as
// start-up makes it and the tick's layout, content and render steps are
// called directly. Without an EGL display the case is skipped, unless CI is
// set in the environment: there it fails.
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The window is the smallest the interface lays out without enlarging its
// units; the golden is the scene's corner of it.
constexpr uint32_t kFramePixWindowWidth = 792, kFramePixWindowHeight = 536;
constexpr uint32_t kFramePixWidth = 128, kFramePixHeight = 96;
constexpr int32_t kFramePixTolerance = 6;
constexpr double kFramePixOutlierShare = 0.01;  // glyph edges
constexpr uint32_t kFramePixClear = 0xFF406080;
constexpr uint32_t kFramePixBorder = 0xFF2040C0;  // the panel art's 4-texel border
constexpr uint32_t kFramePixCorner = 0xFFE0E000;  // its 4 x 4 corners
constexpr uint32_t kFramePixMiddle = 0xFFC0C0C0;  // its middle
constexpr uint32_t kFramePixOutline = 0xFF00FF00;
constexpr uint32_t kFramePixStyleColors[2] = {0xFFFFFFFF, 0xFFFF4040};

// What each scene frame draws.
enum FramePixRole : uintptr_t { kPanel = 1, kText, kImage, kOutline, kModal };

struct FramePixScene;
FramePixScene* s_framePixScene = nullptr;

struct FramePixScene {
    std::u16string panelArt;
    HFrameImageList images = nullptr;
    uint32_t image = 0;
    HGrMaterial modalFill = nullptr;

    static uint32_t Proc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId != FRAME_MSG_DRAW)
            return FrameDefProc(hdr, p1, p2);
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        s_framePixScene->Draw(hdr->frameId, *draw);
        return 0;
    }

    void Draw(FrameId id, const FrameMsgDraw& draw) {
        const float* r = draw.frame;
        switch (FrameGetUserData(id)) {
            case kPanel:
                if (draw.invalidLayers & 0x1) {
                    const float insets[4] = {4, 4, 4, 4}, dims[2] = {16, 16};
                    FrameContentAddArtSliced(id, r, insets, panelArt.c_str(), dims, 0, 0, 0,
                                             nullptr);
                }
                break;
            case kText:
                if (draw.invalidLayers & (1u << FRAME_LAYER_TEXT)) {
                    const float h = (r[3] - r[1]) / 2;
                    const float top[4] = {r[0], r[1] + h, r[2], r[3]};
                    const float bottom[4] = {r[0], r[1], r[2], r[1] + h};
                    FrameContentAddText(id, u"Aa", 2, top, FRAME_TEXT_SINGLE_LINE, 0, 0, 0, nullptr,
                                        nullptr, FRAME_LAYER_TEXT);
                    FrameContentAddText(id, u"Bb", 2, bottom, FRAME_TEXT_SINGLE_LINE, 1, 0, 0,
                                        nullptr, nullptr, FRAME_LAYER_TEXT);
                }
                break;
            case kImage:
                if (draw.invalidLayers & 0x10)
                    FrameContentAddImage(id, r, images, image, 4, nullptr);
                break;
            case kOutline:
                if (draw.invalidLayers & 0x1)
                    FrameContentAddOutline(id, r, kFramePixOutline, 0xffffffff, 0, nullptr);
                break;
            case kModal:
                if (draw.invalidLayers & 0x1) {
                    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
                    FrameContentAddMaterialQuad(id, r, modalFill, texPos, texDims, 0, nullptr);
                }
                break;
            default:
                break;
        }
    }
};

class FrameScenePixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kFramePixWindowWidth, kFramePixWindowHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;

        // The framework as start-up makes it, on this device and screen.
        FrameBroadcastRegister(FrameTreeReceiver, nullptr);
        Frame* root = new Frame(nullptr, 0, 0, nullptr);
        FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
        root->mouse.flags = 0;
        FrameSetRoot(root);
        FrameMainSetDevice(m_device);
        FrameLayoutApplyScreen(kFramePixWindowWidth, kFramePixWindowHeight, 1.0f);
        m_started = true;
        s_framePixScene = &m_scene;
    }
    void TearDown() override {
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
        if (m_scene.modalFill)
            HandleClose(HandleFrom(m_scene.modalFill));
        s_framePixScene = nullptr;
        PixelGlesClose(m_device, m_previous);
    }

    // A frame of the scene at a rectangle in pixels from the screen's
    // bottom-left.
    FrameId Make(FrameId parent, FramePixRole role, float x, float y, float w, float h,
                 uint32_t styles = 0) {
        const FrameId id = FrameCreate(parent, styles, 0, FramePixScene::Proc, 0, nullptr);
        FrameSetUserData(id, role);
        const float px = FrameGetPixelSize();
        const float offset[2] = {x * px, y * px}, size[2] = {w * px, h * px};
        FrameSetRect(id, offset, size);
        return id;
    }

    // Ticks of 100 ms: the layout, the content with its fades and the render
    // into a cleared frame, as the framework's frame event runs them.
    CPixelImage Draw(unsigned ticks) {
        for (unsigned i = 0; i < ticks; ++i) {
            FrameLayoutPass();
            FrameContentStep(0.1f);
            GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, kFramePixClear);
            FrameCacheRender(0.1f);
            GrDeviceEndSubFrame(m_device);
        }
        std::vector<uint32_t> argb(size_t(kFramePixWindowWidth) * kFramePixWindowHeight);
        EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888,
                                       {kFramePixWindowWidth, kFramePixWindowHeight}, argb.data()));
        // The bottom-left corner, rows from the top.
        return PixelFromArgb(argb.data(), kFramePixWindowWidth, 0,
                             kFramePixWindowHeight - kFramePixHeight, kFramePixWidth,
                             kFramePixHeight);
    }

    void Compare(const std::string& name, const CPixelImage& got) {
        PixelExpectGolden("tests/Engine/Frame/GlPixel/Golden", name, got, kFramePixTolerance,
                          kFramePixOutlierShare, "VH_FRAME_PIXEL_PPM");
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    bool m_started = false;
    FramePixScene m_scene;
    CTextureDir m_textures;
};

// Whether two colours agree within the tolerance; dim (0..255) darkens the
// expected colour as the modal background does at that alpha.
bool FramePixNear(uint32_t got, uint32_t want, uint32_t dim = 0,
                  int32_t tolerance = kFramePixTolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t w = int32_t((want >> shift) & 0xFF) * int32_t(255 - dim) / 255;
        if (std::abs(int32_t((got >> shift) & 0xFF) - w) > tolerance)
            return false;
    }
    return true;
}

uint32_t FramePixChannel(uint32_t argb, int shift) {
    return (argb >> shift) & 0xFF;
}

// A white glyph pixel and a red one (bright red, dark green and blue), as
// the dim leaves them (white at most 204).
bool FramePixWhite(uint32_t argb) {
    return FramePixChannel(argb, 16) > 170 && FramePixChannel(argb, 8) > 170 &&
           FramePixChannel(argb, 0) > 170;
}
bool FramePixRed(uint32_t argb) {
    return FramePixChannel(argb, 16) > 170 && FramePixChannel(argb, 8) < 100 &&
           FramePixChannel(argb, 0) < 100;
}
// Brighter than anything under the dim may be.
bool FramePixUndimmed(uint32_t argb) {
    const uint32_t most = (255 - FRAME_MODAL_DIM_ALPHA) + kFramePixTolerance;
    return FramePixChannel(argb, 16) > most || FramePixChannel(argb, 8) > most ||
           FramePixChannel(argb, 0) > most;
}
// An outline pixel under the dim.
bool FramePixOutlineDimmed(uint32_t argb) {
    return FramePixNear(argb, kFramePixOutline, FRAME_MODAL_DIM_ALPHA);
}

TEST_F(FrameScenePixel, PanelTextImageOutlineAndModalDim) {
    // The panel's art: a 4-texel border with yellow corners around a grey middle.
    std::vector<uint32_t> art(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool edgeX = x < 4 || x >= 12, edgeY = y < 4 || y >= 12;
            art[y * 16 + x] = edgeX && edgeY   ? kFramePixCorner
                              : edgeX || edgeY ? kFramePixBorder
                                               : kFramePixMiddle;
        }
    m_scene.panelArt = m_textures.Put("panel.tga", TgaFile(16, 16, art));

    // The image: 8 x 8 quarters of red, green, blue and white (top-left,
    // top-right, bottom-left, bottom-right), through an image list's page.
    const Coord2u imageDims{16, 16};
    m_scene.images = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, imageDims);
    m_scene.image = FrameImageListAllocImage(m_scene.images);
    void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, imageDims, 1, nullptr);
    auto* texels = static_cast<uint32_t*>(bits[0]);
    constexpr uint32_t quarters[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            texels[y * 16 + x] = quarters[(y >= 8) * 2 + (x >= 8)];
    HGrTexture source = GrTextureCreate(bits, GR_FORMAT_ARGB8888, imageDims, 1,
                                        GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIP_LEVELS);
    GrImageFree(bits);
    FrameImageListSetImage(m_scene.images, m_scene.image, source, Coord2u{0, 0}, 0, 0);
    HandleClose(HandleFrom(source));
    m_scene.modalFill = GrMaterialCreateSolid(0xFF202020, FRAME_MATERIAL_FLAGS, 0);

    // Two text styles of the default font: plain white and red.
    FrameTextStyleRegister(0, 0, 0, kFramePixStyleColors[0], nullptr);
    FrameTextStyleRegister(1, 0, 0, kFramePixStyleColors[1], nullptr);

    const FrameId panel = Make(0, kPanel, 4, 28, 72, 64);
    Make(panel, kText, 8, 24, 56, 36);
    Make(panel, kImage, 8, 4, 16, 16);
    Make(0, kOutline, 84, 60, 40, 32);
    Make(0, kModal, 84, 4, 40, 40, FRAME_STYLE_MODAL);

    // Three ticks: past the modal dim's fade-in of a quarter second.
    const CPixelImage image = Draw(3);
    Compare("FrameScene", image);

    const uint32_t dim = FRAME_MODAL_DIM_ALPHA;
    const uint32_t clear = kFramePixClear;
    // Outside every frame: the clear colour under the dim.
    EXPECT_TRUE(FramePixNear(PixelAt(image, 80, 10), clear, dim));
    // The panel (x 4..76, y 28..92): corners, edges and the middle, dimmed.
    EXPECT_TRUE(FramePixNear(PixelAt(image, 5, 29), kFramePixCorner, dim));
    EXPECT_TRUE(FramePixNear(PixelAt(image, 74, 90), kFramePixCorner, dim));
    EXPECT_TRUE(FramePixNear(PixelAt(image, 40, 29), kFramePixBorder, dim));
    EXPECT_TRUE(FramePixNear(PixelAt(image, 5, 60), kFramePixBorder, dim));
    EXPECT_TRUE(FramePixNear(PixelAt(image, 60, 40), kFramePixMiddle, dim));
    // The image (x 12..28, y 32..48): its quarters, upright and dimmed.
    const uint32_t quarterAt[4][2] = {{14, 46}, {26, 46}, {14, 34}, {26, 34}};
    for (uint32_t q = 0; q < 4; ++q) {
        const uint32_t got = PixelAt(image, quarterAt[q][0], quarterAt[q][1]);
        EXPECT_TRUE(FramePixNear(got, quarters[q], dim))
            << "quarter " << q << " is " << std::hex << got;
    }
    // The text (x 12..68, y 52..88): each line in its style's colour only,
    // under the dim.
    auto white = [](uint32_t argb) { return FramePixWhite(argb); };
    auto red = [](uint32_t argb) { return FramePixRed(argb); };
    auto undimmed = [](uint32_t argb) { return FramePixUndimmed(argb); };
    EXPECT_GT(PixelCount(image, 12, 70, 68, 88, white), 10u);
    EXPECT_EQ(PixelCount(image, 12, 70, 68, 88, red), 0u);
    EXPECT_GT(PixelCount(image, 12, 52, 68, 70, red), 10u);
    EXPECT_EQ(PixelCount(image, 12, 52, 68, 70, white), 0u);
    EXPECT_EQ(PixelCount(image, 4, 28, 76, 92, undimmed), 0u) << "the panel is under the dim";
    // The outline (x 84..124, y 60..92): a one-pixel line along each edge
    // (rasterised within a pixel of it), under the dim, nothing inside.
    auto outline = [](uint32_t argb) { return FramePixOutlineDimmed(argb); };
    EXPECT_GE(PixelCount(image, 88, 58, 120, 62, outline), 32u);   // bottom
    EXPECT_GE(PixelCount(image, 88, 90, 120, 94, outline), 32u);   // top
    EXPECT_GE(PixelCount(image, 82, 64, 86, 88, outline), 24u);    // left
    EXPECT_GE(PixelCount(image, 122, 64, 126, 88, outline), 24u);  // right
    EXPECT_EQ(PixelCount(image, 86, 62, 122, 90, outline), 0u);
    EXPECT_TRUE(FramePixNear(PixelAt(image, 104, 76), clear, dim));
    // The modal frame (x 84..124, y 4..44) is above its dim: undimmed, its
    // grey would be 6 darker.
    EXPECT_TRUE(FramePixNear(PixelAt(image, 104, 24), 0xFF202020, 0, 2));
}

}  // namespace
