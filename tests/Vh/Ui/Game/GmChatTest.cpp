// The chat window: the frame-free line logic (composed lines, command words,
// the check's marks, colours and the tab tables), and the window on the
// controls' harness with the preferences, the chat edit state and the game
// connection's capture: states and their children, tabs by guild and
// observer, the typed line sent as message 100 (read back through the sent
// ring's relay), commands, the check with its tip, keys, inserted text and
// the lines' fragments across a rebuild.
#include "Vh/Ui/Game/GmChat.h"

#include "Base/Os/Input.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the composed line as a string. The buffer has one place more than GM_CHAT_LINE_CHARS,
// for the terminator.
std::u16string GmChatTestCompose(uint32_t tab, const std::u16string& raw,
                                 const std::u16string& name = u"") {
    char16_t out[GM_CHAT_LINE_CHARS + 1];
    GmChatCompose(tab, raw.c_str(), name.c_str(), out);
    return out;
}

TEST(GmChatLine, ComposesWithTheTabsDesignator) {
    struct Case {
        uint32_t tab;
        std::u16string raw, name, expected;
    };
    // The raw text decides first: a line that already begins with a designator or a slash stays as
    // it is, otherwise the tab's own is put in front. The whisper tab puts a quote, the name and a
    // comma there, so "hi there" to Ann Bo becomes "Ann Bo,hi there with the quote leading.
    const std::vector<Case> cases = {
        {2, u"hello", u"", u"@hello"},
        {2, u"#hello", u"", u"#hello"},  // another channel's designator is kept
        {2, u"/roll", u"", u"/roll"},
        {0, u"hi", u"", u"!hi"},
        {1, u"hi", u"", u"%hi"},
        {3, u"hi", u"", u"#hi"},
        {4, u"hi", u"", u"$hi"},
        {CHAT_TAB_WHISPER, u"hi there", u"Ann Bo", u"\"Ann Bo,hi there"},
        {CHAT_TAB_WHISPER, u"\"Cy,x", u"Ann", u"\"Cy,x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmChatTestCompose(c.tab, c.raw, c.name), c.expected) << c.tab;
    // A line over the room is cut, never overrun.
    const std::u16string longLine(300, u'a');
    // The designator and 300 letters make 301 characters, and exactly GM_CHAT_LINE_CHARS of them
    // remain.
    EXPECT_EQ(GmChatTestCompose(0, longLine).size(), GM_CHAT_LINE_CHARS);
    char16_t out[GM_CHAT_LINE_CHARS + 1];
    // The content check gets the composed line, so the designator of tab 0 must not count as
    // content.
    GmChatCompose(0, u"   ", u"", out);
    EXPECT_FALSE(GmChatHasContent(out)) << "blanks only";
    GmChatCompose(0, u" \t x", u"", out);
    EXPECT_TRUE(GmChatHasContent(out));
}

TEST(GmChatLine, CommandWordsAreWholeAndOfAnyCase) {
    struct Case {
        const char16_t* raw;
        int32_t link;
        const char16_t* argument;
    };
    // The word must end at a blank or at the end of the line, so /helpme is no command. The
    // argument starts after all the blanks: "/wiki   fire storm now" gives "fire storm now", inner
    // blanks kept. A null argument here means that it is not compared.
    const std::vector<Case> cases = {
        {u"/help", GM_CHAT_LINK_HELP, u""},
        {u"/HELP", GM_CHAT_LINK_HELP, u""},
        {u"/HeLp  ", GM_CHAT_LINK_HELP, u""},
        {u"/helpme", -1, nullptr},
        {u"/hilfe", GM_CHAT_LINK_HELP, u""},
        {u"/도움말", GM_CHAT_LINK_HELP, u""},
        {u"/ヘルプ", GM_CHAT_LINK_HELP, u""},
        {u"/wiki", GM_CHAT_LINK_WIKI, u""},
        {u"/wiki   fire storm now", GM_CHAT_LINK_WIKI, u"fire storm now"},
        {u"/report x", GM_CHAT_LINK_REPORT, u"x"},
        {u"help", -1, nullptr},
        {u"/", -1, nullptr},
        {u"", -1, nullptr},
    };
    for (const Case& c : cases) {
        const char16_t* argument = nullptr;
        // Link commands answer with their link, and -1 stands for a line that is none. The
        // narrowed text only labels a failure.
        EXPECT_EQ(GmChatParseLinkCommand(c.raw, &argument), c.link)
            << std::string(c.raw, c.raw + std::char_traits<char16_t>::length(c.raw));
        if (c.argument) {
            EXPECT_EQ(std::u16string(argument), c.argument);
        }
    }
    const char16_t* argument = nullptr;
    EXPECT_EQ(GmChatParseLocalCommand(u"/.chatdump", &argument), GM_CHAT_LOCAL_DUMP);
    EXPECT_EQ(GmChatParseLocalCommand(u"/.examine me", &argument), GM_CHAT_LOCAL_EXAMINE);
    EXPECT_EQ(std::u16string(argument), u"me");
    EXPECT_EQ(GmChatParseLocalCommand(u"/.toggleexamine", &argument), GM_CHAT_LOCAL_TOGGLE_EXAMINE);
    // One letter beyond /.examine makes it another word, just as with /helpme.
    EXPECT_EQ(GmChatParseLocalCommand(u"/.examined", &argument), -1);
}

TEST(GmChatLine, CheckMarksWhatItChangedAndTheTablesAnswer) {
    char16_t checked[GM_CHAT_LINE_CHARS];
    // Filled with 9, a value the check does not write here, so untouched marks can be told from
    // marks set to 0.
    uint32_t marks[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    bool marked = true;
    EXPECT_EQ(GmChatCheck(u"fine", 0, true, checked, marks, 8, &marked), 0u);
    EXPECT_FALSE(marked);
    EXPECT_EQ(marks[0], 9u) << "no marks without a change";
    // The literal is in two pieces because a hex escape takes every hex digit that follows;
    // written together, the b would become part of the character's number.
    EXPECT_EQ(GmChatCheck(u"a\xe000"
                          u"b",
                          0, true, checked, marks, 8, &marked),
              GM_CHAT_FLAG_BAD_CHARACTER);
    EXPECT_TRUE(marked);
    // There is one mark for each character: a is fine, U+E000 is marked, b is fine.
    EXPECT_EQ(std::vector<uint32_t>(marks, marks + 3), (std::vector<uint32_t>{0, 1, 0}));
    // With both flags set the bad character's tip wins over the bad script's.
    EXPECT_EQ(GmChatTipText(GM_CHAT_FLAG_BAD_CHARACTER | GM_CHAT_FLAG_BAD_SCRIPT),
              GM_CHAT_TEXT_BAD_CHARACTER);
    EXPECT_EQ(GmChatTipText(GM_CHAT_FLAG_BAD_SCRIPT), GM_CHAT_TEXT_BAD_SCRIPT);
    EXPECT_EQ(GmChatTipText(0), GM_CHAT_TEXT_NO_TIP);

    // The tab's colour is for plain chat text only. A line starting with a slash and a line with a
    // flag are both opaque white.
    EXPECT_EQ(GmChatLineColor(2, 0, u"hi"), 0xff00ff60u);
    EXPECT_EQ(GmChatLineColor(2, 0, u"/hi"), 0xffffffffu);
    EXPECT_EQ(GmChatLineColor(2, GM_CHAT_FLAG_BAD_SCRIPT, u"hi"), 0xffffffffu);
    EXPECT_EQ(GmChatGetTabChannel(CHAT_TAB_WHISPER), 14u);
    EXPECT_EQ(GmChatGetTabChannel(6), GM_CHAT_NO_CHANNEL);
    EXPECT_EQ(GmChatKeyToTab(OS_KEY_QUOTE), CHAT_TAB_WHISPER);
    // Digit 5 belongs to tab 1, so the digits do not simply equal the tab numbers. Digit 6 has no
    // tab and gives CHAT_TABS, one past the last valid index.
    EXPECT_EQ(GmChatKeyToTab(OS_KEY_0 + 5), 1u);
    EXPECT_EQ(GmChatKeyToTab(OS_KEY_0 + 6), CHAT_TABS);
    EXPECT_EQ(GmChatMessageMax(0, 5), GM_CHAT_MESSAGE_MAX);
    // On the whisper tab the second argument takes room from the message, and 20 leaves 100. On
    // tab 0 the 5 passed above changes nothing.
    EXPECT_EQ(GmChatMessageMax(CHAT_TAB_WHISPER, 20), 100u);
    // Every hot key types its tab's designator with Shift on the reference
    // layout: the designators are the tab channels'.
    for (const GmChatTabRow& row : GM_CHAT_TAB_TABLE)
        EXPECT_NE(GmChatGetDesignator(row.channel), 0) << row.page;
}

// ---------------------------------------------------------------------------
// The window.

std::vector<uint32_t>& GmChatTestBroadcasts() {
    // A function's static, because the recording callback is a plain function without access to
    // the fixture. It outlives a test, so SetUp empties it.
    static std::vector<uint32_t> s_ids;
    return s_ids;
}
// Filled by the relay callback set in SetUp and emptied by Sent, with the same lifetime as the
// broadcast list.
std::vector<std::string>& GmChatTestRelayed() {
    static std::vector<std::string> s_texts;
    return s_texts;
}
// Keeps the message id alone; the parameters may point to data that is gone by the time a test
// looks.
void GmChatTestRecord(void*, uint32_t msgId, uintptr_t, uintptr_t) {
    GmChatTestBroadcasts().push_back(msgId);
}

// Sets up what the chat window leans on (preferences, chat edit state, game connection, key table)
// and gives the tests short calls to drive it. SetUp leaves the window unmade, since tests first
// set the preferences it reads when created.
class GmChatWindow : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] {
            // Must come before PrefStartup, so that the preferences start from this path and not
            // from the one in normal use.
            PrefSetLocalPath(u"/nonexistent/vh-gm-chat-test/Prefs.ini");
            PrefStartup();
            // Set by default: it would open every outpost's window for typing.
            PrefSetFlag(PREF_FLAG_CHAT_FIRST_USE_HINT, 0);
            ChatEditInitialize();
            // The mission context is shared and outlives the test; TearDown puts the flags back
            // after the tests that make the player an observer or a game master.
            m_playerFlags = MissionCliGetContext()->playerFlags;
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
            CommCliInstall();
            CommCliReset();
            // The coded text is turned into a plain string at once, so nothing depends on how long
            // the pointer stays valid.
            CommCliSetRelayProc([](const char16_t* coded) -> int32_t {
                GmChatTestRelayed().push_back(CodedToText(coded));
                return 0;
            });
            FrameBroadcastRegister(GmChatTestRecord, nullptr);
            m_saved.resize(FRAME_KEYS);
            // The tests that remap a key start from a copy of this table, and TearDown writes it
            // back, so a remapped key does not leak into the next test.
            FrameGetKeyRemap(FRAME_KEYS, m_saved.data());
            parent = CreateParent(u"P", 0, 0, 1024, 768);
        });
        // Drops whatever was recorded during the setup itself, including what an earlier test left
        // in these statics.
        GmChatTestBroadcasts().clear();
        GmChatTestRelayed().clear();
    }
    void TearDown() override {
        Run([this] {
            // Destroying the parent takes the chat window with it. This comes first, while the
            // preferences, the chat edit state and the connection that the window uses are still
            // there.
            FrameDestroy(parent);
            FrameSetKeyRemap(FRAME_KEYS, m_saved.data());
            FrameBroadcastUnregister(GmChatTestRecord, nullptr);
            CommCliSetRelayProc(nullptr);
            CommCliReset();
            CommCliUninstall();
            m_conn.Close();
            MissionCliGetContext()->playerFlags = m_playerFlags;
            ChatEditReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // Makes the window 600 by 300 at the parent's origin and ticks once. It may be called again
    // after the old window is destroyed; chat then holds the new id.
    void Create() {
        Run([this] {
            chat = FrameCreate(parent, 0, 13, GmChatProc, 0, u"Chat");
            const float offset[2] = {0, 0}, size[2] = {600, 300};
            FrameSetRect(chat, offset, size);
        });
        Tick(16);
    }
    // Looks the child up afresh on each call, because a rebuilt child gets another id.
    FrameId Child(uint32_t code) {
        FrameId id = 0;
        Run([&] { id = FrameGetChild(chat, code); });
        return id;
    }
    // Which children show: filters, message, name, tabs.
    std::string Shown() {
        // One digit for each child in the order above, so "1101" is everything but the name line.
        // A child that does not exist counts as hidden.
        std::string out;
        Run([&] {
            for (uint32_t code : {GM_CHAT_CHILD_FILTERS, GM_CHAT_CHILD_MESSAGE, GM_CHAT_CHILD_NAME,
                                  GM_CHAT_CHILD_TABS}) {
                const FrameId id = FrameGetChild(chat, code);
                out += id && FrameIsShown(id) ? "1" : "0";
            }
        });
        return out;
    }
    uint32_t Send(uint32_t msg, uintptr_t p1 = 0) {
        uint32_t result = 0;
        Run([&] { result = FrameSendMsg(chat, msg, p1, 0); });
        return result;
    }
    uint32_t Tab() {
        uint32_t page = 0;
        Run([&] { page = CtlPageGetCurrent(FrameGetChild(chat, GM_CHAT_CHILD_TABS)); });
        return page;
    }
    bool Enabled(uint32_t page) {
        bool enabled = false;
        Run([&] { enabled = CtlPageIsPageEnabled(FrameGetChild(chat, GM_CHAT_CHILD_TABS), page); });
        return enabled;
    }
    std::u16string Text(uint32_t code) {
        // Zero filled, so a failed lookup reads as an empty text and not as leftover memory.
        char16_t text[256] = {};
        Run([&] { CtlEditGetText(FrameGetChild(chat, code), text, 256); });
        return text;
    }
    void SetText(uint32_t code, const std::u16string& text) {
        Run([&] { CtlEditSetText(FrameGetChild(chat, code), text.c_str()); });
    }
    void Focus(uint32_t code) {
        Run([&] { FrameSetKeyFocus(FrameGetChild(chat, code)); });
    }
    // A typed character: the framework types only while its key is held.
    void Type(char16_t ch, uint32_t key = OS_KEY_A) {
        // The key event comes before the character, so a hot key is handled first and can still
        // decide what becomes of the character.
        KeyDown(key);
        Char(ch);
        KeyUp(key);
        Settle();
    }
    // Types a line into the message line and presses Enter.
    void Say(const std::u16string& text) {
        // Opens the window only if it is closed; an open window keeps its state. The focus is set
        // next, so that Enter goes to the message line.
        Send(GM_CHAT_MSG_OPEN_INPUT);
        Focus(GM_CHAT_CHILD_MESSAGE);
        // The text is put in whole, without key events, so its characters cannot act as hot keys;
        // Enter is the only key pressed.
        SetText(GM_CHAT_CHILD_MESSAGE, text);
        Key(OS_KEY_ENTER);
        Settle();
    }
    // What reached the game peer: message 100's slot words, and the texts
    // relayed from those slots.
    std::vector<std::string> Sent() {
        // The descriptions of all messages come first and their texts after them: three sent lines
        // give entries 0 to 2 and then 3 to 5. One sent line therefore counts as two entries.
        std::vector<std::string> out;
        Run([&] {
            for (const NetPeerMsg& msg : m_conn.Sent()) {
                out.push_back(NetPeerDescribe(msg));
                // The slot is counted here rather than read from the message, so it must stay in
                // step with the sent ring. Each message moves it on by one, and it wraps at
                // COMM_SENT_SLOTS.
                CommCliRelay(m_relay++ % COMM_SENT_SLOTS);
            }
        });
        for (const std::string& text : GmChatTestRelayed())
            out.push_back(text);
        GmChatTestRelayed().clear();
        return out;
    }
    // Encodes and decodes the expected line the way a relayed one is, so both sides are compared
    // in the same written form.
    static std::string Line(const std::u16string& line) {
        return CodedToText(TextEncodeFormat(CHAT_EDIT_COMPLETION_TEXT_ID,
                                            {TextStr(TEXT_PARAM_STR1, line.c_str())}));
    }
    // Answers for the broadcasts since the last call and then forgets all of them, not only the
    // one asked for. Two ids from the same action can't be asked for one after the other.
    bool Heard(uint32_t msgId) {
        bool heard = false;
        Run([&] {
            for (uint32_t id : GmChatTestBroadcasts())
                heard |= id == msgId;
            GmChatTestBroadcasts().clear();
        });
        return heard;
    }
    void SetPlayerFlags(uint32_t flags) {
        // Writes the flags only and tells the window nothing; a test that expects the tabs to
        // change has to send a message afterwards.
        Run([&] { MissionCliGetContext()->playerFlags = flags; });
    }

    FrameId parent = 0;
    FrameId chat = 0;
    CGameConn m_conn;
    std::vector<uint32_t> m_saved;
    uint32_t m_playerFlags = 0;
    // The number of messages relayed so far in this test, from which Sent takes the next slot.
    uint32_t m_relay = 0;
};

TEST_F(GmChatWindow, StatesShowTheirChildrenAndPassClicksWhenClosed) {
    Run([] { PrefSetValue(PREF_VALUE_CHAT_STATE, 7); });  // out of range: closed
    Create();
    EXPECT_EQ(Shown(), "0000");
    EXPECT_EQ(Send(GM_CHAT_MSG_IS_CLOSED), 1u);
    Send(GM_CHAT_MSG_OPEN);
    EXPECT_EQ(Shown(), "1101") << "open: filters, message, tabs";
    EXPECT_EQ(Send(GM_CHAT_MSG_IS_CLOSED), 0u);
    Send(GM_CHAT_MSG_OPEN_INPUT);
    // The window is already open, so the message must leave the filters showing; after a close the
    // same message gives the input state.
    EXPECT_EQ(Shown(), "1101") << "90 only opens a closed window";
    Send(GM_CHAT_MSG_CLOSE);
    Send(GM_CHAT_MSG_OPEN_INPUT);
    EXPECT_EQ(Shown(), "0101") << "input: no filters";
    uint32_t stored = 0;
    Run([&] { stored = PrefGetValue(PREF_VALUE_CHAT_STATE); });
    EXPECT_EQ(stored, CHAT_STATE_INPUT);

    // State 2 lets a click through to the game view; state 1 does not.
    Tick(16);
    // The middle of the 600 by 300 window. The hit starts at 1, so the 0 expected in the input
    // state has to come from the hit test.
    const float point[2] = {300, 150};
    uint32_t hit = 1;
    Run([&] { hit = FrameHitTest(chat, point); });
    EXPECT_EQ(hit, 0u);
    Send(GM_CHAT_MSG_CLOSE);
    Send(GM_CHAT_MSG_OPEN);
    Tick(16);
    Run([&] { hit = FrameHitTest(chat, point); });
    EXPECT_NE(hit, 0u);

    // The chat button toggles open and closed.
    Run([&] { FrameSendMsg(FrameGetChild(chat, GM_CHAT_CHILD_BUTTON), CTLBTN_MSG_PRESS, 0, 0); });
    EXPECT_EQ(Send(GM_CHAT_MSG_IS_CLOSED), 1u);
    Run([&] { FrameSendMsg(FrameGetChild(chat, GM_CHAT_CHILD_BUTTON), CTLBTN_MSG_PRESS, 0, 0); });
    EXPECT_EQ(Shown(), "1101");
}

TEST_F(GmChatWindow, SlashKeyOpensWithASlashAndTypesNoSecond) {
    Create();
    Run([this] {
        std::vector<uint32_t> table = m_saved;
        // Gives the slash key the chat's slash action for this test; the other keys keep their
        // saved mapping.
        table[OS_KEY_SLASH] = GM_CHAT_KEY_SLASH;
        FrameSetKeyRemap(FRAME_KEYS, table.data());
    });
    // One press brings both the key and the character. The key opens the window and puts the slash
    // in, so the character that follows must be dropped or the line would read "//".
    Type(u'/', OS_KEY_SLASH);
    EXPECT_EQ(Shown(), "0101");
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"/");
    // Only that one character is dropped; the next one is typed as usual.
    Type(u'x');
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"/x");
}

TEST_F(GmChatWindow, TabsFollowGuildAndObserver) {
    Run([] { PrefSetValue(PREF_VALUE_CHAT_TAB, 2); });
    Create();
    EXPECT_EQ(Tab(), 2u);
    // Without a guild tabs 1 and 2 are disabled. The window stands on tab 2, so it has to move,
    // and tab 0 is the first one still enabled.
    Run([] { FrameBroadcastMsg(GM_UI_GUILD_NONE, 0, 0); });
    EXPECT_FALSE(Enabled(2));
    EXPECT_FALSE(Enabled(1));
    EXPECT_TRUE(Enabled(3));
    EXPECT_EQ(Tab(), 0u) << "a disabled tab falls back to the first enabled one";
    Send(GM_CHAT_MSG_OPEN);
    // The player picks tab 3: the page control's notification.
    Run([&] {
        // Sent in the page control's name, so the chat window sees what it would see after a click
        // on the tab.
        FrameNotifyParent(FrameGetChild(chat, GM_CHAT_CHILD_TABS), CTL_PAGE_NOTIFY_SELECTED, 3, 0);
    });
    Run([] { FrameBroadcastMsg(GM_UI_GUILD_JOINED, 0, 0); });
    EXPECT_TRUE(Enabled(2));
    EXPECT_EQ(Tab(), 3u) << "joining a guild keeps the page";

    // Filter flag 6 keeps the page control; flags 4 and 7..10 rebuild it.
    FrameId tabs = Child(GM_CHAT_CHILD_TABS);
    Run([] { PrefSetFlag(PREF_FLAG_CHAT_HIDE_6, 1); });
    EXPECT_EQ(Child(GM_CHAT_CHILD_TABS), tabs);
    for (const uint32_t flag : {4u, 7u, 8u, 9u, 10u}) {
        Run([&] { PrefSetFlag(flag, 1); });
        EXPECT_NE(Child(GM_CHAT_CHILD_TABS), tabs) << flag;
        // Each round compares with the control left by the round before, so every flag has to
        // cause a rebuild of its own. The chosen page 3 must survive all five.
        tabs = Child(GM_CHAT_CHILD_TABS);
        EXPECT_EQ(Tab(), 3u) << flag;
    }
    // A filter box the player unchecks hides its channel: box 0 is channel 3's.
    uint32_t hidden = 0;
    Run([&] {
        PrefSetFlag(PREF_FLAG_CHAT_HIDE_3, 0);
        const FrameId box = FrameGetChild(FrameGetChild(chat, GM_CHAT_CHILD_FILTERS), 0);
        // The box is checked first, so the press unchecks it. The flag is the box's opposite:
        // unchecked means hidden, which turns the 0 set above into 1.
        FrameSendMsg(box, CTLBTN_MSG_SET_CHECKED, 1, 0);
        FrameSendMsg(box, CTLBTN_MSG_PRESS, 0, 0);
        hidden = PrefGetFlag(PREF_FLAG_CHAT_HIDE_3);
    });
    EXPECT_EQ(hidden, 1u);

    SetPlayerFlags(PLAYER_FLAG_OBSERVER);
    // Changing the player's flags sends nothing by itself; this message makes the window work out
    // its tabs again, now for an observer, with 0 and 4 disabled and 3 still enabled.
    Run([] { FrameBroadcastMsg(GM_UI_GUILD_JOINED, 0, 0); });
    EXPECT_FALSE(Enabled(0));
    EXPECT_FALSE(Enabled(4));
    EXPECT_TRUE(Enabled(3));
    bool held = true;
    Run([&] {
        std::vector<uint32_t> table = m_saved;
        // Puts the callout action on Ctrl, so that holding Ctrl counts as holding the modifier.
        table[OS_KEY_CTRL] = GM_CHAT_KEY_CALLOUT;
        FrameSetKeyRemap(FRAME_KEYS, table.data());
    });
    KeyDown(OS_KEY_CTRL);
    Settle();
    Run([&] { held = GmChatIsCalloutModifierDown(); });
    EXPECT_FALSE(held) << "never for an observer";
    // Ctrl stays down across this change, so the player's flag alone turns the answer from false
    // to true.
    SetPlayerFlags(0);
    Run([&] { held = GmChatIsCalloutModifierDown(); });
    EXPECT_TRUE(held);
    KeyUp(OS_KEY_CTRL);
}

TEST_F(GmChatWindow, SavedWhisperTabWithoutANameStartsOnTabZero) {
    Run([] {
        // A whisper needs a name and none has been kept, so the saved tab can't be used and the
        // window starts on tab 0.
        PrefSetValue(PREF_VALUE_CHAT_TAB, CHAT_TAB_WHISPER);
        PrefSetValue(PREF_VALUE_CHAT_STATE, 0);
        // SetUp cleared this flag for the other tests; here it is set again before the window is
        // made, and it turns the saved state 0 into the input state.
        PrefSetFlag(PREF_FLAG_CHAT_FIRST_USE_HINT, 1);
    });
    Create();
    EXPECT_EQ(Tab(), 0u);
    EXPECT_EQ(Shown(), "0101") << "the first-use hint opens an outpost's chat for typing";
}

TEST_F(GmChatWindow, TypedLinesReachThePeerComposed) {
    Run([] { PrefSetValue(PREF_VALUE_CHAT_TAB, 2); });
    Create();
    // The window already stands on tab 2, so changing the preference does not move it. Reading 2
    // after the first line shows that sending stored the tab.
    Run([] { PrefSetValue(PREF_VALUE_CHAT_TAB, 0); });
    Say(u"hello");
    // The second number is the slot in the sent ring; it counts 0, 1, 2 through this test's three
    // sent lines.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"msg 100 { 0 0 }", Line(u"@hello")}));
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"") << "Enter empties the line";
    EXPECT_EQ(Shown(), "0000") << "and closes a window opened for typing";
    uint32_t tab = 0;
    Run([&] { tab = PrefGetValue(PREF_VALUE_CHAT_TAB); });
    EXPECT_EQ(tab, 2u) << "the first sent line stores its tab";

    Say(u"#guild line");
    // The line was typed on tab 2, yet it keeps its own # and gets no @ in front.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"msg 100 { 0 1 }", Line(u"#guild line")}));
    Say(u"    ");
    EXPECT_TRUE(Sent().empty()) << "blanks only are not sent";
    Focus(GM_CHAT_CHILD_MESSAGE);
    Send(GM_CHAT_MSG_OPEN_INPUT);
    Focus(GM_CHAT_CHILD_MESSAGE);
    // Up goes from the newest line to the older ones and Down comes back. The history keeps lines
    // as typed, so the first one returns as "hello" and not "@hello".
    Key(OS_KEY_UP);
    Settle();
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"#guild line") << "nor kept in the history";
    Key(OS_KEY_UP);
    Settle();
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"hello");
    Key(OS_KEY_DOWN);
    Settle();
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"#guild line");
    Key(OS_KEY_ESC);
    Settle();
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"");

    // The guild tag in brackets is cut from the name, and the name line joins the message line and
    // the tabs.
    Send(GM_CHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(u"Ann Bo [TAG]"));
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME), u"Ann Bo");
    EXPECT_EQ(Shown(), "0111");
    SetText(GM_CHAT_CHILD_MESSAGE, u"psst");
    Key(OS_KEY_ENTER);
    Settle();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"msg 100 { 0 2 }", Line(u"\"Ann Bo,psst")}));
}

TEST_F(GmChatWindow, CommandsAnsweredHereSendNothing) {
    Create();
    Say(u"/HELP");
    EXPECT_TRUE(Heard(GM_UI_HELP_OPEN));
    Say(u"/helpme");
    Say(u"/.chatDump");  // not a game master: chat text
    Say(u"/report");     // not on the whisper tab
    const std::vector<std::string> sent = Sent();
    // Three lines went out, each with a message and a text, and /HELP added nothing. The count is
    // asserted because the entries 3 to 5 are read next.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3], Line(u"/helpme"));
    EXPECT_EQ(sent[4], Line(u"/.chatDump"));
    EXPECT_EQ(sent[5], Line(u"/report"));

    // On the whisper tab there is a player to report, so the command that went out as chat before
    // is now answered here.
    Send(GM_CHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(u"Eve"));
    SetText(GM_CHAT_CHILD_MESSAGE, u"/report");
    Key(OS_KEY_ENTER);
    Settle();
    EXPECT_TRUE(Heard(GM_UI_REPORT_PLAYER));
    Say(u"/wiki");
    EXPECT_TRUE(Heard(UI_MSG_LAUNCH_URL));
    Say(u"/wiki fire storm");
    EXPECT_TRUE(Heard(UI_MSG_LAUNCH_URL));
    // Covers /report and both /wiki lines: none of them reached the peer.
    EXPECT_TRUE(Sent().empty());

    SetPlayerFlags(0x8);  // a game master
    Say(u"/.toggleexamine");
    EXPECT_TRUE(Heard(GM_UI_EXAMINE_TOGGLE));
    Say(u"/.examine");  // no target picked by hand: chat text
    // Only /.examine went out, as one message and its text; /.toggleexamine was answered here.
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(GmChatWindow, CheckMarksTipsAndRefusesTheLine) {
    Create();
    Send(GM_CHAT_MSG_OPEN_INPUT);
    Focus(GM_CHAT_CHILD_MESSAGE);
    const FrameId line = Child(GM_CHAT_CHILD_MESSAGE);
    SetText(GM_CHAT_CHILD_MESSAGE, u"bad\xe000");
    // One character is typed after the text is set, so the line goes through the same check as a
    // player's typing.
    Type(u'x');
    FrameId tip = 0;
    Run([&] { tip = FrameGetChild(line, GM_CHAT_CHILD_ERROR_TIP); });
    EXPECT_NE(tip, 0u) << "tip 715";
    Key(OS_KEY_ENTER);
    Settle();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"bad\xe000x") << "Enter is refused";
    // Esc empties the line, and with the bad character gone its tip must go too.
    Key(OS_KEY_ESC);
    Settle();
    Run([&] { tip = FrameGetChild(line, GM_CHAT_CHILD_ERROR_TIP); });
    EXPECT_EQ(tip, 0u) << "the emptied line is fine again";
    SetText(GM_CHAT_CHILD_MESSAGE, u"good");

    // Inserted text: kept up to 120 characters, refused beyond.
    Run([&] { FrameBroadcastMsg(GM_UI_CHAT_INSERT, reinterpret_cast<uintptr_t>(u"[x;y]"), 0); });
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"good[x;y]");
    // "good[x;y]" has 9 characters and 115 more would make 124, over the 120 allowed. The insert
    // is refused whole and not cut to fit, so the line stays as it was.
    const std::u16string many(115, u'z');
    Run([&] {
        FrameBroadcastMsg(GM_UI_CHAT_INSERT, reinterpret_cast<uintptr_t>(many.c_str()), 0);
    });
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"good[x;y]");
    EXPECT_TRUE(Heard(FRAME_MSG_GAME + COMM_UI_CHANNEL_TEXT)) << "notice 63457";
}

TEST_F(GmChatWindow, ShiftDigitOnAnEmptyLineSelectsTheTab) {
    Create();
    Send(GM_CHAT_MSG_OPEN_INPUT);
    Focus(GM_CHAT_CHILD_MESSAGE);
    KeyDown(OS_KEY_SHIFT);
    // Shift with digit 2 types the @ of tab 2. On an empty line that selects the tab and the
    // character is dropped; otherwise the line would now hold "@".
    Type(u'@', OS_KEY_0 + 2);
    KeyUp(OS_KEY_SHIFT);
    Settle();
    EXPECT_EQ(Tab(), 2u);
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"");
    Type(u'a');
    KeyDown(OS_KEY_SHIFT);
    // The line now holds "a", so the same kind of key no longer selects: the tab stays 2 and #
    // lands in the text.
    Type(u'#', OS_KEY_0 + 3);
    KeyUp(OS_KEY_SHIFT);
    Settle();
    EXPECT_EQ(Tab(), 2u);
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"a#") << "with text it types";
}

TEST_F(GmChatWindow, LinesAndFocusSurviveARebuild) {
    Create();
    Send(GM_CHAT_MSG_WHISPER, reinterpret_cast<uintptr_t>(u"Ann"));
    SetText(GM_CHAT_CHILD_MESSAGE, u"half a line");
    Focus(GM_CHAT_CHILD_MESSAGE);
    // Only the chat window goes; the parent and the chat edit state stay. The texts and the focus
    // must therefore outlive the window's own frames for the next one to take them up.
    Run([&] { FrameDestroy(chat); });
    Create();
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"half a line");
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME), u"Ann");
    FrameId focus = 0;
    Run([&] { focus = FrameGetKeyFocus(); });
    // The child is looked up in the new window, so the focus has to be on the new message line and
    // not on the id of the destroyed one.
    EXPECT_EQ(focus, Child(GM_CHAT_CHILD_MESSAGE));
}

}  // namespace
