// Hints in the HUD's "Hint" queue (a queue group of its own): display times
// from the record or the reading time, a record that is gone before the
// hint's turn, the skill slot hint without a skill, the picture and the
// side its icon takes.
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Ui/Game/GmHud.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kHintText20 = 61201, kHintText5 = 61202;

// Each test puts its hints into one queue made fresh in SetUp and moves time on with Tick and
// Pass. Engine calls go through Run, and their results come back through captured locals.
class GmHint : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        Strings({{kHintText20, std::u16string(20, u'h')}, {kHintText5, u"hello"}});
        m_queue = NoticeQueue(107, 2, true, u"Hint");
    }
    // The record and its coded text live only until the lambda ends, so whatever the hint shows on
    // a later tick cannot come from them. A picture of 0 asks for none.
    FrameId Hint(uint32_t id, uint32_t text, uint32_t ms, uint32_t picture = 0,
                 uint32_t code = 18) {
        FrameId item = 0;
        Run([&] {
            TextBuffer coded;
            TextEncodeIdBuf(&coded, text);
            const CharUiHint record{id, {coded.Ptr(), nullptr, nullptr}, picture, 0, 0, ms, code};
            item = UiFrameQueueEnqueue(m_queue, 0, id, GmHintProc,
                                       reinterpret_cast<uintptr_t>(&record));
        });
        return item;
    }
    // Gives 0 for a missing child and also for a hint that is gone, so a test expecting 0 first
    // checks that the hint is shown.
    FrameId Child(FrameId item, uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameIsValid(item) ? FrameGetChild(item, code) : 0; });
        return child;
    }
    // Child 0 holds the text. Decoding yields the text id in decimal, which is why callers compare
    // with std::to_string of the id.
    std::string Text(FrameId item) {
        std::string text;
        Run([&] {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(item, 0), &coded);
            text = coded.Count() ? CodedToText(coded.Ptr()) : "";
        });
        return text;
    }
    FrameId m_queue = 0;
};

TEST_F(GmHint, StaysForItsTimeOrItsReadingTimeThenFades) {
    struct Case {
        uint32_t text;
        uint32_t ms;
        // The time before the fade, 1000 ms more than the hint's own time: 3500 gives 4500, and a
        // reading time of 2500 gives 3500.
        uint32_t shownMs;
    };
    // 3 s from the server arrive as 3500 ms; 0 ms takes 1 + 0.075 x 20 s.
    for (const Case c : {Case{kHintText5, 3500, 4500}, Case{kHintText20, 0, 3500}}) {
        const FrameId item = Hint(0x10000001, c.text, c.ms);
        Tick(16);
        // Probes 200 ms on either side of the fade's start: for 3500 that is full opacity at 3300,
        // less at 3700, and gone by 4700.
        Pass(c.shownMs - 200);
        EXPECT_FLOAT_EQ(Opacity(item), 1.0f) << c.ms;
        Pass(400);
        EXPECT_LT(Opacity(item), 1.0f) << c.ms;
        Pass(1000);
        EXPECT_FALSE(Valid(item)) << c.ms;
    }
}

TEST_F(GmHint, ARecordGoneBeforeTheHintsTurnStillShowsItsText) {
    const FrameId first = Hint(0x10000001, kHintText5, 1000);
    FrameId second = 0;
    Run([&] {
        // Both owners free their memory when the lambda returns, while the first hint still holds
        // the screen, so a pointer kept until the second hint's turn would dangle.
        auto text = std::make_unique<std::u16string>(TextEncodeId(kHintText20));
        auto record = std::make_unique<CharUiHint>(
            CharUiHint{0x10000002, {text->c_str(), nullptr, nullptr}, 0, 0, 0, 1000, 18});
        second = UiFrameQueueEnqueue(m_queue, 0, 0x10000002, GmHintProc,
                                     reinterpret_cast<uintptr_t>(record.get()));
    });
    Tick(16);
    EXPECT_TRUE(Shown(first));
    EXPECT_FALSE(Shown(second));
    // The first hint has 1000 ms of its own plus the 1000 before its fade; 200 more lets the
    // second take over.
    Pass(2200);
    EXPECT_TRUE(Shown(second));
    EXPECT_EQ(Text(second), std::to_string(kHintText20));
}

TEST_F(GmHint, ASkillSlotWithoutASkillShowsTheTextAlone) {
    const FrameId item = Hint(0x10000003, kHintText5, 2000, 0, 8);
    Tick(16);
    EXPECT_TRUE(Shown(item));
    EXPECT_EQ(Child(item, 2), 0u);
    EXPECT_EQ(Child(item, 1), 0u);
    EXPECT_EQ(Text(item), std::to_string(kHintText5));
}

TEST_F(GmHint, ThePictureFacesTheNearerScreenEdge) {
    // The 9000 ms keep the hint up through all three moves.
    const FrameId item = Hint(0x10000004, kHintText5, 9000, 4242);
    Tick(16);
    const FrameId picture = Child(item, 1);
    ASSERT_NE(picture, 0u);
    const auto pictureLeftOfText = [&](float x) {
        bool left = false;
        Run([&] {
            const float offset[2] = {x, 300}, size[2] = {300, 100};
            FrameSetRect(item, offset, size);
        });
        Tick(16);
        Tick(16);
        Run([&] {
            float pictureRect[4] = {}, textRect[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(picture, pictureRect, client, clip);
            FrameGetRects(FrameGetChild(item, 0), textRect, client, clip);
            left = pictureRect[0] < textRect[0];
        });
        return left;
    };
    // The hint is 300 wide, so it spans 50 to 350, then 650 to 950, then 100 to 400. The last call
    // proves that the side also switches back.
    EXPECT_TRUE(pictureLeftOfText(50));
    EXPECT_FALSE(pictureLeftOfText(650));
    EXPECT_TRUE(pictureLeftOfText(100));
}

}  // namespace
