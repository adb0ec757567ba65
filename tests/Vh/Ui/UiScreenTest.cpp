/*
 * Takes screenshots on a recorded graphics device and checks what comes out: the file number, the
 * JPEG or bitmap, the detail settings raised for the shot and the chat line that reports it. The
 * fixture feeds the device a two-colour picture, points the user-data folder at a temporary one
 * and stores the broadcast chat text, so tests compare names on disk, decoded pixels and text.
 * Calls into the screenshot code go through Run, while files are prepared and examined straight
 * from the test body. A capture needs a request before it, and chat is recorded once the static
 * self pointer is set.
 */
#include "Vh/Ui/UiScreen.h"

#include "Base/Os/UserData.h"
#include "Base/Rtl/Path.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Model/MdlOptions.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Download/DnStb.h"
#include "Vh/Param/Param.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kScreenWidth = 1024;
constexpr uint32_t kScreenHeight = 768;
// Red, green and blue differ within both colours, so swapped channels in a written file fail the
// pixel checks.
constexpr uint32_t kScreenLeft = 0xFFE02010;   // the left half of the screen
constexpr uint32_t kScreenRight = 0xFF1040D0;  // the right half

// Screenshots on the frame harness: the recorded device reads back a
// screen of two colours, the user-data folder is a temporary one and the
// chat texts are kept as text.
class UiScreenTest : public CFrameHarness {
protected:
    // The base set-up comes first because the steps below use its recorder, its device and Run.
    void SetUp() override {
        CFrameHarness::SetUp();
        // mkdtemp writes the unique suffix over the six X in place, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vhuiscreenXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        // Nothing here creates this folder: Touch does so for the numbering cases, and a first
        // shot has to manage without it.
        m_screens = m_folder / "data" / "Screens";
        m_pixels.resize(size_t(kScreenWidth) * kScreenHeight);
        // Columns 0 to 511 get the left colour and 512 to 1023 the right one, in every row.
        for (uint32_t y = 0; y < kScreenHeight; ++y)
            for (uint32_t x = 0; x < kScreenWidth; ++x)
                m_pixels[size_t(y) * kScreenWidth + x] =
                    x < kScreenWidth / 2 ? kScreenLeft : kScreenRight;
        // This is a bare pointer into m_pixels, so the vector must keep its storage until TearDown
        // clears the pointer.
        recorder.readBits = m_pixels.data();
        recorder.readFormat = GR_FORMAT_ARGB8888;
        recorder.readWidth = kScreenWidth;
        recorder.readHeight = kScreenHeight;
        // The pitch counts bytes: 1024 pixels of 4 bytes make 4096, with no padding between rows.
        recorder.readPitch = kScreenWidth * 4;
        // Set before the handler is registered, since Broadcast drops messages while it is null.
        s_screenSelf = this;
        Run([this] {
            OsResetUserDataDir();
            OsSetUserDataDir((m_folder / "data").u16string().c_str());
            FrameBroadcastRegister(Broadcast, this);
            // The back end's part: the size of the windowed mode's screen.
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 10, kScreenWidth);
            GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 11, kScreenHeight);
        });
    }
    // Also clears what a failed test may leave: a pending request and the bitmap switch. The Run
    // block has to come before the base tear-down, which ends the harness it runs on.
    void TearDown() override {
        Run([this] {
            UiScreenCancel();
            ParamSetFlag(PARAM_FLAG_BMP, 0);
            FrameBroadcastUnregister(Broadcast, this);
            OsResetUserDataDir();
        });
        recorder.readBits = nullptr;
        s_screenSelf = nullptr;
        // With an error code, remove_all does not throw, so a failed removal does not turn into a
        // test failure.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        CFrameHarness::TearDown();
        CGameThread::Stop();  // other tests of this binary quit every context
    }

    // The single byte is no image; the numbering cases need just the name. An existing folder is
    // fine, so this can be called in a loop.
    void Touch(const std::string& name) {
        fs::create_directories(m_screens);
        std::ofstream(m_screens / name) << "x";
    }
    // The next path's file name, or "" when none is free.
    std::string NextName() {
        // Had the call reported success without writing a path, "?" would remain. With no
        // backslash in it rfind gives npos, npos + 1 wraps to 0, and the "?" returned matches no
        // expected name.
        char16_t path[MAX_PATH] = u"?";
        bool made = false;
        Run([&] { made = UiScreenMakePath(MAX_PATH, path); });
        if (!made)
            return {};
        const std::u16string text(path);
        return Narrow(text.substr(text.rfind(u'\\') + 1));
    }
    // Both calls share one step, so the pending state between them is not visible here; the test
    // that looks at it makes the calls itself.
    void Shoot(bool showInterface = true) {
        Run([&] {
            UiScreenRequest(showInterface);
            UiScreenCapture();
        });
    }
    // Sorted because a directory is listed in no fixed order. A missing folder sets the error code
    // and yields an empty list.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_screens, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Builds the expected line in the form Broadcast records. An empty name stands for a failed
    // shot, text 1863 alone; otherwise text 1862 carries the full path.
    std::string Chat(const std::string& name) const {
        return name.empty() ? "chat 10 1863"
                            : "chat 10 1862(7=\"" + (m_screens / name).string() + "\")";
    }

    fs::path m_folder;
    fs::path m_screens;
    std::vector<uint32_t> m_pixels;
    std::vector<std::string> chat;

private:
    // The id is checked before the cast because p1 points to a channel text for this one message.
    static void Broadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (!s_screenSelf || msgId != FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT)
            return;
        const auto* text = reinterpret_cast<const CommUiChannelText*>(p1);
        s_screenSelf->chat.push_back("chat " + std::to_string(text->channel) + " " +
                                     CodedToText(text->text));
    }
    static inline UiScreenTest* s_screenSelf = nullptr;
};

// The next number follows the highest one in the folder whatever the
// extension, wraps to the lowest free one after 999, and names that are not
// "vh" with three digits do not count.
TEST_F(UiScreenTest, NumbersFollowTheFolder) {
    struct Case {
        std::vector<std::string> present;
        const char* next;
    };
    // With 1 and 7 present the next is 8, so the gap from 2 to 6 stays open. With 999 present the
    // search restarts at 1: 2 alone leaves 1 free, 1 and 2 leave 3. In the last row only vh004.txt
    // counts, which gives 5.
    const Case cases[] = {
        {{}, "vh001.jpg"},
        {{"vh001.jpg", "vh007.bmp"}, "vh008.jpg"},
        {{"vh999.jpg", "vh002.jpg"}, "vh001.jpg"},
        {{"vh999.jpg", "vh001.jpg", "vh002.bmp"}, "vh003.jpg"},
        {{"vhabc.jpg", "vh0x9.jpg", "vh1.2.jpg", "vh004.txt", "vh12.jpeg"}, "vh005.jpg"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.next);
        std::error_code ec;
        // Every case starts without the folder, so the first one, which touches nothing, also
        // covers a missing folder.
        fs::remove_all(m_screens, ec);
        for (const std::string& name : test.present)
            Touch(name);
        EXPECT_EQ(NextName(), test.next);
    }
}

// A shot is a JPEG of the back buffer; the chat names its path; every
// detail the request raised is back afterwards.
TEST_F(UiScreenTest, AShotIsAJpegOfTheBackBufferAndTheDetailComesBack) {
    uint32_t lod[2] = {};
    Run([&] {
        // The starting values differ from the raised ones (1 and 2 against 3 for the map, 2 and 1
        // against 0 for metric 13), so both the change and the return are visible.
        MapSetPref(MAP_PREF_REFLECTIONS, 1);
        MapSetPref(2, 2);
        GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, 13, 2);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, 13, 1);
        UiScreenRequest(false);
        EXPECT_TRUE(UiScreenIsPending());
        EXPECT_FALSE(FrameIsInterfaceShown());
        EXPECT_FALSE(FrameIsCursorShown());
        EXPECT_TRUE(ModelImpostorsDisabled());
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
        EXPECT_EQ(MapGetPref(2), 3u);
        EXPECT_EQ(IAgentView::AvPrefGet(0), 3u);
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, 13), 0u);
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, 13), 0u);
        // A second request while one is pending changes nothing.
        UiScreenRequest(true);
        EXPECT_FALSE(FrameIsInterfaceShown());
        UiScreenCapture();
        EXPECT_FALSE(UiScreenIsPending());
        EXPECT_TRUE(FrameIsInterfaceShown());
        EXPECT_TRUE(FrameIsCursorShown());
        EXPECT_FALSE(ModelImpostorsDisabled());
        // Had the second request saved the settings again, it would have saved the raised 3s, and
        // these would not return to 1 and 2.
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 1u);
        EXPECT_EQ(MapGetPref(2), 2u);
        lod[0] = GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, 13);
        lod[1] = GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, 13);
        MapResetPrefs();
    });
    EXPECT_EQ(lod[0], 2u);
    EXPECT_EQ(lod[1], 1u);
    EXPECT_EQ(Files(), std::vector<std::string>{"vh001.jpg"});
    EXPECT_EQ(chat, std::vector<std::string>{Chat("vh001.jpg")});

    std::ifstream file(m_screens / "vh001.jpg", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    int32_t width = 0, height = 0, channels = 0;
    uint8_t* rgba = DnStbLoad(bytes.data(), uint32_t(bytes.size()), &width, &height, &channels);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(width, int32_t(kScreenWidth));
    EXPECT_EQ(height, int32_t(kScreenHeight));
    // JPEG is lossy, so each channel may be off by 6. The shifts 16, 8 and 0 pick red, green and
    // blue; for the left colour red is 0xE0, 224, and 218 to 230 passes. Alpha is not compared.
    auto near = [](const uint8_t* px, uint32_t argb) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(px[c]) - int((argb >> (16 - 8 * c)) & 0xFF)) > 6)
                return false;
        return true;
    };
    // Both points lie far from column 512, where compression may blend the two colours.
    EXPECT_TRUE(near(rgba + 4 * (100 * width + 100), kScreenLeft));
    EXPECT_TRUE(near(rgba + 4 * (600 * width + 900), kScreenRight));
    DnStbFree(rgba);
}

// The "bmp" switch, or a JPEG that cannot be written, gives a bitmap of
// 24-bit pixels under the same number.
TEST_F(UiScreenTest, BitmapsUnderTheSwitchOrWhenTheJpegFails) {
    struct Case {
        bool bmpSwitch;
        bool jpegBlocked;  // a folder stands where the JPEG would go
    };
    for (const Case test : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(test.bmpSwitch);
        std::error_code ec;
        fs::remove_all(m_screens, ec);
        // A file cannot be opened for writing where a folder has its name. The expected vh001.bmp
        // also shows that such a folder does not use up number 1.
        if (test.jpegBlocked)
            fs::create_directories(m_screens / "vh001.jpg");
        chat.clear();
        Run([&] { ParamSetFlag(PARAM_FLAG_BMP, test.bmpSwitch); });
        Shoot();
        EXPECT_EQ(chat, std::vector<std::string>{Chat("vh001.bmp")});
        void** bits = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u dims = {};
        Run([&] {
            ASSERT_TRUE(GrImageLoadFile((m_screens / "vh001.bmp").u16string().c_str(), &bits,
                                        nullptr, &format, &dims, &levels));
        });
        // The assertion inside the step leaves just that lambda, so the pointer is checked again
        // before it is read.
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(format, uint32_t(GR_FORMAT_RGB888));
        EXPECT_EQ(dims.x, kScreenWidth);
        EXPECT_EQ(dims.y, kScreenHeight);
        const auto* rgb = static_cast<const uint8_t*>(bits[0]);
        // Stored bytes run blue, green, red in packed rows; the alpha is filled in so that the
        // result compares exactly with the screen constants.
        auto pixel = [&](uint32_t x, uint32_t y) {
            const uint8_t* p = rgb + 3 * (size_t(y) * kScreenWidth + x);
            return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        };
        EXPECT_EQ(pixel(3, 5), kScreenLeft);
        EXPECT_EQ(pixel(kScreenWidth - 1, kScreenHeight - 1), kScreenRight);
        GrImageFree(bits);
    }
}

// No shot written, no success shown: every number taken, or neither the
// JPEG nor the bitmap could be written (the log names the path).
TEST_F(UiScreenTest, AShotNotWrittenSaysSo) {
    fs::create_directories(m_screens / "vh001.jpg");
    fs::create_directories(m_screens / "vh001.bmp");
    CLogCapture log;
    Shoot();
    EXPECT_EQ(chat, std::vector<std::string>{Chat("")});
    bool named = false;
    for (const std::u16string& line : log.DrainText())
        named |= line.find((m_screens / "vh001.bmp").u16string()) != std::u16string::npos;
    EXPECT_TRUE(named);
    // A failed shot has to end its request too, or the next Shoot would be ignored as a second
    // request.
    Run([] { EXPECT_FALSE(UiScreenIsPending()); });

    std::error_code ec;
    fs::remove_all(m_screens, ec);
    // Fills every number, so the search after the wrap finds none free.
    for (unsigned n = 1; n <= UI_SCREEN_MAX_NUMBER; ++n) {
        char name[16];
        std::snprintf(name, sizeof(name), "vh%03u.jpg", n);
        Touch(name);
    }
    chat.clear();
    Shoot();
    EXPECT_EQ(chat, std::vector<std::string>{Chat("")});
    EXPECT_EQ(Files().size(), size_t(UI_SCREEN_MAX_NUMBER));
}

}  // namespace
