// The performance overlay on the frame harness: the graph and the refresh
// timer live exactly as long as an overlay frame does, and the refresh
// writes the line of three numbers into every frame.
#include "Vh/Ui/Game/GmPerf.h"

#include "Engine/Frame/Frame.h"
#include "Net/Msg/Msg.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class GmPerf : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        Strings({{GM_PERF_TEXT, u"T %num1% F %num2% M %num3%"}});
    }
    void TearDown() override {
        Run([this] {
            for (FrameId frame : m_frames)
                if (FrameIsValid(frame))
                    FrameDestroy(frame);
        });
        CGmNoticeFixture::TearDown();
    }
    FrameId Make() {
        FrameId frame = 0;
        Run([&] {
            frame = FrameCreate(m_hud, 0, 7, GmPerfProc, 0, u"Perf");
            const float offset[2] = {0, 0}, size[2] = {400, 20};
            FrameSetRect(frame, offset, size);
        });
        m_frames.push_back(frame);
        return frame;
    }
    std::u16string Text(FrameId frame) {
        std::u16string text;
        Run([&] { text = GmPerfGetText(frame); });
        return text;
    }
    bool Graph() {
        bool graph = false;
        Run([&] { graph = GmPerfHasGraph(); });
        return graph;
    }

    std::vector<FrameId> m_frames;
};

TEST_F(GmPerf, GraphAndTimerLiveWithTheFrames) {
    EXPECT_FALSE(Graph()) << "no frame, no graph";
    const FrameId first = Make();
    const FrameId second = Make();
    EXPECT_TRUE(Graph());
    for (int i = 0; i < 4; ++i)
        Tick(16);
    const std::u16string line = Text(first);
    EXPECT_EQ(line.rfind(u"T ", 0), 0u) << std::string(line.begin(), line.end());
    EXPECT_NE(line.find(u" F "), std::u16string::npos);
    EXPECT_NE(line.find(u" M "), std::u16string::npos);
    // The third number: the larger of the two message rates.
    uint32_t rate = 0;
    Run([&] { rate = std::max(MsgPerfGetRate(0), MsgPerfGetRate(1)); });
    const std::string digits = std::to_string(rate);
    const std::u16string tail = u" M " + std::u16string(digits.begin(), digits.end());
    std::u16string plain = line;  // without the digit grouping
    plain.erase(std::remove(plain.begin(), plain.end(), u','), plain.end());
    EXPECT_EQ(plain.substr(plain.size() - std::min(plain.size(), tail.size())), tail);
    // The graph stays while one frame is left; the last one takes it and
    // the timer with it, a new frame brings both back.
    Run([&] { FrameDestroy(first); });
    EXPECT_TRUE(Graph());
    Run([&] { FrameDestroy(second); });
    EXPECT_FALSE(Graph());
    Tick(1100);
    EXPECT_EQ(GmPerfFrameCount(), 0u);
    const FrameId again = Make();
    EXPECT_TRUE(Graph());
    Tick(16);
    Tick(16);
    EXPECT_FALSE(Text(again).empty()) << "the timer runs again";
}

}  // namespace
