// Notification texts in the HUD's "NotifyText" queue: the display time by
// the text's reading time, one text after another, and the wait behind a
// higher-priority notice of the shared queue.
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Game/GmHud.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kNotifyText40 = 61101, kNotifyText13 = 61102, kNotifyText3 = 61103;

// A stand-in notice of a higher-priority queue: it stays until destroyed.
uint32_t GmNotifyBubbleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

class GmNotifyText : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        Strings({{kNotifyText40, std::u16string(40, u'n')},
                 {kNotifyText13, std::u16string(13, u'n')},
                 {kNotifyText3, u"abc"}});
        m_queue = NoticeQueue(108, 0, false, u"NotifyText");
    }
    FrameId Notify(uint32_t text) {
        FrameId item = 0;
        Run([&] {
            const MissionUiText record{TextEncodeId(text)};
            item = UiFrameQueueEnqueue(m_queue, 0, 0, GmNotifyTextProc,
                                       reinterpret_cast<uintptr_t>(&record));
        });
        return item;
    }
    FrameId m_queue = 0;
};

TEST_F(GmNotifyText, DisplayTimeIsReadingTimePlusOneAtLeastFourSeconds) {
    struct Case {
        uint32_t text;
        uint32_t shownMs;  // fully shown before the fade
    };
    for (const Case c :
         {Case{kNotifyText40, 5000}, Case{kNotifyText13, 4000}, Case{kNotifyText3, 4000}}) {
        const FrameId item = Notify(c.text);
        Tick(16);
        Pass(c.shownMs - 200);
        EXPECT_FLOAT_EQ(Opacity(item), 1.0f) << c.text;
        Pass(400);
        EXPECT_LT(Opacity(item), 1.0f) << c.text;
        Pass(1000);
        EXPECT_FALSE(Valid(item)) << c.text;
    }
}

TEST_F(GmNotifyText, TwoTextsShowOneAfterTheOther) {
    const FrameId first = Notify(kNotifyText13);
    const FrameId second = Notify(kNotifyText13);
    Tick(16);
    EXPECT_TRUE(Shown(first));
    EXPECT_FALSE(Shown(second));
    Pass(3800);
    EXPECT_FALSE(Shown(second));
    // The second starts while the first fades.
    Pass(400);
    EXPECT_TRUE(Shown(second));
    Pass(1200);
    EXPECT_FALSE(Valid(first));
    EXPECT_FLOAT_EQ(Opacity(second), 1.0f);
}

TEST_F(GmNotifyText, WaitsWhileAHigherNoticeShows) {
    const FrameId dialogue = NoticeQueue(105, 3, false, u"NpcDialogue2");
    FrameId bubble = 0;
    Run([&] { bubble = UiFrameQueueEnqueue(dialogue, 0, 1, GmNotifyBubbleProc, 0); });
    const FrameId item = Notify(kNotifyText3);
    Pass(6000);
    EXPECT_TRUE(Shown(bubble));
    EXPECT_FALSE(Shown(item));
    Run([&] { FrameDestroy(bubble); });
    Tick(16);
    EXPECT_TRUE(Shown(item));
    Pass(2000);
    EXPECT_FLOAT_EQ(Opacity(item), 1.0f);
}

}  // namespace
