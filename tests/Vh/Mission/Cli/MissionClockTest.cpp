// The mission clock, the progress bars, the feat cache and the server
// settings, fed records as the game protocol's tables hand them over.
#include "tests/Vh/Mission/Cli/MissionTestUtil.h"

#include <cmath>
#include <limits>

namespace {

// Copies a clock broadcast with its text already decoded to a std::string, so a recorded entry
// holds no pointer into the message. The output operator below gives the "{flag0, flag1, text}"
// part of the expected lines.
struct UiClock {
    uint32_t flag0;
    uint32_t flag1;
    std::string text;
    explicit UiClock(const MissionUiClock& ui)
        : flag0(ui.flag0), flag1(ui.flag1), text(CodedToText(ui.text)) {}
};
std::ostream& operator<<(std::ostream& out, const UiClock& ui) {
    return out << "{" << ui.flag0 << ", " << ui.flag1 << ", " << ui.text << "}";
}

class MissionCliClock : public CMissionStateTest {
protected:
    void SetUp() override {
        CMissionStateTest::SetUp();
        m_ui.Typed<MissionUiClock, UiClock>(MISSION_UI_CLOCK_CHANGED - FRAME_MSG_GAME);
    }
    // Also runs after tests that end with no clock, so the free has to accept a null clock. It
    // comes before the base teardown, while the fixture's environment is still up.
    void TearDown() override {
        MsnClockFree(&m_clock);
        CMissionStateTest::TearDown();
    }
    // The clock is passed by the address of its pointer because 384 creates it and 382 removes it.
    // The result is true for ignored and refused messages too, so it does not tell whether a
    // message had an effect.
    void Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnClockRecv(&m_clock, MissionRecord(id, values).data()));
    }
    uint32_t Shown() {
        return MsnClockShown(m_clock, TimeGetMs());
    }

    MsnClock* m_clock = nullptr;
};

TEST_F(MissionCliClock, CountdownStopsAtZeroAndBroadcastsItsFlags) {
    // 384 carries the text, the flag bits, the time already elapsed and the duration. 0x3 sets
    // both flags, and 90000 - 89000 leaves 1000 ms. After 2000 ms more the elapsed time is 91000,
    // where an unsigned subtraction would wrap.
    Recv(384, {Coded(500), 0x3, 89000, 90000});
    EXPECT_EQ(Shown(), 1000u);
    EXPECT_EQ(m_ui.TakeText(), std::vector<std::string>{"0x94 {1, 1, 500}"});
    TimeAdvance(2000);
    EXPECT_EQ(Shown(), 0u) << "past its duration a countdown shows 0, not a wrapped value";

    // With a duration of 0 the clock counts up, so 1234 ms later it shows 1234. Replacing a clock
    // broadcasts the removal (0x93) before the new clock (0x94).
    Recv(384, {u"", 0x0, 0, 0});
    EXPECT_EQ(m_ui.TakeText(), (std::vector<std::string>{"0x93", "0x94 {0, 0, }"}))
        << "a new clock replaces the old one";
    TimeAdvance(1234);
    EXPECT_EQ(Shown(), 1234u);
}

// A synchronisation moves the shown time back only, judged by the signed
// difference of the starts: across the clock's wrap too.
TEST_F(MissionCliClock, SyncMovesBackOnlyAcrossTheWrap) {
    struct Case {
        uint32_t startMs;
        uint32_t sync;
        uint32_t shown;
        bool changed;
    };
    // Each clock has run 8000 ms when the sync arrives. From 0xfffff000 the time is then 3904: a
    // sync of 1000 puts the start at 2904, which is 7000 after the old start by signed difference,
    // so it is taken. A sync of 9000 puts it 1000 before the old start and is dropped.
    const Case cases[] = {
        {START_MS, 4000, 4000, true},     // back
        {START_MS, 9000, 8000, false},    // forward: kept
        {START_MS, 8000, 8000, false},    // the same
        {0xfffff000, 1000, 1000, true},   // back, the new start past the wrap
        {0xfffff000, 4000, 4000, true},   // back, the new start still before it
        {0xfffff000, 9000, 8000, false},  // forward across the wrap
        {0xffffe000, 7000, 7000, true},   // both starts before the wrap
    };
    for (const Case& c : cases) {
        SetMs(c.startMs);
        MsnClockFree(&m_clock);
        Recv(384, {Coded(7), 0, 0, 0});
        TimeAdvance(8000);
        // Discards the broadcasts of the clock's creation, so that the count below is the sync's
        // alone.
        m_ui.TakeText();
        Recv(383, {c.sync});
        EXPECT_EQ(Shown(), c.shown) << std::hex << c.startMs << " sync " << std::dec << c.sync;
        EXPECT_EQ(m_ui.TakeText().size(), c.changed ? 1u : 0u) << std::hex << c.startMs;
    }
    // A forward sync is dropped without a log line, unlike a refused one.
    EXPECT_EQ(LogLines(), 0u);
}

TEST_F(MissionCliClock, StopTextAndRemove) {
    Recv(383, {5});
    Recv(385, {5});
    Recv(386, {Coded(9), 1});
    Recv(382, {});
    EXPECT_TRUE(m_ui.TakeText().empty()) << "messages for no clock are ignored";

    // The countdown is stopped at 30000 elapsed, so it shows 90000 - 30000 = 60000 however much
    // time passes afterwards.
    Recv(384, {Coded(8), 0, 0, 90000});
    TimeAdvance(30000);
    Recv(385, {30000});
    TimeAdvance(5000);
    EXPECT_EQ(Shown(), 60000u) << "a stopped clock keeps its value";
    m_ui.TakeText();
    // The value the clock already has brings no broadcast. 40000 is a forward move, which a
    // running clock would drop, but a stopped one takes it and shows 90000 - 40000 = 50000.
    Recv(383, {30000});
    EXPECT_TRUE(m_ui.TakeText().empty());
    Recv(383, {40000});
    EXPECT_EQ(Shown(), 50000u) << "a stopped clock takes any different value";
    Recv(386, {Coded(9), 1});
    // The first entry is the sync's, still with the old text; the second is from 386, which
    // replaces the text and the flags together.
    EXPECT_EQ(m_ui.TakeText(), (std::vector<std::string>{"0x94 {0, 0, 8}", "0x94 {1, 0, 9}"}));
    Recv(382, {});
    EXPECT_FALSE(m_clock);
    EXPECT_EQ(m_ui.TakeText(), std::vector<std::string>{"0x93"});
}

TEST_F(MissionCliClock, RefusesMalformedTextsAndWrappingSyncs) {
    const std::u16string broken = CCodedBuilder().Id(500).Raw(u"\x0101").Final();
    // A malformed text in 384 creates no clock at all. In 386 below it leaves the existing clock
    // with its old text and flags.
    Recv(384, {broken, 0, 0, 0});
    EXPECT_FALSE(m_clock);
    Recv(384, {Coded(8), 0, 0, 0});
    TimeAdvance(1000);
    m_ui.TakeText();
    m_log.Drain();
    Recv(386, {broken, 1});
    // 0x80000000 is the lowest value that is negative as a signed 32-bit number. It is refused
    // with a log line, and the shown time stays at 1000.
    Recv(383, {0x80000000u});
    EXPECT_EQ(LogLines(), 2u);
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(Shown(), 1000u);
    EXPECT_EQ(CodedToText(m_clock->text), "8");
}

// ---------------------------------------------------------------------------

class MissionCliBars : public CMissionStateTest {
protected:
    void Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnBarsRecv(&m_bars, MissionRecord(id, values).data()));
    }
    // Ignores whether the bar exists: a missing one comes back as zeros.
    MissionCliProgress Get(uint32_t id) {
        MissionCliProgress out{};
        MsnBarsGet(&m_bars, id, &out);
        return out;
    }

    MsnBars m_bars;
};

TEST_F(MissionCliBars, LifeOfABar) {
    Recv(416, {3, Coded(11), u"", -2, 0.25f, 0.5f, 7, 8});
    MissionCliProgress bar = Get(3);
    EXPECT_EQ(bar.id, 3u);
    EXPECT_EQ(CodedToText(bar.text), "11");
    EXPECT_EQ(bar.secondText, nullptr) << "an empty text is none";
    EXPECT_EQ(bar.style, -2) << "the style is a signed byte";
    EXPECT_EQ(bar.rate, 0.25f);
    EXPECT_EQ(bar.fill, 0.5f);
    EXPECT_EQ(bar.wordA, 7u);
    EXPECT_EQ(bar.wordB, 8u);
    // 418 replaces the style, rate, fill and words but not the texts; 419 replaces both texts, and
    // an empty one clears what was there.
    Recv(418, {3, 1, 1.0f, 0.8f, 1, 2});
    Recv(419, {3, u"", Coded(12)});
    bar = Get(3);
    EXPECT_EQ(bar.text, nullptr);
    EXPECT_EQ(CodedToText(bar.secondText), "12");
    EXPECT_EQ(bar.style, 1);
    Recv(417, {3});
    // The output still holds bar 3 from the read above, so the zero id shows that a failed read
    // overwrites it.
    EXPECT_FALSE(MsnBarsGet(&m_bars, 3, &bar));
    EXPECT_EQ(bar.id, 0u) << "a missing bar reads as zeros";
    ExpectUi({{0xae, {3}}, {0xb0, {3}}, {0xb0, {3}}, {0xaf, {3}}});
}

TEST_F(MissionCliBars, TickMovesFillWithinZeroToOne) {
    // The fill moves by rate times the tick's argument, then is clamped: 0.8 + 1.0 * 0.5 = 1.3
    // becomes 1, 0.5 - 4.0 * 0.5 = -1.5 becomes 0, and 0.1 * 0.5 = 0.05 stays.
    Recv(416, {1, u"", u"", 0, 1.0f, 0.8f, 0, 0});
    Recv(416, {2, u"", u"", 0, -4.0f, 0.5f, 0, 0});
    Recv(416, {0, u"", u"", 0, 0.1f, 0.0f, 0, 0});
    MsnBarsTick(&m_bars, 0.5f);
    EXPECT_EQ(Get(1).fill, 1.0f);
    EXPECT_EQ(Get(2).fill, 0.0f);
    EXPECT_FLOAT_EQ(Get(0).fill, 0.05f);
}

// Each broken bar message is logged once and changes nothing.
TEST_F(MissionCliBars, RefusesBrokenMessages) {
    Recv(416, {5, Coded(11), u"", 0, 0.0f, 0.5f, 0, 0});
    m_ui.TakeText();
    const std::u16string broken = CCodedBuilder().Id(1).Raw(u"\x0101").Final();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint32_t id;
        std::vector<MissionRecVal> values;
    };
    // Bar 5 exists and bar 6 does not, so an entry for 6 is either an add with one bad field or a
    // change to a missing bar.
    const Case cases[] = {
        {416, {32, u"", u"", 0, 0.0f, 0.0f, 0, 0}},  // id out of range
        {416, {255, u"", u"", 0, 0.0f, 0.0f, 0, 0}},
        {416, {5, u"", u"", 0, 0.0f, 0.0f, 0, 0}},     // already shown
        {416, {6, broken, u"", 0, 0.0f, 0.0f, 0, 0}},  // malformed text
        {416, {6, u"", broken, 0, 0.0f, 0.0f, 0, 0}},
        {416, {6, u"", u"", 0, nan, 0.0f, 0, 0}},  // no number
        {418, {5, 0, 0.0f, inf, 0, 0}},
        {418, {6, 0, 0.0f, 0.0f, 0, 0}},  // no such bar
        {419, {6, u"", u""}},
        {419, {5, broken, u""}},
        {417, {6}},
        {417, {40}},
    };
    for (const Case& c : cases) {
        Recv(c.id, c.values);
        // Reading the count also resets it, so each case is held to its own single line.
        EXPECT_EQ(LogLines(), 1u) << c.id;
    }
    EXPECT_TRUE(m_ui.TakeText().empty());
    MissionCliProgress probe;
    EXPECT_FALSE(MsnBarsGet(&m_bars, 6, &probe));
    EXPECT_EQ(CodedToText(Get(5).text), "11");
    EXPECT_EQ(Get(5).fill, 0.5f);
}

// ---------------------------------------------------------------------------

class MissionCliFeats : public CMissionStateTest {
protected:
    void Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnFeatsRecv(&m_feats, MissionRecord(id, values).data()));
    }

    MsnFeats m_feats;
};

TEST_F(MissionCliFeats, ItemsCompletionAndTheMinuteCache) {
    // 402 carries the group, the item's byte, the subgroup, the index, the value, the text and a
    // parameter count followed by that many strings. Index 1 arrives before index 0: items need no
    // order.
    Recv(402, {700, 9, 2, 1, 55, Coded(31), 2, u"Ann", u"Bo"});
    Recv(402, {700, 0, 2, 0, 56, Coded(30), 0});
    const MsnFeat* feat = MsnFeatsGet(&m_feats, 700, 2, 1);
    ASSERT_TRUE(feat);
    EXPECT_EQ(feat->byteA, 9u) << "the second field is the item's own byte, the third the subgroup";
    EXPECT_EQ(feat->value, 55u);
    EXPECT_EQ(CodedToText(feat->text), "31");
    ASSERT_EQ(feat->paramCount, 2u);
    EXPECT_EQ(std::u16string(feat->params[0]), u"Ann");
    EXPECT_EQ(std::u16string(feat->params[1]), u"Bo");
    EXPECT_EQ(feat->params[2], nullptr);
    EXPECT_EQ(MsnFeatsGet(&m_feats, 700, 2, 2), nullptr);
    EXPECT_EQ(MsnFeatsGet(&m_feats, 700, 3, 0), nullptr);

    // Until 403 completes the set, a request brings no broadcast. The 403 for group 701, which has
    // no items, is ignored.
    MsnFeatsRequest(&m_feats, 700, 2);
    ExpectUi({});
    Recv(403, {700, 2});
    Recv(403, {701, 2});
    ExpectUi({{0x85, {700, 2}}});
    // The set's age counts from its completion: at 59999 ms a request is answered from the cache
    // at once, and at 60000 ms no longer. The request in between does not extend it.
    TimeAdvance(59999);
    MsnFeatsRequest(&m_feats, 700, 2);
    ExpectUi({{0x85, {700, 2}}});
    TimeAdvance(1);
    MsnFeatsRequest(&m_feats, 700, 2);
    ExpectUi({});

    // The new set is incomplete again, so the request below gets no broadcast.
    Recv(402, {700, 0, 2, 3, 1, Coded(32), 0});
    EXPECT_EQ(MsnFeatsGet(&m_feats, 700, 2, 0), nullptr)
        << "an item after completion starts a new set";
    ASSERT_TRUE(MsnFeatsGet(&m_feats, 700, 2, 3));
    MsnFeatsRequest(&m_feats, 700, 2);
    ExpectUi({});
}

TEST_F(MissionCliFeats, RefusesMalformedTextsAndEndlessGroups) {
    Recv(402, {1, 0, 0, 0, 0, CCodedBuilder().Id(1).Raw(u"\x0101").Final(), 0});
    EXPECT_EQ(MsnFeatsGet(&m_feats, 1, 0, 0), nullptr);
    EXPECT_EQ(LogLines(), 1u);
    // Exactly MSN_FEAT_MAX_GROUPS groups fit, and 255 is accepted as an item index. One group more
    // is refused with a log line.
    for (uint32_t g = 0; g < MSN_FEAT_MAX_GROUPS; ++g)
        Recv(402, {g, 0, 0, 255, 0, u"", 0});
    EXPECT_EQ(LogLines(), 0u);
    Recv(402, {MSN_FEAT_MAX_GROUPS, 0, 0, 0, 0, u"", 0});
    EXPECT_EQ(LogLines(), 1u);
    Recv(402, {0, 0, 0, 1, 0, u"", 0});
    EXPECT_TRUE(MsnFeatsGet(&m_feats, 0, 0, 1)) << "a known group still takes items";
}

TEST(MissionCliSettings, NamedValuesReplacedInPlaceAndCapped) {
    MsnSettings settings;
    auto recv = [&settings](uint32_t id, const std::vector<MissionRecVal>& values) {
        EXPECT_TRUE(MsnSettingsRecv(&settings, MissionRecord(id, values).data()));
    };
    EXPECT_EQ(MsnSettingsGetValue(&settings, "MsgQueueFlushMs", 16), 16);
    recv(387, {u"MsgQueueFlushMs", 40});
    recv(388, {u"MsgQueueFlushMs", u"forty"});
    EXPECT_EQ(MsnSettingsGetValue(&settings, "MsgQueueFlushMs", 16), 16)
        << "only the settings message changes a setting";
    EXPECT_EQ(settings.texts.count, 0u) << "a text that is no coded text is not kept";
    recv(388, {u"MsgQueueFlushMs", CodedWords(TextEncodeId(1631))});
    EXPECT_EQ(settings.texts.count, 1u);
    // The second 389 overwrites the first under the same name, so the count stays 1. The value is
    // read back as signed: 0xffffffff gives -1.
    recv(389, {u"MsgQueueFlushMs", 40});
    recv(389, {u"MsgQueueFlushMs", 0xffffffffu});
    EXPECT_EQ(MsnSettingsGetValue(&settings, "MsgQueueFlushMs", 16), -1);
    EXPECT_EQ(MsnSettingsGetValue(&settings, "msgqueueflushms", 16), 16) << "names are exact";
    EXPECT_EQ(settings.settings.count, 1u);

    CLogCapture log;
    // Starts at 1 because MsgQueueFlushMs already takes one place. The letter gives i % 26 and the
    // number of x's i / 26 + 1, so no name repeats: 1 gives nBx, 27 gives nBxx.
    for (unsigned i = 1; i < MSN_SETTINGS_MAX; ++i)
        recv(389,
             {u"n" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i / 26 + 1, u'x'),
              i});
    EXPECT_TRUE(log.Drain().empty());
    // The table is full: a new name is refused with the one log line, while a known name needs no
    // new place.
    recv(389, {u"OneTooMany", 1});
    recv(389, {u"MsgQueueFlushMs", 7});
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_EQ(MsnSettingsGetValue(&settings, "OneTooMany", 3), 3);
    EXPECT_EQ(MsnSettingsGetValue(&settings, "MsgQueueFlushMs", 16), 7)
        << "known names still change";
}

}  // namespace
