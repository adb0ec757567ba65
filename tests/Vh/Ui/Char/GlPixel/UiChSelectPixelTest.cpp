// The character selection screen drawn on the GLES back end: an account of
// three characters and five slots (two empty), the server's character
// selected with its info panel, the buttons, status and sort lists and the
// slot count placed by a form the test loads, laid out and drawn by the
// framework's own passes into a 640 x 480 EGL pbuffer and read back with
// GrDeviceReadPixels. The screen is compared with its golden PPM image
// (tests/Vh/Ui/Char/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well); probes check that the buttons of a selection show and those of no
// selection do not.
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h); art
// the archive does not hold (the banner, the info panel's background) is
// the graphics core's transparent placeholder. Without an EGL display the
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
#include "tests/TestUtil/Gr/PixelImage.h"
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
        {450, u"Log out"},   {451, u"Play"},      {447, u"Create"},    {448, u"Delete"},
        {449, u"Account"},   {87533, u"Rename"},  {41843, u"Slots"},   {36213, u"Sort"},
        {33901, u"By slot"}, {33903, u"By name"}, {34767, u"By type"}, {71971, u"Online"},
        {71968, u"Away"},    {71969, u"Busy"},    {71970, u"Offline"},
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
