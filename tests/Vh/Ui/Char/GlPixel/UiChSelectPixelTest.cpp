// The character selection screen drawn on the GLES back end: an account of
// three characters and five slots (two empty) as five cards of the selector's
// carousel, the characters' cards showing their portraits (rendered into the
// selector's render targets: no preview model here, so the region picture
// behind it), the empty slots the bare card frame; the server's character
// selected (its border) with its info panel showing its summary; the
// buttons, status and sort lists and the slot count placed by a form the
// test loads, laid out and drawn by the
// framework's own passes into a 640 x 480 EGL pbuffer and read back with
// GrDeviceReadPixels. The screen is compared with its golden PPM image
// (tests/Vh/Ui/Char/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well); probes check that the buttons of a selection show and those of no
// selection do not.
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h) and
// the cards' own (frame, border, glow, the region picture of the
// characters' map and the selector's banner, written here); art the archive does not hold (the info
// panel's background) is the graphics core's transparent placeholder. Without an EGL display the
// case is skipped, unless CI is set in the environment: there it fails.
#include "Vh/Ui/Char/UiChSelect.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Ui/Char/UiChSelector.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChSelPixWidth = 640, kChSelPixHeight = 480;
constexpr int32_t kChSelPixTolerance = 6;
constexpr double kChSelPixOutlierShare = 0.02;  // glyph edges, the art's filtered cell edges
constexpr uint32_t kChSelPixClear = 0xFF203040;

// Where the form puts the screen's children, in design units of 640 x 480.
constexpr char kChSelPixForm[] =
    "[UiCharSelect]\n"
    "DefSize=640,480\n"
    "SlotCount=16,12,200,20,LT\n"
    "Sort=400,12,224,24,RT\n"
    "Info=400,60,224,120,RT\n"
    "Selector=200,300,240,110,B\n"
    "StatusOverride=480,300,144,24,RB\n"
    "Play=480,336,144,32,RB\n"
    "PlayNoChar=480,336,144,32,RB\n"
    "CharRename=480,376,144,28,RB\n"
    "CharDelete=480,408,144,28,RB\n"
    "CharCreate=480,440,144,28,RB\n"
    "CharCreateNoChar=480,440,144,28,RB\n"
    "EditAcct=16,408,144,28,LB\n"
    "Logout=16,440,144,28,LB\n";

const std::map<uint32_t, std::u16string>& ChSelPixStrings() {
    static const std::map<uint32_t, std::u16string> strings = {
        {450, u"Log out"},
        {451, u"Play"},
        {447, u"Create"},
        {448, u"Delete"},
        {449, u"Account"},
        {87533, u"Rename"},
        {41843, u"Slots"},
        {36213, u"Sort"},
        {33901, u"By slot"},
        {33903, u"By name"},
        {34767, u"By type"},
        {71971, u"Online"},
        {71968, u"Away"},
        {71969, u"Busy"},
        {71970, u"Offline"},
        {8, u"%str1%"},
        {10, u""},
        {11, u""},
        {456, u"Roleplay"},
        {458, u"Level %num1%"},
        {3, u"No profession"},
    };
    return strings;
}

class UiChSelectPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kChSelPixWidth, kChSelPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        // The cards' art: the card frame, its border, the corner glow and
        // the region picture behind the characters' portraits.
        m_scene.Archive().Put(164398, 0, TgaFile(16, 16, std::vector<uint32_t>(256, 0xff6a4a2a)));
        m_scene.Archive().Put(164397, 0, TgaFile(16, 16, std::vector<uint32_t>(256, 0xffe0c060)));
        m_scene.Archive().Put(164307, 0, TgaFile(16, 16, std::vector<uint32_t>(256, 0xff402010)));
        std::vector<uint32_t> region(64 * 64);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                region[y * 64 + x] = 0xff000000u | (0x30 + y * 2) << 16 | (0x50 + x) << 8 | 0x90;
        CUiChSummary level7;
        level7.level = 7;
        TArray<uint8_t> summaryBytes;
        level7.Encode(&summaryBytes);
        m_scene.Archive().Put(UiChSelectorRegionArt(summaryBytes.Ptr(), summaryBytes.Count()), 0,
                              TgaFile(64, 64, region));
        // The selector's banner: opaque at the top half, clear below.
        std::vector<uint32_t> banner(64 * 32, 0);
        for (uint32_t i = 0; i < 64 * 16; ++i)
            banner[i] = 0xc0305070;
        m_scene.Archive().Put(200570, 0, TgaFile(64, 32, banner));
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings(ChSelPixStrings());
        for (uint32_t style : {0u, 1u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        FrameLoadFormsFromData(kChSelPixForm, sizeof(kChSelPixForm) - 1);
        GcSessionState& session = GcSession();
        session.characters.SetCount(0);
        for (const char16_t* name : {u"Cora Lind", u"Ada Moss", u"Bram Holt"}) {
            GcCharacter record{};
            StrCopy(record.name, name, 20);
            CUiChSummary summary;
            summary.level = 7;
            TArray<uint8_t> bytes;
            record.summaryBytes = summary.Encode(&bytes);
            std::memcpy(record.summary, bytes.Ptr(), bytes.Count());
            session.characters.Add(record);
        }
        session.content.SetCount(0);
        session.content.Add(GcContentEntry{CHSELECT_CONTENT_SLOTS, 3});
        StrCopy(session.characterName, u"Bram Holt", 20);
    }
    void TearDown() override {
        if (m_scene.Started()) {
            m_scene.Stop();
            DlgMsgReleaseImageList();
            CtlEditEnableOnScreenKeyboard(false);
        }
        GcSession().characters.SetCount(0);
        GcSession().content.SetCount(0);
        std::memset(GcSession().characterName, 0, sizeof(GcSession().characterName));
        m_files.reset();
        m_scene.Close();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
};

TEST_F(UiChSelectPixel, ThreeCharactersAndTwoEmptySlots) {
    // The pre-game screen's place: a full-screen parent.
    const FrameId parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameDefProc, 0, u"Pregame");
    ASSERT_NE(parent, 0u);
    const FrameId select =
        FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 1, UiChSelectProc, 0, nullptr);
    ASSERT_NE(select, 0u);
    const std::vector<uint32_t> screen = m_scene.Draw(10, kChSelPixClear);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kChSelPixWidth, 0, 0, kChSelPixWidth, kChSelPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Char/GlPixel/Golden", "UiChSelectScreen", image,
                      kChSelPixTolerance, kChSelPixOutlierShare, "VH_UI_PIXEL_PPM");
    // A character is selected: Play and CharCreate show, their twins of no
    // selection do not; the clear colour where no child is.
    EXPECT_TRUE(FrameIsShown(FrameGetChild(select, CHSELECT_CHILD_PLAY)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(select, CHSELECT_CHILD_PLAY_NO_CHAR)));
    const uint32_t empty = PixelAt(image, 320, kChSelPixHeight - 1 - 200);
    EXPECT_EQ(empty & 0xFFFFFF, kChSelPixClear & 0xFFFFFF) << std::hex << empty;
    FrameDestroy(parent);
}

}  // namespace
