// The account client fed through the scripted peer's session: feature
// counts, timers on a fake clock, the flag and skill sets, the notice text
// and the unlock store, with the interface's broadcasts in order and refused
// server data.
#include "Vh/Account/AccountCli.h"
#include "Vh/Account/AcctCliInt.h"

#include "Base/Rtl/Mem.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the account client with numbered server messages from a scripted peer and checks three
// results: the interface broadcasts in order, the state held in the client's context, and the log
// lines left by refused messages. The fixture installs and resets the client around each test,
// because the context is shared between them. Most tests send a few messages, compare the
// broadcasts since the last check, then read the state through the getters or the context. Words
// packs bit words into the byte string that the whole-set messages carry.
std::string Words(const std::vector<uint32_t>& words) {
    return std::string(reinterpret_cast<const char*>(words.data()), 4 * words.size());
}

class AccountCliTest : public CGameConnFixture {
protected:
    // The client is installed before ResetAll, which works on its context. Capture is registered
    // last, so nothing broadcast while resetting reaches the fixture's strings.
    void SetUp() override {
        CGameConnFixture::SetUp();
        AccountCliInstall();
        ResetAll();
        FrameBroadcastRegister(Capture, this);
    }
    // Undoes SetUp in reverse. Capture was registered with this fixture's pointer, so it has to go
    // before the fixture is destroyed.
    void TearDown() override {
        FrameBroadcastUnregister(Capture, this);
        ResetAll();
        AccountCliUninstall();
        CGameConnFixture::TearDown();
    }
    // After the client's own reset, the live unlock entries, both bit sets and the flags word are
    // cleared by hand, so a test starts with no unlocks from the one before.
    static void ResetAll() {
        AccountCliReset();
        AccountClient::UnlockStore& unlocks = AccountClient::Context()->unlocks;
        AccountClient::UnlockCopyClear(&unlocks.live);
        unlocks.flagSet.SetCount(0);
        unlocks.skillSet.SetCount(0);
        unlocks.flags = 0;
    }
    // Expects the peer to report exactly one message delivered. A failed ASSERT returns from this
    // helper only; the calling test carries on.
    void Send(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id;
    }
    // Taking the messages empties the recorder, so each call covers what was broadcast since the
    // previous one, and an empty list asserts that nothing was.
    void ExpectUi(const std::vector<RecordedUiMsg>& want) {
        EXPECT_EQ(m_ui.TakeLike(want), want);
    }
    static RecordedUiMsg Ui(uint32_t n, std::vector<uint32_t> words = {}) {
        return {n, std::move(words)};
    }
    // Message 25 holds the index, the silent word, the word count and then the words: Unlock(7,
    // {1, 2, 3}) sends 7, 1, 3, 1, 2, 3. With silent left at 1 no broadcast is expected.
    void Unlock(uint32_t index, const std::vector<uint32_t>& words, uint32_t silent = 1) {
        NetPeerValues values{index, silent, uint32_t(words.size())};
        for (uint32_t w : words)
            values.push_back(w);
        Send(25, values);
    }
    // Message 26 has the same layout without the silent word. Its entries stay out of the live
    // list until message 27 commits them.
    void Pending(uint32_t index, const std::vector<uint32_t>& words) {
        NetPeerValues values{index, uint32_t(words.size())};
        for (uint32_t w : words)
            values.push_back(w);
        Send(26, values);
    }
    // Gives an empty vector both for an index without an entry and for an entry without words; use
    // LiveIndices to tell the two apart.
    static std::vector<uint32_t> LiveWords(uint32_t index) {
        uint32_t count = 0;
        const uint32_t* words = AccountCliGetUnlockWords(index, &count);
        return words ? std::vector<uint32_t>(words, words + count) : std::vector<uint32_t>{};
    }
    // Keeps the stored order, so comparing the result with a list also checks that the entries are
    // sorted.
    static std::vector<uint32_t> LiveIndices() {
        std::vector<uint32_t> out;
        for (const AccountClient::UnlockEntry& entry :
             AccountClient::Context()->unlocks.live.entries)
            out.push_back(entry.unlockIndex);
        return out;
    }
    // Count() is in 32-bit words, so three words are scanned as bits 0 to 95 and the result is
    // ascending.
    static std::vector<uint32_t> SetBits(const CBitArray* set) {
        std::vector<uint32_t> out;
        for (uint32_t bit = 0; bit < 32 * set->Count(); ++bit)
            if (set->BitTest(bit))
                out.push_back(bit);
        return out;
    }
    // One bit for each warning threshold already passed, read from the first timer; call it only
    // while a timer is present.
    static uint32_t Warned() {
        return AccountClient::Context()->timers[0].warned;
    }

    // The payloads the recorder cannot copy as words: the notice text and the
    // unlock texts.
    static void Capture(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        auto* self = static_cast<AccountCliTest*>(user);
        // The text is copied during the broadcast, so the test does not depend on how long the
        // sender keeps its buffer.
        if (msgId == FRAME_MSG_GAME + ACCOUNT_UI_NOTICE)
            self->m_notice = reinterpret_cast<const char16_t*>(p1);
        if (msgId == FRAME_MSG_GAME + ACCOUNT_UI_UNLOCK_CHANGED) {
            const auto* msg = reinterpret_cast<const AccountUnlockMsg*>(p1);
            // A missing name is stored as an empty string, since a std::u16string cannot be
            // assigned from null.
            self->m_unlockName = msg->name ? msg->name : u"";
        }
    }

    CBroadcastRecorder m_ui{8};
    CTestClock m_clock{0, TimeSecondsToFileTime(1000000)};
    CLogCapture m_log;
    std::u16string m_notice;
    std::u16string m_unlockName;
};

// Message 15 carries a feature, its total and the used count. What is available is total less
// used, but not below zero: 10 - 1 gives 9, while 4 with 6 used gives 0.
TEST_F(AccountCliTest, FeatureCountsStaySortedAndAnswerWhatIsLeft) {
    Send(15, {5, 10, 1});
    Send(15, {2, 7, 7});
    Send(15, {3, 4, 6});
    ExpectUi({Ui(ACCOUNT_UI_FEATURE, {5, 10, 1}), Ui(ACCOUNT_UI_FEATURE, {2, 7, 7}),
              Ui(ACCOUNT_UI_FEATURE, {3, 4, 6})});
    std::vector<uint32_t> order;
    for (const AccountClient::FeatureCount& count : AccountClient::Context()->features)
        order.push_back(count.feature);
    // They arrived as 5, 2, 3.
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 5}));
    EXPECT_EQ(AccountCliGetFeatureAvailable(5), 9u);
    EXPECT_EQ(AccountCliGetFeatureAvailable(3), 0u) << "used above total";
    EXPECT_EQ(AccountCliGetFeatureAvailable(2), 0u);
    // Feature 4 was never sent, and an unknown feature answers 0 as well.
    EXPECT_EQ(AccountCliGetFeatureAvailable(4), 0u);
    EXPECT_EQ(AccountCliGetFeatureTotal(3), 4u);
    Send(15, {3, 9, 1});  // replaces, does not add
    EXPECT_EQ(AccountCliGetFeatureAvailable(3), 8u);
    EXPECT_EQ(AccountClient::Context()->features.Count(), 3u);
    AccountCliReset();
    EXPECT_EQ(AccountCliGetFeatureTotal(5), 0u);
}

TEST_F(AccountCliTest, TimerThresholdsOnTheClock) {
    // Type 1 with 1000 seconds left. The broadcast shows the 3000 cut down to those 1000 seconds
    // and ends with the absolute end time.
    Send(20, {1, 3000, 1000});
    ExpectUi({Ui(ACCOUNT_UI_TIMER_CURRENT, {1, 1000, 1000, m_clock.Seconds() + 1000})});
    EXPECT_EQ(Warned(), 0x3u) << "2700 and 1800 passed at once, silently";
    EXPECT_EQ(AccountCliGetTimerType(), 1u);

    m_clock.Advance(750 * 1000);
    // 1000 - 750 leaves 250, in step with the clock. Two more thresholds lie between 1000 and 250,
    // so two equal warnings come from one update and the mask goes from 0x3 to 0xf.
    Send(21, {1, 250});
    ExpectUi(
        {Ui(ACCOUNT_UI_TIMER_WARNING, {1, 250, 0}), Ui(ACCOUNT_UI_TIMER_WARNING, {1, 250, 0})});
    EXPECT_EQ(Warned(), 0xfu);
    // The same remaining time passes no new threshold, and the bits already set keep the old ones
    // from warning again.
    Send(21, {1, 250});
    ExpectUi({});

    m_clock.Advance(230 * 1000);
    // 250 - 230 leaves 20, which passes the last two thresholds and fills the mask to 0x3f.
    Send(21, {1, 20});
    ExpectUi({Ui(ACCOUNT_UI_TIMER_WARNING, {1, 20, 0}), Ui(ACCOUNT_UI_TIMER_WARNING, {1, 20, 0})});
    EXPECT_EQ(Warned(), 0x3fu);

    Send(19, {1});
    ExpectUi({Ui(ACCOUNT_UI_TIMER_REMOVED, {1})});
    EXPECT_EQ(AccountCliGetTimerType(), ACCOUNT_TIMER_NONE);
}

TEST_F(AccountCliTest, LongTimersSaturateInsteadOfWrapping) {
    m_clock.SetSeconds(0xfffff000);
    // The end stops at 0xffffffff, so 0xfff (4095) seconds are left, still above the 2700
    // threshold. The wrapped sum would be 0xffffefff, just behind the clock.
    Send(20, {3, 0xffffffff, 0xffffffff});
    // A wrapped end would lie in the past and pass every threshold at once.
    ExpectUi({Ui(ACCOUNT_UI_TIMER_CURRENT, {3, 0xfff, 0xffffffff, 0xffffffff})});
    EXPECT_EQ(Warned(), 0u);
    // An update must saturate too: this sum would wrap to 0xffffeff0.
    Send(21, {3, 0xfffffff0});
    ExpectUi({});
    EXPECT_EQ(AccountClient::Context()->timers[0].end, 0xffffffffu);
}

TEST_F(AccountCliTest, RemovingTheCurrentTimerPromotesTheNext) {
    Send(20, {1, 600, 5000});
    // A second timer does not displace the current one, so only type 1 is announced. Its 50
    // seconds have passed five thresholds, and the sixth lies between 50 and 20.
    Send(20, {2, 100, 50});
    ExpectUi({Ui(ACCOUNT_UI_TIMER_CURRENT, {1, 600, 5000, m_clock.Seconds() + 5000})});
    EXPECT_EQ(AccountClient::Context()->timers[1].warned, 0x1fu)
        << "remaining 50 for a later timer";
    m_clock.Advance(10 * 1000);
    Send(19, {1});
    // The removal is announced before the successor, whose remaining time is taken from the clock:
    // 50 - 10 = 40.
    ExpectUi({Ui(ACCOUNT_UI_TIMER_REMOVED, {1}),
              Ui(ACCOUNT_UI_TIMER_CURRENT, {2, 100, 40, m_clock.Seconds() + 40})});
    EXPECT_EQ(AccountCliGetTimerType(), 2u);

    // Timers the client does not have: refused, nothing announced.
    Send(19, {7});
    Send(21, {7, 10});
    ExpectUi({});
    EXPECT_EQ(m_log.DrainText().size(), 2u);
}

TEST_F(AccountCliTest, FlagAndSkillSets) {
    // The last word of message 23 is the silent one: flag 5 is announced, flag 40 is set without a
    // broadcast.
    Send(23, {5, 1, 100, 200, 0});
    Send(23, {40, 1, 0, 0, 1});
    ExpectUi({Ui(ACCOUNT_UI_FLAG_SET, {5, 1, 100, 200})});
    EXPECT_EQ(SetBits(AccountCliGetFlagSet()), (std::vector<uint32_t>{5, 40}));
    Send(16, {5});
    Send(16, {200});  // beyond the set: nothing to clear
    // The clearing of flag 200 is announced although the set holds no such bit.
    ExpectUi({Ui(ACCOUNT_UI_FLAG_CLEARED, {5}), Ui(ACCOUNT_UI_FLAG_CLEARED, {200})});
    EXPECT_EQ(SetBits(AccountCliGetFlagSet()), (std::vector<uint32_t>{40}));
    // The whole set is replaced, so flag 40 disappears. The top bit of the third word is 2 * 32 +
    // 31 = 95.
    Send(24, {Words({0x1, 0, 0x80000000})});
    ExpectUi({Ui(ACCOUNT_UI_FLAGS_REPLACED)});
    EXPECT_EQ(SetBits(AccountCliGetFlagSet()), (std::vector<uint32_t>{0, 95}));

    Send(28, {100, 1});
    Send(28, {SKILLS - 1, 0});
    Send(28, {SKILLS, 0});  // no such skill: refused, the connection stays
    Send(18, {65535});
    ExpectUi({Ui(ACCOUNT_UI_SKILL_UNLOCKED, {SKILLS - 1})});
    // One line for the unlock of SKILLS and one for the lock of 65535.
    EXPECT_EQ(m_log.DrainText().size(), 2u);
    EXPECT_EQ(SetBits(AccountCliGetSkillUnlockSet()), (std::vector<uint32_t>{100, SKILLS - 1}));
    Send(18, {100});
    ExpectUi({Ui(ACCOUNT_UI_SKILL_LOCKED, {100})});
    std::vector<uint32_t> all(128, 0);
    // Bit 31 of word 127 is 127 * 32 + 31 = 4095, the last bit of the 128 words.
    all[127] = 0x80000000;
    Send(29, {Words(all)});
    ExpectUi({Ui(ACCOUNT_UI_SKILLS_REPLACED)});
    EXPECT_EQ(SetBits(AccountCliGetSkillUnlockSet()), (std::vector<uint32_t>{4095}));
}

TEST_F(AccountCliTest, NoticeTextReachesTheInterface) {
    const std::u16string longest(121, u'w');
    Send(22, {std::u16string(u"Your account expires soon")});
    EXPECT_EQ(m_notice, u"Your account expires soon");
    Send(22, {longest});
    EXPECT_EQ(m_notice, longest);
    // Only ids are compared here, because the payload is a pointer to text; Capture has checked
    // the text itself.
    EXPECT_EQ(m_ui.TakeIds(), (std::vector<uint32_t>{ACCOUNT_UI_NOTICE, ACCOUNT_UI_NOTICE}));
}

TEST_F(AccountCliTest, UnlockWordsAreReplacedInPlaceOrAppended) {
    Unlock(7, {1, 2, 3});
    Unlock(7, {4, 5, 6});
    EXPECT_EQ(LiveWords(7), (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(AccountClient::Context()->unlocks.live.data.Count(), 3u) << "same count: in place";
    // Five words do not fit where three were, so this entry cannot be rewritten in place.
    Unlock(7, {7, 8, 9, 10, 11});
    EXPECT_EQ(LiveWords(7), (std::vector<uint32_t>{7, 8, 9, 10, 11}));
    // An entry without words still counts as unlocked, and it is sorted in front of 7.
    Unlock(3, {});
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{3, 7}));
    ExpectUi({});  // all silent

    // Changes without end keep the data words bounded.
    for (uint32_t i = 0; i < 200; ++i)
        Unlock(7, std::vector<uint32_t>(1 + i % 2, i));
    // The count alternates between one and two, so no change could reuse its place and 300 words
    // would pile up without compaction. The last pass, i = 199, writes two words.
    EXPECT_EQ(LiveWords(7), (std::vector<uint32_t>{199, 199}));
    EXPECT_LT(AccountClient::Context()->unlocks.live.data.Count(), 100u);

    Send(17, {3});
    Send(17, {4});  // never added: nothing
    ExpectUi({Ui(ACCOUNT_UI_UNLOCK_REMOVED, {3})});
    EXPECT_EQ(SetBits(AccountCliGetUnlockSet()), (std::vector<uint32_t>{7}));
}

TEST_F(AccountCliTest, UnlockIndicesOutsideTheTableAreRefused) {
    Unlock(ITEM_PVP_UNLOCK_COUNT, {1});
    Pending(ITEM_PVP_UNLOCK_COUNT, {1});
    Send(17, {ITEM_PVP_UNLOCK_COUNT});
    Send(17, {65535});
    // One line for each of the four messages; the count itself is the first index refused.
    EXPECT_EQ(m_log.DrainText().size(), 4u);
    EXPECT_TRUE(SetBits(AccountCliGetUnlockSet()).empty());
    // Committing after a refused piece publishes an empty list.
    Send(27, {});
    EXPECT_TRUE(LiveIndices().empty());
}

TEST_F(AccountCliTest, FullListIsSortedAndDeduplicatedAtCommit) {
    Unlock(300, {42});
    Pending(9, {90});
    Pending(2, {20, 21});
    Pending(5, {});
    Pending(2, {22});  // the later piece wins
    EXPECT_FALSE(AccountCliUnlocksReceived());
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{300})) << "nothing live before the commit";
    ExpectUi({});
    Send(27, {});
    ExpectUi({Ui(ACCOUNT_UI_UNLOCKS_RECEIVED)});
    EXPECT_TRUE(AccountCliUnlocksReceived());
    // The commit replaces the live list, so 300 is gone, and the pieces sent as 9, 2, 5, 2 come
    // out sorted with one entry for 2.
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{2, 5, 9}));
    EXPECT_EQ(SetBits(AccountCliGetUnlockSet()), (std::vector<uint32_t>{2, 5, 9}));
    EXPECT_EQ(LiveWords(2), (std::vector<uint32_t>{22}));
    EXPECT_EQ(LiveWords(9), (std::vector<uint32_t>{90}));
    // Four words arrived: 90, 20, 21 and 22. The pair 20, 21 belonged to the superseded piece,
    // which leaves two.
    EXPECT_EQ(AccountClient::Context()->unlocks.live.data.Count(), 2u) << "dead words compacted";

    // Single changes after a commit keep the order: 4 goes between 2 and 5.
    Unlock(4, {40});
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{2, 4, 5, 9}));
    Send(17, {5});
    EXPECT_EQ(LiveIndices(), (std::vector<uint32_t>{2, 4, 9}));

    // A reset drops a list still arriving.
    Pending(1, {1});
    AccountCliReset();
    Send(27, {});
    EXPECT_TRUE(LiveIndices().empty());
}

// The item client's name builder, recording the words it is given.
std::vector<uint32_t> s_composedWords;
uint32_t s_composedFlags;
// Copies the codes, because the input belongs to the caller. The null description must come out of
// the account client as null too.
void ComposeRecording(void*, const ItemCliNameInput& input, ItemCliNames* out) {
    s_composedWords.assign(input.code, input.code + input.codeCount);
    s_composedFlags = input.textFlags;
    out->name = u"composed";
    out->description = nullptr;
}

TEST_F(AccountCliTest, UnlockTextsUseTheOwnOrTheDefaultWords) {
    ItemCliServices services{};
    services.composeNames = ComposeRecording;
    ItemCliSetServices(&services);
    const ConstPvpUnlock* row = ConstItemPvpGetUnlock(12);
    std::vector<uint32_t> defaults(row->modifiers, row->modifiers + row->modifierCount);
    // The client closes the word list with a terminator before composing, so the expected words
    // need one as well.
    defaults.push_back(ITEM_CODE_TERMINATOR);

    char16_t* name = nullptr;
    char16_t* description = nullptr;
    // Unlock 12 has no words of its own yet, so the table row's modifiers are used, and the 5 must
    // reach the composer unchanged.
    AccountCliGetUnlockDesc(12, 5, &name, &description);
    EXPECT_EQ(std::u16string(name), u"composed");
    EXPECT_EQ(description, nullptr);
    EXPECT_EQ(s_composedWords, defaults);
    EXPECT_EQ(s_composedFlags, 5u);
    // The caller owns the returned name and frees it.
    MemFree(name);

    // Not silent this time: the broadcast itself composes the texts, from the entry's own words
    // and with text flags 1.
    Unlock(12, {0x1234, 0x5678}, 0);
    EXPECT_EQ(s_composedWords, (std::vector<uint32_t>{0x1234, 0x5678, ITEM_CODE_TERMINATOR}));
    EXPECT_EQ(s_composedFlags, 1u);
    EXPECT_EQ(m_unlockName, u"composed");
    std::vector<RecordedUiMsg> messages = m_ui.TakeLike({Ui(ACCOUNT_UI_UNLOCK_CHANGED, {12})});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], Ui(ACCOUNT_UI_UNLOCK_CHANGED, {12}));
    // Detaches the recording composer, which is meant for this test alone.
    ItemCliSetServices(nullptr);
}

}  // namespace
