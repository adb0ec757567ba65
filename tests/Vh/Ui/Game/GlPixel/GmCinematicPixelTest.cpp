// The cinematic letterbox drawn on the GLES back end by the framework's own
// passes and read back, compared with its golden PPM image
// (tests/Vh/Ui/Game/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well): a 16:9 screen with the black bars of a running cinematic over the
// world (the clear colour), a subtitle in the bottom bar and a caption (a
// title label with its sub text) in the middle, the skip button in the
// bottom bar's corner. Without an EGL display the case is skipped, unless
// CI is set in the environment: there it fails.
#include "Vh/Ui/Game/GmCinematic.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Ui/Game/GmLabel.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCinePixWidth = 640, kCinePixHeight = 360;
constexpr int32_t kCinePixTolerance = 6;
constexpr double kCinePixOutlierShare = 0.02;  // glyph edges
constexpr uint32_t kCinePixWorld = 0xFF406080;
constexpr uint32_t kCinePixSubtitle = 61401, kCinePixCaption = 61402, kCinePixCaptionSub = 61403;

class GmCinematicPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kCinePixWidth, kCinePixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Start();
        const std::map<uint32_t, std::u16string> strings = {
            {GM_CINEMATIC_TEXT_SKIP, u"Skip"},
            {GM_CINEMATIC_TEXT_SKIP_COUNT, u"%num1% of %num2%"},
            {kCinePixSubtitle, u"The gate is open."},
            {kCinePixCaption, u"Ascalon"},
            {kCinePixCaptionSub, u"Three days later"}};
        std::map<uint32_t, std::map<unsigned, TextBytes>> byFile;
        for (const auto& [id, text] : strings)
            byFile[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
        const uint32_t fileCount = kCinePixCaptionSub / TEXT_STRINGS_PER_FILE + 1;
        m_files = std::make_unique<CTextFiles>();
        m_files->SetLanguage(FrameGetLanguage(), 1000, fileCount);
        for (uint32_t f = 0; f < fileCount; ++f)
            m_files->Put(1000 + f, TextStringFile(byFile[f]));
        for (uint32_t style : {0u, 9u, 10u, 11u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
    }
    void TearDown() override {
        if (m_scene.Started())
            GmLabelFadeAll();
        if (m_box)
            FrameDestroy(m_box);
        m_scene.Stop();
        TextRecycleScratch();
        m_files.reset();
        m_scene.Close();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    FrameId m_box = 0;
};

TEST_F(GmCinematicPixel, LetterboxWithSubtitleAndCaption) {
    m_box = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, GmCinematicEffectsProc, 0, u"Letterbox");
    FrameSetLayer(m_box, 5);
    FrameBroadcastMsg(FRAME_MSG_GAME + CINE_UI_STARTED, 1, 0);
    const CineUiServerValues votes{1, 3};
    FrameBroadcastMsg(FRAME_MSG_GAME + CINE_UI_SERVER_VALUES, reinterpret_cast<uintptr_t>(&votes),
                      0);
    TextBuffer subtitle, caption, captionSub;
    const CineUiLine line{TextEncodeIdBuf(&subtitle, kCinePixSubtitle), 60000};
    FrameBroadcastMsg(FRAME_MSG_GAME + CINE_UI_LINE, reinterpret_cast<uintptr_t>(&line), 0);
    const CineUiTextPair pair{TextEncodeIdBuf(&caption, kCinePixCaption),
                              TextEncodeIdBuf(&captionSub, kCinePixCaptionSub), 60000};
    FrameBroadcastMsg(FRAME_MSG_GAME + CINE_UI_TEXT_PAIR, reinterpret_cast<uintptr_t>(&pair), 0);
    // The caption's name fades in over 2 s, its sub text a second later.
    const std::vector<uint32_t> screen = m_scene.Draw(40, kCinePixWorld, true);

    float extent[2] = {};
    FrameGetScreenExtent(extent);
    const float px = extent[1] / float(kCinePixHeight);
    const auto bar = uint32_t(GmCinematicBarSize(extent[0], extent[1]) / px);
    // 16:9: the bars are an eighth of the height together.
    EXPECT_NEAR(float(bar), kCinePixHeight / 16.0f, 1.0f);
    auto pixel = [&](uint32_t x, uint32_t yDown) {
        return screen[size_t(yDown) * kCinePixWidth + x] & 0xFFFFFF;
    };
    // Black bars at the top and the bottom (their edges), the world between.
    EXPECT_EQ(pixel(4, 1), 0u);
    EXPECT_EQ(pixel(4, bar - 2), 0u);
    EXPECT_EQ(pixel(4, kCinePixHeight - 2), 0u);
    EXPECT_EQ(pixel(4, kCinePixHeight - bar + 1), 0u);
    EXPECT_EQ(pixel(4, bar + 2), kCinePixWorld & 0xFFFFFF);
    EXPECT_EQ(pixel(4, kCinePixHeight - bar - 2), kCinePixWorld & 0xFFFFFF);
    // Something light in the bottom bar's middle (the subtitle) and in the
    // screen's middle (the caption).
    auto light = [&](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                if ((pixel(x, y) & 0xFF) > 0xC0 && (pixel(x, y) >> 16) > 0xC0)
                    return true;
        return false;
    };
    EXPECT_TRUE(
        light(kCinePixWidth / 4, kCinePixWidth * 3 / 4, kCinePixHeight - bar, kCinePixHeight));
    EXPECT_TRUE(light(kCinePixWidth / 4, kCinePixWidth * 3 / 4, bar + 8, kCinePixHeight - bar - 8));

    const CPixelImage image =
        PixelFromArgb(screen.data(), kCinePixWidth, 0, 0, kCinePixWidth, kCinePixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "GmCinematic", image, kCinePixTolerance,
                      kCinePixOutlierShare, "VH_UI_PIXEL_PPM");
}

}  // namespace
