// The hero unlock page in the frame harness with the character client's
// scripted connection: hero records offered (message 120), prices against
// the points, the unlocked ones, selection and the detail panel, the
// double click, the request (a dialogue answer) and its answers.
#include "Vh/Ui/Game/Vendor/VnUnlockHero.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnRewardPoints.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class VnUnlockHeroTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        CVnMerchantFixture::SetUp();
        // Three heroes of the table that vendors offer, cheapest first.
        for (uint32_t hero = 1; hero < HEROES && m_heroes.size() < 3; ++hero) {
            const ConstHero* row = ConstHeroGetClientData(hero);
            if (row->id == hero && row->unlockPrice && row->unlockPrice != CONST_HERO_NOT_OFFERED)
                m_heroes.push_back(hero);
        }
        ASSERT_EQ(m_heroes.size(), 3u);
        // The texts the page lays out by.
        StringFiles().PutStrings({{35046, u"Unlock"},
                                  {967, u"Close"},
                                  {VN_UNLOCK_HERO_TEXT_POINTS, u"Points: %num1%"},
                                  {VN_UNLOCK_HERO_TEXT_PRICE, u"Price: %num1%"},
                                  {VN_UNLOCK_HERO_TEXT_ENTRY_NAME, u"%str1%, %str2%"},
                                  {VN_UNLOCK_HERO_TEXT_ENTRY_PRICE, u"%num1%"},
                                  {VN_UNLOCK_HERO_TEXT_ENTRY_UNLOCKED, u"Unlocked"}});
        Points(0);
    }
    void TearDown() override {
        CVnMerchantFixture::TearDown();
        m_archive.reset();
    }
    static uint32_t Price(uint32_t hero) {
        return ConstHeroGetClientData(hero)->unlockPrice;
    }
    // The points as the server reports them: all statistics (233), or the
    // change (238) from none, which the client announces either way.
    void Points(uint32_t points) {
        InWorld([&] {
            const uint32_t now = CharCliGetStat(VN_REWARD_POINTS_STAT);
            if (!now) {
                Send(238, NetPeerValues{VN_REWARD_POINTS_STAT, points});
                return;
            }
            std::vector<uint32_t> stats(CHAR_STATS, 0);
            stats[VN_REWARD_POINTS_STAT] = points;
            Send(233, NetPeerValues(stats.begin(), stats.end()));
        });
        Tick(16);
    }
    void Open() {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_UNLOCK_HERO;
            m_page = FrameCreate(m_parent, 0, 1, VnFrameGetPageProc(service.kind),
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            const float offset[2] = {0, 0}, size[2] = {600, 700};
            FrameSetRect(m_page, offset, size);
            m_world->Sent();
        });
    }
    // Message 120: {hero, profession, two appearance words, unlocked} each.
    void Offer(const std::vector<std::pair<uint32_t, bool>>& heroes) {
        NetPeerValues values{1u, uint32_t(heroes.size())};
        for (const auto& [hero, unlocked] : heroes)
            for (const uint32_t v : {hero, 2u, 0u, 0u, unlocked ? 1u : 0u})
                values.push_back(v);
        InWorld([&] { Send(120, values); });
    }
    FrameId List() {
        return FrameGetChild(m_page, VN_UNLOCK_HERO_CHILD_LIST);
    }
    FrameId Entries() {
        return CtlViewGetPage(FrameGetChild(List(), VN_UNLOCK_HERO_LIST_CHILD_VIEW));
    }
    FrameId Entry(uint32_t hero) {
        return CtlFrameListGetItemFrameId(Entries(), hero);
    }
    // A text child's coded text written out, and its colour.
    static std::pair<std::string, uint32_t> Text(FrameId text) {
        std::u16string coded;
        FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
        return {CodedToText(coded.c_str()), CtlTextGetColor(text)};
    }
    std::pair<std::string, uint32_t> EntryPrice(uint32_t hero) {
        std::pair<std::string, uint32_t> out;
        InWorld([&] { out = Text(FrameGetChild(Entry(hero), VN_UNLOCK_HERO_ENTRY_CHILD_PRICE)); });
        return out;
    }
    void Select(uint32_t hero) {
        InWorld([&] {
            if (hero)
                CtlFrameListSelectItem(Entries(), hero);
            else
                CtlFrameListClearSelection(Entries());
        });
    }
    bool UnlockEnabled() {
        bool enabled = false;
        InWorld(
            [&] { enabled = FrameIsEnabled(FrameGetChild(m_page, VN_UNLOCK_HERO_CHILD_UNLOCK)); });
        return enabled;
    }
    // The price line when shown ("" when hidden).
    std::string PriceLine() {
        std::string out;
        InWorld([&] {
            const FrameId price = FrameGetChild(m_page, VN_UNLOCK_HERO_CHILD_PRICE);
            if (FrameIsShown(price))
                out = Text(price).first;
        });
        return out;
    }
    // The entry's notifications of a double click (the harness's pointer
    // runs outside the character client's world, whose connection the
    // request needs).
    void DoubleClick(uint32_t hero) {
        InWorld([&] {
            const FrameId entry = Entry(hero);
            FrameNotifyParent(entry, VN_UNLOCK_HERO_ENTRY_NOTIFY_CLICKED, 0, 0);
            FrameNotifyParent(entry, VN_UNLOCK_HERO_ENTRY_NOTIFY_DOUBLE_CLICKED, 0, 0);
        });
    }
    bool DetailShown() {
        bool shown = false;
        InWorld([&] {
            const FrameId detail = FrameGetChild(List(), VN_UNLOCK_HERO_LIST_CHILD_DETAIL);
            shown = FrameIsShown(FrameGetChild(detail, VN_UNLOCK_HERO_DETAIL_CHILD_NAME));
        });
        return shown;
    }
    static NetPeerMsg Answer(uint32_t hero) {
        return {59, {hero | VN_UNLOCK_HERO_ANSWER}};
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    std::vector<uint32_t> m_heroes;
    FrameId m_page = 0;
};

constexpr uint32_t kUhRed = VN_UNLOCK_HERO_COLOR_SHORT, kUhPlain = VN_UNLOCK_HERO_COLOR_PLAIN,
                   kUhGrey = VN_UNLOCK_HERO_COLOR_UNLOCKED;

TEST_F(VnUnlockHeroTest, EntriesFollowThePointsAndTheUnlockedFlag) {
    const uint32_t a = m_heroes[0], b = m_heroes[1], owned = m_heroes[2];
    Open();
    // Entries come in the order of the records; an id outside the hero
    // table gets none.
    Offer({{b, false}, {HEROES + 3, false}, {a, false}, {owned, true}});
    InWorld([&] {
        uint32_t code = 0;
        FrameId item = 0;
        std::vector<uint32_t> order;
        for (bool more = CtlFrameListFindItem(Entries(), CTL_FRAME_LIST_FIRST, 0, &item, &code);
             more; more = CtlFrameListFindItem(Entries(), CTL_FRAME_LIST_AFTER, code, &item, &code))
            order.push_back(code);
        EXPECT_EQ(order, (std::vector<uint32_t>{b, a, owned}));
    });
    const std::string priceA = "4(1=" + std::to_string(Price(a)) + ")";
    EXPECT_EQ(EntryPrice(a), std::make_pair(priceA, kUhRed));
    EXPECT_EQ(EntryPrice(owned), std::make_pair(std::string("1076"), kUhGrey));
    // The unlocked hero selected: its status, no unlock even with points.
    Points(100000);
    Select(owned);
    EXPECT_EQ(PriceLine().rfind("54559(10=", 0), 0u) << PriceLine();
    EXPECT_FALSE(UnlockEnabled());
    // Hero a selected short of points: red price, disabled; the points
    // arrive and the button comes without selecting again, every entry
    // recoloured.
    Points(Price(a) - 1);
    Select(a);
    EXPECT_EQ(PriceLine(), "54516(1=" + std::to_string(Price(a)) + ")");
    EXPECT_FALSE(UnlockEnabled());
    EXPECT_EQ(EntryPrice(a).second, kUhRed);
    Points(Price(a) + Price(b));
    EXPECT_TRUE(UnlockEnabled());
    EXPECT_EQ(EntryPrice(a).second, kUhPlain);
    EXPECT_EQ(EntryPrice(b).second, kUhPlain);
    EXPECT_TRUE(DetailShown());
    // Clearing the selection hides the price and the detail.
    Select(0);
    EXPECT_EQ(PriceLine(), "");
    EXPECT_FALSE(DetailShown());
    EXPECT_FALSE(UnlockEnabled());
}

TEST_F(VnUnlockHeroTest, DoubleClickUnlocksAndTheAnswersFollow) {
    const uint32_t a = m_heroes[0];
    Open();
    Offer({{a, false}});
    // The player's double click selects the entry; without the points it
    // unlocks nothing.
    DoubleClickOn([&] { return Entry(a); });
    EXPECT_EQ(PriceLine(), "54516(1=" + std::to_string(Price(a)) + ")");
    EXPECT_TRUE(DetailShown());
    EXPECT_TRUE(Sent().empty());
    Points(Price(a));
    ASSERT_TRUE(UnlockEnabled());
    DoubleClick(a);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Answer(a)}));
    EXPECT_FALSE(UnlockEnabled()) << "pending";
    // A failure: the error box, the button back.
    InWorld([&] { Send(198, {uint32_t(CHAR_TRANSACTION_UNLOCK_HERO), 4u}); });
    EXPECT_NE(FrameGetChild(m_page, VN_UNLOCK_HERO_CHILD_ERROR), 0u);
    EXPECT_TRUE(UnlockEnabled());
    // Completion marks the hero unlocked; the page stays.
    InWorld([&] { CtlBtnPress(FrameGetChild(m_page, VN_UNLOCK_HERO_CHILD_UNLOCK)); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Answer(a)}));
    InWorld([&] { Send(204, {uint32_t(CHAR_TRANSACTION_UNLOCK_HERO)}); });
    EXPECT_EQ(EntryPrice(a), std::make_pair(std::string("1076"), kUhGrey));
    EXPECT_EQ(PriceLine().rfind("54559(10=", 0), 0u);
    EXPECT_FALSE(UnlockEnabled());
    // A later offer rebuilds the set from its records.
    Offer({{a, false}});
    EXPECT_TRUE(UnlockEnabled());
}

}  // namespace
