// The game's edit boxes and the district chooser with its list open, drawn
// on the GLES back end: an edit box holding a selection (without the
// keyboard focus: the idle field), an edit box with the focus and its caret
// at the end of its text (the focused field), and the HUD's district
// chooser of a map whose counts are known (three districts in English),
// its list opened below it; laid out and drawn by the framework's own
// passes into a 480 x 300 EGL pbuffer, read back and compared with its
// golden PPM image (tests/Vh/Ui/Game/GlPixel/Golden; VH_UPDATE_GOLDEN=1
// rewrites it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR
// writes it there as well).
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h):
// every cell a flat colour of its own, so probes name the art that must
// show where. Without an EGL display the case is skipped, unless CI is set
// in the environment: there it fails.
#include "Vh/Ui/Controls/UiCtlDistrict.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlEditBox.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kEditDistPixWidth = 480, kEditDistPixHeight = 300;
constexpr int32_t kEditDistPixTolerance = 6;
constexpr double kEditDistPixOutlierShare = 0.02;  // glyph edges, the art's filtered cell edges
constexpr uint32_t kEditDistPixClear = 0xFF203040;
constexpr uint32_t kEditDistPixMission = 10;

const UiCtlDistrictHost kEditDistPixHost = {
    [](uint32_t, int32_t) { return UI_CTL_DISTRICT_COUNTS_CURRENT; },
    [](uint32_t, int32_t, uint32_t language) { return language == 0 ? 3u : 0u; },
    nullptr,
    [] { return 0u; },
    [] { return 0u; },
    nullptr,
    nullptr,
};

class UiCtlEditDistrictPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kEditDistPixWidth, kEditDistPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Start();
        const std::map<uint32_t, std::u16string> strings = {
            {UI_CTL_DISTRICT_TEXT_ANY, u"Any district"},
            {UI_CTL_DISTRICT_TEXT_NUMBER, u"District %num1%"},
            {UI_CTL_DISTRICT_TEXT_ENTRY, u"%str1% - %str2%"},
            {UI_CTL_DISTRICT_TEXT_LABEL, u"%str1% (%str2%)"},
            {UI_CTL_DISTRICT_TEXT_REGION_FIRST, u"America"},
            {UI_CTL_DISTRICT_TEXT_REGION_FIRST + 1, u"Europe"},
            {UI_CTL_DISTRICT_TEXT_REGION_FIRST + 2, u"Asia"},
            {UI_CTL_DISTRICT_TEXT_REGION_FIRST + 3, u"International"},
            {UI_CTL_DISTRICT_TEXT_MORE, u"More..."},
            {LangGetNameTextId(0), u"English"},
        };
        std::map<uint32_t, std::map<unsigned, TextBytes>> byFile;
        uint32_t last = 0;
        for (const auto& [id, text] : strings) {
            byFile[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
            last = id > last ? id : last;
        }
        const uint32_t fileCount = last / TEXT_STRINGS_PER_FILE + 1;
        m_files = std::make_unique<CTextFiles>();
        m_files->SetLanguage(FrameGetLanguage(), 1000, fileCount);
        for (uint32_t f = 0; f < fileCount; ++f)
            m_files->Put(1000 + f, TextStringFile(byFile[f]));
        for (uint32_t style : {0u, 1u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        UiCtlDistrictSetHost(&kEditDistPixHost);
        ConstMission row{};
        ConstMissionSetTestRow(kEditDistPixMission, &row);
    }
    void TearDown() override {
        m_scene.Stop();
        UiCtlDistrictSetHost(nullptr);
        ConstMissionSetTestRow(kEditDistPixMission, nullptr);
        m_files.reset();
        TextRecycleScratch();
        m_scene.Close();
    }

    // A frame at a rectangle in pixels from the screen's bottom-left.
    static FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, float x, float y, float w,
                        float h) {
        const FrameId id = FrameCreate(0, styles, code, proc, 0, nullptr);
        const float px = FrameGetPixelSize();
        const float offset[2] = {x * px, y * px}, size[2] = {w * px, h * px};
        FrameSetRect(id, offset, size);
        return id;
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
};

TEST_F(UiCtlEditDistrictPixel, EditBoxesAndOpenDistrictList) {
    const FrameId selected = Make(UiCtlEditProc, 0, 1, 20, 250, 200, 28);
    CtlEditSetText(selected, u"Verdanthold");
    CtlEditSetSelection(selected, 3, 8);
    const FrameId focused = Make(UiCtlEditProc, 0, 2, 20, 210, 200, 28);
    CtlEditSetText(focused, u"Caret");
    FrameSetKeyFocus(focused);
    CtlEditSetSelection(focused, 5, 5);

    const FrameId chooser =
        Make(UiCtlDistrictProc, UI_CTL_DISTRICT_STYLE_FULL_WIDTH, 3, 250, 250, 210, 30);
    const UiCtlDistrict current = {kEditDistPixMission, 0, 0, 2};
    FrameSendMsg(chooser, UI_CTL_DISTRICT_MSG_SET_CURRENT, reinterpret_cast<uintptr_t>(&current),
                 0);
    m_scene.Draw(5, kEditDistPixClear, true);
    const FrameId list = FrameGetChild(chooser, UI_CTL_DISTRICT_CHILD_LIST);
    ASSERT_TRUE(list);
    CtlDropListOpen(list);
    const std::vector<uint32_t> screen = m_scene.Draw(10, kEditDistPixClear, true);
    PixelExpectGolden("tests/Vh/Ui/Game/GlPixel/Golden", "UiCtlEditDistrict",
                      PixelFromArgb(screen.data(), kEditDistPixWidth, 0, 0, kEditDistPixWidth,
                                    kEditDistPixHeight),
                      kEditDistPixTolerance, kEditDistPixOutlierShare, "VH_UI_PIXEL_PPM");
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_EQ(CtlDropListGetCount(list), 6u) << "any, 1..3, international, more";
}

}  // namespace
