// The animation monitor on the frame harness: the agent view's reports make
// one row per agent and show the window, the end of the last agent hides
// it, the close button only hides it, and a row keeps the tallest height it
// has measured.
#include "Vh/Ui/Game/GmAnimMonitor.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fixture drives the window only through the agent view's broadcasts. Report and End each
// finish with a layout pass, so a check right after them sees settled rows. RowKeys and RowHeight
// read back through the window's own list, and frame calls are wrapped in Run.
class GmAnimMonitor : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        // The literal pattern is nothing but its string parameter, so a name encoded in Report
        // decodes to exactly that name.
        Strings({{UI_TEXT_LITERAL, u"%str1%"}, {4, u"%num1%"}});
        Run([this] {
            m_monitor = FrameCreate(m_hud, 0, 0, GmAnimMonitorProc, 0, u"AnimMonitor");
            const float offset[2] = {100, 100}, size[2] = {600, 300};
            FrameSetRect(m_monitor, offset, size);
            FrameLayoutPass();
        });
    }
    void TearDown() override {
        Run([this] {
            // The id is checked first so that a window already gone is not destroyed again. This
            // comes before the base TearDown, while the harness is still up.
            if (FrameIsValid(m_monitor))
                FrameDestroy(m_monitor);
        });
        CGmNoticeFixture::TearDown();
    }
    void Report(uint32_t agent, const std::u16string& name) {
        Run([&] {
            std::u16string coded =
                TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, name.c_str())});
            // The record only borrows the three pointers into coded, so the string has to stay
            // alive until the broadcast returns. One text fills all three fields.
            const GmAnimMonitorRecord record{agent, coded.c_str(), coded.c_str(), coded.c_str()};
            FrameBroadcastMsg(GM_ANIM_MONITOR_UI_REPORT, reinterpret_cast<uintptr_t>(&record), 0);
        });
        // The texts decode, then the rows measure them.
        Tick(16);
        Tick(16);
        // Layout comes last so that RowHeight reads rectangles that include the new measurement.
        Run([] { FrameLayoutPass(); });
    }
    void End(uint32_t agent) {
        Run([&] {
            FrameBroadcastMsg(GM_ANIM_MONITOR_UI_END, agent, 0);
            FrameLayoutPass();
        });
    }
    std::vector<uint32_t> RowKeys() {
        std::vector<uint32_t> keys;
        for (FrameId row : Items(List()))
            Run([&] { keys.push_back(FrameGetChildCode(row)); });
        return keys;
    }
    FrameId List() {
        FrameId list = 0;
        Run([&] { list = GmAnimMonitorGetList(m_monitor); });
        return list;
    }
    float RowHeight(uint32_t agent) {
        float height = 0;
        Run([&] {
            const FrameId row = CtlFrameListGetItemFrameId(GmAnimMonitorGetList(m_monitor), agent);
            float rect[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(row, rect, client, clip);
            height = rect[3] - rect[1];
        });
        return height;
    }

    FrameId m_monitor = 0;
};

TEST_F(GmAnimMonitor, ReportsMakeOneRowPerAgentAndTheLastEndHidesTheWindow) {
    EXPECT_FALSE(Shown(m_monitor)) << "hidden until the first report";
    ASSERT_NE(List(), 0u);
    Report(5, u"Guard");
    EXPECT_TRUE(Shown(m_monitor));
    // The second report for agent 5 has to reuse its row: the keys below are 5, 9 and not 5, 5, 9.
    Report(5, u"Guard again");
    Report(9, u"Warden");
    EXPECT_EQ(RowKeys(), (std::vector<uint32_t>{5, 9}));
    End(5);
    End(7);  // never reported: nothing
    EXPECT_EQ(RowKeys(), (std::vector<uint32_t>{9}));
    EXPECT_TRUE(Shown(m_monitor));
    End(9);
    EXPECT_TRUE(RowKeys().empty());
    EXPECT_FALSE(Shown(m_monitor)) << "the last row gone";

    Report(3, u"Scout");
    Run([&] { FrameClose(m_monitor); });
    EXPECT_TRUE(Valid(m_monitor)) << "closing only hides the window";
    EXPECT_FALSE(Shown(m_monitor));
    // Closing is not an end: agent 3's row survives in the hidden window.
    EXPECT_EQ(RowKeys(), (std::vector<uint32_t>{3}));
}

TEST_F(GmAnimMonitor, ARowNeverShrinks) {
    Report(5, u"One");
    const float single = RowHeight(5);
    // A height of zero would let the later comparison pass without a measured row.
    ASSERT_GT(single, 0.0f);
    // A name too long for its column wraps into several lines.
    Report(5, std::u16string(40, u'W') + u" " + std::u16string(40, u'W'));
    const float tall = RowHeight(5);
    EXPECT_GT(tall, single);
    Report(5, u"One");
    // The text is back to the one that measured single, so only a remembered maximum can still
    // give exactly tall.
    EXPECT_EQ(RowHeight(5), tall);
}

}  // namespace
