// The chat window's page with its log, drawn on the GLES back end: a chat
// page (the game's tabbed pages in the chat's own tab art) with two tabs,
// the first page the chat log holding six lines of three channels (0, 3
// and 9, each in its channel's colour), one of them with a skill template
// link, and all with the clock time stamp the preference turns on; laid out
// and drawn by the framework's own passes into a 480 x 300 EGL pbuffer (the
// screen's least extent makes that about 858 x 536 units: the scene is
// placed and probed in pixels through the units per pixel), read back with
// GrDeviceReadPixels and compared with its golden PPM image
// (tests/Vh/Ui/Game/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it, to be
// looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it there as
// well).
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h) with
// the chat page's tab art added the same way: every cell a flat colour of
// its own. The messages arrive at a fixed clock time of the context (UTC),
// so the stamps never change. Without an EGL display the case is skipped,
// unless CI is set in the environment: there it fails.
#include "Vh/Ui/Game/GmChatLog.h"

#include "Base/Os/UserData.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmChatPage.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kGmChatPixWidth = 480, kGmChatPixHeight = 300;
constexpr int32_t kGmChatPixTolerance = 6;
constexpr double kGmChatPixOutlierShare = 0.02;  // glyph edges, the art's filtered cell edges
constexpr uint32_t kGmChatPixClear = 0xFF203040;
// 2026-03-14 17:05:00 UTC as a file time.
constexpr uint64_t kGmChatPixFileTime = 134179815000000000ull;
constexpr uint32_t kGmChatPixMessage = 300;
constexpr uint32_t kGmChatPixTabAll = 301, kGmChatPixTabGuild = 302;

// Units per pixel: the screen is never smaller than the framework's least
// extent, so the small pbuffer holds more units than pixels.
float GmChatPixUnits() {
    float extent[2] = {};
    FrameGetScreenExtent(extent);
    return extent[0] / float(kGmChatPixWidth);
}

class GmChatPixel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("SDL_VIDEODRIVER")) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            m_setVideoDriver = true;
        }
        if (const char* tz = std::getenv("TZ"))
            m_tz = tz, m_hadTz = true;
        setenv("TZ", "UTC", 1);
        tzset();
        PixelGlesOpen(kGmChatPixWidth, kGmChatPixHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_archive = std::make_unique<CUiModelArchive>();
        UiCtlArtWrite(m_archive.get());
        const UiCtlArtFile tab{GM_CHAT_PAGE_ART_TAB, 32, 32, 0, 0};
        m_archive->Put(tab.fileId, 0, TgaFile(tab.width, tab.height, UiCtlArtPixels(tab)));
        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeStart(kGmChatPixFileTime, 0);
        TimeUseContextClock(true);

        FrameInitialize(m_device);
        FrameLayoutApplyScreen(kGmChatPixWidth, kGmChatPixHeight, 1.0f);
        m_started = true;

        char pattern[] = "/tmp/vhgmchatpixXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        OsResetUserDataDir();
        OsSetUserDataDir(m_folder.u16string().c_str());
        PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
        PrefStartup();
        ChatFilterReset();
        PrefSetFlag(GM_CHAT_PREF_TIME_STAMPS, 1);

        const std::map<uint32_t, std::u16string> strings = {
            {GM_CHAT_TEXT_EMPTY, u""},
            {GM_CHAT_TEXT_SPACE, u"%str1%"},
            {GM_CHAT_TEXT_SENDER_LINE, u"<a=1>%str1%</a>: <quote>%str2%"},
            {GM_CHAT_TEXT_NOTICE, u"! "},
            {GM_CHAT_TEXT_TIME_STAMP, u"[%str2%]"},
            {CONST_TEXT_CLOCK, u"%str1%:%str2%"},
            {GM_CHAT_TEXT_DISCLAIMER_SKILLS, u"Skills: "},
            {GM_CHAT_TEXT_DISCLAIMER_EQUIPMENT, u"Gear: "},
            {kGmChatPixMessage, u"%str1%"},
            {kGmChatPixTabAll, u"All"},
            {kGmChatPixTabGuild, u"Guild"},
        };
        std::map<uint32_t, std::map<unsigned, TextBytes>> byFile;
        for (const auto& [id, text] : strings)
            byFile[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
        const uint32_t fileCount = CONST_TEXT_CLOCK / TEXT_STRINGS_PER_FILE + 1;
        m_files = std::make_unique<CTextFiles>();
        m_files->SetLanguage(FrameGetLanguage(), 1000, fileCount);
        for (uint32_t f = 0; f < fileCount; ++f)
            m_files->Put(1000 + f, TextStringFile(byFile[f]));
        for (uint32_t style : {0u, 1u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
    }
    void TearDown() override {
        if (m_started) {
            FrameShutdown();
            ChatFilterReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
            OsResetUserDataDir();
            TextRecycleScratch();
        }
        m_files.reset();
        if (m_context) {
            TimeUseContextClock(false);
            PropContextSet(m_prop);
            PropContextDestroy(m_context);
        }
        m_archive.reset();  // ends the I/O executive, which counted the context
        if (m_device)
            PixelGlesClose(m_device, m_previous);
        if (m_setVideoDriver)
            unsetenv("SDL_VIDEODRIVER");
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        if (!m_folder.empty()) {
            std::error_code ec;
            fs::remove_all(m_folder, ec);
        }
    }

    // The chat page at (20, 20), 440 x 240 pixels, with its two tabs; the
    // first page is the log.
    void MakeScene() {
        m_page = FrameCreate(0, 0, 0, GmChatPageProc, 0, nullptr);
        const float px = GmChatPixUnits();
        const float offset[2] = {20 * px, 20 * px}, size[2] = {440 * px, 240 * px};
        FrameSetRect(m_page, offset, size);
        m_tabs[0] = TextEncodeId(kGmChatPixTabAll);
        m_tabs[1] = TextEncodeId(kGmChatPixTabGuild);
        CtlPageAddPage(m_page, CtlPageItem{reinterpret_cast<uintptr_t>(m_tabs[0].c_str()), 0, 0,
                                           GmChatLogProc, 0});
        CtlPageAddPage(m_page, CtlPageItem{reinterpret_cast<uintptr_t>(m_tabs[1].c_str()), 0, 1,
                                           GmChatLogProc, 0});
        CtlPageSelect(m_page, 0);
        m_log = CtlPageGetPageFrame(m_page, 0);
    }

    void Say(uint32_t channel, const char16_t* sender, const std::u16string& message) {
        const std::u16string coded =
            TextEncodeFormat(kGmChatPixMessage, {TextStr(7, message.c_str())});
        const CharUiSpeechSender msg{channel, coded.c_str(), sender, u""};
        FrameSendMsg(m_log, GM_UI_CHAT_SENDER, reinterpret_cast<uintptr_t>(&msg), 0);
    }

    // Ticks of 100 ms, then the screen read back (rows from the top).
    std::vector<uint32_t> Draw(unsigned ticks) {
        return UiPixelDraw(m_device, kGmChatPixWidth, kGmChatPixHeight, ticks, kGmChatPixClear);
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    PropContext* m_prop = nullptr;
    PropContext* m_context = nullptr;
    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CTextFiles> m_files;
    fs::path m_folder;
    bool m_started = false;
    bool m_setVideoDriver = false;
    bool m_hadTz = false;
    std::string m_tz;
    std::u16string m_tabs[2];
    FrameId m_page = 0, m_log = 0;
};

// Whether a pixel of the screen (rows from the top) within the rectangle
// (units from the bottom-left) is near the colour.
bool GmChatPixShows(const std::vector<uint32_t>& screen, const float rect[4], uint32_t want,
                    int32_t tolerance = kGmChatPixTolerance) {
    const float px = GmChatPixUnits();
    for (uint32_t y = uint32_t(rect[1] / px); y < uint32_t(rect[3] / px); ++y)
        for (uint32_t x = uint32_t(rect[0] / px); x < uint32_t(rect[2] / px); ++x) {
            const uint32_t got = screen[size_t(kGmChatPixHeight - 1 - y) * kGmChatPixWidth + x];
            bool near = true;
            for (int shift = 0; shift < 24; shift += 8)
                near = near && std::abs(int32_t((got >> shift) & 0xFF) -
                                        int32_t((want >> shift) & 0xFF)) <= tolerance;
            if (near)
                return true;
        }
    return false;
}

TEST_F(GmChatPixel, ChatPageWithSixLinesOfThreeChannels) {
    MakeScene();
    AccountTemplateDataSkill data{};
    data.profPrimary = 1;
    TArray<char16_t> skill;
    AccountTemplateEncodeSkill(data, &skill);
    Say(0, u"Archer", u"anyone up for the northern crossing?");
    Say(3, u"Mira", u"selling two dyes, whisper me");
    Say(9, u"Tolan", u"the guild hall opens at nine");
    Say(0, u"Archer", u"my build: [Ranger;" + std::u16string(skill.Ptr()) + u"] ok?");
    Say(3, u"Mira", u"and a shield");
    Say(9, u"Tolan", u"bring your banners");
    const std::vector<uint32_t> screen = Draw(10);
    PixelExpectGolden(
        "tests/Vh/Ui/Game/GlPixel/Golden", "GmChatPage",
        PixelFromArgb(screen.data(), kGmChatPixWidth, 0, 0, kGmChatPixWidth, kGmChatPixHeight),
        kGmChatPixTolerance, kGmChatPixOutlierShare, "VH_UI_PIXEL_PPM");

    // The log's area shows the text colours of the three channels and the
    // link colour of channel 0 (the senders' names; the font's colour ramp
    // shades a saturated colour by a few steps).
    float frame[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(m_log, frame, client, clip);
    for (uint32_t channel : {0u, 3u, 9u})
        EXPECT_TRUE(GmChatPixShows(screen, frame, GmChatGetChannelTextColor(channel))) << channel;
    EXPECT_TRUE(GmChatPixShows(screen, frame, GmChatGetChannelLinkColor(0), 16)) << "the link";

    // Each tab's art covers the tab's own rectangle; beyond the last tab the
    // row shows the screen.
    float right = 0, middle = 0;
    for (uint32_t tab : {~0u, ~1u}) {
        FrameGetRects(FrameGetChild(m_page, tab), frame, client, clip);
        const float inner[4] = {frame[0] + 2, frame[1] + 2, frame[2] - 2, frame[3] - 2};
        EXPECT_FALSE(GmChatPixShows(screen, inner, kGmChatPixClear)) << "tab " << ~tab;
        right = frame[2];
        middle = (frame[1] + frame[3]) / 2;
    }
    const float beyond[4] = {right + 4, middle - 1, right + 40, middle + 1};
    EXPECT_TRUE(GmChatPixShows(screen, beyond, kGmChatPixClear)) << "beyond the tabs";
}

}  // namespace
