// The creation context on a stepped clock with its requests and broadcasts
// recorded: profession and dye throttling, the answers that free the next
// request, the chapter switch, Ready, the words kept per combination and the
// picker value mapping.
#include "Vh/Ui/Game/CharCreate/CrContext.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs CrContext without a server: the host callbacks append each request and broadcast to two
// logs, and the tests compare those logs. A typical test advances the clock, makes a request,
// feeds back the answer through ProfessionFromServer or ItemAdded, then calls Tick to let a
// waiting request go. The logs and the item table are shared by the whole file, so SetUp resets
// them. Reading the requests empties their log, so an expectation covers just what was sent since
// the previous read.
std::vector<std::string> s_crCtxSent;
std::vector<uint32_t> s_crCtxBroadcasts;
// Equip slot by item id, as the host reports it. SetUp fills it with 9, the value also given for
// ids of 64 and up, so a test must enter its items before it passes their ids to ItemAdded.
uint32_t s_crCtxItemSlot[64];

void CrCtxTestProfession(uint32_t chapter, uint32_t profession) {
    s_crCtxSent.push_back("prof " + std::to_string(chapter) + " " + std::to_string(profession));
}
void CrCtxTestDye(uint32_t equipSlot, uint32_t color) {
    s_crCtxSent.push_back("dye " + std::to_string(equipSlot) + " " + std::to_string(color));
}
void CrCtxTestBroadcast(uint32_t msgId, uintptr_t) {
    s_crCtxBroadcasts.push_back(msgId);
}
void CrCtxTestMusic(int32_t, int32_t) {}
uint32_t CrCtxTestEquipSlot(uint32_t item) {
    return item < 64 ? s_crCtxItemSlot[item] : 9;
}
uint32_t CrCtxTestEquipped(uint32_t) {
    return 0;
}
// Initialised by position, so the order here must follow the fields of CrContextHost. It has
// static storage, so the pointer handed over in SetUp stays valid.
constexpr CrContextHost kCrCtxTestHost = {CrCtxTestProfession, CrCtxTestDye,
                                          CrCtxTestBroadcast,  CrCtxTestMusic,
                                          CrCtxTestEquipSlot,  CrCtxTestEquipped};

class CrContextTest : public ::testing::Test {
protected:
    // The order matters: the property context is current and the host is set before the context is
    // built. The logs are cleared last, because SetChapter already sends requests.
    void SetUp() override {
        CGameThread::Stop();  // this fixture's property context is the only one
        m_props = PropContextCreate(0);
        PropContextSet(m_props);
        RandomSetSeed(12345, 67890);
        PrefSetLocalPath(u"/nonexistent/vh-cr-context/Prefs.ini");
        PrefStartup();
        CrContextSetHost(&kCrCtxTestHost);
        for (uint32_t& slot : s_crCtxItemSlot)
            slot = 9;
        ctx = std::make_unique<CrContext>();
        ctx->Init(0);
        ctx->SetPvp(false);
        ctx->SetChapter(1);  // sends profession 1 with its dyes
        // Answers the request made by SetChapter. Without it the first request of a test would
        // count as pending and be deferred.
        ctx->ProfessionFromServer(1);
        s_crCtxSent.clear();
        s_crCtxBroadcasts.clear();
    }
    // The context goes first, while its host, preferences and properties still exist. The property
    // context is unset before it is destroyed.
    void TearDown() override {
        ctx.reset();
        CrContextSetHost(nullptr);
        PrefReset();
        PrefSetLocalPath(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CGameThread::EndAfterOwnContext();
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        // The swap takes the entries and leaves the log empty, so a second call in a row returns
        // nothing.
        out.swap(s_crCtxSent);
        return out;
    }
    // Only the profession requests, leaving the dyes resent with them out.
    std::vector<std::string> SentProfessions() {
        // Goes through Sent(), so the dyes are dropped from the log as well and cannot be checked
        // afterwards.
        std::vector<std::string> out;
        for (const std::string& s : Sent())
            if (s.rfind("prof", 0) == 0)
                out.push_back(s);
        return out;
    }
    // Unlike Sent() this does not empty the log: the count runs from the end of SetUp.
    size_t Broadcasts(uint32_t msgId) const {
        size_t n = 0;
        for (uint32_t m : s_crCtxBroadcasts)
            n += m == msgId;
        return n;
    }

    // Starts 16 ms below 0x80000000, so the first Advance(100) crosses the sign bit and the
    // intervals must hold across it.
    CTestClock clock{0x7ffffff0};  // the clock wraps through the test
    CPrefFakeHost prefHost;
    std::unique_ptr<CrContext> ctx;
    PropContext* m_props = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(CrContextTest, ProfessionRequestsWaitForTheAnswerAndTheInterval) {
    // Moves past the interval that began with the request in SetUp, so the next request leaves at
    // once.
    clock.Advance(100);
    ctx->RequestProfession(2);
    EXPECT_EQ(SentProfessions(), Strings{"prof 1 2"});
    ctx->RequestProfession(3);  // pending: deferred
    ctx->RequestProfession(4);  // replaces the deferred one
    ctx->Tick();
    EXPECT_TRUE(Sent().empty()) << "nothing leaves before the answer";
    ctx->ProfessionFromServer(2);
    ctx->Tick();
    EXPECT_TRUE(Sent().empty()) << "the answer came within 50 ms of the last click";
    // The requests and the answer all came at one clock time. At 49 ms the deferred request still
    // waits, and at 50 ms it goes, carrying 4 and not the replaced 3.
    clock.Advance(49);
    ctx->Tick();
    EXPECT_TRUE(Sent().empty());
    clock.Advance(1);
    ctx->Tick();
    EXPECT_EQ(SentProfessions(), Strings{"prof 1 4"});
    ctx->ProfessionFromServer(4);
    clock.Advance(1000);
    ctx->Tick();
    EXPECT_TRUE(Sent().empty()) << "the deferred request is sent once";
    EXPECT_EQ(ctx->GetProfession(), 4u);
}

TEST_F(CrContextTest, AProfessionSendsEveryMappedSlotsDyeAgain) {
    clock.Advance(100);
    ctx->RequestProfession(5);
    // No Tick and no answer come in between: the seven dyes leave together with the profession,
    // not one by one as single colour changes do.
    const Strings sent = Sent();
    ASSERT_EQ(sent.size(), 8u);  // the profession, then slots 0..6
    const uint32_t color = ctx->GetSlotColor(0);
    EXPECT_EQ(sent[1], "dye 4 " + std::to_string(color));
    EXPECT_EQ(sent[7], "dye 1 " + std::to_string(color));
}

TEST_F(CrContextTest, DyesGoOneByOneAfterAnswersAndHalfASecond) {
    s_crCtxItemSlot[41] = 4;  // slot 0's equip slot
    s_crCtxItemSlot[42] = 2;  // slot 1's
    // Every slot starts with the same dye; three others.
    const uint32_t c = ctx->GetSlotColor(0) == 2 ? 3 : 2;
    // The pairs 2/3, 5/6 and 7/8 do not overlap, so the three colours differ from each other and
    // from the starting one. A start of 5 gives 2, 6 and 7.
    const uint32_t d = ctx->GetSlotColor(0) == 5 ? 6 : 5;
    const uint32_t e = ctx->GetSlotColor(0) == 7 ? 8 : 7;
    const auto dye = [](uint32_t equip, uint32_t color) {
        return "dye " + std::to_string(equip) + " " + std::to_string(color);
    };
    clock.Advance(1000);
    // Three changes at one clock time: the first is sent, the other two wait and show as busy.
    ctx->SetSlotColor(0, c);
    ctx->SetSlotColor(1, d);
    ctx->SetSlotColor(2, e);
    EXPECT_EQ(Sent(), Strings{dye(4, c)});
    EXPECT_TRUE(ctx->IsSlotBusy(1));
    EXPECT_TRUE(ctx->IsSlotBusy(2));
    ctx->ItemAdded(41);  // the answer to the first
    EXPECT_FALSE(ctx->IsSlotBusy(0));
    clock.Advance(499);
    ctx->Tick();
    EXPECT_TRUE(Sent().empty()) << "500 ms after the last change";
    clock.Advance(1);
    ctx->Tick();
    EXPECT_EQ(Sent(), Strings{dye(2, d)});
    // The interval has passed, but time alone is not enough. Once item 42 answers, the next Tick
    // sends the third dye without further delay.
    clock.Advance(600);
    ctx->Tick();
    EXPECT_TRUE(Sent().empty()) << "the second has no answer yet";
    ctx->ItemAdded(42);
    ctx->Tick();
    EXPECT_EQ(Sent(), Strings{dye(3, e)});
    EXPECT_EQ(Broadcasts(CR_MSG_SLOT_ITEM_CHANGED), 2u);
}

TEST_F(CrContextTest, AChapterThatExcludesTheProfessionSwitchesToTheFirst) {
    ctx->SetChapter(2);
    ctx->ProfessionFromServer(1);
    clock.Advance(100);
    ctx->RequestProfession(7);  // a profession of chapter 2
    ctx->ProfessionFromServer(7);
    // Empties the log of the requests made while getting to profession 7.
    Sent();
    clock.Advance(100);
    ctx->SetChapter(3);
    // Chapter 3 does not offer profession 7, so 1 is requested under the new chapter. The race
    // follows as chapter minus one, here 2, both in the getter and packed in the appearance word.
    EXPECT_EQ(SentProfessions(), Strings{"prof 3 1"});
    EXPECT_EQ(ctx->GetRace(), 2u);
    EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_RACE, ctx->GetAppearance()), 2u);
    // A PvP character asks with chapter 0.
    ctx->ProfessionFromServer(1);
    ctx->SetPvp(true);
    clock.Advance(100);
    ctx->RequestProfession(2);
    EXPECT_EQ(SentProfessions(), Strings{"prof 0 2"});
}

TEST_F(CrContextTest, ReadyOnlyWithAValidNameAndNothingOutstanding) {
    EXPECT_FALSE(ctx->IsReady()) << "no valid name yet";
    ctx->SetNameValid(true);
    EXPECT_TRUE(ctx->IsReady());
    EXPECT_EQ(Broadcasts(CR_MSG_READY_CHANGED), 1u);
    clock.Advance(100);
    ctx->RequestProfession(2);
    EXPECT_FALSE(ctx->IsReady()) << "pending";
    ctx->RequestProfession(3);
    // Answers 2 while 3 is still deferred, so one answer does not make the context ready. The Tick
    // after 50 ms sends 3, and its answer does.
    ctx->ProfessionFromServer(2);
    EXPECT_FALSE(ctx->IsReady()) << "deferred";
    clock.Advance(50);
    ctx->Tick();
    ctx->ProfessionFromServer(3);
    EXPECT_TRUE(ctx->IsReady());
    ctx->SetSlotColor(3, ctx->GetSlotColor(3) + 1);  // sent at once
    ctx->SetSlotColor(4, ctx->GetSlotColor(4) + 1);  // waits
    ctx->ItemRemoved(0);
    EXPECT_FALSE(ctx->IsReady()) << "a dye waits";
    ctx->SetNameValid(false);
    EXPECT_FALSE(ctx->IsReady());
    // A locked context sends nothing more.
    ctx->Lock();
    clock.Advance(10000);
    ctx->Tick();
    ctx->RequestProfession(5);
    ctx->Tick();
    // The first read of the log in this test, so it lists every profession sent since SetUp: 2 and
    // 3, but not the 5 requested after Lock.
    EXPECT_EQ(SentProfessions(), (Strings{"prof 1 2", "prof 1 3"}));
}

TEST_F(CrContextTest, EachCombinationKeepsItsOwnWord) {
    ctx->SetAppearance(CHAR_APPEARANCE_BODY_SCALE, 3);
    // The word with height 3. The heights 5 and 6 written below under the other sex and the other
    // profession must leave it unchanged.
    const uint32_t mine = ctx->GetAppearance();
    EXPECT_EQ(ctx->GetProperty(CHAR_APPEARANCE_BODY_SCALE), 3u);
    EXPECT_EQ(Broadcasts(CR_MSG_APPEARANCE_CHANGED), 1u);
    const uint32_t sex = ctx->GetSex();
    ctx->SetSex(1 - sex);
    EXPECT_EQ(ctx->GetAppearance(), ctx->GetAppearanceForSex(1 - sex));
    ctx->SetAppearance(CHAR_APPEARANCE_BODY_SCALE, 5);
    ctx->SetSex(sex);
    EXPECT_EQ(ctx->GetAppearance(), mine);
    clock.Advance(100);
    ctx->RequestProfession(2);
    ctx->ProfessionFromServer(2);
    EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, ctx->GetAppearance()), 2u);
    ctx->SetAppearance(CHAR_APPEARANCE_BODY_SCALE, 6);
    clock.Advance(100);
    ctx->RequestProfession(1);
    ctx->ProfessionFromServer(1);
    EXPECT_EQ(ctx->GetAppearance(), mine);
}

TEST_F(CrContextTest, StateAndFlagsBroadcastOnlyOnChange) {
    ctx->SetState(CREATE_STATE_SEX);
    ctx->SetState(CREATE_STATE_SEX);
    EXPECT_EQ(Broadcasts(CR_MSG_STATE_CHANGED), 1u);
    ctx->SetFlags(CR_FLAG_MODE_FIRST);
    ctx->SetFlags(CR_FLAG_MODE_FIRST);
    // This flag was not set, so clearing it changes nothing and the count stays at one.
    ctx->ClearFlags(CR_FLAG_MODE_THIRD);
    EXPECT_EQ(Broadcasts(CR_MSG_FLAGS_CHANGED), 1u);
    ctx->SetPvp(true);  // clears the mode flags, back to the campaign state
    EXPECT_EQ(ctx->TestFlags(0x1c), 0u);
    EXPECT_EQ(ctx->GetState(), uint32_t(CREATE_STATE_CHAPTER));
    EXPECT_EQ(PrefGetFlag(CR_PREF_FLAG_EQUIP_SET_1 + 1), 1u);
}

// Needs no fixture, as the mapping functions are static.
TEST(CrContextValues, ChoicesAndValuesRoundTripOverEveryRace) {
    for (uint32_t property : {CHAR_APPEARANCE_FACE, CHAR_APPEARANCE_HAIR_STYLE,
                              CHAR_APPEARANCE_HAIR_COLOR, CHAR_APPEARANCE_SKIN_COLOR})
        for (uint32_t race = 0; race < CR_RACES; ++race)
            for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
                for (uint32_t prof = 1; prof < CR_PROFESSIONS; ++prof) {
                    // Takes the profession before the sex, while the CrContext functions take the
                    // sex first. Mind the order when editing.
                    const uint32_t n = ConstCharGetAppearanceCount(property, race, prof, sex);
                    for (uint32_t i = 0; i < n; ++i) {
                        const uint32_t v = CrContext::ChoiceToValue(property, i, race, sex, prof);
                        const uint32_t back =
                            CrContext::ValueToChoice(property, v, race, sex, prof);
                        // Compares values, not choices: outside the cases below, a value may come
                        // back as another choice as long as that choice maps to the same value.
                        EXPECT_EQ(CrContext::ChoiceToValue(property, back, race, sex, prof), v)
                            << property << " race " << race << " sex " << sex << " prof " << prof
                            << " choice " << i;
                        if (property == CHAR_APPEARANCE_FACE || race == 0) {
                            EXPECT_EQ(back, i);
                        }
                    }
                }
}

}  // namespace
