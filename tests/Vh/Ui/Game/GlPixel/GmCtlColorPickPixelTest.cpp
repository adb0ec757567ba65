// The colour picker drawn on the GLES back end by the framework's own passes
// and read back, compared with its golden PPM image
// (tests/Vh/Ui/Game/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well): the eight creation dyes in two rows of four square swatches, the
// pointer on one swatch of the lower row, grown by its spring to its full
// cell with its highlight ring, its neighbours at rest.
//
// The swatch art is written here into the test archive: a dark border, a
// white highlight ring and a white blank face that the dyes tint. Without
// an EGL display the case is skipped, unless CI is set in the environment:
// there it fails.
#include "Vh/Ui/Game/Controls/GmCtlColorPick.h"

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Const/ConstAppearance.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kPickPixWidth = 1024, kPickPixHeight = 536, kPickPixBand = 240;
constexpr uint32_t kPickPixX = 320, kPickPixY = 24, kPickPixW = 384, kPickPixH = 192;
constexpr int32_t kPickPixTolerance = 6;
constexpr double kPickPixOutlierShare = 0.02;
constexpr uint32_t kPickPixClear = 0xFF203040;
constexpr uint32_t kPickPixHovered = 5;
constexpr uint32_t kPickPixDyes = 8;

// The swatch sheet: four 32 x 32 cells (border, unused, highlight, blank).
std::vector<uint8_t> PickPixSheet() {
    std::vector<uint32_t> argb(128 * 32, 0);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            const uint32_t cx = x % 32;
            const bool edge = cx < 2 || cx >= 30 || y < 2 || y >= 30;
            switch (x / 32) {
                case GM_CTL_COLOR_PICK_CELL_BORDER:
                    argb[y * 128 + x] = edge ? 0xFF101010u : 0u;
                    break;
                case GM_CTL_COLOR_PICK_CELL_HIGHLIGHT:
                    argb[y * 128 + x] = edge ? 0xFFFFFFFFu : 0u;
                    break;
                case GM_CTL_COLOR_PICK_CELL_BLANK:
                    argb[y * 128 + x] = 0xFFFFFFFFu;
                    break;
                default:
                    break;
            }
        }
    return TgaFile(128, 32, argb);
}

class GmCtlColorPickPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kPickPixWidth, kPickPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Archive().Put(GM_CTL_COLOR_PICK_ART, 0, PickPixSheet());
        m_scene.Start();
    }
    void TearDown() override {
        if (m_picker)
            FrameDestroy(m_picker);
        m_scene.Stop();
        m_scene.Close();
    }

    // The picker of the eight starter dyes at its place on the screen.
    void CreatePicker() {
        uint32_t dyes[kPickPixDyes] = {};
        for (uint32_t i = 0; i < kPickPixDyes; ++i)
            dyes[i] = ConstItemColorGetStarterDye(i);
        const GmCtlColorPickCreate colors{dyes, GM_CTL_COLOR_KIND_ITEM_DYE, 0, kPickPixDyes, 2, -1};
        m_picker = FrameCreate(0, 0, 6, GmCtlColorPickProc, reinterpret_cast<uintptr_t>(&colors),
                               u"Colors");
        const float px = FrameGetPixelSize();
        const float offset[2] = {float(kPickPixX) * px, float(kPickPixY) * px};
        const float size[2] = {float(kPickPixW) * px, float(kPickPixH) * px};
        FrameSetRect(m_picker, offset, size);
    }

    CUiPixelScene m_scene;
    FrameId m_picker = 0;
};

// Screen pixels along the lower row's middle that are not the clear colour.
uint32_t LowerRowLit(const std::vector<uint32_t>& screen) {
    const uint32_t y = kPickPixHeight - kPickPixY - kPickPixH / 4;
    uint32_t n = 0;
    for (uint32_t x = kPickPixX; x < kPickPixX + kPickPixW; ++x)
        if ((screen[size_t(y) * kPickPixWidth + x] & 0xFFFFFF) != (kPickPixClear & 0xFFFFFF))
            ++n;
    return n;
}

TEST_F(GmCtlColorPickPixel, EightDyesInSquareRowsWithOneHoveredSwatch) {
    CreatePicker();
    const float px = FrameGetPixelSize();
    m_scene.Draw(2, kPickPixClear, true);

    // The pointer onto the swatch (window units, y up); the spring takes
    // it to its full cell over the frame's ticks.
    float frame[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(FrameGetChild(m_picker, kPickPixHovered), frame, client, clip);
    const EventMousePayload move{EVENT_BUTTON_NONE,
                                 0,
                                 (frame[0] + frame[2]) / 2 / (px * float(kPickPixWidth)),
                                 (frame[1] + frame[3]) / 2 / (px * float(kPickPixHeight)),
                                 0,
                                 0};
    FrameMouseInput(EVENT_MOUSE_MOVE, &move, sizeof(move));
    for (int i = 0; i < 20; ++i) {
        FrameMsgTick tick{0.1f, 0.1f};
        FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
        m_scene.Draw(1, kPickPixClear, true);
    }
    const std::vector<uint32_t> screen = m_scene.Draw(2, kPickPixClear, true);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kPickPixWidth, 0, kPickPixHeight - kPickPixBand, kPickPixWidth,
                      kPickPixBand);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCtlColorPick", image, kPickPixTolerance,
                      kPickPixOutlierShare, "VH_UI_PIXEL_PPM");

    // Along the lower row's middle the hovered swatch covers more of its
    // cell than its neighbour at rest.
    const uint32_t cell = kPickPixW / 4;
    const uint32_t y = kPickPixHeight - kPickPixY - kPickPixH / 4;
    auto covered = [&](uint32_t column) {
        uint32_t n = 0;
        for (uint32_t x = kPickPixX + column * cell; x < kPickPixX + (column + 1) * cell; ++x)
            if ((screen[size_t(y) * kPickPixWidth + x] & 0xFFFFFF) != (kPickPixClear & 0xFFFFFF))
                ++n;
        return n;
    };
    EXPECT_GT(covered(kPickPixHovered % 4), covered(kPickPixHovered % 4 + 1) + 8);
}

// Pickers made and destroyed one after another in one session each draw
// their lower row: the tints of the later ones, past the frame's budget of
// texture changes, still reach their page textures when these are drawn.
TEST_F(GmCtlColorPickPixel, EveryPickerOfASessionDrawsItsLowerRow) {
    uint32_t first = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        CreatePicker();
        const uint32_t lit = LowerRowLit(m_scene.Draw(2, kPickPixClear, true));
        if (round == 0) {
            first = lit;
            EXPECT_GT(first, kPickPixW / 2);
        }
        EXPECT_EQ(lit, first);
        FrameDestroy(m_picker);
        m_picker = 0;
        m_scene.Draw(1, kPickPixClear, true);
    }
}

}  // namespace
