// The faction page in the frame harness with the character client's
// statistics, the guild client and the player's name fed through the
// scripted game connection: the status text's reasons, the typed
// confirmation, the donate request read back from the peer, the answers and
// the refreshes.
#include "Vh/Ui/Game/Vendor/VnGuildFaction.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The page is opened by each test after statistics and guild are set, since its first status text
// is built from them. Tests that change these later check that an open page follows.
class VnGuildFactionTest : public CVnMerchantFixture {
protected:
    // Text 2729 is nothing but its first argument, so the decoded player name is the bare "Me"
    // that the tests type and expect in the texts.
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        GuildsUp();
        // The character client codes player names with text 2729.
        StringFiles().PutStrings({{2729, u"%str1%"}});
        NamePlayer();
    }
    void Open(uint32_t side) {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_GUILD_ADJUST_FACTION;
            service.words[0] = side;
            // The descriptor lives only until this lambda ends, so the page must read the side
            // during its creation.
            m_page = FrameCreate(m_parent, 0, 1, VnGuildAdjustFactionProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            m_world->Sent();
        });
        // The player's name is decoded once its string file was read.
        for (int n = 0; n < 4; ++n)
            Tick(16);
    }
    // Lets one test open several pages in turn; the id is cleared so that no helper reaches the
    // destroyed frame.
    void Close() {
        InWorld([&] { FrameDestroy(m_page); });
        m_page = 0;
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    // The edit belongs to the confirmation panel, not to the page, so its notices go to the panel
    // first and it is disabled together with the panel.
    FrameId Edit() const {
        return FrameGetChild(Child(VN_GUILD_FACTION_CHILD_CONFIRM),
                             VN_GUILD_FACTION_CONFIRM_CHILD_EDIT);
    }
    std::string Status() {
        std::string text;
        InWorld([&] {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(Child(VN_GUILD_FACTION_CHILD_STATUS), &coded);
            // CodedToText gets a bare pointer without a length, so the text is terminated here.
            coded.Add(0);
            text = CodedToText(coded.Ptr());
        });
        return text;
    }
    // "headline panel donate": each "-" hidden, "s" shown, "e" shown and enabled.
    std::string Shown() {
        std::string out;
        InWorld([&] {
            for (const uint32_t code :
                 {VN_GUILD_FACTION_CHILD_HEADLINE, VN_GUILD_FACTION_CHILD_CONFIRM,
                  VN_GUILD_FACTION_CHILD_DONATE}) {
                const FrameId child = Child(code);
                // A child that was never created reads as "-" just like a hidden one. "ees" is
                // headline and panel usable with Donate shown but disabled, the state before the
                // name is typed.
                out += !child || !FrameIsShown(child) ? '-' : FrameIsEnabled(child) ? 'e' : 's';
            }
        });
        return out;
    }
    // The name checks count on each call replacing the earlier text rather than adding to it.
    void Type(const char16_t* text) {
        InWorld([&] { TestUtilEditType(Edit(), text); });
    }
    // Sends the broadcast that the page listens for, without a server message: first the answered
    // service kind, then the error code.
    void Answer(uint32_t msg, uint32_t service, uint32_t error = 0) {
        InWorld([&] {
            const uint32_t words[2] = {service, error};
            FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(words), 0);
        });
    }
    size_t Boxes() {
        size_t boxes = 0;
        // Walks all children because a lookup by code returns a single frame and could not show
        // that a second box was left behind.
        InWorld([&] {
            for (FrameId child = FrameGetFirstChild(m_page); child;
                 child = FrameGetNextSibling(child))
                boxes += FrameGetChildCode(child) == VN_GUILD_FACTION_CHILD_ERROR;
        });
        return boxes;
    }
    FrameId m_page = 0;
};

// Statistics 1 and 3 hold the points of sides 0 and 1.
TEST_F(VnGuildFactionTest, TheStatusTextGivesTheFirstReasonAndThePanelNeedsTheFullAmount) {
    struct Case {
        uint32_t side;
        bool member;
        uint32_t allianceSide;
        uint32_t points0, points1;
        const char* status;
        const char* shown;
    };
    // The columns are side, member, allianceSide, points0, points1, status and shown. For side 0,
    // 2499 points give text 1014, 4999 give 1016 and 5000 give 1011; only the last shows the panel
    // and Donate. Side 1 has texts of its own, such as 31190 in place of 1011.
    const Case cases[] = {
        {0, true, 0, 5000, 0, "1011(", "ees"},  // exactly 5000: the panel, Donate not typed yet
        {0, true, 0, 4999, 0, "1016(", "e--"},     {0, true, 0, 2499, 0, "1014(", "e--"},
        {0, true, 1, 9000, 0, "1015(", "---"},      // the alliance is on the other side
        {0, false, 0, 9000, 0, "1017(", "---"},     // no guild
        {0, true, 0, 9000, 9500, "1013(", "---"},   // favours side 1
        {1, true, 1, 6000, 6000, "31190(", "ees"},  // equal points favour neither side
        {0, true, 0, 6000, 6000, "1011(", "ees"},  {1, false, 1, 0, 9500, "31195(", "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " side " + std::to_string(c.side));
        // The clients keep their state from case to case, so points and membership are both set
        // again each time, including the explicit LeaveGuild.
        Stats({0, c.points0, 0, c.points1});
        if (c.member) {
            GuildRecord guild;
            guild.side = c.allianceSide;
            JoinGuild(guild);
        } else {
            LeaveGuild();
        }
        Open(c.side);
        // Only the text number is compared, as the arguments change with the points of each case.
        EXPECT_EQ(Status().rfind(c.status, 0), 0u) << Status();
        EXPECT_EQ(Shown(), c.shown);
        Close();
    }
}

TEST_F(VnGuildFactionTest, TheTextsCarryTheTotalsTheNameAndTheLeadingGuild) {
    Stats({0, 4000});
    GuildRecord guild;
    guild.total = 12345;
    JoinGuild(guild);
    Open(0);
    // Argument 1 is the total from the guild record, 2 the player's own points, 3 the amount
    // needed, 7 the player's name and 8 the guild's.
    EXPECT_EQ(Status(), "1016(1=12345,2=4000,3=5000,7=\"Me\",8=\"Seven Stars\")");
    // At 4000 points the panel and the headline's donation are not yet on offer; reaching 5000
    // brings them up on the page that is already open.
    Stats({0, 5000});
    InWorld([&] {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(Child(VN_GUILD_FACTION_CHILD_CONFIRM),
                                            VN_GUILD_FACTION_CONFIRM_CHILD_NAME),
                              &coded);
        coded.Add(0);
        EXPECT_EQ(CodedToText(coded.Ptr()), "1020(7=\"Me\",8=\"Seven Stars\")");
        std::u16string headline;
        FrameSendMsg(Child(VN_GUILD_FACTION_CHILD_HEADLINE), CTLTEXT_MSG_GET_CODED, 0,
                     reinterpret_cast<uintptr_t>(&headline));
        EXPECT_EQ(CodedToText(headline.c_str()), "1012(1=5000,2=5000)");
    });
}

TEST_F(VnGuildFactionTest, OnlyTheExactNameEnablesDonateAndEnterDonatesOnce) {
    Stats({0, 6000});
    JoinGuild(GuildRecord{});
    Open(0);
    // Wrong case, too short and too long: the comparison is exact, not a prefix match and not
    // case-blind.
    for (const char16_t* typed : {u"me", u"ME", u"M", u"Mel"}) {
        Type(typed);
        EXPECT_EQ(Shown(), "ees") << "typed another name: "
                                  << std::string(typed,
                                                 typed + std::char_traits<char16_t>::length(typed));
    }
    Type(u"Me");
    EXPECT_EQ(Shown(), "eee");
    InWorld([&] { FrameNotifyParent(Edit(), CTL_EDIT_NOTIFY_ENTER, 0, 0); });
    // The request carries the fixed amount of 5000, not the 6000 points held.
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{53, {0u, 0u, 5000u}}}));
    EXPECT_EQ(Shown(), "ess") << "pending: panel and button disabled";
    // The notice is sent by hand and arrives although the panel is disabled, so the page itself
    // has to refuse while a request is pending.
    InWorld([&] { FrameNotifyParent(Edit(), CTL_EDIT_NOTIFY_ENTER, 0, 0); });
    EXPECT_TRUE(Sent().empty()) << "one request at a time";
}

TEST_F(VnGuildFactionTest, AnswersClearThePendingRequestAndErrorsReplaceTheirBox) {
    Stats({0, 20000});
    JoinGuild(GuildRecord{});
    Open(0);
    Type(u"Me");
    Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 3);
    EXPECT_EQ(Boxes(), 0u) << "nothing pending";
    // Two failures in a row: the box of the second has to take the place of the first, so the
    // count stays at 1.
    for (int n = 0; n < 2; ++n) {
        InWorld([&] { CtlBtnPress(Child(VN_GUILD_FACTION_CHILD_DONATE)); });
        Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_REGISTER, 3);
        EXPECT_EQ(Shown(), "ess") << "another service's answer";
        InWorld([&] { EXPECT_FALSE(FrameIsEnabled(Edit())) << "the panel takes its edit along"; });
        Answer(VN_UI_TRANSACTION_FAILED, CHAR_TRANSACTION_GUILD_ADJUST_FACTION, 3);
        EXPECT_EQ(Boxes(), 1u);
        EXPECT_EQ(Shown(), "eee");
    }
    InWorld([&] { CtlBtnPress(Child(VN_GUILD_FACTION_CHILD_DONATE)); });
    Answer(VN_UI_TRANSACTION_DONE, CHAR_TRANSACTION_GUILD_ADJUST_FACTION);
    // No new statistics follow the answer, so the client still holds 20000 points and Donate stays
    // available.
    EXPECT_EQ(Shown(), "eee") << "the page stays and the typed name still counts";
    EXPECT_TRUE(Notes().empty());
    // The requests were not read until here: two failed attempts and the successful one.
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(VnGuildFactionTest, PointsAndGuildChangesRefreshThePage) {
    Stats({0, 100});
    JoinGuild(GuildRecord{});
    Open(0);
    EXPECT_EQ(Status().rfind("1014(", 0), 0u);
    // From here on the page is never reopened; each new status has to come from a refresh caused
    // by the change just made.
    Stats({0, 5000});
    EXPECT_EQ(Status().rfind("1011(", 0), 0u);
    LeaveGuild();
    EXPECT_EQ(Status().rfind("1017(", 0), 0u);
    EXPECT_EQ(Shown(), "---");
    JoinGuild(GuildRecord{});
    // Donate is back but disabled, as no name has been typed.
    EXPECT_EQ(Shown(), "ees");
    ServerSends(290, {7u, 1u, 300u});  // the own guild changes side
    EXPECT_EQ(Status().rfind("1015(", 0), 0u);
}

TEST_F(VnGuildFactionTest, StatisticsTwoAndFourDoNotRefresh) {
    JoinGuild(GuildRecord{});
    Stats({0, 0, 5, 0, 5});
    // The page reads statistic 1 as 0 here and shows text 1014.
    Open(0);
    EXPECT_EQ(Status().rfind("1014(", 0), 0u);
    // Statistic 1 goes from 0 to 6000 silently; 2 and 4 announce theirs.
    Stats({0, 6000, 6, 0, 6});
    // With 6000 points a refresh would give text 1011 and show the panel; the old text proves that
    // the announcements of 2 and 4 were ignored.
    EXPECT_EQ(Status().rfind("1014(", 0), 0u);
    EXPECT_EQ(Shown(), "e--") << "the panel still hidden";
}

// The page asks for 272 units of width; from the top: status, headline,
// panel, then the buttons side by side at the bottom, Close rightmost.
TEST_F(VnGuildFactionTest, TheRowsStackFromTheTopWithTheButtonsAtTheBottom) {
    // Enough points for every row to be shown; at fewer than 5000 the panel and Donate would be
    // hidden and their rectangles would say nothing about the order.
    Stats({0, 6000});
    JoinGuild(GuildRecord{});
    Open(0);
    float size[2] = {0, 0};
    InWorld([&] {
        const float available[2] = {0, 0};
        // Nothing is offered as available space, so the result is the size the page asks for by
        // itself, and the page is then laid out at exactly that size.
        FrameCalcSize(m_page, available, size);
        const float at[2] = {0, 0};
        FrameSetRect(m_page, at, size);
    });
    Tick(16);
    EXPECT_EQ(size[0], 272.0f);
    // In the order of the codes below: 0 status, 1 headline, 2 panel, 3 Donate, 4 Close.
    std::vector<std::array<float, 4>> rects;
    InWorld([&] {
        for (const uint32_t code : {VN_GUILD_FACTION_CHILD_STATUS, VN_GUILD_FACTION_CHILD_HEADLINE,
                                    VN_GUILD_FACTION_CHILD_CONFIRM, VN_GUILD_FACTION_CHILD_DONATE,
                                    VN_GUILD_FACTION_CHILD_CLOSE}) {
            std::array<float, 4> rect{};
            FrameGetRects(Child(code), rect.data(), nullptr, nullptr);
            rects.push_back(rect);
        }
    });
    // {x0, y0, x1, y1}, y up.
    for (size_t n = 0; n + 1 < 3; ++n)
        EXPECT_GE(rects[n][1], rects[n + 1][3]) << "row " << n << " above the next";
    EXPECT_GT(rects[2][3], rects[2][1]) << "the panel has a height";
    EXPECT_GE(rects[2][1], rects[3][3]) << "the panel above the buttons";
    EXPECT_LE(rects[3][2], rects[4][0]) << "Donate left of Close";
    // Close may not reach past the right edge of the status text; half a unit is allowed for
    // rounding.
    EXPECT_LE(rects[4][2], rects[0][2] + 0.5f);
}

TEST_F(VnGuildFactionTest, ASideOtherThanZeroOrOneShowsOnlyTheCloseButton) {
    Stats({0, 6000});
    JoinGuild(GuildRecord{});
    Open(2);
    InWorld([&] {
        // These children are not merely hidden: they were never created, so their lookup gives 0.
        for (const uint32_t code : {VN_GUILD_FACTION_CHILD_STATUS, VN_GUILD_FACTION_CHILD_HEADLINE,
                                    VN_GUILD_FACTION_CHILD_DONATE, VN_GUILD_FACTION_CHILD_CONFIRM})
            EXPECT_EQ(Child(code), 0u) << code;
        CtlBtnPress(Child(VN_GUILD_FACTION_CHILD_CLOSE));
    });
    // A guild change still reaches the page, which must cope without the children it would
    // otherwise refresh. Pressing Close only sent a notice to the parent, and this message must
    // not add another.
    ServerSends(290, {7u, 1u, 300u});
    EXPECT_EQ(Notes(), (std::vector<std::pair<uint32_t, uintptr_t>>{{VN_PAGE_NOTIFY_CLOSE, 0}}));
}

}  // namespace
