// The tabard editor in the frame harness with the guild client, the gold and
// the rank fed through the scripted game connection and the pickers' random
// source scripted: the design the request carries (read back from the
// peer), the accept rule, the pattern arrows, the random emblem, the mode
// switches and the guild's tabard out of range.
#include "Vh/Ui/Game/Vendor/VnGuildTabard.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstGuild.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"
#include "tests/TestUtil/Ui/VnTabardTextureFake.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGtPrice = 500;

// The random source: the values given, then counting on from the last.
std::vector<uint32_t> s_gtRandom;
size_t s_gtRandomAt = 0;
uint32_t GtRandom() {
    if (s_gtRandomAt < s_gtRandom.size())
        return s_gtRandom[s_gtRandomAt++];
    return s_gtRandom.empty() ? 0 : s_gtRandom.back();
}

class VnGuildTabardTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        GuildsUp();
        NamePlayer();
        Gold(1000);
        s_gtRandom = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        s_gtRandomAt = 0;
        VnGuildTabardSetRandom(GtRandom);
    }
    void TearDown() override {
        VnGuildTabardSetRandom(nullptr);
        CVnMerchantFixture::TearDown();
    }
    // A guild of rank 5 whose tabard (level 20) is the given words; no
    // words: a guild without a tabard.
    void Guild(std::vector<uint32_t> tabard = {}, uint32_t rank = 5) {
        GuildRecord guild;
        guild.rank = rank;
        if (!tabard.empty()) {
            guild.level = 20;
            guild.tabard = std::move(tabard);
        }
        JoinGuild(guild);
    }
    void Open() {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_GUILD_TABARD;
            service.value = kGtPrice;
            m_page = FrameCreate(m_parent, 0, 1, VnGuildTabardProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            m_world->Sent();
        });
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    bool AcceptEnabled() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(Child(VN_GUILD_TABARD_CHILD_ACCEPT)); });
        return enabled;
    }
    void Press(uint32_t code, uint32_t inner = ~0u) {
        InWorld([&] {
            const FrameId frame = inner == ~0u ? Child(code) : FrameGetChild(Child(code), inner);
            CtlBtnPress(frame);
        });
    }
    // What pressing Accept sends: {price, the seven words}.
    std::vector<NetPeerMsg> Buy() {
        Press(VN_GUILD_TABARD_CHILD_ACCEPT);
        return Sent();
    }
    static NetPeerMsg Request(const std::vector<uint32_t>& words) {
        NetPeerValues values{kGtPrice};
        for (uint32_t word : words)
            values.push_back(word);
        return {56, values};
    }
    size_t Closes() {
        size_t closes = 0;
        for (const auto& note : Notes())
            closes += note.first == VN_PAGE_NOTIFY_CLOSE;
        return closes;
    }
    FrameId m_page = 0;
};

// The scripted values 1..9: colours {id 2, 3} {4, 3}... see the request.
TEST_F(VnGuildTabardTest, AGuildWithoutATabardOpensWithARandomDesignShownOnTheDoll) {
    Guild();
    Open();
    EXPECT_TRUE(AcceptEnabled());
    InWorld([&] {
        GmAgentDollState doll{};
        ASSERT_TRUE(GmAgentDollGetState(Child(VN_GUILD_TABARD_CHILD_DOLL), &doll));
        EXPECT_TRUE(doll.hasEmblem);
        // The slider shows the emblem colour's brightness (the third value).
        EXPECT_EQ(CtlSliderGetValue(FrameGetChild(Child(VN_GUILD_TABARD_CHILD_COLOR),
                                                  VN_GUILD_TABARD_COLOR_CHILD_BRIGHTNESS)),
                  3);
    });
    // Background {2, 1}, emblem {4, 3}, pattern colour {6, 5}, pattern 7,
    // variant 8, emblem 9, no flags.
    EXPECT_EQ(Buy(), std::vector<NetPeerMsg>{Request({33, 101, 67, 7, 8, 9, 0})});
    EXPECT_FALSE(AcceptEnabled()) << "pending";
}

TEST_F(VnGuildTabardTest, TheCurrentDesignKeepsAcceptDisabledAndItsFlagsTravel) {
    const std::vector<uint32_t> current = {33, 101, 67, 7, 8, 9, 5};
    Guild(current);
    Open();
    EXPECT_FALSE(AcceptEnabled()) << "unchanged";
    Press(VN_GUILD_TABARD_CHILD_PATTERN, VN_GUILD_TABARD_PATTERN_CHILD_RIGHT);
    EXPECT_TRUE(AcceptEnabled());
    Press(VN_GUILD_TABARD_CHILD_PATTERN, VN_GUILD_TABARD_PATTERN_CHILD_LEFT);
    EXPECT_FALSE(AcceptEnabled()) << "back to the current design";
    // The background colour's button shows its brightness; a picked colour
    // changes the background only.
    InWorld([&] {
        const FrameId color = Child(VN_GUILD_TABARD_CHILD_COLOR);
        CtlBtnPress(FrameGetChild(color, VN_GUILD_TABARD_COLOR_CHILD_BACKGROUND));
        EXPECT_EQ(CtlSliderGetValue(FrameGetChild(color, VN_GUILD_TABARD_COLOR_CHILD_BRIGHTNESS)),
                  1);
        FrameNotifyParent(FrameGetChild(color, VN_GUILD_TABARD_COLOR_CHILD_GRID), 7, 12, 0);
    });
    EXPECT_EQ(Buy(), std::vector<NetPeerMsg>{Request({12 * 16 + 1, 101, 67, 7, 8, 9, 5})});
}

TEST_F(VnGuildTabardTest, PatternArrowsWrapAtBothEnds) {
    struct Case {
        uint32_t button, pattern, variant, wantPattern, wantVariant;
    };
    const Case cases[] = {
        {VN_GUILD_TABARD_PATTERN_CHILD_LEFT, 0, 0, 8, 31},
        {VN_GUILD_TABARD_PATTERN_CHILD_RIGHT, 8, 31, 0, 0},
        {VN_GUILD_TABARD_PATTERN_CHILD_LEFT, 3, 4, 3, 3},
        {VN_GUILD_TABARD_PATTERN_CHILD_RIGHT, 3, 31, 4, 0},
        {VN_GUILD_TABARD_PATTERN_CHILD_LEFT_LARGE, 0, 5, 8, 5},
        {VN_GUILD_TABARD_PATTERN_CHILD_RIGHT_LARGE, 8, 5, 0, 5},
    };
    for (const Case& c : cases) {
        uint32_t pattern = c.pattern, variant = c.variant;
        VnGuildTabardPatternStep(c.button, &pattern, &variant);
        EXPECT_EQ(pattern, c.wantPattern) << c.button << " " << c.pattern << "/" << c.variant;
        EXPECT_EQ(variant, c.wantVariant) << c.button << " " << c.pattern << "/" << c.variant;
    }
}

// The arrow art's images: base - 1 at rest, base pushed, with the base by
// class flag (1 large left, none small left, 2 small right, 4 large right,
// 8 zoom).
TEST_F(VnGuildTabardTest, ArrowArtPicksItsImageByClassFlagAndPushedState) {
    const uint32_t cases[][3] = {{1, 0, 1}, {0, 2, 3}, {2, 4, 5}, {4, 6, 7}, {8, 8, 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(VnGuildTabardArrowImage(c[0], false), c[1]) << c[0];
        EXPECT_EQ(VnGuildTabardArrowImage(c[0], true), c[2]) << c[0];
    }
}

// The guild's emblem 100 is the 15th entry of the second row (86 per row):
// once the strip can scroll, its left edge is the view's scroll position.
TEST_F(VnGuildTabardTest, TheStripScrollsToTheGuildsEmblemOnceItCanScroll) {
    Guild({0, 0, 0, 0, 0, 100, 0});
    Open();
    const auto position = [&] {
        CtlViewScrollState horz{};
        InWorld([&] {
            CtlViewGetHorzScroll(FrameGetChild(Child(VN_GUILD_TABARD_CHILD_EMBLEM),
                                               VN_GUILD_TABARD_EMBLEM_CHILD_VIEW),
                                 &horz);
        });
        return horz;
    };
    InWorld([&] {
        FrameSetRect(m_page, std::array<float, 2>{0, 0}.data(),
                     std::array<float, 2>{560, 480}.data());
    });
    for (int n = 0; n < 20; ++n)
        Tick(50);
    const CtlViewScrollState horz = position();
    EXPECT_GT(horz.max, horz.min) << "the strip is wider than the view";
    EXPECT_EQ(horz.pos, 14 * 64);
}

TEST_F(VnGuildTabardTest, ARandomEmblemNeverRepeatsTheCurrentOne) {
    Guild({0, 0, 0, 0, 0, 9, 0});
    Open();
    s_gtRandom = {9};
    Press(VN_GUILD_TABARD_CHILD_RANDOM);
    InWorld([&] {
        EXPECT_EQ(CtlSliderGetValue(FrameGetChild(Child(VN_GUILD_TABARD_CHILD_COLOR),
                                                  VN_GUILD_TABARD_COLOR_CHILD_BRIGHTNESS)),
                  9)
            << "the slider follows the random design";
    });
    EXPECT_EQ(Buy(), std::vector<NetPeerMsg>{Request({153, 153, 153, 0, 9, 10, 0})});
}

TEST_F(VnGuildTabardTest, AcceptNeedsRankAndGoldAndAnswersCloseOrKeepTheDesign) {
    Guild({}, 4);
    Open();
    EXPECT_FALSE(AcceptEnabled()) << "rank 4";
    ServerSends(285, {5u});
    EXPECT_TRUE(AcceptEnabled());
    Press(VN_GUILD_TABARD_CHILD_ACCEPT);
    EXPECT_EQ(Sent().size(), 1u);
    InWorld([&] {
        const uint32_t words[2] = {CHAR_TRANSACTION_GUILD_TABARD, 3};
        FrameBroadcastMsg(VN_UI_TRANSACTION_FAILED, reinterpret_cast<uintptr_t>(words), 0);
        FrameBroadcastMsg(VN_UI_TRANSACTION_FAILED, reinterpret_cast<uintptr_t>(words), 0);
    });
    EXPECT_TRUE(AcceptEnabled()) << "the design stays and can be bought again";
    EXPECT_EQ(Closes(), 0u);
    EXPECT_EQ(Buy(), std::vector<NetPeerMsg>{Request({33, 101, 67, 7, 8, 9, 0})});
    InWorld([&] {
        const uint32_t words[1] = {CHAR_TRANSACTION_GUILD_TABARD};
        FrameBroadcastMsg(VN_UI_TRANSACTION_DONE, reinterpret_cast<uintptr_t>(words), 0);
    });
    EXPECT_EQ(Closes(), 1u);
}

TEST_F(VnGuildTabardTest, JoiningAndLeavingTheGuildSwitchTheMode) {
    Open();
    InWorld([&] {
        EXPECT_NE(Child(VN_GUILD_TABARD_CHILD_HELP), 0u);
        EXPECT_NE(Child(VN_GUILD_TABARD_CHILD_CANCEL), 0u);
        EXPECT_EQ(Child(VN_GUILD_TABARD_CHILD_DOLL), 0u);
    });
    Guild();
    InWorld([&] {
        EXPECT_NE(Child(VN_GUILD_TABARD_CHILD_DOLL), 0u);
        EXPECT_NE(Child(VN_GUILD_TABARD_CHILD_EMBLEM), 0u);
    });
    EXPECT_TRUE(AcceptEnabled());
    LeaveGuild();
    InWorld([&] {
        EXPECT_EQ(Child(VN_GUILD_TABARD_CHILD_DOLL), 0u);
        EXPECT_EQ(Child(VN_GUILD_TABARD_CHILD_ACCEPT), 0u);
    });
    Press(VN_GUILD_TABARD_CHILD_CANCEL);
    EXPECT_EQ(Closes(), 1u);
}

// A clicked emblem entry becomes the only selected one and the design's
// emblem.
TEST_F(VnGuildTabardTest, AClickedEmblemIsTheOnlySelectedOneAndGoesIntoTheDesign) {
    Guild({0x21, 0x65, 0x43, 7, 8, 9, 0});
    Open();
    const auto selected = [&] {
        std::vector<uint32_t> out;
        InWorld([&] {
            const FrameId list = CtlViewGetPage(FrameGetChild(Child(VN_GUILD_TABARD_CHILD_EMBLEM),
                                                              VN_GUILD_TABARD_EMBLEM_CHILD_VIEW));
            for (uint32_t index = 0; index < 172; ++index) {
                uint32_t entry[2] = {};
                FrameSendMsg(CtlFrameListGetItemFrameId(list, index),
                             VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_GET, 0,
                             reinterpret_cast<uintptr_t>(entry));
                EXPECT_EQ(entry[0], index);
                if (entry[1])
                    out.push_back(index);
            }
        });
        return out;
    };
    EXPECT_EQ(selected(), std::vector<uint32_t>{9});
    InWorld([&] {
        const FrameId list = CtlViewGetPage(
            FrameGetChild(Child(VN_GUILD_TABARD_CHILD_EMBLEM), VN_GUILD_TABARD_EMBLEM_CHILD_VIEW));
        // What the entry does on a left press.
        FrameNotifyParent(CtlFrameListGetItemFrameId(list, 140), 7, 0, 0);
    });
    EXPECT_EQ(selected(), std::vector<uint32_t>{140});
    EXPECT_EQ(Buy(), std::vector<NetPeerMsg>{Request({0x21, 0x65, 0x43, 7, 8, 140, 0})});
}

// Every offered emblem (not the last two) gets an entry whose texture loses
// its finest level and is tinted with the brightest last guild colour; the
// textures go with the page.
TEST_F(VnGuildTabardTest, EachEmblemEntryLoadsItsTextureReducedAndTinted) {
    Guild();
    std::vector<std::string> calls;
    {
        CVnTabardTextureFake textures;
        Open();
        InWorld([&] { FrameDestroy(m_page); });
        calls = CVnTabardTextureFake::Calls();
    }
    ConstColorTransform tint{};
    ConstColorGetGuildTransform({15, 15}, &tint);
    char adjust[128];
    std::vector<std::string> expected;
    for (uint32_t n = 1; n <= 172; ++n) {
        expected.push_back("load #" + std::to_string(*ConstEmblemGetSymbolFileId(n - 1)) +
                           " 80 -> " + std::to_string(n));
        expected.push_back("removeLevel " + std::to_string(n));
        std::snprintf(adjust, sizeof(adjust), "adjust %u %g %g %g %g %g", n, double(tint.t[0]),
                      double(tint.t[1]), double(tint.t[2]), double(tint.t[3]), double(tint.t[4]));
        expected.push_back(adjust);
    }
    std::vector<std::string> made, drawn, closed;
    for (const std::string& call : calls)
        (call.rfind("close", 0) == 0      ? closed
         : call.rfind("setImage", 0) == 0 ? drawn
                                          : made)
            .push_back(call);
    EXPECT_EQ(made, expected);
    EXPECT_EQ(closed.size(), 172u);
}

// A guild tabard with a field out of range is no tabard: the editor opens
// with a random design that Accept may buy. (Colours travel as bytes in the
// guild's description, so only the check itself meets a colour of 256.)
TEST_F(VnGuildTabardTest, AnOutOfRangeGuildTabardCountsAsNone) {
    for (const auto& colors : std::vector<std::vector<uint32_t>>{
             {256, 0, 0, 0, 0, 0, 0}, {0, 256, 0, 0, 0, 0, 0}, {0, 0, 300, 0, 0, 0, 0}}) {
        EXPECT_FALSE(VnGuildTabardIsValid(colors.data()));
    }
    const uint32_t edge[7] = {255, 255, 255, 8, 31, 171, 0};
    EXPECT_TRUE(VnGuildTabardIsValid(edge));
    const std::vector<std::vector<uint32_t>> tabards = {
        {0, 0, 0, 9, 0, 0, 0}, {0, 0, 0, 0, 32, 0, 0}, {0, 0, 0, 0, 0, 172, 0}};
    for (const auto& tabard : tabards) {
        SCOPED_TRACE(tabard[3] * 1000 + tabard[4] * 100 + tabard[5]);
        s_gtRandomAt = 0;
        Guild(tabard);
        Open();
        ASSERT_NE(Child(VN_GUILD_TABARD_CHILD_ACCEPT), 0u);
        EXPECT_EQ(Buy(), std::vector<NetPeerMsg>{Request({33, 101, 67, 7, 8, 9, 0})});
        InWorld([&] { FrameDestroy(m_page); });
    }
}

}  // namespace
