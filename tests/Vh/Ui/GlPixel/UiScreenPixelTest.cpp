// A screenshot taken on the GLES back end: the framework draws a frame into
// a 320 x 200 EGL pbuffer, the shot is asked for and taken as the root does
// it, and the JPEG written to Screens/vh001.jpg below a temporary user-data
// folder is read back and compared with the screen read back directly.
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Vh/Ui/UiScreen.h"

#include "Base/Os/UserData.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Download/DnStb.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kShotPixWidth = 320, kShotPixHeight = 200;
constexpr uint32_t kShotPixClear = 0xFF3060A0;
constexpr int kShotPixTolerance = 8;

std::vector<std::string> s_shotPixChat;

void ShotPixBroadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId != FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT)
        return;
    const auto* text = reinterpret_cast<const CommUiChannelText*>(p1);
    s_shotPixChat.push_back(std::to_string(text->channel) + " " + CodedToText(text->text));
}

TEST(UiScreenPixel, TheShotIsTheScreenAsJpeg) {
    namespace fs = std::filesystem;
    CUiPixelScene scene;
    scene.Open(kShotPixWidth, kShotPixHeight);
    if (IsSkipped() || HasFatalFailure()) {
        scene.Close();
        return;
    }
    char folder[] = "/tmp/vhuiscreenpixXXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    OsResetUserDataDir();
    OsSetUserDataDir((fs::path(folder) / "data").u16string().c_str());
    scene.Start();
    FrameBroadcastRegister(ShotPixBroadcast, nullptr);
    s_shotPixChat.clear();

    const std::vector<uint32_t> screen = scene.Draw(2, kShotPixClear);
    UiScreenRequest(true);
    scene.Draw(1, kShotPixClear);
    UiScreenCapture();

    FrameBroadcastUnregister(ShotPixBroadcast, nullptr);
    scene.Close();
    OsResetUserDataDir();

    const fs::path shot = fs::path(folder) / "data" / "Screens" / "vh001.jpg";
    EXPECT_EQ(s_shotPixChat, std::vector<std::string>{"10 1862(7=\"" + shot.string() + "\")"});
    std::ifstream file(shot, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    int32_t width = 0, height = 0, channels = 0;
    uint8_t* rgba = DnStbLoad(bytes.data(), uint32_t(bytes.size()), &width, &height, &channels);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(width, int32_t(kShotPixWidth));
    EXPECT_EQ(height, int32_t(kShotPixHeight));
    unsigned off = 0;
    for (uint32_t i = 0; i < kShotPixWidth * kShotPixHeight && width > 0; i += 97) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(rgba[4 * i + c]) - int((screen[i] >> (16 - 8 * c)) & 0xFF)) >
                kShotPixTolerance)
                ++off;
    }
    EXPECT_EQ(off, 0u);
    EXPECT_NEAR(rgba[0], 0x30, kShotPixTolerance);
    EXPECT_NEAR(rgba[2], 0xA0, kShotPixTolerance);
    DnStbFree(rgba);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
