// The gaming-platform integration with the fake platform of
// tests/TestUtil/Platform: the input listener and its keyboard, the
// platform account, web tickets and the client report.
#include "Vh/Net/Cli/GcPlatform.h"

#include "Base/Rtl/Program.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Platform/PlatformClientFake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the platform integration through a scripted client and checks what comes back as notices,
// input messages and return values. Start installs the fake and registers Notices::Proc with the
// address of m_notices, so ticket answers land in that object. Pump polls the input listeners and
// appends their messages to m_input; the same poll delivers the ticket answers queued in the fake.
// Tests therefore set up the fake, call Start, trigger something, pump, and only then check.
void Collect(const OsMsg* msg, void* context) {
    static_cast<std::vector<OsMsg>*>(context)->push_back(*msg);
}

// Gathers ticket notices in order of arrival. The user value is the address of the object, which
// must outlive the registration; a null ticket is stored as a marker so that it differs from an
// empty text.
struct Notices {
    std::vector<std::string> tickets;  // "<none>" for no ticket
    static void Proc(const GcPlatformNotice& notice, uintptr_t user) {
        EXPECT_EQ(notice.kind, GC_PLATFORM_NOTICE_TICKET);
        reinterpret_cast<Notices*>(user)->tickets.push_back(notice.ticket ? notice.ticket
                                                                          : "<none>");
    }
};

class GcPlatformTest : public ::testing::Test {
protected:
    // The keyboard and the integration are ended while the client is still set. The client pointer
    // is cleared last, because m_fake is destroyed with the fixture right after this.
    void TearDown() override {
        OsInputOskHide();
        GcPlatformShutdown();
        GcPlatformSetClient(nullptr);
    }
    bool Start() {
        GcPlatformSetClient(&m_fake);
        return GcPlatformInitialize(Notices::Proc, reinterpret_cast<uintptr_t>(&m_notices));
    }
    // Messages add up over a test, so m_input[0] is the first one since the test began, not since
    // the last call.
    void Pump() {
        std::vector<OsMsg> got;
        OsInputPollListeners(Collect, &got);
        m_input.insert(m_input.end(), got.begin(), got.end());
    }
    CPlatformClientFake m_fake;
    Notices m_notices;
    std::vector<OsMsg> m_input;
    // Left, top, right and bottom. The fractions are chosen so that the keyboard test can tell how
    // they are rounded.
    const float m_rect[4] = {10.7f, 20.2f, 110.9f, 60.0f};
};

TEST_F(GcPlatformTest, NothingStartsWithoutAPlatform) {
    GcPlatformSetClient(nullptr);
    EXPECT_FALSE(GcPlatformInitialize(Notices::Proc, reinterpret_cast<uintptr_t>(&m_notices)));
    EXPECT_FALSE(GcPlatformIsPresent());
    uint32_t id = 0;
    EXPECT_EQ(OsInputOskShow(1, u"", 0, 0, m_rect, &id), 0u);
    EXPECT_EQ(GcPlatformGetUserId(), 0u);
    EXPECT_STREQ(GcPlatformGetAccountIdText(), "");
    EXPECT_EQ(std::u16string(GcPlatformGetProviderName()), u"");
    EXPECT_FALSE(GcPlatformIsSteamDeck());
    // A ticket request still gets its answer: none.
    GcPlatformRequestAuthTicket();
    // No Pump comes before this: the answer is given inside the request itself, and to the
    // procedure passed to the initialization that returned false.
    EXPECT_EQ(m_notices.tickets, std::vector<std::string>{"<none>"});
    EXPECT_EQ(GcPlatformGetAuthTicket(), nullptr);
}

TEST_F(GcPlatformTest, AUserWithoutAnIdIsNoPlatform) {
    // The client is present here, so it is the zero id alone that makes the start fail.
    m_fake.userId = 0;
    EXPECT_FALSE(Start());
    EXPECT_FALSE(GcPlatformIsPresent());
    EXPECT_EQ(GcPlatformGetUserId(), 0u);
}

TEST_F(GcPlatformTest, AccountIdentityIsLoggedAtDebugOnly) {
    // The low 32 bits hold account number 1, so the same id reads 76561197960265729 in decimal and
    // [U:1:1] in the short form.
    m_fake.userId = 0x0110000100000001ull;  // an individual account, universe 1
    // Must exist before Start, which is when the account lines are logged.
    CLogCapture log;
    ASSERT_TRUE(Start());
    EXPECT_EQ(GcPlatformGetUserId(), 0x0110000100000001ull);
    EXPECT_STREQ(GcPlatformGetAccountIdText(), "76561197960265729");
    EXPECT_EQ(std::u16string(GcPlatformGetProviderName()), u"Steam");
    // Without these flags the loop would also pass if neither the id nor the name were logged at
    // all.
    bool sawId = false, sawName = false;
    for (const auto& [severity, text] : log.Drain()) {
        const bool id = text.find(u"76561197960265729") != std::u16string::npos;
        const bool name = text.find(u"Fake Player") != std::u16string::npos;
        if (id || name) {
            EXPECT_EQ(severity, unsigned(LOG_DEBUG)) << std::string(text.begin(), text.end());
        }
        if (id) {
            EXPECT_NE(text.find(u"[U:1:1]"), std::u16string::npos);
        }
        sawId |= id;
        sawName |= name;
    }
    EXPECT_TRUE(sawId);
    EXPECT_TRUE(sawName);
}

TEST_F(GcPlatformTest, PollDeliversThePlatformsInput) {
    ASSERT_TRUE(Start());
    OsMsg key{};
    key.kind = OS_MSG_KEY_DOWN;
    key.value = OS_KEY_A;
    m_fake.Deliver(key);
    Pump();
    ASSERT_EQ(m_input.size(), 1u);
    EXPECT_EQ(m_input[0].value, OS_KEY_A);
}

TEST_F(GcPlatformTest, KeyboardRequestsAndTheirEnd) {
    ASSERT_TRUE(Start());
    uint32_t id = 0;
    ASSERT_EQ(OsInputOskShow(4, u"name", 0, 16, m_rect, &id), 1u);
    EXPECT_NE(id, 0u);
    // Edit mode 4 becomes platform mode 1, as in the table of EditModesMapToPlatformModes.
    ASSERT_EQ(m_fake.modes, std::vector<uint32_t>{1});
    // The platform gets left, top, width and height as whole numbers. The size is taken before the
    // fraction is dropped: 60.0 - 20.2 = 39.8 gives 39, while cutting the corners first would give
    // 40.
    EXPECT_EQ(m_fake.rect[0], 10);
    EXPECT_EQ(m_fake.rect[1], 20);
    EXPECT_EQ(m_fake.rect[2], 100);
    EXPECT_EQ(m_fake.rect[3], 39);
    // While shown, the pending request answers without asking the platform.
    uint32_t again = 0;
    ASSERT_EQ(OsInputOskShow(1, u"", 0, 0, m_rect, &again), 1u);
    EXPECT_EQ(again, id);
    EXPECT_EQ(m_fake.modes.size(), 1u);
    // The platform ends it: kind 26 with the id, which is then forgotten.
    m_fake.DismissKeyboard();
    Pump();
    ASSERT_EQ(m_input.size(), 1u);
    EXPECT_EQ(m_input[0].kind, OS_MSG_OSK_DONE);
    EXPECT_EQ(m_input[0].value, id);
    uint32_t next = 0;
    ASSERT_EQ(OsInputOskShow(1, u"", 0, 0, m_rect, &next), 1u);
    // A fresh id keeps a late end message for the old request from being taken for the new one.
    EXPECT_NE(next, id);
    OsInputOskHide();
    // Counts the explicit hide only; the platform's own dismissal earlier did not lead to a hide
    // call.
    EXPECT_EQ(m_fake.hides, 1);
}

TEST_F(GcPlatformTest, NoKeyboardWithoutTheCapability) {
    m_fake.keyboardCapable = false;
    ASSERT_TRUE(Start());
    uint32_t id = 0;
    EXPECT_EQ(OsInputOskShow(1, u"", 0, 0, m_rect, &id), 0u);
    EXPECT_TRUE(m_fake.modes.empty());
}

TEST_F(GcPlatformTest, FailedShowGivesNoRequest) {
    ASSERT_TRUE(Start());
    m_fake.showResult = false;
    uint32_t id = 0;
    EXPECT_EQ(OsInputOskShow(2, u"", 0, 0, m_rect, &id), 0u);
    // The platform was asked, with edit mode 2 mapped to 0, and its refusal is what makes the call
    // return 0.
    EXPECT_EQ(m_fake.modes, std::vector<uint32_t>{0});
}

TEST(GcPlatformModeTest, EditModesMapToPlatformModes) {
    // The index is the edit mode: 1 gives 2, 3 gives 3, 4 gives 1, and 0, 2 and 5 all give 0.
    const uint32_t expected[] = {0, 2, 0, 3, 1, 0};
    for (uint32_t mode = 0; mode < 6; ++mode)
        EXPECT_EQ(GcPlatformOskMode(mode), expected[mode]) << mode;
}

TEST_F(GcPlatformTest, TicketArrivesAsLowerCaseHex) {
    ASSERT_TRUE(Start());
    GcPlatformRequestAuthTicket();
    EXPECT_EQ(m_fake.ticketIdentities, std::vector<std::string>{"auth"});
    EXPECT_TRUE(m_notices.tickets.empty()) << "the answer comes from the platform's callbacks";
    // Each byte becomes two digits, so the leading 0x00 must stay as "00" and 0xAB must come out
    // as "ab".
    m_fake.AnswerTicket(m_fake.LastTicketHandle(), true, {0x00, 0xAB, 0x7f, 0xff});
    Pump();
    EXPECT_EQ(m_notices.tickets, std::vector<std::string>{"00ab7fff"});
    ASSERT_NE(GcPlatformGetAuthTicket(), nullptr);
    EXPECT_STREQ(GcPlatformGetAuthTicket(), "00ab7fff");
    GcPlatformCancelAuthTicket();
    EXPECT_EQ(GcPlatformGetAuthTicket(), nullptr);
}

TEST_F(GcPlatformTest, ANewRequestCancelsTheOldAndItsLateAnswerIsIgnored) {
    ASSERT_TRUE(Start());
    GcPlatformRequestAuthTicket();
    const uint32_t first = m_fake.LastTicketHandle();
    GcPlatformRequestAuthTicket();
    const uint32_t second = m_fake.LastTicketHandle();
    EXPECT_EQ(m_fake.cancelled, std::vector<uint32_t>{first});
    // Answers are matched by handle: this one belongs to the cancelled request, so its "0102" must
    // not appear.
    m_fake.AnswerTicket(first, true, {1, 2});
    m_fake.AnswerTicket(second, true, {3, 4});
    m_fake.AnswerTicket(second, true, {5, 6});  // a repeat: the request has ended
    Pump();
    EXPECT_EQ(m_notices.tickets, std::vector<std::string>{"0304"});
    EXPECT_STREQ(GcPlatformGetAuthTicket(), "0304");
}

TEST_F(GcPlatformTest, TicketsThatEndWithoutText) {
    ASSERT_TRUE(Start());
    // Refused by the platform at once.
    m_fake.refuseTickets = true;
    GcPlatformRequestAuthTicket();
    m_fake.refuseTickets = false;
    // Failed, empty and oversized answers.
    for (std::pair<bool, size_t> answer :
         {std::pair<bool, size_t>{false, 8}, {true, 0}, {true, 2561}}) {
        // An answer ends its request, so each case needs a new one.
        GcPlatformRequestAuthTicket();
        m_fake.AnswerTicket(m_fake.LastTicketHandle(), answer.first,
                            std::vector<uint8_t>(answer.second, 0x11));
        Pump();
    }
    // One notice for the immediate refusal and three for the bad answers: every request is
    // answered exactly once, even without a ticket.
    EXPECT_EQ(m_notices.tickets, std::vector<std::string>(4, "<none>"));
    EXPECT_EQ(GcPlatformGetAuthTicket(), nullptr);
    // The largest the platform sends is taken.
    GcPlatformRequestAuthTicket();
    m_fake.AnswerTicket(m_fake.LastTicketHandle(), true,
                        std::vector<uint8_t>(GC_PLATFORM_TICKET_MAX_BYTES, 0x5a));
    Pump();
    ASSERT_NE(GcPlatformGetAuthTicket(), nullptr);
    std::string expected;
    for (unsigned i = 0; i < GC_PLATFORM_TICKET_MAX_BYTES; ++i)
        expected += "5a";
    EXPECT_EQ(std::string(GcPlatformGetAuthTicket()), expected);
    EXPECT_EQ(std::string(GcPlatformGetAuthTicket()).size(), 2 * GC_PLATFORM_TICKET_MAX_BYTES);
}

TEST_F(GcPlatformTest, ShutdownCancelsThePendingTicket) {
    ASSERT_TRUE(Start());
    GcPlatformRequestAuthTicket();
    const uint32_t handle = m_fake.LastTicketHandle();
    // TearDown shuts down again afterwards, so a second shutdown has to be harmless.
    GcPlatformShutdown();
    EXPECT_EQ(m_fake.cancelled, std::vector<uint32_t>{handle});
    EXPECT_FALSE(GcPlatformIsPresent());
    EXPECT_STREQ(GcPlatformGetAccountIdText(), "");
}

TEST_F(GcPlatformTest, ClientInfoNamesTheHandheld) {
    GcPlatformClientInfo info;
    // Asked before Start on purpose: the report also works without a platform, and then names the
    // plain system.
    GcPlatformGetClientInfo(&info);
    EXPECT_EQ(std::u16string(info.platformName), u"Linux");
    const std::u16string agent = info.userAgent;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(agent.rfind(u"Vh/", 0), 0u);
    EXPECT_NE(agent.find(u".0 (Linux)"), std::u16string::npos);
    EXPECT_GT(info.processors, 0u);
    m_fake.handheld = true;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(GcPlatformIsSteamDeck());
    GcPlatformGetClientInfo(&info);
    EXPECT_EQ(std::u16string(info.platformName), u"Steam Deck");
}

TEST(GcPlatformTextTest, ErrorTextsAndCapabilities) {
    // Text ids by error code, code 1 first. They are not in numeric order: code 2 gives 79624 and
    // code 9 gives 79625, so the id cannot be computed from the code.
    const uint32_t ids[] = {79626, 79624, 79627, 79628, 79629, 79630, 79631, 79632, 79625};
    for (uint32_t code = 1; code <= 9; ++code) {
        const std::u16string expected = TextEncodeId(ids[code - 1]);
        EXPECT_EQ(std::u16string(GcPlatformGetErrorText(code)), expected) << code;
    }
    // 0 and 10 lie just outside the known codes 1 to 9 and give an empty text, not a null pointer.
    EXPECT_EQ(std::u16string(GcPlatformGetErrorText(0)), u"");
    EXPECT_EQ(std::u16string(GcPlatformGetErrorText(10)), u"");
    EXPECT_TRUE(GcPlatformCanSaveCredentials());
    EXPECT_FALSE(GcPlatformQueryOff());
}

}  // namespace
