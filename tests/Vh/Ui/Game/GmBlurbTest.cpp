// The blurb panel in the HUD's "Blurb" queue: lines from the character
// client's broadcasts, the sound of a fresh list, the 21-second display,
// clears, bullets and the width limit.
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Ui/Game/GmHud.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The three ids must stay consecutive: the bullet test computes each one as kBlurbLine1 plus the
// line's index.
constexpr uint32_t kBlurbLine1 = 61001, kBlurbLine2 = 61002, kBlurbLine3 = 61003;
constexpr uint32_t kBlurbLong = 61004;
// These are bits and may be combined: a heading that also starts a new list is sent as 0x3.
constexpr uint32_t kBlurbHeading = 0x1, kBlurbClear = 0x2;

// The panel is queued empty in SetUp. Tests then feed it through Line and Clear, which broadcast
// as the character client does and tick once, and read the result back with Entries.
class GmBlurb : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        Strings({{kBlurbLine1, u"Find the gate"},
                 {kBlurbLine2, u"Speak to the warden"},
                 {kBlurbLine3, u"Leave"},
                 {kBlurbLong, std::u16string(400, u'w')}});
        m_queue = NoticeQueue(106, 0, false, u"Blurb");
        Run([this] { m_panel = UiFrameQueueEnqueue(m_queue, 0, 0, GmBlurbProc, 0); });
        Tick(16);
    }

    void Line(uint32_t text, uint32_t flags = 0) {
        Run([&] {
            const CharUiTextEntry entry{TextEncodeId(text), flags};
            // The message carries the address of a local entry, which is valid only during the
            // broadcast.
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_TEXT_ENTRY,
                              reinterpret_cast<uintptr_t>(&entry), 0);
        });
        Tick(16);
    }
    void Clear() {
        Run([] { FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_TEXT_ENTRIES_CLEARED, 0, 0); });
        Tick(16);
    }
    // The entries' texts and whether each shows its bullet ("text*").
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        Run([&] {
            const FrameId list = FrameGetChild(m_panel, 0);
            for (FrameId entry = FrameGetFirstChild(list); entry;
                 entry = FrameGetNextSibling(entry)) {
                TArray<char16_t> coded;
                CtlTextMlGetCodedText(FrameGetChild(entry, 0), &coded);
                const FrameId bullet = FrameGetChild(entry, 1);
                // A missing bullet frame and a hidden one both count as no bullet. The text is
                // compared in coded form, so a line appears as its id, such as "61001", not as its
                // wording.
                out.push_back(CodedToText(coded.Ptr()) +
                              (bullet && FrameIsShown(bullet) ? "*" : ""));
            }
        });
        return out;
    }

    FrameId m_queue = 0;
    FrameId m_panel = 0;
};

TEST_F(GmBlurb, EmptyPanelWaitsOutOfTheQueueThenShowsWithTheSoundFor21Seconds) {
    ASSERT_TRUE(Valid(m_panel));
    EXPECT_FALSE(Shown(m_panel));
    EXPECT_TRUE(Plays().empty());

    Line(kBlurbLine1);
    EXPECT_TRUE(Shown(m_panel));
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #144773 flags 8258 -> 1"}));
    Pass(2000);
    EXPECT_FLOAT_EQ(Opacity(m_panel), 1.0f);

    // A line while it shows restarts the 21 s without a sound.
    Pass(9000);
    Line(kBlurbLine2);
    // Plays returns only what was played since the previous call, so the first line's sound, read
    // above, does not show up here.
    EXPECT_TRUE(Plays().empty());
    // This is about 31 s after the first line but only 20 s after the second, so full opacity
    // proves the restart. At 21.5 s the fade is under way, and at 23 s the panel is hidden.
    Pass(20000);
    EXPECT_FLOAT_EQ(Opacity(m_panel), 1.0f);
    Pass(1500);
    EXPECT_LT(Opacity(m_panel), 1.0f);
    Pass(1500);
    EXPECT_FALSE(Shown(m_panel));

    // The next line comes to a hidden panel: shown again with the sound.
    Line(kBlurbLine3);
    EXPECT_TRUE(Shown(m_panel));
    EXPECT_EQ(Plays().size(), 1u);
}

TEST_F(GmBlurb, ClearFlagOrTheLineAfterAClearReplacesTheList) {
    Line(kBlurbLine1);
    Line(kBlurbLine2);
    EXPECT_EQ(Entries().size(), 2u);
    // The flag empties the list before its own line is added, so two entries become one.
    Line(kBlurbLine3, kBlurbClear);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"61003"}));

    // This line joins 61003, which makes the two entries that must outlast the clear message.
    Line(kBlurbLine1);
    Clear();
    // The lines stay until the next one arrives.
    EXPECT_EQ(Entries().size(), 2u);
    Line(kBlurbLine2);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"61002"}));
}

TEST_F(GmBlurb, BulletsShowOnlyOnOrdinaryLinesOfListsOfTwoOrMore) {
    struct Case {
        std::vector<uint32_t> flags;  // one line each
        std::vector<std::string> shown;
    };
    // The first line's bullet depends on what follows: a lone ordinary line has none but gains one
    // when a second arrives. A heading counts towards the two yet never gets a bullet itself.
    const Case cases[] = {
        {{kBlurbHeading}, {"61001"}},
        {{0}, {"61001"}},
        {{0, 0}, {"61001*", "61002*"}},
        {{kBlurbHeading, 0}, {"61001", "61002*"}},
        {{0, 0, 0}, {"61001*", "61002*", "61003*"}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.flags.size(); ++i)
            Line(kBlurbLine1 + uint32_t(i), c.flags[i] | (i == 0 ? kBlurbClear : 0));
        EXPECT_EQ(Entries(), c.shown) << c.flags.size() << " lines";
    }
}

TEST_F(GmBlurb, NeverWiderThan500) {
    Line(kBlurbLong);
    Line(kBlurbLine1);
    float size[2] = {};
    Run([&] {
        // The offered width is twice the limit, so the 500 has to come from the panel itself. The
        // height of 0 must not squeeze the result to nothing.
        const float available[2] = {1000, 0};
        FrameCalcSize(m_panel, available, size);
    });
    EXPECT_GT(size[0], 0.0f);
    EXPECT_LE(size[0], 500.0f);
    EXPECT_GT(size[1], 0.0f);
}

TEST_F(GmBlurb, CloseRequestHidesAtOnceAndKeepsThePanel) {
    Line(kBlurbLine1);
    Pass(1100);
    Run([this] { FrameClose(m_panel); });
    // One 16 ms tick is all the hiding gets, far less than the timed fade takes.
    Tick(16);
    EXPECT_FALSE(Shown(m_panel));
    ASSERT_TRUE(Valid(m_panel));
    // The same panel must take the next line and show again, which is why closing may not destroy
    // it.
    Line(kBlurbLine2);
    EXPECT_TRUE(Shown(m_panel));
}

}  // namespace
