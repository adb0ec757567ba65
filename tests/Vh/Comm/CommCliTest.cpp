// The comm client: channel texts with player ids resolved to the installed
// names (a malformed text logged and not shown, a name that carries tag
// words staying literal), the ring of sent texts against the scripted
// peer's session, the code texts and the feature switches.
#include "Vh/Comm/CommCli.h"
#include "tests/Vh/Comm/CommCliTestUtil.h"

#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(CommCli, ShowsCheckedTextsWithPlayerNames) {
    CBroadcastRecorder ui;
    ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);
    // Player 3 travels as a plain number in an id parameter; the name is put in only when the text
    // is shown.
    const std::u16string withPlayer = CCodedBuilder().Id(500).Num(TEXT_PARAM_ID1, 3).Final();
    CommCliShowCodedText(10, withPlayer.c_str());
    EXPECT_EQ(ui.TakeText(),
              std::vector<std::string>{"0x7f {10, " + CodedToText(withPlayer.c_str()) + "}"})
        << "without a name procedure the ids stay";

    // The procedure knows player 3 only and returns null for anyone else. It hands back a coded
    // text, not plain letters, so the name itself can still be a text id, here 77.
    CommCliSetNameProc([](uint32_t player) -> const char16_t* {
        return player == 3 ? TextEncodeId(77) : nullptr;
    });
    CommCliShowCodedText(10, withPlayer.c_str());
    // The id parameter turns into a coded parameter that wraps the name, while text id 500 around
    // it stays as it was.
    const std::u16string named =
        CCodedBuilder().Id(500).Coded(TEXT_PARAM_CODED1, CCodedBuilder().Id(77)).Final();
    EXPECT_EQ(ui.TakeText(),
              std::vector<std::string>{"0x7f {10, " + CodedToText(named.c_str()) + "}"});

    CLogCapture log;
    // The raw word after the id makes the text malformed. It must be dropped whole, with one log
    // line and no UI message, even though a name procedure is set.
    const std::u16string broken = CCodedBuilder().Id(500).Raw(u"\x0101").Final();
    CommCliShowCodedText(10, broken.c_str());
    EXPECT_TRUE(ui.TakeText().empty());
    EXPECT_EQ(log.Drain().size(), 1u);
    // The procedure is state of the client, not of this test, so leaving it set would change what
    // later tests see.
    CommCliSetNameProc(nullptr);
}

// A player whose name carries the words of a player-id parameter (tag 13,
// number 4), the literal run's terminator and the escape characters: the
// name arrives from the server, becomes the player's coded name and is shown
// as the text of one literal parameter; only the real player-id parameter is
// resolved.
class CommCliNames : public CCharCliFixture {};

TEST_F(CommCliNames, NameCannotForgeTags) {
    const std::u16string forged = u"Eve\x010D\x0104\x0001]\\[";
    // Player 4 has to exist first. If the forged words in player 3's name were read as a
    // parameter, they would then resolve to "Victim" and the comparison would fail.
    ASSERT_EQ(Deliver(88, {4u, std::u16string(u"Victim")}), 1u);
    ASSERT_EQ(Deliver(88, {3u, forged}), 1u);
    // Throws away the UI messages the two deliveries caused, so that the check below sees the
    // channel text alone.
    m_ui.TakeText();
    m_ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);

    const std::u16string text = CCodedBuilder().Id(500).Num(TEXT_PARAM_ID1, 3).Final();
    CommCliShowCodedText(2, text.c_str());
    // In the expected name the terminator word 0x0001 has become a space, because it would
    // otherwise end the literal run early. The tag words, the brackets and the backslash stay as
    // ordinary characters of the one literal parameter.
    const std::u16string expected =
        CCodedBuilder()
            .Id(500)
            .Coded(TEXT_PARAM_CODED1,
                   CCodedBuilder().Id(2729).Str(TEXT_PARAM_STR1, u"Eve\x010D\x0104 ]\\["))
            .Final();
    EXPECT_EQ(m_ui.TakeText(),
              std::vector<std::string>{"0x7f {2, " + CodedToText(expected.c_str()) + "}"});
}

// Sets up the client on a scripted connection with a relay procedure that records instead of
// sending. The relay lambda captures nothing, so what it records and the error it returns live in
// statics, which outlast a single test and are reset by hand in TearDown.
class CommCliSent : public CGameConnFixture {
protected:
    void SetUp() override {
        CGameConnFixture::SetUp();
        CommCliInstall();
        CommCliReset();
        // Records the text before returning the error, so a refused relay still shows up in
        // s_relayed.
        CommCliSetRelayProc([](const char16_t* coded) -> int32_t {
            s_relayed.push_back(CodedToText(coded));
            return s_relayError;
        });
    }
    void TearDown() override {
        CommCliSetRelayProc(nullptr);
        CommCliReset();
        CommCliUninstall();
        s_relayed.clear();
        s_relayError = 0;
        CGameConnFixture::TearDown();
    }
    // Describes the messages the client sent since the last call. The ring test depends on this:
    // after its seventeen messages were read once, a later call must come back empty.
    std::vector<std::string> SentText() {
        std::vector<std::string> out;
        for (const NetPeerMsg& msg : Sent())
            out.push_back(NetPeerDescribe(msg));
        return out;
    }
    // Plays the peer asking for the text of one slot. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    void Ask(uint32_t slot) {
        ASSERT_EQ(Deliver(262, {slot}), 1u);
    }
    // Builds the readable form of sent text n with the same format id and parameter as the sends
    // in the ring test, so the two can be compared directly.
    static std::string Text(uint32_t n) {
        return CodedToText(TextEncodeFormat(900, {TextNum(TEXT_PARAM_NUM1, n)}));
    }

    static inline std::vector<std::string> s_relayed;
    static inline int32_t s_relayError = 0;
};

TEST_F(CommCliSent, RingWrapsAndRelaysTheNewestText) {
    std::vector<std::string> expected;
    // One send more than there are slots. With 16 slots, n = 16 sends number 86 and slot 16 % 16 =
    // 0. The message carries just these two numbers; the text itself stays in the ring until the
    // peer asks for its slot.
    for (uint32_t n = 0; n <= COMM_SENT_SLOTS; ++n) {
        ASSERT_TRUE(CommCliSend(TextEncodeFormat(900, {TextNum(TEXT_PARAM_NUM1, n)}), 70 + n));
        expected.push_back("msg 100 { " + std::to_string(70 + n) + " " +
                           std::to_string(n % COMM_SENT_SLOTS) + " }");
    }
    EXPECT_EQ(SentText(), expected);
    EXPECT_EQ(CommCliGetNextSlot(), 1u);

    Ask(0);  // the 17th text replaced the first
    Ask(1);
    Ask(15);
    EXPECT_EQ(s_relayed, (std::vector<std::string>{Text(16), Text(1), Text(15)}));
    s_relayed.clear();

    CLogCapture log;
    // The first slot past the end and the largest unsigned value: both are logged, and neither
    // reaches the relay.
    Ask(COMM_SENT_SLOTS);
    Ask(0xffffffff);
    EXPECT_EQ(log.Drain().size(), 2u);
    s_relayError = 5;
    Ask(2);
    EXPECT_EQ(log.Drain().size(), 1u) << "a relay the network client refuses is logged";
    EXPECT_EQ(s_relayed, std::vector<std::string>{Text(2)});
    s_relayed.clear();

    // The reset empties the ring.
    CommCliReset();
    EXPECT_EQ(CommCliGetNextSlot(), 0u);
    // The relay would still return error 5, but s_relayed stays empty, so the one log line comes
    // from the empty slot and not from a refused relay.
    Ask(0);
    EXPECT_TRUE(s_relayed.empty());
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_TRUE(SentText().empty());
}

TEST_F(CommCliSent, MalformedOrOverlongTextsAreNotSent) {
    CLogCapture log;
    const std::u16string broken = CCodedBuilder().Id(900).Raw(u"\x0101").Final();
    // The id and the parameter's framing take four words, so this text is four words over the
    // limit, while the one below, with four fewer letters, fits it exactly.
    const std::u16string overlong =
        CCodedBuilder()
            .Id(900)
            .Str(TEXT_PARAM_STR1, std::u16string(COMM_TEXT_MAX_WORDS, u'x'))
            .Final();
    const std::u16string longest =
        CCodedBuilder()
            .Id(900)
            .Str(TEXT_PARAM_STR1, std::u16string(COMM_TEXT_MAX_WORDS - 4, u'x'))
            .Final();
    ASSERT_EQ(longest.size(), COMM_TEXT_MAX_WORDS);
    EXPECT_FALSE(CommCliSend(broken.c_str(), 1));
    EXPECT_FALSE(CommCliSend(overlong.c_str(), 1));
    EXPECT_FALSE(CommCliSend(nullptr, 1));
    // One log line for each refusal. A refused text also uses up no slot, which is why the next
    // slot is still 0 and the accepted text below lands there.
    EXPECT_EQ(log.Drain().size(), 3u);
    EXPECT_TRUE(SentText().empty());
    EXPECT_EQ(CommCliGetNextSlot(), 0u);
    EXPECT_TRUE(CommCliSend(longest.c_str(), 1));
    Ask(0);
    EXPECT_EQ(s_relayed, std::vector<std::string>{CodedToText(longest.c_str())});
}

// Several codes may share a text, such as 2 and 118 with 1646, and a code without an entry, 0
// included, falls back to text 1272.
TEST(CommCli, CodeTexts) {
    const std::map<uint32_t, uint32_t> table = {
        {2, 1646},  {118, 1646}, {21, 501},  {23, 501},   {28, 715},   {31, 1275},
        {36, 499},  {37, 500},   {44, 1268}, {52, 1922},  {53, 1920},  {54, 1921},
        {55, 1918}, {65, 1924},  {91, 502},  {117, 1919}, {123, 1294}, {231, 83574},
    };
    // Goes well past the largest listed code, 231, so that an entry added by mistake between or
    // after the listed ones is noticed too.
    for (uint32_t code = 0; code < 300; ++code) {
        const auto found = table.find(code);
        EXPECT_EQ(CommCliGetCodeTextId(code), found == table.end() ? 1272u : found->second) << code;
    }
    EXPECT_EQ(CommCliGetCodeTextId(0xffffffff), 1272u);
}

TEST(CommCli, FeatureSwitchesFollowTheServerSettings) {
    // Static because the lambda below captures nothing and can reach the map only this way.
    static std::map<std::string, uint32_t> s_settings;
    for (uint32_t f = 0; f < CLIENT_FEATURES; ++f)
        EXPECT_FALSE(ClientFeatureIsEnabled(f)) << "no settings: the defaults";

    // A missing name hands back the default the client passed in; a name that is present counts as
    // on for any value but zero, so 7 below switches its feature on.
    ClientFeatureSetConfigProc([](const char* name, bool defaultValue) {
        const auto found = s_settings.find(name);
        return found == s_settings.end() ? defaultValue : found->second != 0;
    });
    EXPECT_FALSE(ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD))
        << "off until the server names it";
    s_settings["MobileHUD"] = 1;
    s_settings["Gamepad Auto-Target Switching"] = 7;
    s_settings["camerafollowsplayer"] = 1;  // names are exact
    EXPECT_TRUE(ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD));
    EXPECT_TRUE(ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD_AUTO_TARGET));
    EXPECT_FALSE(ClientFeatureIsEnabled(CLIENT_FEATURE_CAMERA_FOLLOWS_PLAYER));
    // The procedure stays the same and only the map changes, so the switch has to be read again on
    // each query and not remembered from the first.
    s_settings["MobileHUD"] = 0;
    EXPECT_FALSE(ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD)) << "turned off again";
    ClientFeatureSetConfigProc(nullptr);
}

}  // namespace
