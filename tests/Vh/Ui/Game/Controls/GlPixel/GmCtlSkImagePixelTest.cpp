// Skill images drawn on the GLES back end in their states: a skill plain
// and darkened, the empty skill, a skill with its recharge clock a quarter
// gone, with its adrenaline fill half full, under the not-allowed shade,
// and with its requirement marks (the link it provides and the weapon it
// misses), laid out and drawn by the framework's own passes and read back.
// The row is compared with its golden PPM image
// (tests/Vh/Ui/Game/Controls/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites
// it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it
// there as well), and the icon material's formula is checked at sample
// texels: the frame cell's ring in its own colour, the icon's opaque half
// in its colour (darkened: a quarter of it, the rest its luminance) and its
// transparent half black.
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h); the
// skill's icon is written here: its left half one opaque colour, its right
// half transparent. Without an EGL display the case is skipped, unless CI
// is set in the environment: there it fails.
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Ui/GmSkImageGameFake.h"
#include "tests/TestUtil/Ui/GmSkImageReady.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The screen (the framework's least height); the row's band of it.
constexpr uint32_t kSkPixWidth = 1024, kSkPixHeight = 536, kSkPixBand = 160;
constexpr uint32_t kSkPixSide = 112, kSkPixGap = 16, kSkPixY = 24;
constexpr int32_t kSkPixTolerance = 6;
constexpr double kSkPixOutlierShare = 0.02;
constexpr uint32_t kSkPixClear = 0xFF203040;
constexpr uint32_t kSkPixIconColour = 0xFFC04830;

class GmCtlSkImagePixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kSkPixWidth, kSkPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        for (uint32_t id = 1; id < SKILLS && !m_skill; ++id)
            if (ConstSkillGetData(id)->iconFileId && ConstSkillGetData(id)->type == 3)
                m_skill = id;
        ASSERT_TRUE(m_skill);
        std::vector<uint32_t> icon(64 * 64);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                icon[y * 64 + x] = x < 32 ? kSkPixIconColour : 0x00FFFFFF;
        m_scene.Archive().Put(ConstSkillGetData(m_skill)->iconFileId, 0, TgaFile(64, 64, icon));
        m_scene.Start();
    }
    void TearDown() override {
        m_scene.Stop();
        m_scene.Close();
    }

    // The image of slot i along the row.
    FrameId Image(uint32_t i, uint32_t styles, uint32_t skill) const {
        const FrameId id = FrameCreate(0, styles, i + 1, GmCtlSkImageProc, 0, nullptr);
        const float px = FrameGetPixelSize();
        const float offset[2] = {float(kSkPixGap + i * (kSkPixSide + kSkPixGap)) * px,
                                 float(kSkPixY) * px};
        const float size[2] = {float(kSkPixSide) * px, float(kSkPixSide) * px};
        FrameSetRect(id, offset, size);
        FrameSendMsg(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
        return id;
    }

    CUiPixelScene m_scene;
    uint32_t m_skill = 0;
};

bool SkPixNear(uint32_t got, uint32_t want, int32_t tolerance = kSkPixTolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

uint32_t SkPixDarkened(uint32_t argb) {
    const float r = float(argb >> 16 & 0xFF), g = float(argb >> 8 & 0xFF), b = float(argb & 0xFF);
    const float l = 0.2125f * r + 0.7154f * g + 0.0721f * b;
    uint32_t out = 0xFF000000;
    int shift = 16;
    for (float c : {r, g, b}) {
        out |= uint32_t(std::lround(0.25f * c + 0.75f * l)) << shift;
        shift -= 8;
    }
    return out;
}

TEST_F(GmCtlSkImagePixel, SkillImagesInTheirStates) {
    constexpr uint32_t T = GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME;
    CGmSkImageGameFake game;
    GmSkImageGameState& g = CGmSkImageGameFake::State();
    g.controlled = 7;
    g.inventory = 50;
    g.rows[m_skill] = {1, 0, 0x2};
    Image(0, T, m_skill);
    FrameSendMsg(Image(1, T, m_skill), GM_CTL_SKILL_IMAGE_MSG_SET_DARKENED, 1, 0);
    Image(2, T, 0);
    const GmCtlSkImageTime recharge{6, 8};
    FrameSendMsg(Image(3, T, m_skill), GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE,
                 reinterpret_cast<uintptr_t>(&recharge), 0);
    const GmCtlSkImageAdrenaline adrenaline{1, 2};
    FrameSendMsg(Image(4, T, m_skill), GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE,
                 reinterpret_cast<uintptr_t>(&adrenaline), 0);
    FrameSendMsg(Image(5, T, m_skill), GM_CTL_SKILL_IMAGE_MSG_SET_NOT_ALLOWED, 1, 0);
    FrameSendMsg(Image(6, T | GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, m_skill),
                 GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, 7, 0);
    // The scene draws sub-frames only, without the frame end's texture
    // steps: they run here until the images' materials (which wait for
    // their textures: the icons are copied into the cache's template
    // format) are ready.
    m_scene.Draw(1, kSkPixClear);
    ASSERT_TRUE(WaitFor([] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        for (uint32_t slot = 1; slot <= 7; ++slot)
            if (!GmSkImageIconReady(FrameGetChild(0, slot)))
                return false;
        return true;
    }));
    const std::vector<uint32_t> screen = m_scene.Draw(4, kSkPixClear);
    const CPixelImage image = PixelFromArgb(screen.data(), kSkPixWidth, 0,
                                            kSkPixHeight - kSkPixBand, kSkPixWidth, kSkPixBand);
    PixelExpectGolden("tests/Vh/Ui/Game/Controls/GlPixel/Golden", "GmCtlSkImages", image,
                      kSkPixTolerance, kSkPixOutlierShare, "VH_UI_PIXEL_PPM");

    // Probes in the image square (x, y from its upper left corner, in
    // pixels of the 112-pixel square), clear of the provided link's corner
    // icon over its upper right 64 pixels.
    auto at = [&](uint32_t slot, uint32_t x, uint32_t y) {
        const uint32_t sx = kSkPixGap + slot * (kSkPixSide + kSkPixGap) + x;
        const uint32_t sy = kSkPixHeight - kSkPixY - kSkPixSide + y;
        return screen[size_t(sy) * kSkPixWidth + sx];
    };
    // The typed frame of a type-3 skill is variant 6, cell 2 of the sheet
    // (x 112, y 0); its ring is 6 of the cell's 56 pixels.
    const UiCtlArtFile* frames = nullptr;
    for (const UiCtlArtFile& art : UiCtlArtFiles())
        if (art.fileId == GM_CTL_SK_IMAGE_FRAMES_ART)
            frames = &art;
    ASSERT_TRUE(frames);
    const uint32_t cell = GmCtlSkImageFrameCell(6);
    const uint32_t ring = UiCtlArtCellColor(
        frames->fileId, UiCtlArtCellAt(*frames, cell % 4 * 56 + 15, cell / 4 * 56 + 54));
    struct Probe {
        const char* what;
        uint32_t slot, x, y;
        uint32_t want;
    };
    const Probe probes[] = {
        {"the frame ring over the icon", 0, 30, 108, ring},
        {"the frame ring, darkened image", 1, 30, 108, ring},
        {"the icon's opaque half", 0, 30, 56, kSkPixIconColour},
        {"darkened: a quarter of the colour, the rest its luminance", 1, 30, 56,
         SkPixDarkened(kSkPixIconColour)},
        {"the icon's transparent half turns black", 0, 82, 90, 0xFF000000},
        {"black darkened too", 1, 82, 90, 0xFF000000},
    };
    for (const Probe& p : probes) {
        const uint32_t got = at(p.slot, p.x, p.y);
        EXPECT_TRUE(SkPixNear(got, p.want))
            << p.what << ": " << std::hex << got << " want " << p.want;
    }
}

}  // namespace
