// Two agents' names over the 3-D view drawn on the GLES back end by the
// framework's own passes and read back, compared with its golden PPM image
// (tests/Vh/Ui/Game/AgentText/GlPixel/Golden, AtNames; VH_UPDATE_GOLDEN=1
// rewrites it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR
// writes it there as well). The recording agent view places two characters
// side by side at one depth, the second a little higher, so that their name
// labels (white "Mira Vale", yellow "Tomas Reed", each on its dark
// translucent background quad) overlap where they are anchored: the overlap
// pass lifts the second onto the first's top. Probes check that both names are drawn,
// the yellow one wholly above the white one, near the agents' x.
//
// The camera is the agent texts' harness's: the view looks along +y and the
// projection is the identity, so an agent at (x, d, z) shows at (x / d,
// -z / d) in the view's upward orientation. Without an EGL display the case
// is skipped, unless CI is set in the environment: there it fails.
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"
#include "Vh/Ui/Game/Gm.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One frame unit a pixel: the framework lays out at least 792 x 536 units.
constexpr uint32_t kAtPixWidth = 792, kAtPixHeight = 536;
// The golden is the middle of the screen, where the names are.
constexpr uint32_t kAtPixCrop[4] = {276, 208, 240, 120};  // x, y, width, height
constexpr int32_t kAtPixTolerance = 6;
constexpr double kAtPixOutlierShare = 0.02;  // glyph edges
constexpr uint32_t kAtPixWorld = 0xFF305030;
constexpr uint32_t kAtPixNameText = 2729;  // the character client's "%str1%"
constexpr float kAtPixDepth = 512.0f;
constexpr uint32_t kAtPixWhite = 0xFFFFFFFF, kAtPixYellow = 0xFFFFE000;

class AtNamesPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kAtPixWidth, kAtPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings({{kAtPixNameText, u"%str1%"}}, {FrameGetLanguage()}, 1000);
        FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
        PrefSetLocalPath(u"/nonexistent/vh-agent-text-pixel/Prefs.ini");
        PrefStartup();
        m_av = std::make_unique<CAvCallLog>();
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, FrameDefProc, 0, u"View");
        AtInitialize();
        float size[2] = {};
        FrameGetScreenExtent(size);
        GmViewSetSize(size);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        if (AtIsInitialized())
            AtShutdown();
        if (m_scene.Started()) {
            const float none[2] = {0, 0};
            GmViewSetSize(none);
            PrefReset();
            PrefSetLocalPath(nullptr);
        }
        m_av.reset();
        m_scene.Stop();
        TextRecycleScratch();
        m_files.reset();
        m_scene.Close();
    }

    // A character at normalised screen point (nx, ny) with its name label.
    void Agent(uint32_t agent, float nx, float ny, const char16_t* name, uint32_t color) {
        m_av->agents[agent] = {AvVec3{nx * kAtPixDepth, kAtPixDepth, -ny * kAtPixDepth}, 100};
        const std::u16string coded =
            TextEncodeFormat(kAtPixNameText, {TextStr(TEXT_PARAM_STR1, name)});
        const AvLabelMsg msg{agent, 1, 1, coded.c_str(), 0, color, 0, 0, nullptr, 0, 0};
        FrameCreate(m_view, FRAME_STYLE_RELAYOUT_PARENT, agent, AtNameProc,
                    reinterpret_cast<uintptr_t>(&msg), nullptr);
    }
    // Frames of the view: the camera's matrices and the overlap pass, as the
    // game view runs them before the interface is drawn.
    std::vector<uint32_t> Draw(unsigned ticks) {
        std::vector<uint32_t> screen;
        for (unsigned i = 0; i < ticks; ++i) {
            GrMatrix view{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}}, GR_MATRIX_ROTATE};
            GrTransformLoadMatrix(GR_TRANSFORM_VIEW, view);
            GrMatrix projection{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
            GrTransformLoadMatrix(GR_TRANSFORM_PROJECTION, projection);
            AtUpdate();
            screen = m_scene.Draw(1, kAtPixWorld, true);
        }
        return screen;
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    std::unique_ptr<CAvCallLog> m_av;
    FrameId m_view = 0;
};

// The rows (from the top) and columns where a colour's light pixels are.
struct AtPixBand {
    uint32_t top = ~0u, bottom = 0, left = ~0u, right = 0;
    bool Found() const {
        return top <= bottom;
    }
};

AtPixBand AtPixFind(const std::vector<uint32_t>& screen, bool yellow) {
    AtPixBand band;
    for (uint32_t y = 0; y < kAtPixHeight; ++y)
        for (uint32_t x = 0; x < kAtPixWidth; ++x) {
            const uint32_t p = screen[size_t(y) * kAtPixWidth + x];
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            const bool match =
                yellow ? (r > 0xC0 && g > 0xA0 && b < 0x60) : (r > 0xC0 && g > 0xC0 && b > 0xC0);
            if (!match)
                continue;
            band.top = std::min(band.top, y);
            band.bottom = std::max(band.bottom, y);
            band.left = std::min(band.left, x);
            band.right = std::max(band.right, x);
        }
    return band;
}

TEST_F(AtNamesPixel, TwoCloseAgentsNamesPushedApart) {
    Agent(1, -0.05f, 0.0f, u"Mira Vale", kAtPixWhite);
    Agent(2, 0.05f, 0.02f, u"Tomas Reed", kAtPixYellow);
    const std::vector<uint32_t> screen = Draw(6);

    const AtPixBand white = AtPixFind(screen, false), yellow = AtPixFind(screen, true);
    ASSERT_TRUE(white.Found()) << "the first name drawn";
    ASSERT_TRUE(yellow.Found()) << "the second name drawn";
    EXPECT_LT(yellow.bottom, white.top) << "the second lifted wholly above the first";
    EXPECT_GE(white.bottom - white.top, 6u) << "a line of text, not a speck";
    EXPECT_GE(white.right - white.left, 20u);
    EXPECT_GE(yellow.right - yellow.left, 20u);
    // Both over the agents, which stand a few pixels either side of the
    // middle; the names overlap in x, which is why one was lifted.
    const uint32_t middle = kAtPixWidth / 2;
    EXPECT_LT(white.left, middle);
    EXPECT_GT(yellow.right, middle);
    EXPECT_LT(yellow.left, white.right);
    // The anchors stand at the screen's middle row; the lower name sits
    // just below the first agent's feet anchor, not at the screen's edge.
    EXPECT_NEAR(double(white.top + white.bottom) / 2, kAtPixHeight / 2.0, 20.0);

    const CPixelImage image = PixelFromArgb(screen.data(), kAtPixWidth, kAtPixCrop[0],
                                            kAtPixCrop[1], kAtPixCrop[2], kAtPixCrop[3]);
    PixelExpectGolden("tests/Vh/Ui/Game/AgentText/GlPixel/Golden", "AtNames", image,
                      kAtPixTolerance, kAtPixOutlierShare, "VH_UI_PIXEL_PPM");
}

}  // namespace
