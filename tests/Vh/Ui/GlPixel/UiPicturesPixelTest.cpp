// A guild tabard, a mission picture and a tooltip over the root, drawn on
// the GLES back end into a 320 x 200 EGL pbuffer by the framework's own
// passes and read back: the tabard of a team colour without an emblem in
// its 1:2 proportion, the picture of a mission whose row has no picture
// file (magenta, so that it is seen), and a text tip on the game's tooltip
// window with its fill colour and the test archive's border art
// (tests/TestUtil/Model/UiCtlArtFiles.h). The whole screen is compared with
// its golden PPM image (tests/Vh/Ui/GlPixel/Golden, UiPictures;
// VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is committed;
// VH_UI_PIXEL_PPM=DIR writes it there as well); probes check the magenta
// picture and the tip's fill. Without an EGL display the case is skipped,
// unless CI is set in the environment: there it fails.
#include "Vh/Ui/UiMissionImage.h"
#include "Vh/Ui/UiTabard.h"
#include "Vh/Ui/UiTip.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Text/Text.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstGuild.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

// The screen is the layout's least extent (a unit is a pixel); the golden
// is its bottom-left 320 x 200.
constexpr uint32_t kPicPixScreenWidth = 792, kPicPixScreenHeight = 536;
constexpr uint32_t kPicPixWidth = 320, kPicPixHeight = 200;
constexpr uint32_t kPicPixShapeLeft = 0xFFE0E0E0, kPicPixShapeRight = 0xFF808080;
constexpr uint32_t kPicPixClear = 0xFF202830;
constexpr uint32_t kPicPixTipColor = 0xFF305070;
constexpr uint32_t kPicPixMission = 20;
constexpr int32_t kPicPixTolerance = 6;
constexpr double kPicPixOutlierShare = 0.02;

bool PicPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kPicPixTolerance)
            return false;
    return true;
}

class UiPicturesPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kPicPixScreenWidth, kPicPixScreenHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        // The tabard shape's base texture: light on the left, grey on the right.
        std::vector<uint32_t> shape(256 * 256, kPicPixShapeRight);
        for (uint32_t y = 0; y < 256; ++y)
            std::fill(shape.begin() + y * 256, shape.begin() + y * 256 + 128, kPicPixShapeLeft);
        m_scene.Archive().Put(ConstEmblemGetShapeFileIds(0)[0], 0, TgaFile(256, 256, shape));
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->SetLanguage(FrameGetLanguage(), 100, 1);
        m_files->Put(100, TextStringFile({{1, TextRecordPlain(u"Tip")}}));
        FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
        m_row = *ConstMissionGetClientData(kPicPixMission);
        m_row.mapFileId = 0;
        ConstMissionSetTestRow(kPicPixMission, &m_row);
    }
    void TearDown() override {
        ConstMissionSetTestRow(kPicPixMission, nullptr);
        if (m_scene.Started())
            CompositeCacheClear();
        m_scene.Stop();
        m_files.reset();
        m_scene.Close();
    }

    // A frame at a rectangle in pixels from the bottom-left.
    static FrameId Make(FrameProcFn proc, uint32_t styles, uintptr_t createParam, float x, float y,
                        float w, float h) {
        const FrameId id = FrameCreate(0, styles, 0, proc, createParam, nullptr);
        const float px = FrameGetPixelSize();
        const float offset[2] = {x * px, y * px}, size[2] = {w * px, h * px};
        FrameSetRect(id, offset, size);
        return id;
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    ConstMission m_row = {};
};

TEST_F(UiPicturesPixel, TabardMissionPictureAndTip) {
    const UiTabardSource tabard = {1, nullptr};
    const FrameId tabardFrame =
        Make(UiTabardProc, 0, reinterpret_cast<uintptr_t>(&tabard), 16, 36, 64, 128);
    const uint32_t mission = kPicPixMission;
    const FrameId missionFrame =
        Make(UiMissionImageProc, UI_MISSION_IMAGE_STYLE_PLAIN | UI_MISSION_IMAGE_STYLE_NO_CAPTION,
             reinterpret_cast<uintptr_t>(&mission), 100, 68, 96, 96);
    const FrameId picture = FrameGetChild(missionFrame, 0);
    const float px = FrameGetPixelSize();
    const float offset[2] = {0, 0}, side[2] = {96 * px, 96 * px};
    FrameSetRect(picture, offset, side);
    const FrameId tip =
        Make(UiTipTextProc, 0, reinterpret_cast<uintptr_t>(TextEncodeId(1)), 212, 100, 96, 48);
    FrameSendMsg(tip, UI_CTL_TIP_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&kPicPixTipColor), 0);
    ASSERT_NE(UiTabardGetId(tabardFrame), 0u);
    // The scene draws sub-frames only, without the frame end's texture steps
    // (a new budget, then the finished file reads and the changes queued
    // over the last budget): they run here until the tabard's picture is
    // painted (its shape read, blitted and recoloured).
    HGrMaterial material = TabardGetMaterial(UiTabardGetId(tabardFrame));
    const CIGrTexture* painted = IGrMaterialGetTexture(IGrMaterialFromHandle(material), 0);
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        return !static_cast<const CIGrTexture2dData*>(painted->m_data)->m_mods.Count();
    }));
    HandleClose(HandleFrom(material));

    const std::vector<uint32_t> screen = m_scene.Draw(10, kPicPixClear, true);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kPicPixScreenWidth, 0, kPicPixScreenHeight - kPicPixHeight,
                      kPicPixWidth, kPicPixHeight);
    PixelExpectGolden("tests/Vh/Ui/GlPixel/Golden", "UiPictures", image, kPicPixTolerance,
                      kPicPixOutlierShare, "VH_UI_PIXEL_PPM");
    // From the bottom-left: the mission picture's middle and the tip's; the
    // tabard's column is 64 wide and 128 high, the clear colour beside it.
    EXPECT_TRUE(PicPixNear(PixelAt(image, 148, 116), UI_MISSION_MAGENTA))
        << std::hex << PixelAt(image, 148, 116);
    EXPECT_TRUE(PicPixNear(PixelAt(image, 270, 124), kPicPixTipColor))
        << std::hex << PixelAt(image, 270, 124);
    EXPECT_FALSE(PicPixNear(PixelAt(image, 48, 100), kPicPixClear));
    EXPECT_TRUE(PicPixNear(PixelAt(image, 48, 170), kPicPixClear));
    EXPECT_TRUE(PicPixNear(PixelAt(image, 86, 100), kPicPixClear));
    FrameDestroy(tip);
    FrameDestroy(missionFrame);
    FrameDestroy(tabardFrame);
    EXPECT_EQ(TabardCount(), 0u);
}

}  // namespace
