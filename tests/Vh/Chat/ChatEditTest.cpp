// The chat edit line's state: the history and its cursor, the recent whisper
// names, the fragments, ChatCopyName, and the completion set built from the
// whisper names, the own party (through the party and mission seams and the
// character client's names), the friend list and the guild roster, with its
// rebuilds coalesced to one per turn of the event loop.
#include "Vh/Chat/ChatEdit.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Guild/Cli/GuildCliInt.h"
#include "Vh/Net/Cli/GcApi.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Event/NoticePoster.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Mission/MissionRecord.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The names of a packed completion set, in order; an entry that is not
// text 8 with one literal name shows as its whole coded form.
Strings SetNames(const char16_t* set, uint32_t chars) {
    Strings names;
    for (uint32_t at = 0; at < chars;) {
        const std::string coded = CodedToText(set + at);
        const std::string prefix = "8(7=\"";
        if (coded.rfind(prefix, 0) == 0 && coded.size() > prefix.size() + 2 &&
            coded.compare(coded.size() - 2, 2, "\")") == 0)
            names.push_back(coded.substr(prefix.size(), coded.size() - prefix.size() - 2));
        else
            names.push_back(coded);
        at += StrLen(set + at) + 1;
    }
    return names;
}
Strings CompletionNames() {
    TArray<char16_t> set;
    ChatEditGetCompletionSet(&set);
    return SetNames(set.Ptr(), set.Count());
}

struct UiSet {
    Strings names;
    explicit UiSet(const ChatEditUiCompletionSet& p) : names(SetNames(p.set, p.chars)) {}
};
std::ostream& operator<<(std::ostream& out, const UiSet& p) {
    out << "{";
    for (size_t i = 0; i < p.names.size(); ++i)
        out << (i ? ", " : "") << p.names[i];
    return out << "}";
}

// Rebuilds handed to the deferral seam, run when the test turns the loop.
std::vector<void (*)()> s_deferred;
unsigned s_deferCalls;
void Defer(void (*run)()) {
    ++s_deferCalls;
    s_deferred.push_back(run);
}
void TurnLoop() {
    std::vector<void (*)()> due;
    due.swap(s_deferred);
    for (void (*run)() : due)
        run();
}

template <size_t N>
void Put(char16_t (&dest)[N], const std::u16string& text) {
    ASSERT_LT(text.size(), N);
    std::memset(dest, 0, sizeof(dest));
    std::memcpy(dest, text.data(), 2 * text.size());
}

// A friend notice as the event system hands it to both handlers, the
// friend list's first.
template <class T>
void PostNotice(uint32_t kind, const T& notice) {
    NoticePost(FriendOnNotice, kind, notice);
    NoticePost(ChatEditOnNotice, kind, notice);
}
void FriendStatus(const std::u16string& friendName, const std::u16string& character,
                  uint32_t status) {
    GcFriendNotice n{};
    Put(n.name1, friendName);
    Put(n.name2, character);
    n.value = status;
    PostNotice(GC_NET_FRIEND_NOTICE, n);
}

class ChatEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        FriendReset();
        GuildCliShutdown();
        SetPlayerName(u"");
        ChatEditSetDeferProc(Defer);
        s_deferred.clear();
        s_deferCalls = 0;
        ChatEditEnable();
        ChatEditReset();  // an empty set to start from
        m_ui.Typed<ChatEditUiCompletionSet, UiSet>(CHAT_EDIT_UI_COMPLETION_SET);
        m_ui.TakeText();
    }
    void TearDown() override {
        ChatEditReset();
        ChatEditDisable();
        ChatEditSetDeferProc(nullptr);
        FriendReset();
        GuildCliShutdown();
        SetPlayerName(u"");
    }
    static void SetPlayerName(const char16_t* name) {
        StrCopy(GuildClient::GetContext()->playerName, name, GUILD_PLAYER_NAME_CHARS);
    }
    static void GuildMember(const std::u16string& name, const std::u16string& display,
                            uint32_t valueB) {
        GuildCliRecv(
            MissionRecord(295, {name, display, u"other", u"text", 0, 1, 2, valueB, 3}).data(),
            nullptr);
    }
    static void PlayerName(uint32_t playerId, const std::u16string& name) {
        const CharMsgArg args[] = {CharMsgArg::Value(playerId),
                                   CharMsgArg::Ptr(name.c_str(), uint32_t(2 * (name.size() + 1)))};
        CharCliRecv(nullptr, 88, args, 2);
    }
    // The completion sets broadcast since the last take (other modules'
    // messages dropped), as text and as names.
    Strings TakeSets() {
        Strings out;
        for (const RecordedUiCall& call : m_ui.Calls())
            if (call.n == CHAT_EDIT_UI_COMPLETION_SET)
                out.push_back(call.text);
        m_ui.TakeText();
        return out;
    }
    std::vector<Strings> TakeSetNames() {
        std::vector<Strings> out;
        for (const RecordedUiCall& call : m_ui.Calls())
            if (call.n == CHAT_EDIT_UI_COMPLETION_SET)
                out.push_back(std::any_cast<const UiSet&>(call.payload).names);
        m_ui.TakeText();
        return out;
    }
    // The history from the newest line back, as Older walks it from a reset cursor.
    static Strings WalkOlder(unsigned steps) {
        ChatEditHistoryResetCursor();
        Strings lines;
        for (unsigned i = 0; i < steps; ++i) {
            const char16_t* line = ChatEditHistoryOlder();
            lines.push_back(line ? Narrow(line) : "null");
        }
        return lines;
    }

    CMissionFake m_mission;
    CBroadcastRecorder m_ui;
};

std::string Line(const char16_t* line) {
    return line ? Narrow(line) : "null";
}

// ---------------------------------------------------------------------------
// History

TEST_F(ChatEditTest, HistoryOlderAndNewerFollowTheCursor) {
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr);
    for (const char16_t* line : {u"one", u"two", u"three"})
        ChatEditHistoryAdd(line);
    Strings walk;
    for (auto step :
         {ChatEditHistoryOlder, ChatEditHistoryOlder, ChatEditHistoryOlder, ChatEditHistoryOlder,
          ChatEditHistoryNewer, ChatEditHistoryNewer, ChatEditHistoryNewer, ChatEditHistoryOlder})
        walk.push_back(Line(step()));
    // Past the newest line the line is fresh again: Older recalls the newest.
    EXPECT_EQ(walk, (Strings{"three", "two", "one", "one", "two", "three", "null", "three"}));
    ChatEditHistoryResetCursor();
    EXPECT_EQ(Line(ChatEditHistoryNewer()), "null") << "nothing is newer than a fresh line";
    EXPECT_EQ(Line(ChatEditHistoryOlder()), "three");
    EXPECT_EQ(Line(ChatEditHistoryOlder()), "two");
    ChatEditHistoryResetCursor();
    EXPECT_EQ(Line(ChatEditHistoryOlder()), "three");
}

TEST_F(ChatEditTest, HistoryRecalledLineSentUnchangedIsNotAddedAgain) {
    ChatEditHistoryAdd(u"hello");
    ChatEditHistoryAdd(u"again");
    EXPECT_EQ(Line(ChatEditHistoryOlder()), "again");
    EXPECT_EQ(Line(ChatEditHistoryOlder()), "hello");
    ChatEditHistoryAdd(u"hello");  // the recalled line, unchanged
    EXPECT_EQ(WalkOlder(3), (Strings{"again", "hello", "hello"}));
    ChatEditHistoryResetCursor();
    ChatEditHistoryAdd(u"again");  // typed again, nothing recalled
    ChatEditHistoryAdd(u"again");
    EXPECT_EQ(WalkOlder(4), (Strings{"again", "again", "again", "hello"}));
    // A recalled line that was changed is a new line.
    EXPECT_EQ(Line(ChatEditHistoryOlder()), "hello");
    ChatEditHistoryAdd(u"hello!");
    EXPECT_EQ(WalkOlder(1), Strings{"hello!"});
}

TEST_F(ChatEditTest, HistoryThe51stLinePushesTheOldestOut) {
    for (unsigned i = 1; i <= CHAT_EDIT_HISTORY_MAX; ++i)
        ChatEditHistoryAdd(
            std::u16string(u"line " + std::u16string(1, char16_t(u'@' + i))).c_str());
    // Browsing rests on the oldest line when the 51st arrives.
    Strings walk = WalkOlder(CHAT_EDIT_HISTORY_MAX + 1);
    EXPECT_EQ(walk.back(), "line A");
    ChatEditHistoryAdd(u"line 51");
    EXPECT_EQ(Line(ChatEditHistoryOlder()), "line 51") << "its line is gone: browsing starts over";
    walk = WalkOlder(CHAT_EDIT_HISTORY_MAX + 1);
    EXPECT_EQ(walk.front(), "line 51");
    EXPECT_EQ(walk[CHAT_EDIT_HISTORY_MAX - 1], "line B") << "50 lines, the first one gone";
    EXPECT_EQ(walk.back(), "line B");
}

// ---------------------------------------------------------------------------
// Whisper names

TEST_F(ChatEditTest, WhisperNinthNameReplacesTheLeastRecent) {
    const char16_t* names[] = {u"Ann", u"Bob", u"Cid", u"Dee", u"Eve",
                               u"Fay", u"Gus", u"Hal", u"Ivy"};
    for (const char16_t* name : names)
        ChatEditAddWhisperName(name);
    EXPECT_EQ(Line(ChatEditGetLastWhisperName()), "Ivy");
    EXPECT_EQ(CompletionNames(), Strings{}) << "rebuilt on the next turn of the loop";
    EXPECT_EQ(s_deferCalls, 1u) << "one rebuild for the nine names";
    TurnLoop();
    EXPECT_EQ(CompletionNames(), (Strings{"Ivy", "Hal", "Gus", "Fay", "Eve", "Dee", "Cid", "Bob"}));
    EXPECT_EQ(TakeSets(), Strings{"0x7e {Ivy, Hal, Gus, Fay, Eve, Dee, Cid, Bob}"});
}

TEST_F(ChatEditTest, WhisperNameSeenAgainMovesToTheFrontWithoutARebuild) {
    ChatEditAddWhisperName(u"Ann");
    ChatEditAddWhisperName(u"Bob");
    TurnLoop();
    TakeSets();
    s_deferCalls = 0;
    ChatEditAddWhisperName(u"Ann");
    // Names alike in their first 20 characters are one name.
    ChatEditAddWhisperName(u"Bob");
    ChatEditAddWhisperName(u"Abcdefghijklmnopqrst-one");
    TurnLoop();
    TakeSets();
    s_deferCalls = 0;
    ChatEditAddWhisperName(u"Abcdefghijklmnopqrst-two");
    EXPECT_EQ(Line(ChatEditGetLastWhisperName()), "Abcdefghijklmnopqrst-one");
    ChatEditAddWhisperName(u"Ann");
    EXPECT_EQ(Line(ChatEditGetLastWhisperName()), "Ann");
    EXPECT_EQ(s_deferCalls, 0u);
    TurnLoop();
    EXPECT_EQ(TakeSets(), Strings{}) << "the set keeps its order until a rebuild";
    ChatEditRebuild();
    EXPECT_EQ(TakeSets(), Strings{"0x7e {Ann, Abcdefghijklmnopqrst-one, Bob}"});

    // While disabled no name is recorded.
    ChatEditDisable();
    ChatEditAddWhisperName(u"Zed");
    EXPECT_EQ(Line(ChatEditGetLastWhisperName()), "Ann");
    EXPECT_EQ(s_deferCalls, 0u);
}

// ---------------------------------------------------------------------------
// Fragments

TEST_F(ChatEditTest, FragmentsAreCopiesKeptUntilTheReset) {
    ChatEditInitialize();  // no event context here: no handler, empty fragments
    TArray<char16_t> text;
    uint32_t hadFocus = 7;
    ChatEditGetFragmentMessage(&text, &hadFocus);
    EXPECT_EQ(Narrow(text.Ptr()), "");
    EXPECT_EQ(hadFocus, 0u);

    std::u16string message = u"half a sentence";
    ChatEditSetFragmentMessage(message.c_str(), 1);
    ChatEditSetFragmentWhisperName(u"Ann", 0);
    message[0] = u'H';
    ChatEditGetFragmentMessage(&text, &hadFocus);
    EXPECT_EQ(Narrow(text.Ptr()), "half a sentence");
    EXPECT_EQ(text.Count(), 16u) << "with its terminator";
    EXPECT_EQ(hadFocus, 1u);
    ChatEditGetFragmentWhisperName(&text, &hadFocus);
    EXPECT_EQ(Narrow(text.Ptr()), "Ann");
    EXPECT_EQ(hadFocus, 0u);

    ChatEditReset();
    EXPECT_DEATH(ChatEditGetFragmentMessage(&text, &hadFocus), "s_fragmentMessage.Count\\(\\)");
    EXPECT_DEATH(ChatEditGetFragmentWhisperName(&text, &hadFocus),
                 "s_fragmentWhisperName.Count\\(\\)");
}

// ---------------------------------------------------------------------------
// ChatCopyName

TEST(ChatCopyName, KeepsWholeWordsBeforeTheDecoration) {
    struct Case {
        std::u16string source;
        std::string expected;
    };
    const Case cases[] = {
        {u"Some Name [TAG]", "Some Name"},
        {u"Name(x) y", "Name(x) y"},
        {u"Some Name (Ranger)", "Some Name"},
        {u"  \t Lead\tBlanks  ", "Lead\tBlanks"},
        {u"Two  Spaces\r\n[x] After", "Two  Spaces"},
        {u"[TAG] Name", ""},
        {u"(x)", ""},
        {u" \v\f ", ""},
        {u"", ""},
        {u"Word[x] y", "Word[x] y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.source));
        // Every destination size: at most size - 1 characters, never ending
        // in a blank, always terminated, nothing written past it.
        for (uint32_t size = 1; size <= c.expected.size() + 2; ++size) {
            std::string expected = c.expected.substr(0, size - 1);
            while (!expected.empty() && (expected.back() == ' ' || expected.back() == '\t'))
                expected.pop_back();
            std::vector<char16_t> dest(size + 1, u'#');
            ChatCopyName(dest.data(), c.source.c_str(), size);
            EXPECT_EQ(Narrow(dest.data()), expected) << "size " << size;
            EXPECT_EQ(dest[size], u'#') << "size " << size;
        }
    }
}

// ---------------------------------------------------------------------------
// The completion set

TEST_F(ChatEditTest, CompletionNamesFromEverySourceButThePlayersOwn) {
    SetPlayerName(u"Me Self");
    ChatEditAddWhisperName(u"Whis");
    ChatEditAddWhisperName(u"Me Self");
    TurnLoop();
    TakeSets();

    // The own party: present players but the player, names without decoration.
    m_mission.playerId = 9;
    m_mission.ownPlayers = {{3, 1}, {4, 0}, {5, 3}, {9, 1}, {6, 1}, {0x10000001, 1}};
    PlayerName(3, u"Party One [TAG]");
    PlayerName(4, u"Absent");
    PlayerName(5, u"Party Two");
    PlayerName(9, u"Me Self");
    // Player 6 has no name yet.

    // Friends with a known non-zero status; ignored players never.
    FriendAdd(u"Pal Char", u"Pal", FRIEND_CATEGORY_LOCAL1);
    FriendAdd(u"Away Char", u"Away", FRIEND_CATEGORY_LOCAL2);
    FriendAdd(u"Me Self", u"Alt", FRIEND_CATEGORY_LOCAL1);
    FriendStatus(u"Away", u"Away Char", 0);
    GcFriendUpdateResult ignored{};
    ignored.state = FRIEND_CATEGORY_IGNORE;
    Put(ignored.name1, u"Foe Char");
    Put(ignored.name2, u"Foe");
    PostNotice(GC_NET_FRIEND_UPDATE, ignored);
    FriendStatus(u"Foe", u"Foe Char", 1);
    GcFriendUpdateResult unknown{};
    unknown.state = FRIEND_CATEGORY_FRIEND;
    Put(unknown.name1, u"New Char");
    Put(unknown.name2, u"New");
    PostNotice(GC_NET_FRIEND_UPDATE, unknown);  // status not known yet

    // Guild members with a non-zero valueB, by their display name.
    GuildMember(u"g1", u"Guild Mate", 1);
    GuildMember(u"g2", u"Guild Gone", 0);
    GuildMember(u"Me Self", u"", 5);
    GuildMember(u"g3", u"", 2);

    EXPECT_EQ(TakeSets(), Strings{}) << "friend notices only mark the set stale";
    ChatEditRebuild();
    const Strings expected{"Whis", "Party One", "Party Two", "Pal Char", "Guild Mate", "g3"};
    EXPECT_EQ(CompletionNames(), expected);
    EXPECT_EQ(TakeSetNames(), std::vector<Strings>{expected});
    TurnLoop();
    EXPECT_EQ(TakeSets(), Strings{}) << "the pending rebuild finds the set current";
}

TEST_F(ChatEditTest, CompletionSameNamesBroadcastNothing) {
    FriendAdd(u"Pal Char", u"Pal", FRIEND_CATEGORY_LOCAL1);
    ChatEditRebuild();
    EXPECT_EQ(TakeSets(), Strings{"0x7e {Pal Char}"});
    ChatEditRebuild();
    ChatEditDisable();
    ChatEditEnable();
    FriendStatus(u"Pal", u"Pal Char", 2);  // online either way
    TurnLoop();
    EXPECT_EQ(TakeSets(), Strings{});
    // Same length, other content.
    FriendStatus(u"Pal", u"Pal Chaz", 2);
    TurnLoop();
    EXPECT_EQ(TakeSets(), Strings{"0x7e {Pal Chaz}"});

    // A disabled edit line keeps its last set and builds no other.
    ChatEditDisable();
    FriendStatus(u"Pal", u"Pal Chaz", 0);
    TurnLoop();
    ChatEditRebuild();
    EXPECT_EQ(TakeSets(), Strings{});
    EXPECT_EQ(CompletionNames(), Strings{"Pal Chaz"});
    ChatEditEnable();
    EXPECT_EQ(TakeSets(), Strings{"0x7e {}"}) << "enabling rebuilds at once";
}

// A login burst: 200 friend notices in one turn of the loop, one rebuild.
TEST_F(ChatEditTest, CompletionABurstOfFriendNoticesRebuildsOnce) {
    for (unsigned i = 0; i < 200; ++i) {
        const std::u16string name = u"F" + std::u16string(1, char16_t(u'A' + i / 26)) +
                                    std::u16string(1, char16_t(u'a' + i % 26));
        FriendAdd(name.c_str(), name.c_str(), FRIEND_CATEGORY_LOCAL1);
    }
    ChatEditRebuild();
    std::vector<Strings> sets = TakeSetNames();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].size(), 200u);
    s_deferCalls = 0;
    uint32_t cursor = 0;
    unsigned i = 0;
    while (const FriendRecord* record = FriendEnum(&cursor))
        FriendStatus(record->friendName, record->characterName, i++ % 2 ? 2 : 0);
    EXPECT_EQ(s_deferCalls, 1u);
    EXPECT_EQ(TakeSets(), Strings{});
    TurnLoop();
    sets = TakeSetNames();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].size(), 100u);
    EXPECT_EQ(sets[0].front(), "FAb");
    // Other notices change nothing.
    GcFriendLookupResult rename{};
    Put(rename.name, u"FAb");
    PostNotice(GC_NET_FRIEND_LOOKUP, rename);
    EXPECT_EQ(s_deferCalls, 1u);
}

TEST(ChatEditDeathTest, CallersKeepTheContract) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ChatEditHistoryAdd(u""), "length");
    EXPECT_DEATH(ChatEditSetFragmentMessage(nullptr, 0), "text");
    EXPECT_DEATH(ChatCopyName(nullptr, u"x", 4), "dest");
    char16_t dest[4];
    EXPECT_DEATH(ChatCopyName(dest, u"x", 0), "destCharCount");
    EXPECT_DEATH(ChatEditGetCompletionSet(nullptr), "packedEncodedTextSet");
    // The party client must list every player it counts.
    PartyCliServices party{};
    party.getOwnPlayerCount = [](void*) { return 1u; };
    PartyCliSetServices(&party);
    EXPECT_DEATH(ChatEditEnable(), "member");
    PartyCliSetServices(nullptr);
}

// The history entries and whisper names still held at exit are freed: the
// leak checker of a sanitizer build fails the exit otherwise.
TEST(ChatEditExitTest, HeldLinesAndNamesAreFreedAtExit) {
    // The binary's game thread (the chat log's tests) is started for every
    // test: the child is a fresh run of the binary that ends it before its
    // exit (a forked child could not join the parent's thread).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CGameThread::Stop();
            ChatEditSetDeferProc(nullptr);
            ChatEditEnable();
            for (const char16_t* line : {u"one", u"two", u"three"})
                ChatEditHistoryAdd(line);
            ChatEditHistoryOlder();
            ChatEditAddWhisperName(u"Ann");
            ChatEditAddWhisperName(u"Bob");
            ChatEditSetFragmentMessage(u"unsent", 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// On a running event context: the notices of one tick rebuild the set once,
// at the end of that tick, through the edit line's own handler and timer.

struct LoopRun {
    CTestState state;
    EventContext* context = nullptr;
    std::vector<Strings> sets;  // each broadcast set
    bool probed = false;
};
LoopRun* s_loop;

void OnLoopBroadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId != FRAME_MSG_GAME + CHAT_EDIT_UI_COMPLETION_SET)
        return;
    const auto* set = reinterpret_cast<const ChatEditUiCompletionSet*>(p1);
    Strings names = SetNames(set->set, set->chars);
    s_loop->state.Change([&] { s_loop->sets.push_back(names); });
}

std::u16string LoopName(unsigned i) {
    return u"L" + std::u16string(1, char16_t(u'A' + i / 26)) +
           std::u16string(1, char16_t(u'a' + i % 26));
}

void OnLoopControl(const EventInfo*, const void* payload);

void OnLoopCreate(const EventInfo*, const void*) {
    FriendInitialize();
    ChatEditInitialize();
    EventRegisterHandler(EVENT_POST, OnLoopControl, 0);
    for (unsigned i = 0; i < 200; ++i)
        FriendAdd(LoopName(i).c_str(), LoopName(i).c_str(), FRIEND_CATEGORY_LOCAL1);
    ChatEditEnable();
    // The burst arrives together on the next tick.
    EventContext* context = EventContextGetActive();
    for (unsigned i = 0; i < 200; ++i) {
        GcFriendNotice n{};
        Put(n.name1, LoopName(i));
        Put(n.name2, LoopName(i));
        n.value = i < 50 ? 1 : 0;
        EventPost(context, nullptr, GC_NET_FRIEND_NOTICE, &n, sizeof(n));
    }
    s_loop->state.Change([&] { s_loop->context = context; });
}

void OnProbeTimer(const EventInfo*, const void*) {
    s_loop->state.Change([] { s_loop->probed = true; });
}
// The test's own posts: 1 probes (a timer due after any rebuild of the tick
// before), 2 ends the edit line on the context.
constexpr uint32_t LOOP_PROBE = 1, LOOP_END = 2;
void OnLoopControl(const EventInfo*, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (hdr->target != OnLoopControl)
        return;
    if (hdr->code == LOOP_PROBE) {
        EventTimerAdd(0.0f, OnProbeTimer, 0);
    } else if (hdr->code == LOOP_END) {
        ChatEditReset();
        ChatEditDisable();
        s_loop->state.Change([] { s_loop->context = nullptr; });
    }
}

TEST(ChatEditLoop, TheNoticesOfOneTickRebuildTheSetOnce) {
    ChatEditSetDeferProc(nullptr);
    FriendReset();
    LoopRun run;
    s_loop = &run;
    FrameBroadcastRegister(OnLoopBroadcast, nullptr);
    EventContextStart(OnLoopCreate, 0, nullptr, nullptr);
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.context != nullptr; }));
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.sets.size() >= 2; }));
    EventContext* context = run.state.Read([&] { return run.context; });
    ASSERT_TRUE(EventPost(context, OnLoopControl, LOOP_PROBE, nullptr, 0));
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.probed; }));
    ASSERT_TRUE(EventPost(context, OnLoopControl, LOOP_END, nullptr, 0));
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.context == nullptr; }));
    // Quitting ends the binary's game thread too (the chat log's tests run
    // on it): it starts again for the tests after this one.
    CGameThread::Stop();
    ASSERT_TRUE(CGameThread::Start());
    FrameBroadcastUnregister(OnLoopBroadcast, nullptr);
    ASSERT_EQ(run.sets.size(), 2u) << "the enable's set, then one for the burst";
    EXPECT_EQ(run.sets[0].size(), 200u);
    ASSERT_EQ(run.sets[1].size(), 50u);
    EXPECT_EQ(run.sets[1].front(), "LAa");
    FriendReset();
    s_loop = nullptr;
}

}  // namespace
