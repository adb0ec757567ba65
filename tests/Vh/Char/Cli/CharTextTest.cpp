// Server texts, speech and dialogs: fragments gathered into one text, the
// speech rules (the coded-text check, the ignore list, player names, the
// speaker's marker), the dialog elements with their open flag and value
// lists, the account name record, text entries, the texts handed on
// unchanged, and the refusals of messages that break the rules.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Comm/CommCli.h"

#include "tests/TestUtil/Friend/FriendFake.h"
#include "tests/Vh/Comm/CommCliTestUtil.h"

namespace {

// The tests here send numbered server messages through the fixture and compare, as text, the UI
// messages that come out. Payloads carry pointers, so each small struct turns its payload into a
// string in its constructor, SetUp ties those structs to message ids, and TakeText hands over what
// was recorded and starts afresh. Many server messages only gather: texts arrive through 93 and
// 128, values through 132, 215, 216, 224 and 249, and a later message uses them up. What has been
// gathered lasts from one Send to the next, so the order of the sends within a test is part of
// what it checks.
std::string Narrow(const char16_t* text) {
    // A missing text shows as "null", which keeps it apart from an empty one in the expected
    // strings.
    if (!text)
        return "null";
    std::string out;
    // Characters from 0x20 to 0x7f pass unchanged; the others become '?', so a control or
    // non-ASCII character still takes one place in the result.
    for (; *text; ++text)
        out += *text < 0x80 && *text >= 0x20 ? char(*text) : '?';
    return out;
}
// Gives "[1 2 3]", or "[]" for a count of zero, in which case the list pointer is not read.
std::string Words(const uint32_t* list, uint32_t count) {
    std::string out = "[";
    for (uint32_t i = 0; i < count; ++i)
        out += (i ? " " : "") + std::to_string(list[i]);
    return out + "]";
}

// The deep copies of the payloads, as text.
struct UiSpeech {
    std::string text;
    explicit UiSpeech(const CharUiSpeech& p)
        : text("{" + std::to_string(p.channel) + ", " + CodedToText(p.text) + "}") {}
};
struct UiSpeechPlayer {
    std::string text;
    explicit UiSpeechPlayer(const CharUiSpeechPlayer& p)
        : text("{" + std::to_string(p.value) + ", " + CodedToText(p.text) + ", " +
               std::to_string(p.player) + "}") {}
};
struct UiSpeechSender {
    std::string text;
    explicit UiSpeechSender(const CharUiSpeechSender& p)
        : text("{" + std::to_string(p.value) + ", " + CodedToText(p.text) + ", " +
               Narrow(p.sender) + ", " + Narrow(p.shortText) + "}") {}
};
struct UiSpeechAgent {
    std::string text;
    explicit UiSpeechAgent(const CharUiSpeechAgent& p)
        : text("{" + Narrow(p.shortText) + ", " + CodedToText(p.text) + ", " +
               std::to_string(p.value) + ", " + std::to_string(p.agent) + "}") {}
};
// Kind, agent, value, open flag and the three words are printed for every element. The fraction,
// list and text appear only when present, so an expected string without them also checks that they
// were absent.
struct UiElement {
    std::string text;
    explicit UiElement(const CharUiDialogElement& p) {
        text = "{" + std::to_string(p.kind) + " " + std::to_string(p.agent) + " " +
               std::to_string(p.value) + " " + std::to_string(p.open) + " w" + Words(p.words, 3);
        // Printed as tenths and cut to an integer, which avoids comparing float text: 0.5 shows as
        // f5 and 1.0 as f10.
        if (p.f != 0.0f)
            text += " f" + std::to_string(int(p.f * 10));
        // For kind 10 the count is of pairs, so twice as many words are read. A list with a count
        // of zero but a non-null pointer still prints "[]".
        if (p.list)
            text += " " + Words(p.list, p.kind == 10 ? 2 * p.count : p.count);
        if (p.text)
            text += " " + Narrow(p.text) + " " + std::to_string(p.first);
        text += "}";
    }
};
// A dialog text may be null, so that is tested before the coded text is read.
struct UiDialogText {
    std::string text;
    explicit UiDialogText(const CharUiDialogText& p)
        : text("{" + std::to_string(p.agent) + ", " + (p.text ? CodedToText(p.text) : "null") +
               "}") {}
};
struct UiList {
    std::string text;
    explicit UiList(const CharUiList& p)
        : text("{" + std::to_string(p.value) + " " + Words(p.list, p.count) + "}") {}
};
struct UiLists {
    std::string text;
    explicit UiLists(const CharUiLists& p)
        : text("{" + std::to_string(p.value) + " " + Words(p.list[0], p.count[0]) + " " +
               Words(p.list[1], p.count[1]) + "}") {}
};
// The three texts are joined without a separator, so "a", "b", "c" shows as "abc". The five
// numbers are read as one array starting at the field second, which relies on five 32-bit fields
// lying next to each other in the payload.
struct UiHint {
    std::string text;
    explicit UiHint(const CharUiHint& p)
        : text("{" + std::to_string(p.hint) + " " + Narrow(p.texts[0]) + Narrow(p.texts[1]) +
               Narrow(p.texts[2]) + " " + Words(&p.second, 5) + "}") {}
};
// The field minusOne goes through int so that it prints with its sign, as -1.
struct UiText61 {
    std::string text;
    explicit UiText61(const CharUiText61& p)
        : text("{" + Narrow(p.first) + ", " + Narrow(p.second) + ", " + std::to_string(p.value8) +
               ", " + std::to_string(int(p.minusOne)) + ", " + std::to_string(p.value) + "}") {}
};
struct UiAgentSays {
    std::string text;
    explicit UiAgentSays(const CharUiAgentSays& p)
        : text("{" + std::to_string(p.agent) + ", " + Narrow(p.name) + ", " + Narrow(p.text) +
               ", " + std::to_string(p.value) + "}") {}
};
struct UiTexts192 {
    std::string text;
    explicit UiTexts192(const CharUiTexts192& p)
        : text("{" + std::to_string(p.a) + ", " + Narrow(p.first) + ", " + std::to_string(p.b) +
               ", " + Narrow(p.second) + ", " + std::to_string(p.c) + "}") {}
};
// Serves two payload types, told apart by their brackets: three words print as "[1 2 0]", a byte
// with a value as "{5, 6}".
struct UiValues3 {
    std::string text;
    explicit UiValues3(const CharUiValues3& p) : text(Words(p.values, 3)) {}
    explicit UiValues3(const CharUiByteValue& p)
        : text("{" + std::to_string(p.value8) + ", " + std::to_string(p.value) + "}") {}
};
struct UiTextEntry {
    std::string text;
    explicit UiTextEntry(const CharUiTextEntry& p)
        : text("{" + Narrow(p.text) + ", " + std::to_string(p.value) + "}") {}
};
struct UiByteName {
    std::string text;
    explicit UiByteName(const CharUiByteName& p)
        : text("{" + std::to_string(p.value) + ", " + Narrow(p.name) + "}") {}
};
struct UiAcctName {
    std::string text;
    explicit UiAcctName(const CharAcctNameData& p)
        : text("{" + Narrow(p.name) + " " + Words(p.values, 6) + "}") {}
};
// The payload is the text itself, not a struct that points to it. The reference must therefore
// stay bound to the first character in place; a copied character would have no text behind it.
struct UiTextPtr {
    std::string text;
    explicit UiTextPtr(const char16_t& p) : text(Narrow(&p)) {}
};
// Works for any struct with a text member; the macro below gives each struct its own stream
// operator that calls it.
template <class T>
std::ostream& PrintText(std::ostream& out, const T& p) {
    return out << p.text;
}

#define CHAR_TEXT_PRINTS(T)                                          \
    inline std::ostream& operator<<(std::ostream& out, const T& p) { \
        return PrintText(out, p);                                    \
    }
CHAR_TEXT_PRINTS(UiSpeech)
CHAR_TEXT_PRINTS(UiSpeechPlayer)
CHAR_TEXT_PRINTS(UiSpeechSender)
CHAR_TEXT_PRINTS(UiSpeechAgent)
CHAR_TEXT_PRINTS(UiElement)
CHAR_TEXT_PRINTS(UiDialogText)
CHAR_TEXT_PRINTS(UiList)
CHAR_TEXT_PRINTS(UiLists)
CHAR_TEXT_PRINTS(UiHint)
CHAR_TEXT_PRINTS(UiText61)
CHAR_TEXT_PRINTS(UiAgentSays)
CHAR_TEXT_PRINTS(UiTexts192)
CHAR_TEXT_PRINTS(UiValues3)
CHAR_TEXT_PRINTS(UiTextEntry)
CHAR_TEXT_PRINTS(UiByteName)
CHAR_TEXT_PRINTS(UiAcctName)
CHAR_TEXT_PRINTS(UiTextPtr)
#undef CHAR_TEXT_PRINTS

using namespace std::string_literals;
using Strings = std::vector<std::string>;

// A message whose single field is a piece of text.
NetPeerMsg Fragment(uint32_t msgId, const std::u16string& text) {
    return {msgId, {text}};
}
// A message whose single field is an array of values, as the gathering list messages take it.
NetPeerMsg Values(uint32_t msgId, std::vector<uint32_t> values) {
    return {msgId, {NetPeerWordArray(values)}};
}
// Player n (agent 20 + n) named "P<n>", of the sex given.
NetPeerMsg PlayerMsg(uint32_t n, uint32_t sex) {
    // The name has one digit, so n must stay within 0 to 9; 10 would give "P:". The sex travels
    // packed in the appearance word.
    return {89,
            {n, 20 + n, CharDataAppearancePack(CHAR_APPEARANCE_SEX, sex), 0u, 0u, 0u,
             u"P" + std::u16string(1, char16_t(u'0' + n))}};
}

class CharText : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        // Each id is paired with the payload type sent under it and the struct that prints it. A
        // new UI message checked by content needs its pair here or in its own test.
        m_ui.Typed<CharUiSpeech, UiSpeech>(CHAR_UI_SPEECH);
        m_ui.Typed<CharUiSpeechAgent, UiSpeechAgent>(CHAR_UI_SPEECH_AGENT);
        m_ui.Typed<CharUiSpeechSender, UiSpeechSender>(CHAR_UI_SPEECH_SENDER);
        m_ui.Typed<CharUiSpeechPlayer, UiSpeechPlayer>(CHAR_UI_SPEECH_PLAYER);
        m_ui.Typed<CharUiDialogElement, UiElement>(CHAR_UI_DIALOG_ELEMENT);
        m_ui.Typed<CharUiDialogText, UiDialogText>(CHAR_UI_DIALOG_TEXT);
        m_ui.Typed<CharUiList, UiList>(CHAR_UI_LIST_133);
        // These three ids share one payload type, so the id in front of the printed text is what
        // tells them apart.
        for (uint32_t n : {CHAR_UI_LISTS_134, CHAR_UI_LISTS_212, CHAR_UI_LISTS_225})
            m_ui.Typed<CharUiLists, UiLists>(n);
        m_ui.Typed<CharUiHint, UiHint>(CHAR_UI_HINT);
        m_ui.Typed<CharUiText61, UiText61>(CHAR_UI_SERVER_TEXT_61);
        m_ui.Typed<CharUiAgentSays, UiAgentSays>(CHAR_UI_AGENT_SAYS);
        m_ui.Typed<CharUiTexts192, UiTexts192>(CHAR_UI_TEXTS_192);
        for (uint32_t n : {CHAR_UI_VALUES_206, CHAR_UI_VALUES_247, CHAR_UI_MSG_184})
            m_ui.Typed<CharUiValues3, UiValues3>(n);
        m_ui.Typed<CharUiTextEntry, UiTextEntry>(CHAR_UI_TEXT_ENTRY);
        m_ui.Typed<CharUiByteName, UiByteName>(CHAR_UI_NAME_253);
        for (uint32_t n :
             {CHAR_UI_ACCOUNT_NAME, CHAR_UI_ACCOUNT_NAME_CHANGED, CHAR_UI_ACCOUNT_VALUES})
            m_ui.Typed<CharAcctNameData, UiAcctName>(n);
        m_ui.Typed<char16_t, UiTextPtr>(CHAR_UI_SERVER_TEXT_51);
        // Without a struct of its own, the plain number is printed after the id, as in "0xe2 9".
        m_ui.Typed<uint32_t>(CHAR_UI_VALUE_123);
        m_ui.Typed<uint32_t>(CHAR_UI_DIALOG_204);
        m_ui.Typed<CharUiByteValue, UiValues3>(CHAR_UI_DIALOG_198);
    }
    // A coded text sent as speech fragments of at most `piece` words.
    void SendCoded(const std::u16string& coded, size_t piece = 100) {
        // The last piece may be shorter than the rest, since substr stops at the end. An empty
        // text sends nothing, and a piece of zero would never advance.
        for (size_t at = 0; at < coded.size(); at += piece)
            Send(Fragment(93, coded.substr(at, piece)));
    }

    // Stands in for the friend list: a test fills ignored with names and reads from asked which
    // names were looked up.
    CFriendFake m_friends;
};

// ---------------------------------------------------------------------------
// Speech

TEST_F(CharText, FragmentsJoinIntoOneText) {
    // Two fragments of two words: one text of four words, one terminator.
    const std::u16string coded = TextEncodeFormat(70000, {TextNum(1, 5)});
    // With pieces of two words, four words are what makes exactly two fragments; another length
    // would change what the test exercises.
    ASSERT_EQ(coded.size(), 4u);
    SendCoded(coded, 2);
    // Message 94 carries the speaker, here none, and then the channel. It ends the gathering and
    // shows the joined text.
    Send({94, {0u, 3u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x7f {3, 70000(1=5)}"});
    Send({94, {0u, 3u}});
    EXPECT_TRUE(m_ui.TakeText().empty()) << "the buffer was emptied";
}

TEST_F(CharText, SpeakerMarkerAndNames) {
    Send(PlayerMsg(2, 1));
    Send(PlayerMsg(3, 0));
    // Drops whatever the two player messages reported, so that the comparisons below see speech
    // alone.
    m_ui.TakeText();
    // Player 3 says a text that names player 2.
    SendCoded(TextEncodeFormat(70000, {TextNum(TEXT_PARAM_ID1, 2)}));
    // The marker follows the speaker, not the player named in the text: player 3, sent with sex 0,
    // gives 11, while player 2, sent with sex 1, gives 10 further down.
    Send({94, {3u, 1u}});
    // The id parameter is replaced by the coded name of player 2. The expected text takes that
    // name from the client's getter, so it doesn't depend on how names are coded.
    const std::string named2 = CodedToText(CharCliPlayerGetCodedName(2));
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x7f {1, 70000(10=[" + named2.substr(0) + "]) + 11}"});
    SendCoded(TextEncodeId(70001));
    Send({94, {2u, 1u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x7f {1, 70001 + 10}"});
    // No speaker and no controlled player: no marker.
    SendCoded(TextEncodeId(70001));
    Send({94, {0u, 1u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x7f {1, 70001}"});
}

TEST_F(CharText, IgnoredSpeakersAreNotHeard) {
    Send(PlayerMsg(4, 0));
    m_friends.ignored = {u"P4"};
    m_ui.TakeText();
    // Each of the three speech forms gets a text of its own, because a text is used up even when
    // its speaker is ignored. Were it kept, it would run into the next one.
    SendCoded(TextEncodeId(70001));
    Send({94, {4u, 1u}});
    SendCoded(TextEncodeId(70001));
    Send({97, {4u, 2u}});
    SendCoded(TextEncodeId(70001));
    Send({96, {2u, u"P4"s, u"s"s}});
    EXPECT_TRUE(m_ui.TakeText().empty());
    // Each form asks once and by name, also where the message gave only the player's number. This
    // is compared before the sends below, which may ask about further names.
    EXPECT_EQ(m_friends.asked, (std::vector<std::u16string>{u"P4", u"P4", u"P4"}));

    // Not ignored: each form with its payload, none with a marker.
    SendCoded(TextEncodeId(70002));
    // Player 5 was never announced, and the speech is shown all the same.
    Send({97, {5u, 2u}});
    SendCoded(TextEncodeId(70002));
    Send({96, {2u, u"Q"s, u"s"s}});
    SendCoded(TextEncodeId(70002));
    // The message gives the agent, 7, before the value, 6; the printed payload has them the other
    // way round, after the two texts.
    Send({95, {7u, 6u, u"short"s}});
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x82 {2, 70002, 5}", "0x81 {2, 70002, Q, s}",
                                        "0x80 {short, 70002, 6, 7}"}));
}

TEST_F(CharText, InvalidSpeechIsLoggedAndDropped) {
    Send(Fragment(93, std::u16string(u"\x0105\x0004")));  // a word that no coded text holds
    // Capturing starts after the fragment was sent, so the single line counted below comes from
    // message 94: the text is checked when it is used.
    CLogCapture log;
    Send({94, {0u, 1u}});
    const auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, u"Invalid coded string received from server");
    EXPECT_TRUE(m_ui.TakeText().empty());
    SendCoded(TextEncodeId(70001));
    Send({94, {0u, 1u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x7f {1, 70001}"})
        << "the broken text went with the buffer";
}

TEST_F(CharText, NamesOfNumbersWithClassBitsAreNotLookedUp) {
    // In SpeakerMarkerAndNames the plain id 2 became parameter 10 holding a coded name. With class
    // bits added, the parameter comes out as 7 and carries no name.
    SendCoded(TextEncodeFormat(70000, {TextNum(TEXT_PARAM_ID1, CHAR_CLASS_PLAYER_BASE + 2)}));
    Send({94, {0u, 1u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x7f {1, 70000(7=\"\")}"});
}

// Texts shown in the chat name their players through the character client;
// an id with class bits (a server's text may carry one) has no name there
// instead of reaching the player getter's caller check.
TEST_F(CharText, ChatNamesOfNumbersWithClassBitsStayEmpty) {
    m_ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);
    CommCliShowCodedText(
        2, TextEncodeFormat(70000, {TextNum(TEXT_PARAM_ID1, CHAR_CLASS_PLAYER_BASE + 2)}));
    // Only the number of messages is checked: the text must still reach the chat, whatever it
    // looks like there.
    EXPECT_EQ(m_ui.TakeText().size(), 1u);
}

// ---------------------------------------------------------------------------
// Dialogs

TEST_F(CharText, DialogElementsCarryTheOpenFlagOnce) {
    // Message 196 names the agent that the following elements carry and arms the open flag. The
    // first element, from 195, takes the flag, so the later ones show 0.
    Send({196, {9u}});
    Send({195, {1u, 44u}});
    Send({200, {2u, 5u, 6u}});
    Send({201, {3u, 7u}});
    Send({205, {12u, 8u, 9u, 10u}});
    // Kinds 12, 13 and 14 are sent with the same three words. Kind 12 keeps all of them, 13 keeps
    // two and shows "w[8 9 0]", and 14 shows no element at all.
    Send({205, {13u, 8u, 9u, 10u}});
    Send({205, {14u, 8u, 9u, 10u}});
    // Here the list comes inside the message itself, so nothing has to be gathered first.
    Send({199, {4u, 11u, NetPeerWordArray({1, 2})}});
    Send({198, {5u, 6u}});
    Send({204, {7u}});
    EXPECT_EQ(
        m_ui.TakeText(),
        (Strings{"0xb5 {1 9 44 1 w[0 0 0]}", "0xb5 {2 9 0 0 w[5 6 0]}", "0xb5 {3 9 0 0 w[7 0 0]}",
                 "0xb5 {12 9 0 0 w[8 9 10]}", "0xb5 {13 9 0 0 w[8 9 0]}",
                 "0xb5 {4 9 11 0 w[0 0 0] [1 2]}", "0xb6 {5, 6}", "0xbb 7"}));
    // A new dialog opens again; 198 and 204 leave the flag alone.
    Send({196, {10u}});
    // Sent ahead of the first element on purpose: the element after it must still show the open
    // flag as 1.
    Send({198, {5u, 6u}});
    Send({195, {1u, 0u}});
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0xb6 {5, 6}", "0xb5 {1 10 0 1 w[0 0 0]}"}));
}

TEST_F(CharText, DialogElementsTakeTheGatheredValues) {
    Send({196, {9u}});
    // Messages 132 and 215 add to the same list, giving 3, 4, 5. Message 197 takes the first value
    // off as the text's own number and leaves the rest as the list, hence "[4 5] choose 3".
    Send(Values(132, {3, 4}));
    Send(Values(215, {5}));
    Send({197, {1u, u"choose"s}});
    Send(Values(132, {0x80000001, 2}));
    Send({203, {9u}});  // another kind: nothing shown, the list still goes
    Send(Values(132, {0x80000001, 2}));
    // Each value becomes a pair, the lower bits and then the top bit: 0x80000001 gives 1 1 and 2
    // gives 2 0, so two values print as four words.
    Send({203, {10u}});
    Send(Values(132, {6}));
    Send({202, {2u, AgentMsgBits(0.5f)}});
    // Nothing is gathered for this one, so its list is empty. Message 202 accepts that, whereas
    // 197 without values is refused in BrokenRulesAreRefused.
    Send({202, {2u, AgentMsgBits(0.5f)}});
    EXPECT_EQ(
        m_ui.TakeText(),
        (Strings{"0xb5 {1 9 0 1 w[0 0 0] f10 [4 5] choose 3}", "0xb5 {10 9 0 0 w[0 0 0] [1 1 2 0]}",
                 "0xb5 {2 9 0 0 w[0 0 0] f5 [6]}", "0xb5 {2 9 0 0 w[0 0 0] f5 []}"}));
}

TEST_F(CharText, DialogTextFacesTheSpeaker) {
    CCharBase* self = CreateControlled();
    ASSERT_NE(self, nullptr);
    Send(PlayerMsg(9, 0));
    // Agent 29 is the one player 9 was announced with, 20 + 9.
    CreateChar(29, CHAR_CLASS_PLAYER_BASE + 9, 0x99, 100.0f, 300.0f);
    m_ui.TakeText();
    const std::u16string coded = TextEncodeId(70003);
    // The cut falls after the first word, so a fragment need not be valid coded text by itself.
    Send(Fragment(128, coded.substr(0, 1)));
    Send(Fragment(128, coded.substr(1)));
    Send({129, {29u}});
    // With nothing gathered the dialog text is still reported, now as null; speech without a text
    // is refused instead.
    Send({129, {29u}});
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0xa6 {29, 70003}", "0xa6 {29, null}"}));
    // Turning takes time, so the clock has to run before the facing is read.
    Run(1000);
    float dx = 0.0f, dy = 0.0f;
    AgentGetFacing(&dx, &dy, 5);
    EXPECT_NEAR(dy, 1.0f, 1e-3f) << "turned toward the agent at +y";
}

// ---------------------------------------------------------------------------
// Value lists

TEST_F(CharText, ListsGoWithTheirNotices) {
    // The first field picks the list: 2 puts the 7 into the second, 1 puts the 8 into the first.
    // Messages 216 and 249 then add 9 and 10 to the second, which gives "[8] [7 9 10]".
    Send({224, {2u, NetPeerWordArray({7})}});
    Send({224, {1u, NetPeerWordArray({8})}});
    Send(Values(216, {9}));
    Send(Values(249, {10}));
    Send({225, {3u}});
    Send(Values(132, {1}));
    Send({133, {4u}});
    // Repeated at once to show that the first 133 emptied the list.
    Send({133, {4u}});
    Send(Values(132, {1, 2}));
    Send(Values(216, {3, 4}));
    // Message 134 wants both lists to be equally long, here two values each.
    Send({134, {5u}});
    Send(Values(132, {1}));
    Send(Values(216, {2}));
    // This notice carries the lists in the opposite order: the values from 216 come first, those
    // from 132 second.
    Send({212, {}});
    Send({213, {}});
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0xba {3 [8] [7 9 10]}", "0xb8 {4 [1]}", "0xb8 {4 []}",
                                        "0xb9 {5 [1 2] [3 4]}", "0x52 {0 [2] [1]}", "0x53"}));
}

// ---------------------------------------------------------------------------
// The account name record, text entries and the texts handed on

TEST_F(CharText, AccountNameRecord) {
    EXPECT_EQ(CharCliGetAccountInfo(), nullptr);
    // Makes the record. Message 49 then changes only the name and 50 only the six values, yet each
    // of the three reports the whole record.
    Send({48, {u"Acct"s, 1u, 2u, 3u, 4u, 5u, 6u}});
    Send({49, {u"Renamed"s}});
    Send({50, {6u, 5u, 4u, 3u, 2u, 1u}});
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x2a {Acct [1 2 3 4 5 6]}", "0x2b {Renamed [1 2 3 4 5 6]}",
                                        "0x2c {Renamed [6 5 4 3 2 1]}"}));
    ASSERT_NE(CharCliGetAccountInfo(), nullptr);
    EXPECT_EQ(CharCliGetAccountInfo()->zero, 0u);
    // The reset drops the record, so the getter is back to null as before message 48.
    CharCliContextReset();
    EXPECT_EQ(CharCliGetAccountInfo(), nullptr);
}

TEST_F(CharText, TextEntries) {
    Send({185, {u"one"s, 1u}});
    Send({185, {u"two"s, 2u}});
    // The index is the enumeration's cursor: it starts at 0, and each successful call moves it on
    // to the next entry.
    uint32_t index = 0, value = 0;
    const char16_t* text = nullptr;
    ASSERT_TRUE(CharCliBlurbEnum(&index, &text, &value));
    EXPECT_EQ(Narrow(text), "one");
    ASSERT_TRUE(CharCliBlurbEnum(&index, &text, &value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(CharCliBlurbEnum(&index, &text, &value));
    Send({186, {}});
    Send({185, {u"three"s, 3u}});
    Send({171, {}});
    // The cursor must go back to 0; left past the first entries, it could end the enumeration even
    // if message 171 had kept "three".
    index = 0;
    EXPECT_FALSE(CharCliBlurbEnum(&index, &text, &value));
    EXPECT_EQ(m_ui.TakeText(),
              (Strings{"0x14c {one, 1}", "0x14c {two, 2}", "0x14d", "0x14c {three, 3}", "0x13"}));
}

TEST_F(CharText, PlayerNameIsCheckedAndKept) {
    const std::u16string name = TextEncodeId(70004);
    Send({175, {name}});
    EXPECT_EQ(CodedToText(CharCliGetPlayerName()), "70004");
    CLogCapture log;
    // Plain letters are not a coded text, so the name is logged once and the one set before stays.
    Send({175, {std::u16string(u"plain"s)}});
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_EQ(CodedToText(CharCliGetPlayerName()), "70004");
}

// One server message and the one UI message it must cause, as printed text.
struct ShownCase {
    std::string name;
    NetPeerMsg msg;
    std::string ui;
};

// Its messages depend on nothing gathered beforehand, so each case can stand alone.
class CharTextShown : public CharText, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(CharTextShown, Payload) {
    RunCase({}, {GetParam().msg}, {GetParam().ui}, nullptr);
}

// The payload is often not the message in the same order. AgentSays sends its value before the
// text but shows it last, and Texts192 sends three numbers and then two texts but shows them
// alternating. Some payloads hold numbers the message lacks: Values206 puts 15 in front of 1 and
// 2, Values247 adds a 0 at the end, and Msg184, which has no fields, gives 0 0 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, CharTextShown,
    ::testing::Values(
        ShownCase{"Text51", {51, {u"hello"s}}, "0x28 hello"},
        ShownCase{"Text61", {61, {u""s, u"b"s, 3u, 4u}}, "0x29 {null, b, 3, -1, 4}"},
        ShownCase{"Hint",
                  {122, {7u, u"a"s, u"b"s, u"c"s, 2u, 3u, 4u, 5u, 6u}},
                  "0xe1 {7 abc [3 4 5 2500 6]}"},
        ShownCase{"Value123", {123, {9u}}, "0xe2 9"},
        ShownCase{"AgentSays", {158, {4u, u"Name"s, 2u, u"text"s}}, "0xc {4, Name, text, 2}"},
        ShownCase{"Msg184", {184, {}}, "0x14b [0 0 1]"},
        ShownCase{"Texts192", {192, {1u, 2u, 3u, u"x"s, u"y"s}}, "0x15d {1, x, 2, y, 3}"},
        ShownCase{"Values206", {206, {1u, 2u}}, "0xbc [15 1 2]"},
        ShownCase{"Values247", {247, {1u, 2u}}, "0xbd [1 2 0]"},
        ShownCase{"Name253", {253, {u"nm"s, 5u}}, "0x6e {5, nm}"}),
    CharCaseName());

// ---------------------------------------------------------------------------
// Refusals

TEST_F(CharText, BrokenRulesAreRefused) {
    ExpectRefused({122, {CHAR_HINT_ID_BIT_CLIENT | 1, u"a"s, u"b"s, u"c"s, 2u, 3u, 4u, 5u, 6u}},
                  u"hint id");
    // Both changes to the record have to be tried before message 48 below makes it, as they are
    // accepted afterwards.
    ExpectRefused({49, {u"x"s}}, u"no account name record");
    ExpectRefused({50, {1u, 2u, 3u, 4u, 5u, 6u}}, u"no account name record");
    Send({48, {u"Acct"s, 1u, 2u, 3u, 4u, 5u, 6u}});
    // The first record stays: the comparison at the end sees "Acct" reported once and nothing
    // about "Other".
    ExpectRefused({48, {u"Other"s, 0u, 0u, 0u, 0u, 0u, 0u}}, u"already made");
    ExpectRefused({94, {0u, 1u}}, u"speech without a text");

    // Lists of different lengths: nothing shown, both lists go.
    Send(Values(132, {1, 2}));
    Send(Values(216, {3}));
    ExpectRefused({134, {5u}}, u"different lengths");
    // Shows the two lists as they now stand; both are empty, so the refused 134 did drop them.
    Send({225, {0u}});
    // A choice without its values: dropped.
    ExpectRefused({197, {1u, u"choose"s}}, u"without values");
    // Only the accepted 48 and 225 left a trace, so none of the refused messages reached the UI.
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x2a {Acct [1 2 3 4 5 6]}", "0xba {0 [] []}"}));
}

TEST_F(CharText, GatheringStopsAtItsLimit) {
    const std::u16string fragment(121, u'a');
    // The number of whole fragments that fit with one place kept for the terminator. If the limit
    // were 1000, for instance, 999 / 121 would give 8 fragments of 968 characters together, and a
    // ninth would need 1089.
    const uint32_t fits = (CHAR_TEXT_BUFFER_LIMIT - 1) / 121;
    for (uint32_t i = 0; i < fits; ++i)
        Send(Fragment(93, fragment));
    ExpectRefused(Fragment(93, fragment), u"text longer than its limit");
    SendCoded(TextEncodeId(70001));
    Send({94, {0u, 1u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x7f {1, 70001}"}) << "the gathered text was dropped";

    const std::vector<uint32_t> sixteen(16, 1);
    // Fills the list exactly only if the limit is a multiple of 16. With any other limit, the
    // single value sent next would still fit and not be refused.
    for (uint32_t i = 0; i < CHAR_TEXT_LIST_LIMIT / 16; ++i)
        Send(Values(132, sixteen));
    ExpectRefused(Values(132, {1}), u"value list longer than its limit");
    // The refusal emptied the list too, so a full list cannot block the values that follow.
    Send({133, {0u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0xb8 {0 []}"});

    // The entries all have the same text and still count one by one toward the limit.
    for (uint32_t i = 0; i < CHAR_TEXT_ENTRY_LIMIT; ++i)
        Send({185, {u"e"s, i}});
    m_ui.TakeText();
    ExpectRefused({185, {u"e"s, 0u}}, u"too many text entries");
}

}  // namespace
