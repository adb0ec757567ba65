// Unlock blurbs in the HUD's "UnlockBlurb" queue: display times by the
// description, one blurb after another each with its chat line when shown,
// and the records the blurb refuses.
#include "Vh/Account/AccountCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmHud.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/GmNoticeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// String table ids. Besides giving the texts, the first two reappear in the expected chat lines,
// as in "10 1157(10=[61301])". The third names a text of exactly 100 characters, from which the
// 9500 ms case is worked out.
constexpr uint32_t kUnlockName = 61301, kUnlockName2 = 61302, kUnlockText100 = 61303;

// Blurbs are queued into m_queue, and each text sent to a chat channel is kept in m_chat until
// TakeChat collects it.
class GmUnlockBlurb : public CGmNoticeFixture {
protected:
    void SetUp() override {
        CGmNoticeFixture::SetUp();
        Strings({{kUnlockName, u"Lantern"},
                 {kUnlockName2, u"Shield"},
                 {kUnlockText100, std::u16string(100, u'd')}});
        m_queue = NoticeQueue(109, 1, false, u"UnlockBlurb");
        // A skill's description reads the concise preference.
        Run([] {
            PrefSetLocalPath(u"/nonexistent/vh-gm-unlock-blurb/Prefs.ini");
            PrefStartup();
        });
        // Each line is stored as the channel, a space and the decoded text. It is turned into a
        // string here, so the test keeps no pointer into the message.
        m_broadcasts->Answer(COMM_UI_CHANNEL_TEXT, [this](uintptr_t p1) {
            const auto& line = *reinterpret_cast<const CommUiChannelText*>(p1);
            m_chat.push_back(std::to_string(line.channel) + " " + CodedToText(line.text));
        });
    }
    void TearDown() override {
        Run([] {
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CGmNoticeFixture::TearDown();
    }
    // An item unlock, as the account client sends it.
    FrameId Item(uint32_t name, uint32_t description) {
        // A description of 0 stands for no description and goes in as a null pointer, not as an
        // empty text. The buffers and both records live only until the lambda returns, so a blurb
        // shown later cannot rely on these pointers.
        FrameId item = 0;
        Run([&] {
            TextBuffer nameText, descriptionText;
            TextEncodeIdBuf(&nameText, name);
            if (description)
                TextEncodeIdBuf(&descriptionText, description);
            const AccountUnlockMsg record{7, nameText.Ptr(),
                                          description ? descriptionText.Ptr() : nullptr, 0};
            const GmUnlockRecord unlock{GM_UNLOCK_ITEM, &record};
            item = UiFrameQueueEnqueue(m_queue, 0, 0, GmUnlockBlurbProc,
                                       reinterpret_cast<uintptr_t>(&unlock));
        });
        return item;
    }
    // The swap leaves m_chat empty, so each call returns only the lines written since the one
    // before.
    std::vector<std::string> TakeChat() {
        std::vector<std::string> out;
        Run([&] { out.swap(m_chat); });
        return out;
    }

    FrameId m_queue = 0;
    std::vector<std::string> m_chat;
};

// The reading time comes to 75 ms a character plus one second, and six seconds is the floor: 100
// characters give 8.5 s, no description gives 6 s, and a last second is added to both.
TEST_F(GmUnlockBlurb, ShownForTheDescriptionsReadingTimeAtLeastSixSecondsPlusOne) {
    struct Case {
        uint32_t description;
        uint32_t shownMs;
    };
    // Without description 6 + 1 s; 100 characters 1 + 7.5 + 1 s.
    for (const Case c : {Case{0, 7000}, Case{kUnlockText100, 9500}}) {
        const FrameId item = Item(kUnlockName, c.description);
        Tick(16);
        // Opacity is sampled about 200 ms either side of the expected end. For 7000 ms the blurb
        // is opaque at 6800, fading at 7200 and gone by 8200.
        Pass(c.shownMs - 200);
        EXPECT_FLOAT_EQ(Opacity(item), 1.0f) << c.description;
        Pass(400);
        EXPECT_LT(Opacity(item), 1.0f) << c.description;
        Pass(1000);
        EXPECT_FALSE(Valid(item)) << c.description;
        TakeChat();
    }
}

TEST_F(GmUnlockBlurb, TwoUnlocksShowInTurnEachWithItsChatLineWhenShown) {
    const FrameId first = Item(kUnlockName, 0);
    const FrameId second = Item(kUnlockName2, 0);
    Tick(16);
    EXPECT_TRUE(Shown(first));
    EXPECT_FALSE(Shown(second));
    // Both blurbs are queued by now, yet only the first has its line: the chat is written on
    // showing, not on queueing.
    EXPECT_EQ(TakeChat(), std::vector<std::string>{"10 1157(10=[61301])"});
    Pass(7200);
    EXPECT_TRUE(Shown(second));
    EXPECT_EQ(TakeChat(), std::vector<std::string>{"10 1157(10=[61302])"});
}

TEST_F(GmUnlockBlurb, ADoubleClickEndsItAndTheNextStarts) {
    const FrameId first = Item(kUnlockName, 0);
    const FrameId second = Item(kUnlockName2, 0);
    // 1500 ms is far short of the 7000 ms display time, so the blurb can't have run out by itself.
    Pass(1500);
    DoubleClickFrame(first);
    Tick(16);
    EXPECT_FALSE(Valid(first));
    EXPECT_TRUE(Shown(second));
}

TEST_F(GmUnlockBlurb, EachKindShowsItsPictureAndItsChatLine) {
    struct Case {
        uint32_t type;
        uint32_t pictureChild;
        std::string chatPrefix;
    };
    const Case cases[] = {
        {GM_UNLOCK_HERO, 1, "10 55786("},
        {GM_UNLOCK_MISSION, 3, "10 1158("},
        {GM_UNLOCK_SKILL, 2, "10 1159("},
    };
    for (const Case& c : cases) {
        // These kinds take plain words with the id first, unlike the item kind, which takes an
        // AccountUnlockMsg.
        const uint32_t words[4] = {1, 1, 0, 0};
        FrameId item = 0;
        Run([&] {
            const GmUnlockRecord unlock{c.type, words};
            item = UiFrameQueueEnqueue(m_queue, 0, 0, GmUnlockBlurbProc,
                                       reinterpret_cast<uintptr_t>(&unlock));
        });
        Pass(200);
        ASSERT_TRUE(Shown(item)) << c.type;
        bool picture = false;
        Run([&] { picture = FrameGetChild(item, c.pictureChild) != 0; });
        EXPECT_TRUE(picture) << c.type;
        const std::vector<std::string> chat = TakeChat();
        ASSERT_EQ(chat.size(), 1u) << c.type;
        EXPECT_EQ(chat[0].rfind(c.chatPrefix, 0), 0u) << chat[0];
        // Ends the blurb early to free the queue. Otherwise the next case's blurb would wait its
        // turn and fail the Shown check.
        Run([&] { FrameDestroy(item); });
        Tick(16);
    }
}

TEST(GmUnlockBlurbRecords, IdsOutsideTheirTablesAreRefusedWithALogLine) {
    const AccountUnlockMsg item{3, u"", nullptr, 0};
    struct Case {
        uint32_t type;
        uint32_t id;
        bool valid;
    };
    // Each table is tried at its last id and one past it; GM_UNLOCK_TYPES itself is refused as a
    // kind.
    const Case cases[] = {
        {GM_UNLOCK_HERO, HEROES - 1, true},
        {GM_UNLOCK_HERO, HEROES, false},
        {GM_UNLOCK_MISSION, MISSIONS - 1, true},
        {GM_UNLOCK_MISSION, MISSIONS, false},
        {GM_UNLOCK_SKILL, SKILLS - 1, true},
        {GM_UNLOCK_SKILL, SKILLS, false},
        {GM_UNLOCK_TYPES, 0, false},
    };
    for (const Case& c : cases) {
        const uint32_t words[4] = {c.id, 1, 0, 0};
        // A fresh capture for each case, so the count covers that one call: no line when accepted,
        // exactly one when refused.
        CLogCapture log;
        EXPECT_EQ(GmUnlockBlurbIsValid({c.type, words}), c.valid) << c.type << " " << c.id;
        EXPECT_EQ(log.Drain().size(), c.valid ? 0u : 1u) << c.type << " " << c.id;
    }
    // An item may lack a description, but a record without data is refused.
    EXPECT_TRUE(GmUnlockBlurbIsValid({GM_UNLOCK_ITEM, &item}));
    EXPECT_FALSE(GmUnlockBlurbIsValid({GM_UNLOCK_SKILL, nullptr}));
}

}  // namespace
