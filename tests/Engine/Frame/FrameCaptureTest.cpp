// The frame capture: a replayed run with a "Capture" folder in the current
// directory writes every drawn frame there as a numbered 24-bit bitmap.
#include "Engine/Frame/Frame.h"

#include "Base/Os/Io.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// State shared by a test body and the two event handlers below. OnCreate fills device, OnQuit
// closes it and sets ended; ended is written inside state.Change because the test body waits on it
// through state.WaitUntil.
struct CaptureRun {
    CTestState state;
    bool ended = false;
    HGrDevice device = nullptr;
};
// The handlers are plain functions and capture nothing, so they reach the run through this
// pointer. It points at a local of the running test, so each test must set it before it starts the
// playback.
CaptureRun* s_run;

// Takes down what OnCreate built in reverse: the frame layer while its device still exists, then
// the device handle, then the device layer. Setting ended comes last, since the test body moves on
// to its own shutdown as soon as it sees it.
void OnQuit(const EventInfo*, const void*) {
    FrameShutdown();
    if (s_run->device)
        HandleClose(HandleFrom(s_run->device));
    GrDeviceShutdown();
    GrTransformReset();
    s_run->state.Change([] { s_run->ended = true; });
}

void OnCreate(const EventInfo*, const void*) {
    EventContextSetUnpaced();
    GrDeviceResetInterfaceChoice();
    s_run->device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    EXPECT_NE(s_run->device, nullptr);
    // EXPECT_NE does not return, so a null device gets this far and must not reach
    // FrameInitialize. OnQuit is registered either way, as it is what ends the test's wait.
    if (s_run->device)
        FrameInitialize(s_run->device);
    EventRegisterHandler(EVENT_QUIT, OnQuit, -1);
}

// A file that can't be opened gives an empty vector, which the callers' size check then reports.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    // Copied rather than cast because the header fields read here, at 18 and 22, are not 4-byte
    // aligned. Nothing checks the range, so the caller must have checked the size first.
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

// A run recorded without a window has no window size to replay, or an
// empty one (the headless client's render window): its frames are
// captured all the same, at the capture's size.
enum FrameCaptureWindow { CAPTURE_WINDOW_RECORDED, CAPTURE_WINDOW_NONE, CAPTURE_WINDOW_EMPTY };
class FrameCapture : public ::testing::TestWithParam<FrameCaptureWindow> {};

TEST_P(FrameCapture, AReplayWithACaptureFolderWritesNumberedBitmaps) {
    const FrameCaptureWindow window = GetParam();
    CGameThread::Stop();  // one interactive context at a time
    const std::filesystem::path dir = ::testing::TempDir() + "vh-frame-capture";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Capture");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    // A recorded run: a 640 x 480 window (none, or an empty one), then two
    // ticks.
    CEvtRec record;
    const EventCreateHdr create{132223104000000000ull, 1000, 0};
    record.Append(EVENT_CREATE, sizeof(create), &create, false);
    const uint32_t size[2] = {640, 480};
    const uint32_t empty[2] = {0, 0};
    // CAPTURE_WINDOW_NONE leaves the event out altogether, while CAPTURE_WINDOW_EMPTY sends it
    // with 0 x 0. Both arrays have the same type, so sizeof(size) holds for either.
    if (window != CAPTURE_WINDOW_NONE)
        record.Append(EVENT_WINDOW_SIZE, sizeof(size),
                      window == CAPTURE_WINDOW_RECORDED ? size : empty, true);
    const uint32_t ms = 16;
    // Each pass records one EVENT_FRAME, so two passes account for the two bitmaps expected below.
    for (int frame = 0; frame < 2; ++frame) {
        record.Append(EVENT_TIME, sizeof(ms), &ms, true);
        record.Append(EVENT_FRAME, sizeof(ms), &ms, true);
    }
    ASSERT_TRUE(record.WriteFile(u"run.rtve"));

    // The recorder gets a raw pointer to these pixels, so they must outlive the replay. 0xFF336699
    // is red 33, green 66, blue 99, which a bitmap stores as the bytes 99 66 33.
    std::vector<uint32_t> pixels(640 * 480, 0xFF336699);
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    recorder.readBits = pixels.data();
    recorder.readFormat = GR_FORMAT_ARGB8888;
    recorder.readWidth = 640;
    recorder.readHeight = 480;
    recorder.readPitch = 640 * 4;
    CaptureRun run;
    s_run = &run;
    char error[256] = "";
    ASSERT_TRUE(EventContextStartPlayback(OnCreate, u"run.rtve", error, sizeof(error))) << error;
    EXPECT_TRUE(run.state.WaitUntil([&] { return run.ended; }));
    IoWaitForExit();
    IoShutdown();
    std::filesystem::current_path(previous);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "Capture"))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; the zero-padded names sort in frame order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"00000000.bmp", "00000001.bmp"}));
    for (const std::string& name : names) {
        const std::vector<uint8_t> bmp = ReadFile(dir / "Capture" / name);
        // Headers of 54 bytes, the pixels from the next multiple of 4.
        ASSERT_EQ(bmp.size(), 56u + 640u * 480u * 3u) << name;
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        // In a bitmap's headers the width is at byte 18, the height at 22 and the bits per pixel
        // at 28.
        EXPECT_EQ(U32(bmp, 18), 640u);
        EXPECT_EQ(U32(bmp, 22), 480u);
        EXPECT_EQ(bmp[28], 24u);
        EXPECT_EQ(bmp[56], 0x99);  // blue, green, red
        EXPECT_EQ(bmp[57], 0x66);
        EXPECT_EQ(bmp[58], 0x33);
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Window, FrameCapture,
                         ::testing::Values(CAPTURE_WINDOW_RECORDED, CAPTURE_WINDOW_NONE,
                                           CAPTURE_WINDOW_EMPTY),
                         [](const ::testing::TestParamInfo<FrameCaptureWindow>& window) {
                             // These become part of the test names, so they must be unique and
                             // hold only letters, digits or underscores.
                             return window.param == CAPTURE_WINDOW_RECORDED ? "Recorded"
                                    : window.param == CAPTURE_WINDOW_NONE   ? "Headless"
                                                                            : "HeadlessEmpty";
                         });

// A replayed window larger than the capture is captured whole, shrunk (not
// its top-left corner): each quarter of the window keeps its colour in the
// capture's corners.
TEST(FrameCaptureLarge, ALargerWindowIsCapturedWholeShrunk) {
    CGameThread::Stop();
    const std::filesystem::path dir = ::testing::TempDir() + "vh-frame-capture-large";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Capture");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    CEvtRec record;
    const EventCreateHdr create{132223104000000000ull, 1000, 0};
    record.Append(EVENT_CREATE, sizeof(create), &create, false);
    // Twice the capture's size each way. A capture cut from the top-left 640 x 480 would hold only
    // the first quarter's red, so the four colours tell shrinking from cropping.
    constexpr uint32_t W = 1280, H = 960;
    const uint32_t size[2] = {W, H};
    record.Append(EVENT_WINDOW_SIZE, sizeof(size), size, true);
    const uint32_t ms = 16;
    record.Append(EVENT_TIME, sizeof(ms), &ms, true);
    record.Append(EVENT_FRAME, sizeof(ms), &ms, true);
    ASSERT_TRUE(record.WriteFile(u"run.rtve"));

    const uint32_t quarters[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<uint32_t> pixels(W * H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            pixels[y * W + x] = quarters[(y >= H / 2 ? 2 : 0) + (x >= W / 2 ? 1 : 0)];
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    recorder.readBits = pixels.data();
    recorder.readFormat = GR_FORMAT_ARGB8888;
    recorder.readWidth = W;
    recorder.readHeight = H;
    recorder.readPitch = W * 4;
    CaptureRun run;
    s_run = &run;
    char error[256] = "";
    ASSERT_TRUE(EventContextStartPlayback(OnCreate, u"run.rtve", error, sizeof(error))) << error;
    EXPECT_TRUE(run.state.WaitUntil([&] { return run.ended; }));
    IoWaitForExit();
    IoShutdown();
    std::filesystem::current_path(previous);

    const std::vector<uint8_t> bmp = ReadFile(dir / "Capture" / "00000000.bmp");
    // Rows need no padding, as 640 x 3 = 1920 is already a multiple of 4. The check also keeps the
    // reads below in range.
    ASSERT_EQ(bmp.size(), 56u + 640u * 480u * 3u);
    // Joins the stored blue, green and red into 0xRRGGBB. For (639, 479) i is 921653, so the last
    // byte read is 921655, the last of the file's 921656. Here y counts rows as stored, and a
    // bitmap of positive height stores its bottom row first.
    const auto at = [&](uint32_t x, uint32_t y) {
        const size_t i = 56 + (size_t(y) * 640 + x) * 3;
        return uint32_t(bmp[i]) | uint32_t(bmp[i + 1]) << 8 | uint32_t(bmp[i + 2]) << 16;
    };
    const std::vector<uint32_t> corners = {at(0, 0), at(639, 0), at(0, 479), at(639, 479)};
    // Sorted so that the check does not depend on the row order: each colour must turn up in
    // exactly one corner, whichever it is. The message prints the corners unsorted.
    std::vector<uint32_t> sorted = corners;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<uint32_t>{0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF}))
        << std::hex << corners[0] << " " << corners[1] << " " << corners[2] << " " << corners[3];
    std::filesystem::remove_all(dir);
}

}  // namespace
