// Control screens drawn on the GLES back end: a message dialog with
// marked-up text and three buttons, tabbed pages, a list with its header and
// scroll bar, and an edit with a selection beside a progress bar. Each is
// laid out and drawn by the framework's own passes into a 792 x 536 EGL
// pbuffer (the built-in glyph font, string files from memory) and the part
// of the screen where it lies is compared with its golden PPM image
// (tests/Engine/Controls/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites them,
// to be looked at before they are committed; VH_CTL_PIXEL_PPM=DIR writes
// them there as well) under the tolerance rules of the other pixel tests.
//
// The controls draw in their own unskinned looks (flat faces, the layers'
// default colours), and probes say what must be where: the dialog's
// buttons at its bottom right under its text, the current tab checked with
// its page below the tab row, the list's header row and selected row beside
// its scroll bar, the selection over the edit's text and the progress
// fill's share.
//
// The framework runs without an event context, as in the frame scene's
// pixel test. Without an EGL display the cases are skipped, unless CI is set
// in the environment: there they fail.
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kCtlPixWindowWidth = 792, kCtlPixWindowHeight = 536;
constexpr int32_t kCtlPixTolerance = 6;
constexpr double kCtlPixOutlierShare = 0.01;  // glyph edges
constexpr uint32_t kCtlPixClear = 0xFF406080;

// A pixel region of the screen, from its bottom-left.
struct CtlPixRegion {
    uint32_t x, y, width, height;
};

class CtlScreenPixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kCtlPixWindowWidth, kCtlPixWindowHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        FrameBroadcastRegister(FrameTreeReceiver, nullptr);
        Frame* root = new Frame(nullptr, 0, 0, nullptr);
        FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
        root->mouse.flags = 0;
        FrameSetRoot(root);
        FrameMainSetDevice(m_device);
        FrameLayoutApplyScreen(kCtlPixWindowWidth, kCtlPixWindowHeight, 1.0f);
        m_started = true;

        m_files = std::make_unique<CTextFiles>();
        m_files->SetLanguage(FrameGetLanguage(), 100, 1);
        std::map<unsigned, TextBytes> records;
        for (size_t i = 0; i < m_strings.size(); ++i)
            records[unsigned(i + 1)] = TextRecordPlain(m_strings[i]);
        m_files->Put(100, TextStringFile(records));
        for (size_t i = 0; i < m_strings.size(); ++i)
            m_coded.emplace_back(TextEncodeId(uint32_t(i + 1)));
        FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    }
    void TearDown() override {
        if (m_started) {
            FrameDestroyRecord(FrameRoot());
            DlgMsgReleaseImageList();
            FrameClearArtCache();
            FrameContentReset();
            FrameFontRelease();
            FrameTextStyleReset();
            FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
            FrameMsgReset();
            FrameResetRecordState();
            FrameMainSetDevice(nullptr);
        }
        m_files.reset();
        PixelGlesClose(m_device, m_previous);
    }

    // The coded string of text number n (1 up).
    const char16_t* Coded(uint32_t n) const {
        return m_coded[n - 1].c_str();
    }

    // A control at a rectangle in pixels from the screen's bottom-left
    // (none: left to the control).
    FrameId Make(FrameProcFn proc, uint32_t styles, uintptr_t createParam, float x = 0, float y = 0,
                 float w = 0, float h = 0) {
        const FrameId id = FrameCreate(0, styles, 0, proc, createParam, nullptr);
        if (w > 0) {
            const float px = FrameGetPixelSize();
            const float offset[2] = {x * px, y * px}, size[2] = {w * px, h * px};
            FrameSetRect(id, offset, size);
        }
        return id;
    }

    // Ticks of 100 ms, as the framework's frame event runs them, then the
    // region read back.
    CPixelImage Draw(const CtlPixRegion& region, unsigned ticks = 3) {
        for (unsigned i = 0; i < ticks; ++i) {
            FrameLayoutPass();
            FrameContentStep(0.1f);
            GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, kCtlPixClear);
            FrameCacheRender(0.1f);
            GrDeviceEndSubFrame(m_device);
        }
        std::vector<uint32_t> argb(size_t(kCtlPixWindowWidth) * kCtlPixWindowHeight);
        EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888,
                                       {kCtlPixWindowWidth, kCtlPixWindowHeight}, argb.data()));
        return PixelFromArgb(argb.data(), kCtlPixWindowWidth, region.x,
                             kCtlPixWindowHeight - region.y - region.height, region.width,
                             region.height);
    }

    void Compare(const std::string& name, const CPixelImage& got) {
        PixelExpectGolden("tests/Engine/Controls/GlPixel/Golden", name, got, kCtlPixTolerance,
                          kCtlPixOutlierShare, "VH_CTL_PIXEL_PPM");
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    bool m_started = false;
    std::unique_ptr<CTextFiles> m_files;
    std::vector<std::u16string> m_strings{
        u"Leave the <a=5>guild</a> and lose <b>all</b> ranks?",  // 1
        u"Yes",
        u"No",
        u"Cancel",  // 2-4
        u"Items",
        u"Skills",
        u"Quests",  // 5-7
        u"Name",
        u"Level",  // 8-9
    };
    std::vector<std::u16string> m_coded;
};

bool CtlPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kCtlPixTolerance)
            return false;
    }
    return true;
}

// How many pixels of a rectangle are near a colour.
uint32_t CtlPixCount(const CPixelImage& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                     uint32_t color) {
    return PixelCount(image, x0, y0, x1, y1, [color](uint32_t c) { return CtlPixNear(c, color); });
}

// Glyph pixels: the text is white (dimmer at glyph edges and under a
// translucent selection).
bool CtlPixBright(uint32_t argb) {
    return ((argb >> 16) & 0xFF) > 180 || ((argb >> 8) & 0xFF) > 180 || (argb & 0xFF) > 180;
}

// The runs of a colour along row y: {first x, end x} each.
std::vector<std::pair<uint32_t, uint32_t>> CtlPixRuns(const CPixelImage& image, uint32_t y,
                                                      uint32_t color) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t x = 0; x < image.width; ++x) {
        if (!CtlPixNear(PixelAt(image, x, y), color))
            continue;
        if (!runs.empty() && runs.back().second == x)
            runs.back().second = x + 1;
        else
            runs.push_back({x, x + 1});
    }
    return runs;
}

// The controls' own colours.
constexpr uint32_t kCtlPixButtonFace = 0xFF404040;
constexpr uint32_t kCtlPixButtonChecked = 0xFF8080FF;
constexpr uint32_t kCtlPixLayer4 = 0xFF808080;  // the list's selection, the progress fill
constexpr uint32_t kCtlPixEditBackground = 0xFF464646;
constexpr uint32_t kCtlPixScrollArrow = 0xFF606060;
constexpr uint32_t kCtlPixScrollTrack = 0xFFC8C8C8;
constexpr uint32_t kCtlPixScrollThumb = 0xFF808080;
// The edit's selection (0x60a096dc) over its background.
constexpr uint32_t kCtlPixEditSelection = 0xFF68647E;

using CtlPixSpans = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(CtlScreenPixel, MessageDialogWithThreeButtons) {
    const FrameId dialog = Make(DlgMsgProc, DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_PAIR,
                                reinterpret_cast<uintptr_t>(Coded(1)));
    DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_6, Coded(2));
    DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_4, Coded(3));
    DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_2, Coded(4));
    const CPixelImage image = Draw({196, 168, 400, 200});
    Compare("MessageDialog", image);

    // The dialog is centred on the screen (x 200 of the region): its text
    // starts at its left edge and its three buttons, in one row below the
    // text, end at its right edge.
    const CtlPixSpans faces = CtlPixRuns(image, 45, kCtlPixButtonFace);
    ASSERT_EQ(faces.size(), 3u);
    uint32_t textLeft = image.width;
    for (uint32_t x = 0; x < image.width && textLeft == image.width; ++x)
        if (PixelCount(image, x, 64, x + 1, image.height, CtlPixBright))
            textLeft = x;
    EXPECT_NEAR(double(faces[2].second) - 200, 200 - double(textLeft), 2.0);
    EXPECT_GT(faces[0].first, textLeft);
    for (const auto& [x0, x1] : faces) {
        // The face is inset by a pixel on each side.
        EXPECT_GE(x1 - x0 + 2, uint32_t(DLG_MSG_MIN_BUTTON_WIDTH / FrameGetPixelSize())) << x0;
        EXPECT_GT(PixelCount(image, x0, 43, x1, 62, CtlPixBright), 10u) << "a caption at " << x0;
    }
    EXPECT_EQ(PixelCount(image, 0, 64, image.width, 130, CtlPixBright), 0u);
    EXPECT_GT(PixelCount(image, 0, 130, image.width, image.height, CtlPixBright), 300u);
    // The link ("guild", the second word) in the link colour; the rest white.
    auto link = [](uint32_t c) { return (c & 0xFF) > 180 && ((c >> 16) & 0xFF) < 140; };
    EXPECT_GT(PixelCount(image, 90, 130, 125, image.height, link), 40u);
    EXPECT_EQ(PixelCount(image, 0, 130, 90, image.height, link), 0u);
    EXPECT_EQ(PixelCount(image, 125, 130, image.width, image.height, link), 0u);
}

TEST_F(CtlScreenPixel, TabbedPages) {
    const FrameId pages = Make(CtlPageProc, 0, 0, 4, 4, 232, 120);
    for (uint32_t i = 0; i < 3; ++i) {
        const CtlPageItem item{reinterpret_cast<uintptr_t>(Coded(5 + i)), 0, i, FrameLayerColorProc,
                               0};
        CtlPageAddPage(pages, item);
    }
    CtlPageSelect(pages, 1);
    const CPixelImage image = Draw({0, 0, 240, 128});
    Compare("TabbedPages", image);

    // Three tabs along the top left, the current one (the second) checked.
    const CtlPixSpans plain = CtlPixRuns(image, 122, kCtlPixButtonFace);
    const CtlPixSpans checked = CtlPixRuns(image, 122, kCtlPixButtonChecked);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_LT(plain[0].second, checked[0].first);
    EXPECT_LT(checked[0].second, plain[1].first);
    EXPECT_LT(plain[0].first, 10u);
    for (const auto& [x0, x1] : {plain[0], checked[0], plain[1]})
        EXPECT_GT(PixelCount(image, x0, 108, x1, 124, CtlPixBright), 10u) << "a caption at " << x0;
    // One page fills the rest below the tab row (its own black background).
    EXPECT_EQ(CtlPixCount(image, 4, 4, 236, 106, 0xFF000000), 232u * 102u);
    EXPECT_TRUE(CtlPixNear(PixelAt(image, 120, 107), kCtlPixClear));
}

TEST_F(CtlScreenPixel, ListWithHeaderAndScrollBar) {
    CtlListItem header[2] = {};
    header[0].fieldMask = header[1].fieldMask = CtlListItem::FIELD_TEXT;
    header[0].text = Coded(8);
    header[1].text = Coded(9);
    header[1].column = 1;
    const float widths[1] = {0.6f};
    const CtlListCreate create{2, widths, header};
    const FrameId list = Make(CtlListProc, CTL_LIST_STYLE_HEADER,
                              reinterpret_cast<uintptr_t>(&create), 4, 4, 232, 120);
    for (uint32_t row = 0; row < 10; ++row) {
        CtlListItem items[2] = {};
        items[0].fieldMask = items[1].fieldMask = CtlListItem::FIELD_TEXT;
        items[0].text = Coded(5 + row % 3);
        items[1].text = Coded(2 + row % 3);
        items[1].column = 1;
        CtlListAddRow(list, items);
    }
    CtlListSelect(list, 2);
    const CPixelImage image = Draw({0, 0, 240, 128});
    Compare("ListWithHeader", image);

    // Rows of 14 pixels from the top (y 124): the header (110..124), the
    // first data row (96..110) and the selected second one (82..96), the
    // only row on the selection's colour.
    EXPECT_GT(PixelCount(image, 4, 110, 220, 124, CtlPixBright), 30u) << "the header's text";
    EXPECT_GT(PixelCount(image, 4, 96, 220, 110, CtlPixBright), 30u) << "the first row's text";
    EXPECT_GT(PixelCount(image, 4, 82, 220, 96, CtlPixBright), 30u) << "the selected row's text";
    EXPECT_GT(CtlPixCount(image, 4, 82, 220, 96, kCtlPixLayer4), 2000u);
    EXPECT_EQ(CtlPixCount(image, 4, 4, 220, 82, kCtlPixLayer4), 0u);
    EXPECT_EQ(CtlPixCount(image, 4, 96, 220, 124, kCtlPixLayer4), 0u);
    // The scroll bar along the right edge: its arrows at both ends and, at
    // the first row, the thumb (7 of 10 rows) at the top of the track.
    EXPECT_TRUE(CtlPixNear(PixelAt(image, 230, 120), kCtlPixScrollArrow));
    EXPECT_TRUE(CtlPixNear(PixelAt(image, 230, 8), kCtlPixScrollArrow));
    EXPECT_TRUE(CtlPixNear(PixelAt(image, 230, 112), kCtlPixScrollThumb));
    EXPECT_TRUE(CtlPixNear(PixelAt(image, 230, 20), kCtlPixScrollTrack));
    const uint32_t thumb = CtlPixCount(image, 230, 15, 231, 114, kCtlPixScrollThumb);
    EXPECT_NEAR(double(thumb) / 99, 0.7, 0.03);
}

TEST_F(CtlScreenPixel, EditSelectionBesideProgressBar) {
    const FrameId edit = Make(CtlEditProc, 0, 0, 4, 4, 112, 24);
    CtlEditSetText(edit, u"Verdanthold");
    CtlEditSetSelection(edit, 6, 2);
    const FrameId progress = Make(CtlProgressProc, CTL_PROGRESS_STYLE_PERCENT, 0, 124, 4, 112, 24);
    CtlProgressSetMax(progress, 200);
    CtlProgressSetValue(progress, 50);
    const CPixelImage image = Draw({0, 0, 240, 32});
    Compare("EditAndProgress", image);

    // The edit (x 4..116): its background, and its selection of "rdan"
    // over the text, which shows through it.
    EXPECT_TRUE(CtlPixNear(PixelAt(image, 110, 16), kCtlPixEditBackground));
    auto selection = [](uint32_t c) { return CtlPixNear(c, kCtlPixEditSelection); };
    EXPECT_GT(PixelCount(image, 23, 8, 47, 26, selection), 200u);
    EXPECT_EQ(PixelCount(image, 0, 0, 23, 32, selection), 0u);
    EXPECT_EQ(PixelCount(image, 47, 0, 120, 32, selection), 0u);
    EXPECT_GT(PixelCount(image, 23, 8, 47, 26, CtlPixBright), 10u) << "the selected text";
    EXPECT_GT(PixelCount(image, 6, 8, 23, 26, CtlPixBright), 10u) << "the text before it";
    EXPECT_GT(PixelCount(image, 47, 8, 116, 26, CtlPixBright), 10u) << "the text after it";
    // The progress bar (x 124..236): a quarter filled from the left, the
    // text "25%" over the middle.
    uint32_t fillEnd = 124;
    while (fillEnd < 236 && CtlPixNear(PixelAt(image, fillEnd, 16), kCtlPixLayer4))
        ++fillEnd;
    EXPECT_NEAR(double(fillEnd - 124) / 112, 0.25, 0.01);
    EXPECT_EQ(CtlPixCount(image, 124, 4, fillEnd, 28, kCtlPixLayer4), (fillEnd - 124) * 24);
    EXPECT_EQ(CtlPixCount(image, fillEnd, 4, 160, 28, kCtlPixLayer4), 0u);
    EXPECT_GT(PixelCount(image, 160, 4, 200, 28, CtlPixBright), 10u) << "the percentage";
}

}  // namespace
