// The chat log: whispers held back, filtered, taken from friends only and
// announced with one sound per three minutes of silence; the 512-line ring;
// the chat-service notices' texts and the refusal of broken notices; chat
// dumps byte for byte, their numbering and two dumps racing for a number.
// Nothing a whisper carries may reach the program's log.
#include "Vh/Chat/ChatLog.h"

#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/UserData.h"
#include "Engine/Event/Event.h"
#include "Engine/Text/Text.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Event/NoticePoster.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Hex.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/Vh/Comm/CommCliTestUtil.h"

#include <gtest/gtest.h>

#if defined(VH_SANITIZER_RUNTIME)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Doubles

std::function<bool(const char16_t*, const void*, uint32_t)> s_createHook;
// Filled by the host table's portal restart entry. It outlives a test, so SetUp clears it;
// otherwise one test's restart would show up in the next.
std::vector<std::string> s_hostCalls;
// Set on whichever thread calls the host's create entry; the byte-for-byte dump test compares it
// with the game thread's id.
std::thread::id s_createThread;

// Censors "heck" and suppresses any text holding "darn".
void TestFilter(char16_t* text, uint32_t level) {
    EXPECT_EQ(level, 1u) << "the preference's level";
    std::u16string s(text);
    // An emptied text is the filter's way of suppressing a whisper: the first test expects no line
    // for Bob, neither while whispers are held nor once the window is ready.
    if (s.find(u"darn") != std::u16string::npos) {
        text[0] = 0;
        return;
    }
    // Eight bytes are four UTF-16 units, as long as the word they cover, so the terminator stays
    // where it was: "oh heck" becomes "oh ----".
    if (const size_t at = s.find(u"heck"); at != std::u16string::npos)
        std::memcpy(text + at, u"----", 8);
}

// The entries are positional: player number by character name, portal restart, name by identity
// key, creation of a new dump file, and text filter. Pat's 77 matches the party member set up in
// the friends-only test; any other name gives 0.
const ChatLogHost s_testHost = {
    [](const char16_t* name) -> uint32_t { return std::u16string(name) == u"Pat" ? 77 : 0; },
    [] { s_hostCalls.push_back("portal restart"); },
    [](const uint8_t key[16], char16_t name[CHAT_WHISPER_NAME_CHARS]) {
        // Just the first key byte counts here. The service test posts 0x42, which shows Kim's
        // line, and then 0x43, whose false must leave nothing on screen.
        if (key[0] != 0x42)
            return false;
        std::memcpy(name, u"Kim", 8);
        return true;
    },
    [](const char16_t* path, const void* data, uint32_t bytes) {
        s_createThread = std::this_thread::get_id();
        // The exchange empties the hook before it runs, so a hook stands in for one create. When
        // the dump tries the next number after a failure, that attempt reaches the real write
        // below.
        if (s_createHook)
            return std::exchange(s_createHook, nullptr)(path, data, bytes);
        return OsFileWriteNew(path, data, bytes, true);
    },
    TestFilter,
};

// A decoder that answers on a thread of its own when the test says so. It
// writes a segment as "<id>" and its parameters after ':', string 2 as a
// line feed.
class CTestDecoder {
public:
    CTestDecoder() {
        m_decoder.user = this;
        // The text is decoded during the call and kept as a string, so the coded pointer is not
        // needed later. What waits is the answer, until AnswerAll runs. The lambda captures
        // nothing because it must convert to a plain function pointer; the object comes in through
        // user.
        m_decoder.decode = [](void* user, const char16_t* coded, TextDecodeResultProc result,
                              void* param) {
            static_cast<CTestDecoder*>(user)->m_waiting.push_back({Decode(coded), result, param});
        };
        TextSetDecoder(&m_decoder);
    }
    ~CTestDecoder() {
        // The registered decoder is a member of this object, so it is withdrawn before the member
        // dies.
        TextSetDecoder(nullptr);
    }
    // A copy's m_decoder.user would still point at the first object.
    CTestDecoder(const CTestDecoder&) = delete;
    CTestDecoder& operator=(const CTestDecoder&) = delete;

    size_t Waiting() const {
        return m_waiting.size();
    }
    // Answers every waiting decode from another thread.
    void AnswerAll() {
        // The join comes before the clear, so the two threads never use the list at once, and each
        // text lives until its result call has returned. Results arrive off the game thread, which
        // leaves the log to bring the text back there itself.
        std::thread worker([this] {
            for (const Request& request : m_waiting)
                request.result(request.param, request.text.c_str());
        });
        worker.join();
        m_waiting.clear();
    }

    // Reads digits in base TEXT_NUMBER_BASE, highest first, each stored with TEXT_WORD_VALUE_BASE
    // added and with the MORE bit set on all but the last. Digits 1 and 5 give TEXT_NUMBER_BASE +
    // 5. The pointer is left after the last digit, where parameters or the next segment begin.
    static uint64_t Number(const char16_t*& p) {
        uint64_t value = 0;
        for (;;) {
            const char16_t word = *p++;
            value = value * TEXT_NUMBER_BASE + ((word & 0x7fff) - TEXT_WORD_VALUE_BASE);
            if (!(word & TEXT_WORD_BIT_MORE))
                return value;
        }
    }
    // Segments with numeric and literal parameters only.
    static std::u16string Decode(const char16_t* p) {
        std::u16string out;
        while (*p != TEXT_TERM_FINAL) {
            if (*p == TEXT_CONCAT_CODED)
                ++p;
            const uint64_t id = Number(p);
            // Segment 2 becomes a bare line feed and its parameters are not looked for, so it must
            // carry none.
            if (id == 2) {
                out += u'\n';
                continue;
            }
            out += u"<" + Utf16(std::to_string(id)) + u">";
            // A word in the tag range opens a parameter; any other word ends the segment. Segment
            // 1892 with number 30 therefore comes out as "<1892>:30".
            while (*p > TEXT_WORD_VALUE_BASE && *p <= TEXT_WORD_VALUE_BASE + TEXT_PARAM_LAST) {
                const unsigned tag = *p++ - TEXT_WORD_VALUE_BASE;
                out += u':';
                if (tag >= TEXT_PARAM_STR1 && tag < TEXT_PARAM_CODED1) {
                    // A literal runs to the intermediate terminator. A backslash is dropped and
                    // the unit after it copied as it stands, so an escaped unit cannot be taken
                    // for the end.
                    for (; *p != TEXT_TERM_INTERMEDIATE; ++p) {
                        if (*p == u'\\')
                            ++p;
                        out += *p;
                    }
                    ++p;
                } else {
                    out += Utf16(std::to_string(Number(p)));
                }
            }
        }
        return out;
    }
    // Widens byte by byte, which is right for ASCII alone.
    static std::u16string Utf16(const std::string& ascii) {
        return std::u16string(ascii.begin(), ascii.end());
    }

private:
    struct Request {
        std::u16string text;
        TextDecodeResultProc result;
        void* param;
    };
    TextDecoder m_decoder{};
    std::vector<Request> m_waiting;
};

// The game thread for the whole binary; each test's steps run on it.
class CGameThreadEnv : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(CGameThread::Start());
    }
    void TearDown() override {
        CGameThread::Stop();
    }
};
::testing::Environment* const s_gameThread =
    ::testing::AddGlobalTestEnvironment(new CGameThreadEnv);

// Steps capture the test's locals by reference, so they rely on Run returning after the step is
// done. A failed ASSERT inside a step leaves just that lambda; the test body goes on with the
// lines after it.
void OnGame(const std::function<void()>& step) {
    ASSERT_TRUE(CGameThread::Run(step));
}

// Gives the three words of the 231 message a printable form, which is how "0x14b {0, 0, 1}" gets
// into the expected lines.
struct UiWords3 {
    uint32_t w[3];
};
std::ostream& operator<<(std::ostream& out, const UiWords3& p) {
    return out << "{" << p.w[0] << ", " << p.w[1] << ", " << p.w[2] << "}";
}

// A whisper notice as the network client posts it.
std::vector<uint8_t> Whisper(const std::u16string& name, const std::u16string& text,
                             uint32_t header = 9) {
    // Four header bytes, a name field of 40 bytes (20 units) and the text from byte 44; "hello"
    // makes 44 + 12 = 56 bytes. The vector starts as zeros, which supplies both terminators.
    // Lengths are not checked, so a name must stay below 20 units to keep its terminator.
    std::vector<uint8_t> data(4 + 40 + 2 * (text.size() + 1));
    std::memcpy(data.data(), &header, 4);
    std::memcpy(data.data() + 4, name.data(), 2 * name.size());
    std::memcpy(data.data() + 44, text.data(), 2 * text.size());
    return data;
}

GcServerText ServiceText(uint32_t code, uint32_t value, const std::u16string& name,
                         const std::u16string& text) {
    // The zeroed record terminates both texts, provided each is shorter than its array.
    GcServerText notice{};
    notice.code = code;
    notice.value = value;
    std::memcpy(notice.text1, name.data(), 2 * name.size());
    std::memcpy(notice.text2, text.data(), 2 * text.size());
    return notice;
}

// The length is passed separately because several test payloads contain zero bytes, where a string
// length would stop early.
std::vector<uint8_t> Bytes(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + bytes);
}

class ChatLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vhchatlogXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        s_hostCalls.clear();
        // A hook left behind by a test whose dump never got as far as a create would otherwise
        // fire in a later test.
        s_createHook = nullptr;
        m_ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);
        m_ui.Typed<UiWords3>(CHAT_UI_SERVICE_231);
        // The data folder and the preference path are pointed into the temporary folder before the
        // preferences start, and the host table is in place before the chat does, so both begin on
        // the test's own surroundings.
        OnGame([this] {
            OsResetUserDataDir();
            OsSetUserDataDir((m_folder / "data").u16string().c_str());
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            ChatLogSetHost(&s_testHost);
            FriendReset();
            ChatInitialize();
        });
    }
    void TearDown() override {
        // The chat goes down first, while its host, preferences and data folder are still set.
        OnGame([] {
            ChatShutdown();
            ChatLogSetHost(nullptr);
            TradeCliSetPartnerName(nullptr);
            FriendReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
            OsResetUserDataDir();
            TextRecycleScratch();
        });
        // The error code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        // Whisper texts never reach the log; names not above Debug.
        for (const auto& [severity, line] : m_log.Drain()) {
            EXPECT_EQ(line.find(u"hello"), std::u16string::npos) << Narrow(line);
            EXPECT_EQ(line.find(u"secret"), std::u16string::npos) << Narrow(line);
            if (severity > 0) {
                for (const char16_t* name : {u"Ann", u"Zed", u"heckler"})
                    EXPECT_EQ(line.find(name), std::u16string::npos) << Narrow(line);
            }
        }
    }

    // Notices as the event system hands them to the handler.
    static void Post(uint32_t code, const std::vector<uint8_t>& data) {
        // NoticePost has to come back false for whatever is posted here, refused notices included.
        EXPECT_FALSE(NoticePost(ChatLogOnNotice, code, data.data(), uint32_t(data.size())));
    }
    template <class T>
    static void PostRecord(uint32_t code, const T& record) {
        // Sends the record's raw bytes, so T must be plain data. An array keeps its type through
        // the reference: a 16-byte key is posted as 16 bytes and not as a pointer, and 0u as four.
        Post(code, Bytes(&record, sizeof(record)));
    }
    static void Say(const std::u16string& name, const std::u16string& text) {
        Post(CHAT_NOTICE_WHISPER, Whisper(name, text));
    }
    // The texts and messages of the chat log (not the preferences' own).
    Strings Shown() {
        // Taking the texts empties the recorder, so some tests call this just to discard what
        // their setup produced. Lines starting with "0x14" are dropped except those starting with
        // "0x14b", the 231 message.
        Strings out;
        for (std::string& line : m_ui.TakeText())
            if (line.rfind("0x14", 0) != 0 || line.rfind("0x14b", 0) == 0)
                out.push_back(std::move(line));
        return out;
    }
    Strings TakeSounds() {
        return m_snd.Take();
    }

    fs::path Dumps() const {
        return m_folder / "data" / "ChatDumps";
    }
    // A missing file reads as an empty vector, so the callers' size and content checks fail
    // instead of throwing.
    static std::vector<uint8_t> ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The default content is one byte long, which tells a planted file from a dump by size alone.
    void Touch(const std::string& name, const std::string& content = "x") const {
        fs::create_directories(Dumps());
        std::ofstream(Dumps() / name) << content;
    }
    // One dump: asked for and decoded in one step; the decoded text reaches
    // the game thread before the next step.
    void DumpNow() {
        OnGame([this] {
            ChatLogDump();
            m_decoder.AnswerAll();
        });
        OnGame([] {});
    }

    fs::path m_folder;
    CPrefFakeHost m_prefHost;
    // The start lies 0x20000 = 131072 ms before a 32-bit wrap, less than the three-minute window,
    // so the first advance by CHAT_WHISPERER_MS already crosses it.
    CTestClock m_clock{0xfffe0000};  // the window holds across the clock's wrap
    CPrefFakeRemote m_prefRemote;
    CBroadcastRecorder m_ui;
    CSndCallLog m_snd;
    CMissionFake m_mission;
    CTestDecoder m_decoder;
    CLogCapture m_log;
};

// The number appended to this is the running count of sounds played, so the expected lists also
// show that none was played in between.
const std::string SOUND = "Play #152357 flags 64 -> ";

TEST_F(ChatLogTest, WhispersAreHeldFilteredAndAnnouncedOncePerThreeMinutes) {
    OnGame([&] {
        Say(u"Ann", u"hello");
        Say(u"Bob", u"darn secret");  // wholly suppressed
        Say(u"heckler", u"oh heck");  // censored, the name sent kept
        EXPECT_TRUE(Shown().empty()) << "held back until the chat window is ready";
        EXPECT_TRUE(TakeSounds().empty());

        // Becoming ready releases the held whispers in the order they came. Three were posted but
        // two lines and two sounds follow, because a suppressed whisper does not announce its
        // sender either.
        ChatLogSetReady();
        EXPECT_EQ(Shown(), (Strings{"0x7f {14, 1645(7=\"Ann\",8=\"hello\")}",
                                    "0x7f {14, 1645(7=\"heckler\",8=\"oh ----\")}"}));
        EXPECT_EQ(TakeSounds(), (Strings{SOUND + "1", SOUND + "2"}))
            << "one sound per new whisperer";

        m_clock.Advance(CHAT_WHISPERER_MS);  // within the window
        Say(u"Ann", u"hello");
        EXPECT_EQ(Shown().size(), 1u);
        EXPECT_TRUE(TakeSounds().empty());
        // Six minutes have passed since Ann's sound but three since her last whisper. Silence here
        // shows that each whisper restarts the window, even one that played nothing.
        m_clock.Advance(CHAT_WHISPERER_MS);  // Ann's last whisper is exactly 3 minutes old
        Say(u"Ann", u"hello");
        EXPECT_EQ(Shown().size(), 1u);
        EXPECT_TRUE(TakeSounds().empty());
        // One millisecond past the window is enough. The heckler has been quiet since the start,
        // so his whisper sounds as well.
        m_clock.Advance(CHAT_WHISPERER_MS + 1);  // after three minutes of silence
        Say(u"Ann", u"hello");
        Say(u"heckler", u"hi");
        EXPECT_EQ(TakeSounds(), (Strings{SOUND + "3", SOUND + "4"}));

        ChatLogHold();
        Say(u"Ann", u"hello");
        EXPECT_EQ(Shown().size(), 2u) << "the last two; the third is held again";
    });
}

TEST_F(ChatLogTest, FriendsOnlyTakesThePartyFriendsAndTheTradePartner) {
    OnGame([&] {
        // The party is matched by player number: the host table turns Pat into 77.
        m_mission.memberPlayers = {77};
        GcFriendUpdateResult update{};
        // Fay and Ian arrive as server updates, the others through FriendAdd. The byte counts
        // cover the terminators: 8 bytes for three letters, 16 for seven.
        update.state = FRIEND_CATEGORY_FRIEND;
        update.key[0] = 1;
        std::memcpy(update.name1, u"Fay", 8);
        std::memcpy(update.name2, u"FayAcct", 16);
        NoticePost(FriendOnNotice, GC_NET_FRIEND_UPDATE, update);
        ASSERT_NE(FriendFindByCharacter(u"Fay"), nullptr);
        FriendAdd(u"Lou", u"LouAcct", FRIEND_CATEGORY_LOCAL1);
        // Tom and Tim differ in nothing but the trade partner set below, so Tom's whisper passing
        // and Tim's failing isolates that rule. Lou shows that the other local category passes
        // without a trade.
        FriendAdd(u"Tom", u"TomAcct", FRIEND_CATEGORY_LOCAL2);
        FriendAdd(u"Tim", u"TimAcct", FRIEND_CATEGORY_LOCAL2);
        // The record is reused with another key byte, which keeps Ian's entry apart from Fay's.
        update.state = FRIEND_CATEGORY_IGNORE;
        update.key[0] = 2;
        std::memcpy(update.name1, u"Ian", 8);
        std::memcpy(update.name2, u"IanAcct", 16);
        NoticePost(FriendOnNotice, GC_NET_FRIEND_UPDATE, update);
        TradeCliSetPartnerName(u"Tom");
        ChatLogSetReady();
        Shown();

        const struct {
            const char16_t* name;
            bool friendsOnly, shown;
        } cases[] = {
            {u"Zed", false, true}, {u"Zed", true, false}, {u"Pat", true, true},
            {u"Fay", true, true},  {u"Lou", true, true},  {u"Tom", true, true},
            {u"Tim", true, false}, {u"Ian", true, false},
        };
        for (const auto& c : cases) {
            // The preference changes between posts with no restart, so it has to be read for each
            // whisper.
            PrefSetFlag(CHAT_PREF_FRIENDS_ONLY, c.friendsOnly);
            Say(c.name, u"hello");
            EXPECT_EQ(Shown().size(), c.shown ? 1u : 0u) << Narrow(c.name) << " " << c.friendsOnly;
        }
    });
}

TEST_F(ChatLogTest, TheRingKeepsTheNewest512LinesOldestFirst) {
    OnGame([&] {
        // The variables start with values the empty log must overwrite: null comes back with type
        // COMM_TYPES and time 0.
        uint32_t position = 0;
        uint32_t type = 0;
        uint64_t time = 1;
        EXPECT_EQ(ChatLogEnum(&position, &type, &time), nullptr);
        EXPECT_EQ(type, COMM_TYPES);
        EXPECT_EQ(time, 0u);

        // Adds 513 numbered lines, each followed by one on the never-logged channel. If those took
        // slots too, half of the ring would be lost to them.
        for (uint32_t i = 1; i <= CHAT_LOG_LINES + 1; ++i) {
            ChatLogAdd(TextEncodeFormat(100, {TextNum(1, i)}), i % CHAT_CHANNEL_NEVER_LOGGED);
            ChatLogAdd(TextEncodeId(1), CHAT_CHANNEL_NEVER_LOGGED);
        }
        std::vector<uint32_t> numbers;
        position = 0;
        while (const char16_t* text = ChatLogEnum(&position, &type, &time)) {
            // The printed form is like "100(1=2)": six characters come before the number, and
            // stoul stops at the bracket.
            const uint32_t n = uint32_t(std::stoul(CodedToText(text).substr(6)));
            EXPECT_EQ(type, n % CHAT_CHANNEL_NEVER_LOGGED);
            EXPECT_NE(time, 0u);
            numbers.push_back(n);
        }
        ASSERT_EQ(numbers.size(), CHAT_LOG_LINES) << "the 513th line replaced the oldest";
        EXPECT_EQ(numbers.front(), 2u);
        EXPECT_EQ(numbers.back(), CHAT_LOG_LINES + 1);
        // The call that returned null did not move the position, which stays just past the last
        // line.
        EXPECT_EQ(position, CHAT_LOG_LINES);

        position = 10;
        ASSERT_NE(ChatLogEnum(&position, &type, &time), nullptr);
        EXPECT_EQ(position, 11u) << "a walk starts anywhere and moves past the line";
    });
}

TEST_F(ChatLogTest, ServiceNoticesShowTheirTexts) {
    OnGame([&] {
        // The window was never made ready in this test, yet these lines appear at once: holding
        // back applies to whispers alone.
        PostRecord(CHAT_NOTICE_SERVICE_ERROR, ServiceText(44, 3, u"Ann", u"why"));
        PostRecord(CHAT_NOTICE_SERVICE_ERROR, ServiceText(118, 0, u"Ann", u""));
        PostRecord(CHAT_NOTICE_SERVICE_ERROR, ServiceText(231, 5, u"", u""));
        PostRecord(CHAT_NOTICE_SERVICE_ERROR, ServiceText(123, 0, u"Ann", u"x"));
        EXPECT_EQ(s_hostCalls, Strings{"portal restart"}) << "123 logs in again and shows nothing";
        PostRecord(CHAT_NOTICE_VALUE, 0u);
        PostRecord(CHAT_NOTICE_VALUE, 4u);
        uint8_t key[16] = {0x42};
        PostRecord(CHAT_NOTICE_IDENTITY, key);
        key[0] = 0x43;  // unknown: nothing
        PostRecord(CHAT_NOTICE_IDENTITY, key);
        // A four-byte code, low byte first, then "ok" in UTF-16 with its terminator. Changing the
        // first byte to 44 selects text 1268, the one service error 44 uses.
        std::vector<uint8_t> codeText = {0, 0, 0, 0, 'o', 0, 'k', 0, 0, 0};
        Post(CHAT_NOTICE_CODE_TEXT, codeText);
        codeText[0] = 44;
        Post(CHAT_NOTICE_CODE_TEXT, codeText);
        PostRecord(CHAT_NOTICE_COUNT, 29u);
        PostRecord(CHAT_NOTICE_COUNT, 30u);
        PostRecord(51u, 30u);  // not the chat log's
        // Some notices yield two entries: 118 gives 1917 and then 1646, 231 gives the interface
        // message and then 83574, and a count of 30 adds 1926 after its 1892. The two value
        // notices together yield the single 1925.
        EXPECT_EQ(Shown(), (Strings{
                               "0x7f {10, 1268(1=3,7=\"Ann\",8=\"why\")}",
                               "0x7f {10, 1917(7=\"Ann\")}",
                               "0x7f {10, 1646(1=0,7=\"Ann\",8=\"\")}",
                               "0x14b {0, 0, 1}",
                               "0x7f {10, 83574(1=5,7=\"\",8=\"\")}",
                               "0x7f {13, 1925}",
                               "0x7f {10, 1891(7=\"Kim\")}",
                               "0x7f {10, 1890(7=\"ok\")}",
                               "0x7f {10, 1268(7=\"ok\")}",
                               "0x7f {10, 1892(1=29)}",
                               "0x7f {10, 1892(1=30)}",
                               "0x7f {10, 1926}",
                           }));
    });
}

TEST_F(ChatLogTest, BrokenNoticesAreRefusedWithOneLine) {
    OnGame([&] {
        // With the window ready, a whisper accepted by mistake would show at once instead of being
        // held, so the empty check at the end means something.
        ChatLogSetReady();
        std::vector<uint8_t> longName = Whisper(u"Ann", u"hello");
        // Fills all 20 units of the name field, leaving no room for a terminator; the high bytes
        // are already zero.
        for (unsigned i = 0; i < 20; ++i)
            longName[4 + 2 * i] = 'A';
        std::vector<uint8_t> openText = Whisper(u"Ann", u"hello");
        // Two bytes less removes exactly the text's terminator.
        openText.resize(openText.size() - 2);
        GcServerText openName = ServiceText(2, 0, u"", u"");
        for (char16_t& ch : openName.text1)
            ch = u'A';
        const struct {
            const char* what;
            uint32_t code;
            std::vector<uint8_t> data;
        } cases[] = {
            {"short whisper", CHAT_NOTICE_WHISPER, Bytes("\x01\x02\x03", 3)},
            {"no sender", CHAT_NOTICE_WHISPER, Whisper(u"", u"hello")},
            {"unterminated name", CHAT_NOTICE_WHISPER, longName},
            {"unterminated text", CHAT_NOTICE_WHISPER, openText},
            {"unterminated service name", CHAT_NOTICE_SERVICE_ERROR,
             Bytes(&openName, sizeof(openName))},
            {"short service text", CHAT_NOTICE_SERVICE_ERROR, Bytes(&openName, 40)},
            {"short value", CHAT_NOTICE_VALUE, Bytes("\x01", 1)},
            {"short identity", CHAT_NOTICE_IDENTITY, Bytes("\x42", 1)},
            {"unterminated code text", CHAT_NOTICE_CODE_TEXT,
             Bytes("\x00\x00\x00\x00o\x00k\x00", 8)},
            {"short count", CHAT_NOTICE_COUNT, Bytes("\x1f\x00", 2)},
        };
        for (const auto& c : cases) {
            // Draining after each post makes the count belong to that case alone.
            Post(c.code, c.data);
            EXPECT_EQ(m_log.Drain().size(), 1u) << c.what;
        }
        // A header that claims more than the post holds.
        std::vector<uint64_t> block((sizeof(EventPostHdr) + 8) / 8 + 1);
        // The handler is called directly here because the header must disagree with the block
        // size. Four data bytes are present, enough for a whole count, so the claimed 4096 is the
        // one thing wrong.
        EventPostHdr hdr{};
        hdr.code = CHAT_NOTICE_COUNT;
        hdr.bytes = 4096;
        std::memcpy(block.data(), &hdr, sizeof(hdr));
        uint32_t stop = 0;
        const EventInfo info{0, EVENT_POST, uint32_t(sizeof(hdr) + 4), &stop, nullptr};
        ChatLogOnNotice(&info, block.data());
        EXPECT_EQ(m_log.Drain().size(), 1u) << "length past the block";

        EXPECT_TRUE(Shown().empty());
        EXPECT_TRUE(TakeSounds().empty());
    });
}

// The dump of three lines, one on a hidden channel: UTF-16LE without a mark,
// CR LF, the terminator included; decoded elsewhere, written on the game
// thread.
TEST_F(ChatLogTest, ADumpIsWrittenByteForByteOnTheGameThread) {
    OnGame([&] {
        ChatLogAdd(TextEncodeFormat(9, {TextStr(7, u"A\u0416")}), 3);
        // Added before its channel is hidden and still missing from the dump: hiding is decided
        // when the dump is made, not when a line is added.
        ChatLogAdd(TextEncodeId(5), 0);
        PrefSetFlag(ChatLogGetChannelPref(0), 1);  // channel 0 hidden
        EXPECT_TRUE(ChatLogIsChannelHidden(0));
        EXPECT_FALSE(ChatLogIsChannelHidden(7));
        EXPECT_EQ(ChatLogGetChannelPref(7), CHAT_PREF_NONE);
        ChatLogAdd(TextEncodeFormat(1892, {TextNum(1, 30)}), 10);
        ChatLogDump();
        // All visible lines go to the decoder as one text, hence one request for two lines.
        ASSERT_EQ(m_decoder.Waiting(), 1u);
        m_decoder.AnswerAll();
        EXPECT_FALSE(fs::exists(Dumps() / "vh001.txt")) << "not written by the decoder's thread";
    });
    // An empty step gives the game thread its turn to take the decoded text and write the file.
    OnGame([] {});
    EXPECT_EQ(s_createThread, CGameThread::Id());
    const std::vector<uint8_t> dump = ReadFile(Dumps() / "vh001.txt");
    // "<9>:AЖ\r\n\r\n<1892>:30\r\n\r\n" and the terminator.
    EXPECT_EQ(Hex(dump.data(), dump.size()),
              "3c0039003e003a00410016040d000a000d000a00"
              "3c0031003800390032003e003a00330030000d000a000d000a000000");
    EXPECT_EQ(Shown(), Strings{"0x7f {10, 37650(7=\"" + (Dumps() / "vh001.txt").string() + "\")}"});
    EXPECT_EQ(fs::status(Dumps() / "vh001.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "a dump holds private talk";

    // Nothing to dump when every line is hidden; a failed decode writes nothing.
    OnGame([&] {
        // The restart empties the ring but keeps the preference, so channel 0 is still hidden and
        // its line alone gives the decoder nothing to do.
        ChatShutdown();
        ChatInitialize();
        ChatLogAdd(TextEncodeId(5), 0);
        ChatLogDump();
        EXPECT_EQ(m_decoder.Waiting(), 0u);
        ChatLogAdd(TextEncodeId(6), 3);
        // Clears earlier log lines so that the count below covers the refused dump alone.
        m_log.Drain();
        TextSetDecoder(nullptr);
        ChatLogDump();
    });
    OnGame([] {});
    EXPECT_FALSE(fs::exists(Dumps() / "vh002.txt"));
    EXPECT_TRUE(Shown().empty());
    // Without a decoder the dump is refused at once, with one line that says why.
    const auto lines = m_log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"no text decoder"), std::u16string::npos);
}

TEST_F(ChatLogTest, DumpNumbersComeFromThreeDigitNamesOnly) {
    OnGame([] { ChatLogAdd(TextEncodeId(5), 3); });
    // In the second case only vh003.txt counts as a dump name, and 004 is expected although 001
    // and 002 are free. In the third, 999 leaves no higher number, so the first free one, 005, is
    // taken.
    const struct {
        std::vector<std::string> present;
        const char* expected;
    } cases[] = {
        {{}, "vh001.txt"},
        {{"vh003.txt", "vh9x9.txt", "vh-1.txt", "vh0050.txt", "vh040.txt.bak", "vh1a2.txt"},
         "vh004.txt"},
        {{"vh001.txt", "vh002.txt", "vh003.txt", "vh004.txt", "vh999.txt"}, "vh005.txt"},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Removing the folder also makes the first case prove that a dump creates it.
        fs::remove_all(Dumps(), ec);
        for (const std::string& name : c.present)
            Touch(name);
        DumpNow();
        // The one line decodes to "<5>" and two CR LF pairs; with the terminator that is 8 units,
        // or 16 bytes.
        EXPECT_EQ(ReadFile(Dumps() / c.expected).size(), 16u) << c.expected;
        for (const std::string& name : c.present)
            EXPECT_EQ(ReadFile(Dumps() / name).size(), 1u) << "no other file is touched";
        EXPECT_EQ(Shown().size(), 1u);
    }

    // Every number taken: text 37651 names the folder and nothing is written.
    for (int n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof(name), "vh%03d.txt", n);
        Touch(name);
    }
    const auto before = std::distance(fs::directory_iterator(Dumps()), {});
    DumpNow();
    EXPECT_EQ(std::distance(fs::directory_iterator(Dumps()), {}), before);
    EXPECT_EQ(Shown(), Strings{"0x7f {10, 37651(7=\"" + Dumps().string() + "\")}"});
}

// Another dump takes number 5 between this one's look at the folder and its
// create: neither overwrites the other.
TEST_F(ChatLogTest, TwoDumpsRacingForOneNumberBothGetAFile) {
    for (const char* name : {"vh001.txt", "vh002.txt", "vh003.txt", "vh004.txt"})
        Touch(name);
    OnGame([] { ChatLogAdd(TextEncodeId(5), 3); });
    // Runs at the moment of the create: it first makes the file as the other dump would, then
    // tries the real create and returns its failure, which sends the dump on to 006.
    s_createHook = [](const char16_t* path, const void* data, uint32_t bytes) {
        const std::u16string full(path);
        EXPECT_EQ(full.substr(full.size() - 9), u"vh005.txt");
        EXPECT_TRUE(OsFileWriteNew(path, "other", 5)) << "the other dump";
        return OsFileWriteNew(path, data, bytes, true);
    };
    DumpNow();
    EXPECT_EQ(ReadFile(Dumps() / "vh005.txt"), Bytes("other", 5));
    EXPECT_EQ(ReadFile(Dumps() / "vh006.txt").size(), 16u);
    // The hook is spent by now, so this dump sees 006 in the folder and goes straight to 007.
    DumpNow();
    EXPECT_EQ(ReadFile(Dumps() / "vh007.txt").size(), 16u);
    EXPECT_EQ(Shown().size(), 2u);
}

// A logout ends the session's log: the next login sees none of its lines,
// held whispers or whisperers, and the log goes on taking notices.
TEST_F(ChatLogTest, SessionEndForgetsTheLinesAndWhisperersButKeepsTheLog) {
    OnGame([&] {
        ChatLogAdd(TextEncodeId(5), 3);
        ChatLogSetReady();
        Say(u"Ann", u"hello");
        ChatLogHold();
        Say(u"Zed", u"hello");  // held
        Shown();
        // One sound for two whispers: Zed's was still held, and a held whisper is not announced.
        EXPECT_EQ(TakeSounds().size(), 1u);
        ChatLogShutdown();
        uint32_t position = 0;
        uint32_t type;
        // The time pointer may be null when the caller does not want it.
        EXPECT_EQ(ChatLogEnum(&position, &type, nullptr), nullptr);
        ChatLogSetReady();
        EXPECT_TRUE(Shown().empty()) << "the held whisper went with the session";
        Say(u"Ann", u"hello");
        EXPECT_EQ(Shown().size(), 1u) << "the handler stays";
        // The clock has not moved, so without the forgetting Ann would still be inside her window
        // and silent.
        EXPECT_EQ(TakeSounds().size(), 1u) << "Ann is a new whisperer again";
        ChatLogAdd(TextEncodeId(6), 3);
        position = 0;
        EXPECT_NE(ChatLogEnum(&position, &type, nullptr), nullptr);
    });
}

TEST_F(ChatLogTest, ShutdownFreesEverythingTheLogHolds) {
    OnGame([&] {
        // 600 lines are more than the ring's 512, so the leak check also covers lines freed when
        // newer ones replace them.
        for (uint32_t i = 0; i < 600; ++i)
            ChatLogAdd(TextEncodeId(5), 3);
        Say(u"Ann", u"hello");  // held
        ChatLogSetReady();
        Say(u"Zed", u"hello");  // a whisperer
        Say(u"Bob", u"hello");
        ChatLogHold();
        Say(u"Bob", u"hello");  // held
        // The request stays with the test's decoder across the shutdown, and its answer then
        // carries a param from a log that is gone.
        ChatLogDump();          // a dump still being decoded
        ChatShutdown();
        m_decoder.AnswerAll();  // answered after shutdown: dropped
    });
    OnGame([&] {
        EXPECT_FALSE(fs::exists(Dumps()));
#if defined(VH_SANITIZER_RUNTIME)
        // Runs in sanitizer builds, on the game thread after everything was shut down. This form
        // of the check reports leaks through its return value and lets the test continue.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
        // Without a log nothing is kept or shown.
        ChatLogAdd(TextEncodeId(5), 3);
        uint32_t position = 0;
        uint32_t type;
        EXPECT_EQ(ChatLogEnum(&position, &type, nullptr), nullptr);
        // The handler is called directly, so it has to cope with a notice when there is no log.
        Say(u"Ann", u"hello");
        Shown();
    });
}

}  // namespace
