// The chat log: the rewrite of decoded lines (template links, literal
// cases, censoring) frame-free, and the log on the controls' harness with
// the chat module's history, string files and the chat filter's player list:
// reuse of the oldest line, hidden channels, empty lines, time stamps over
// faded lines, link clicks; and the channel colours.
#include "Vh/Ui/Game/GmChatLog.h"

#include "Base/Os/UserData.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmChat.h"
#include "tests/TestUtil/Chat/ChatFilterReference.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The codes come from the real encoder, so the rewrite can decode them. One field is set and the
// rest stays at its defaults.
std::u16string GmChatLogSkillCode() {
    AccountTemplateDataSkill data{};
    data.profPrimary = 1;
    TArray<char16_t> code;
    AccountTemplateEncodeSkill(data, &code);
    return code.Ptr();
}

std::u16string GmChatLogEquipCode() {
    AccountTemplateDataEquip data{};
    TArray<char16_t> code;
    AccountTemplateEncodeEquip(data, &code);
    return code.Ptr();
}

// "<quote=N>" + text with N its length (the decoder's literal quote).
std::u16string GmChatLogLiteral(const std::u16string& text) {
    // The length counts UTF-16 units, and digits may be widened one by one. "Bob" becomes
    // "<quote=3>Bob".
    std::string n = std::to_string(text.size());
    return u"<quote=" + std::u16string(n.begin(), n.end()) + u">" + text;
}

// Answers at once with a fixed word for each type, so the expected links can be written down;
// everything but a skill template reads as Gear.
const char16_t* GmChatLogDisclaimerText(void*, uint32_t type) {
    return type == ACCOUNT_TEMPLATE_TYPE_SKILL ? u"Skills" : u"Gear";
}

// One line before and after the rewrite. The link types are listed in the order of the links, and
// an empty list means that the line must produce none.
struct GmChatLogRewriteCase {
    const char* name;
    uint32_t channel;
    std::u16string decoded;
    std::u16string expected;
    std::vector<uint32_t> linkTypes;
};

// What players write becomes text as written (quoted again as a whole) or
// three-part links; the sender header before the marker stays as it is.
TEST(GmChatLogRewrite, TemplateLinksAndLiteralCasesTable) {
    const std::u16string skill = GmChatLogSkillCode(), equip = GmChatLogEquipCode();
    // The sender already uses link number 1, so the template links in a line are numbered from 2.
    const std::u16string header = u"<a=1><quote=3>Bob</a>: ";
    // Builds what the decoder delivers for a player's message: the header, the bare marker, and
    // then the message as one counted quote.
    auto body = [&](const std::u16string& text) {
        return header + u"<quote>" + GmChatLogLiteral(text);
    };
    // A template link is three anchors with one number: the bracket with the disclaimer, the
    // quoted name in the channel's colour, and the closing bracket. Colours are written in
    // decimal, so channel 0 with 0xffe0e0e0 gives color=4292927712.
    auto link = [](unsigned n, const std::u16string& name, const char16_t* disclaimer,
                   uint32_t color) {
        const std::string ns = std::to_string(n), cs = std::to_string(color);
        const std::u16string n16(ns.begin(), ns.end()), c16(cs.begin(), cs.end());
        return u"<a=" + n16 + u" color=@Quest>[" + disclaimer + u"</a><a=" + n16 + u" color=" +
               c16 + u">" + GmChatLogLiteral(name) + u"</a><a=" + n16 + u" color=@Quest>]</a>";
    };
    const uint32_t white = GmChatGetChannelTextColor(0);
    // A refused bracket ends the search, so a valid link behind it stays text as well. A marker
    // inside a counted quote is skipped: the 7 in "<quote=7><quote>" covers the whole tag. Tags
    // typed by a player are counted like letters, so "<b>x</b><quote=2>yz" comes out behind
    // "<quote=19>". In the observer case each paragraph is quoted separately, which keeps the <p>
    // between them working.
    const std::vector<GmChatLogRewriteCase> cases = {
        {"a skill link",
         0,
         body(u"see [Mine;" + skill + u"] ok"),
         header + GmChatLogLiteral(u"see ") + link(2, u"Mine", u"Skills", white) +
             GmChatLogLiteral(u" ok"),
         {ACCOUNT_TEMPLATE_TYPE_SKILL}},
        {"two links, an equipment one",
         9,
         body(u"[A;" + skill + u"][B;" + equip + u"]"),
         header + link(2, u"A", u"Skills", GmChatGetChannelTextColor(9)) +
             link(3, u"B", u"Gear", GmChatGetChannelTextColor(9)),
         {ACCOUNT_TEMPLATE_TYPE_SKILL, ACCOUNT_TEMPLATE_TYPE_EQUIP}},
        {"empty name",
         0,
         body(u"x [;" + skill + u"] y"),
         header + GmChatLogLiteral(u"x [;" + skill + u"] y"),
         {}},
        {"empty code", 0, body(u"x [a;] y"), header + GmChatLogLiteral(u"x [a;] y"), {}},
        {"invalid code", 0, body(u"x [a;!!] y"), header + GmChatLogLiteral(u"x [a;!!] y"), {}},
        {"unknown code", 0, body(u"[a;AAAA]"), header + GmChatLogLiteral(u"[a;AAAA]"), {}},
        {"a malformed link stops the scan",
         0,
         body(u"[a;] [b;" + skill + u"]"),
         header + GmChatLogLiteral(u"[a;] [b;" + skill + u"]"),
         {}},
        {"channel 3",
         3,
         body(u"[a;" + skill + u"]"),
         header + GmChatLogLiteral(u"[a;" + skill + u"]"),
         {}},
        {"channel 12",
         12,
         body(u"[a;" + skill + u"]"),
         header + GmChatLogLiteral(u"[a;" + skill + u"]"),
         {}},
        {"tags a player wrote stay text",
         0,
         body(u"<b>x</b><quote=2>yz"),
         header + GmChatLogLiteral(u"<b>x</b><quote=2>yz"),
         {}},
        {"no marker: unchanged", 0, u"<b>plain</b>", u"<b>plain</b>", {}},
        {"a marker in a name is no marker",
         0,
         u"<a=1><quote=7><quote></a>: " + GmChatLogLiteral(u"hi"),
         u"<a=1><quote=7><quote></a>: " + GmChatLogLiteral(u"hi"),
         {}},
        {"a marker with nothing behind", 0, header + u"<quote>", header, {}},
        {"observer paragraphs",
         11,
         header + u"<quote>" + GmChatLogLiteral(u"one") + u"<p>two",
         header + GmChatLogLiteral(u"one") + u"<p>" + GmChatLogLiteral(u"two"),
         {}},
        {"an over-long name",
         0,
         body(u"[" + std::u16string(65, u'n') + u";" + skill + u"]"),
         header + GmChatLogLiteral(u"[" + std::u16string(65, u'n') + u";" + skill + u"]"),
         {}},
    };
    const GmChatLogRewriteEnv env{0, GmChatLogDisclaimerText, nullptr};
    for (const GmChatLogRewriteCase& c : cases) {
        TArray<char16_t> out;
        TArray<GmChatLogLink> links;
        GmChatLogRewrite(c.channel, c.decoded.c_str(), uint32_t(c.decoded.size()), env, &out,
                         &links);
        EXPECT_EQ(std::u16string(out.Ptr()), c.expected) << c.name;
        // The types are copied into a vector so that number, order and kind of the links are
        // compared in one step.
        std::vector<uint32_t> types;
        for (unsigned i = 0; i < links.Count(); ++i)
            types.push_back(links[i].templateType);
        EXPECT_EQ(types, c.linkTypes) << c.name;
    }
}

TEST(GmChatLogRewrite, LinksPerLineAreBounded) {
    const std::u16string skill = GmChatLogSkillCode();
    std::u16string text;
    // Three links more than the limit are offered. The surplus must not add entries to the list.
    for (uint32_t i = 0; i < GM_CHAT_LOG_LINKS + 3; ++i)
        text += u"[n;" + skill + u"]";
    const std::u16string decoded = u"<quote>" + GmChatLogLiteral(text);
    const GmChatLogRewriteEnv env{0, GmChatLogDisclaimerText, nullptr};
    TArray<char16_t> out;
    TArray<GmChatLogLink> links;
    GmChatLogRewrite(0, decoded.c_str(), uint32_t(decoded.size()), env, &out, &links);
    // An ASSERT, because the lines below index into the list. The first number is 2 although this
    // line has no sender header, so 1 stays reserved either way.
    ASSERT_EQ(links.Count(), GM_CHAT_LOG_LINKS);
    EXPECT_EQ(links[0].number, 2u);
    EXPECT_EQ(std::u16string(links[0].code.Ptr()), skill);
}

TEST(GmChat, ChannelColoursAndLineSpacing) {
    // The row index is the channel; the first colour is for text and the second for links. The
    // last row, 15, stands for channels outside the table of 0 to 14.
    const uint32_t expected[][2] = {
        {0xffe0e0e0, 0xffffc060}, {0xffe0e0e0, 0xff60a0ff}, {0xffc0d0ff, 0xffc0d0ff},
        {0xffffffff, 0xffffff80}, {0xffb0b0b0, 0xffcccccc}, {0xff50ffdf, 0xff50ffdf},
        {0xffffffff, 0xffffffff}, {0xffcccccc, 0xffcccccc}, {0xff50ffdf, 0xffcccccc},
        {0xffe0e0e0, 0xff00ff60}, {0xff80ff80, 0xff80ff80}, {0xffe0e0e0, 0xff80c0ff},
        {0xffffc4c0, 0xffffc0c4}, {0xffff9020, 0xffff9020}, {0xffe0e0e0, 0xff80c0ff},
        {0xffcccccc, 0xffcccccc},  // any other channel
    };
    for (uint32_t channel = 0; channel < std::size(expected); ++channel) {
        EXPECT_EQ(GmChatGetChannelTextColor(channel), expected[channel][0]) << channel;
        EXPECT_EQ(GmChatGetChannelLinkColor(channel), expected[channel][1]) << channel;
    }
    EXPECT_EQ(GmChatGetLineSpacing(7), 6.0f);
    EXPECT_EQ(GmChatGetLineSpacing(0), 2.0f);
}

// ---------------------------------------------------------------------------
// The log on the harness

std::vector<std::pair<uint32_t, std::u16string>> s_gmChatLogClicked;

// Records clicked template links as the type plus "code|name", so that one comparison covers both
// strings. Other broadcasts pass through here too and are ignored.
void GmChatLogBroadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId != GM_UI_CHAT_TEMPLATE_LINK)
        return;
    const auto* msg = reinterpret_cast<const GmChatTemplateLinkMsg*>(p1);
    s_gmChatLogClicked.emplace_back(msg->templateType,
                                    std::u16string(msg->code.Ptr()) + u"|" + msg->name);
}

class GmChatLogHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        // Every test gets a folder of its own, so filter words and preferences cannot leak from
        // one test into another or from the user's own files.
        char pattern[] = "/tmp/vhgmchatlogXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        {
            // The inner scope closes the stream, so the file is complete on disk before the chat
            // filter is started below. The filter censors "darn" and suppresses lines with "hush".
            std::ofstream out(m_folder / "ChatFilter.ini", std::ios::binary);
            out << ChatFilterReference::Utf16File(
                u"[ChatFilter]\r\ndarn=Censor\r\nhush=Suppress\r\n");
        }
        s_gmChatLogClicked.clear();
        TestFont();
        CTextFiles& files = StringFiles();
        // These short texts replace the game's own, and the expected lines are built on them. The
        // sender line puts the bare <quote> marker between header and message, which is where the
        // rewrite starts to treat text as a player's.
        const std::map<uint32_t, std::u16string> strings = {
            {GM_CHAT_TEXT_EMPTY, u""},
            {GM_CHAT_TEXT_SPACE, u"%str1%"},
            {GM_CHAT_TEXT_SENDER_LINE, u"<a=1>%str1%</a>: <quote>%str2%"},
            {GM_CHAT_TEXT_SENDER_TAG, u"%str1% [%str2%]"},
            {GM_CHAT_TEXT_NOTICE, u"! "},
            {GM_CHAT_TEXT_TIME_STAMP, u"%str1%|%str2% "},
            {CONST_TEXT_CLOCK, u"%str1%:%str2%"},
            {GM_CHAT_TEXT_DISCLAIMER_SKILLS, u"Skills"},
            {GM_CHAT_TEXT_DISCLAIMER_EQUIPMENT, u"Gear"},
            {300, u"plain %str1%"},
        };
        std::map<uint32_t, std::map<unsigned, TextBytes>> byFile;
        // An id is split into a string file and a place within it by division and remainder, the
        // way the text module looks it up.
        for (const auto& [id, text] : strings)
            byFile[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
        // The clock's text is taken to lie in the last file needed. A string with an id in a later
        // file would not be stored, so the count has to grow along with such an addition.
        const uint32_t fileCount = CONST_TEXT_CLOCK / TEXT_STRINGS_PER_FILE + 1;
        files.SetLanguage(0, 1000, fileCount);
        for (uint32_t f = 0; f < fileCount; ++f)
            files.Put(1000 + f, TextStringFile(byFile[f]));
        // Folder and preference path are set before the preferences, the filter and the chat
        // module start, so that these find this test's files. The broadcast handler is in place
        // before any log exists.
        Run([this] {
            OsResetUserDataDir();
            OsSetUserDataDir(m_folder.u16string().c_str());
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            ChatFilterReset();
            ChatInitialize();
            FrameBroadcastRegister(GmChatLogBroadcast, nullptr);
            parent = CreateParent(u"P", 0, 0, 400, 300);
        });
    }
    void TearDown() override {
        // Taken down against the order of the set-up: the frames go while chat and preferences are
        // still running, and the paths are reset before the folder is deleted.
        Run([this] {
            FrameDestroy(parent);
            FrameBroadcastUnregister(GmChatLogBroadcast, nullptr);
            ChatShutdown();
            ChatFilterReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
            OsResetUserDataDir();
            TextRecycleScratch();
        });
        std::error_code ec;
        // The overload with an error code does not throw, so a failed deletion cannot break off
        // the rest of the teardown.
        fs::remove_all(m_folder, ec);
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // Not part of SetUp, so that a test can first fill the chat history the new log is going to
    // replay.
    FrameId MakeLog() {
        Run([this] {
            log = FrameCreate(parent, 0, 4, GmChatLogProc, 0, u"Log");
            const float offset[2] = {0, 0}, size[2] = {400, 200};
            FrameSetRect(log, offset, size);
        });
        Settle();
        return log;
    }
    void Settle() {
        for (int i = 0; i < 4; ++i)
            Tick(16);
    }
    FrameId Page() {
        FrameId page = 0;
        Run([&] { page = CtlViewGetPage(FrameGetChild(log, 0)); });
        return page;
    }
    // Speaks as a player would: the message is wrapped into string 300, so its text reads "plain "
    // plus the message, and is broadcast with its sender. The coded text and the message struct
    // are locals that end with the call.
    void Say(uint32_t channel, const char16_t* sender, const std::u16string& message) {
        Run([&] {
            const std::u16string coded = TextEncodeFormat(300, {TextStr(7, message.c_str())});
            const CharUiSpeechSender msg{channel, coded.c_str(), sender, u""};
            FrameBroadcastMsg(GM_UI_CHAT_SENDER, reinterpret_cast<uintptr_t>(&msg), 0);
        });
    }
    // The code names the list item and is not its position: a reused line keeps its code and moves
    // to the end.
    struct Line {
        uint32_t code;
        std::u16string decoded;
        bool shown;
        float opacity;
    };
    // The lines in list order.
    std::vector<Line> Lines() {
        std::vector<Line> out;
        Run([&] {
            const FrameId page = CtlViewGetPage(FrameGetChild(log, 0));
            FrameId item = 0;
            uint32_t code = 0;
            // Walks the list by code: the first item, then the one after the current code. The
            // same variable passes the current code in and receives the next one, so it has to be
            // read before the next call.
            bool found = CtlFrameListFindItem(page, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            while (found) {
                TArray<char16_t> decoded;
                CtlTextMlGetDecodedText(FrameGetChild(item, 0), &decoded);
                // A line without text may have no buffer, and a string must not be built from a
                // null pointer.
                out.push_back({code, decoded.Ptr() ? decoded.Ptr() : u"",
                               CtlFrameListIsItemShown(page, code), FrameGetOpacity(item)});
                found = CtlFrameListFindItem(page, CTL_FRAME_LIST_AFTER, code, &item, &code);
            }
        });
        return out;
    }
    FrameId parent = 0;
    FrameId log = 0;
    fs::path m_folder;
};

// The expected line after the rewrite, with the marker gone and the body quoted as a whole. Ann
// saying "three" gives "<a=1><quote=3>Ann</a>: <quote=11>plain three".
std::u16string GmChatLogSaid(const char16_t* sender, const std::u16string& body) {
    return u"<a=1>" + GmChatLogLiteral(sender) + u"</a>: " + GmChatLogLiteral(u"plain " + body);
}

TEST_F(GmChatLogHarness, ReplaysTheHistoryFadedAndShowsNewLinesCensored) {
    // Both entries are added before the log exists, so they can reach it through the replay alone.
    // The second is on the channel that never makes a line, which is checked again below with a
    // live message.
    Run([] {
        ChatLogAdd(TextEncodeFormat(300, {TextStr(7, u"old")}), 3);
        ChatLogAdd(TextEncodeFormat(300, {TextStr(7, u"never")}), CHAT_CHANNEL_NEVER_LOGGED);
    });
    MakeLog();
    Say(3, u"Ann", u"darn [x;y]");
    Say(CHAT_CHANNEL_NEVER_LOGGED, u"Ann", u"seven");
    // A suppressed message still takes a line. This is why three lines are expected although two
    // can be seen.
    Say(0, u"Zed", u"hush now");
    Settle();
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << "channel 7 never makes a line";
    // A history entry added without a sender has no bare marker, so the rewrite passes it on with
    // the decoder's own quote around "old".
    EXPECT_EQ(lines[0].decoded, u"plain <quote=3>old") << "a line without the marker stays";
    EXPECT_FLOAT_EQ(lines[0].opacity, 0.0f) << "replayed lines start faded";
    EXPECT_EQ(lines[1].decoded, GmChatLogSaid(u"Ann", u"---- [x;y]"))
        << "censored, and no link on channel 3";
    EXPECT_TRUE(lines[1].shown);
    EXPECT_FLOAT_EQ(lines[1].opacity, 1.0f);
    EXPECT_FALSE(lines[2].shown) << "a suppressed line is empty and stays hidden";
}

// Style tags alone reach a decoded text bare (the program colours with
// them), so a player who says nothing but tags must still be shown as
// written: the line quotes its whole body.
TEST_F(GmChatLogHarness, APlayerSayingOnlyStyleTagsIsShownAsWritten) {
    MakeLog();
    Say(3, u"Ann", u"<c=#FF0000><b>");
    Say(3, u"Ann", u"</c>");
    Settle();
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The tags are 11 and 3 characters long; with the 6 of "plain " the body has to be quoted as
    // 20 characters.
    EXPECT_EQ(lines[0].decoded, GmChatLogSaid(u"Ann", u"<c=#FF0000><b>"));
    EXPECT_EQ(lines[1].decoded, GmChatLogSaid(u"Ann", u"</c>"));
}

TEST_F(GmChatLogHarness, HiddenChannelsFollowThePreference) {
    MakeLog();
    Say(0, u"Ann", u"zero");
    Say(3, u"Ann", u"three");
    Settle();
    // A set flag hides the channel. The lines already in the log must react, and they are hidden
    // rather than removed: both are still found in the list.
    Run([] { PrefSetFlag(ChatLogGetChannelPref(0), 1); });
    Settle();
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].shown);
    EXPECT_TRUE(lines[1].shown);
    // This line arrives while its channel is hidden. It must be kept, because clearing the flag
    // below has to bring it back together with the older one.
    Say(0, u"Ann", u"again");
    Settle();
    lines = Lines();
    EXPECT_FALSE(lines[2].shown) << "a new line of a hidden channel";
    Run([] { PrefSetFlag(ChatLogGetChannelPref(0), 0); });
    Settle();
    lines = Lines();
    EXPECT_TRUE(lines[0].shown && lines[2].shown);
}

TEST_F(GmChatLogHarness, TheFullLogReusesTheOldestLineWithoutJumpingWhenScrolledUp) {
    MakeLog();
    // Fills the log to its last line, so that codes 0 to CHAT_LOG_SIZE - 1 are all in use and the
    // next message has to take one of them over.
    for (uint32_t i = 0; i < CHAT_LOG_SIZE; ++i) {
        const std::string n = std::to_string(i);
        Say(0, u"A", std::u16string(n.begin(), n.end()));
    }
    Settle();
    Run([this] { FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_ACTIVE, 1, 0); });
    Settle();
    CtlViewScrollState before{};
    Run([&] {
        const FrameId view = FrameGetChild(log, 0);
        CtlViewGetVertScroll(view, &before);
        // Half way up stands for a reader who has scrolled back. The state is read again
        // afterwards, because the position actually taken is the one to compare with.
        CtlViewSetVertScrollPos(view, before.max / 2);
        CtlViewGetVertScroll(view, &before);
    });
    ASSERT_GT(before.max, int32_t(before.page)) << "the lines overflow the view";
    float height = 0;
    Run([&] {
        float rect[4];
        CtlFrameListGetItemRect(CtlViewGetPage(FrameGetChild(log, 0)), 0, rect);
        height = rect[3] - rect[1];
    });
    Say(0, u"A", u"new");
    Settle();
    std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), CHAT_LOG_SIZE) << "no frame beyond the log's size";
    EXPECT_EQ(lines.front().code, 1u);
    EXPECT_EQ(lines.back().code, 0u) << "line 0 reused at the end";
    EXPECT_EQ(lines.back().decoded, GmChatLogSaid(u"A", u"new"));
    CtlViewScrollState after{};
    Run([&] { CtlViewGetVertScroll(FrameGetChild(log, 0), &after); });
    EXPECT_EQ(after.pos, before.pos - int32_t(std::lround(height))) << "the view stays put";
}

TEST_F(GmChatLogHarness, TimeStampsRewriteFadedLinesAndKeepTheirOpacity) {
    Run([] { ChatLogAdd(TextEncodeFormat(300, {TextStr(7, u"old")}), 3); });
    MakeLog();
    Say(3, u"Ann", u"new");
    Settle();
    // The stamps are switched on after both lines were made, so existing lines have to be written
    // again, the replayed one included.
    Run([] { PrefSetFlag(GM_CHAT_PREF_TIME_STAMPS, 1); });
    Settle();
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The stamp begins with its colour as a bare decimal number, 3372220415 being 0xc8ffffff,
    // followed by the bar from this test's template. The search compares the start of the line
    // alone, since the time behind it changes from run to run.
    EXPECT_EQ(lines[0].decoded.rfind(u"3372220415|", 0), 0u) << "stamped, the colour bare";
    EXPECT_NE(lines[0].decoded.find(u"plain <quote=3>old"), std::u16string::npos);
    EXPECT_FLOAT_EQ(lines[0].opacity, 0.0f) << "the faded line stays faded";
    EXPECT_FLOAT_EQ(lines[1].opacity, 1.0f);
}

TEST_F(GmChatLogHarness, ATemplateLinkClickBroadcastsTheTemplate) {
    MakeLog();
    const std::u16string skill = GmChatLogSkillCode();
    Say(0, u"Ann",
        u"[da"
        u"rn;" +
            skill + u"]");
    Settle();
    const std::vector<Line> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The link has number 2 because the sender holds 1, and it shows the disclaimer from the
    // string file.
    EXPECT_NE(lines[0].decoded.find(u"<a=2 color=@Quest>[Skills</a>"), std::u16string::npos)
        << "the disclaimer arrived and the line decoded again";
    Run([&, this] {
        const FrameId item = CtlFrameListGetItemFrameId(CtlViewGetPage(FrameGetChild(log, 0)), 0);
        // The clicks are sent as the line's text control would report them. Number 2 is the
        // template link; number 3 belongs to no link in this line and must not cause a broadcast,
        // so exactly one is expected.
        FrameNotifyParent(FrameGetChild(item, 0), CTLML_NOTIFY_LINK_CLICK, 2, 0);
        FrameNotifyParent(FrameGetChild(item, 0), CTLML_NOTIFY_LINK_CLICK, 3, 0);
    });
    ASSERT_EQ(s_gmChatLogClicked.size(), 1u);
    EXPECT_EQ(s_gmChatLogClicked[0].first, ACCOUNT_TEMPLATE_TYPE_SKILL);
    // The filter changes the name a player gave the template but must leave the code whole, or the
    // template could no longer be decoded.
    EXPECT_EQ(s_gmChatLogClicked[0].second, skill + u"|----") << "the name censored";
}

}  // namespace

TEST_F(GmChatLogHarness, AWrappedLineTakesTheHeightOfItsRows) {
    MakeLog();
    Say(0, u"A", u"short");
    // Four words of 30 letters are too wide for one row of the 400 wide log, and the spaces
    // between them give the places to break.
    Say(0, u"A",
        std::u16string(30, u'w') + u" " + std::u16string(30, u'x') + u" " +
            std::u16string(30, u'y') + u" " + std::u16string(30, u'z'));
    Settle();
    float heights[2] = {0, 0};
    Run([&] {
        const FrameId page = CtlViewGetPage(FrameGetChild(log, 0));
        // In a fresh log the codes follow the order of the messages, so 0 is the short line and 1
        // the long one.
        for (uint32_t code = 0; code < 2; ++code) {
            float rect[4];
            CtlFrameListGetItemRect(page, code, rect);
            heights[code] = rect[3] - rect[1];
        }
    });
    // The factor of 1.5 leaves room for spacing that does not grow with the rows, yet fails if the
    // wrapped line keeps the height of a single row.
    EXPECT_GT(heights[1], 1.5f * heights[0]) << heights[0] << " " << heights[1];
}
