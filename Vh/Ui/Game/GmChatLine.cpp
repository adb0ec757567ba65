// The chat window's frame-free line logic: the channel and tab tables, the
// composed line, the check with its marks and the command words. See
// GmChat.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Ui/Game/GmChat.h"

namespace {

// One row of display data for a channel. A designator of 0 means no character selects the channel,
// and GmChatCompose asserts if a tab leads to such a row.
struct GmChatLineChannel {
    uint32_t text;
    uint32_t link;
    char16_t designator;
};

// The row's position is the channel number, so a row put in the middle would move every channel
// after it to the wrong colours and designator.
constexpr GmChatLineChannel GM_CHAT_LINE_CHANNELS[GM_CHAT_NO_CHANNEL] = {
    {0xffe0e0e0, 0xffffc060, u'%'},  // 0
    {0xffe0e0e0, 0xff60a0ff, 0},     // 1
    {0xffc0d0ff, 0xffc0d0ff, 0},     // 2
    {0xffffffff, 0xffffff80, u'!'},  // 3
    {0xffb0b0b0, 0xffcccccc, 0},     // 4
    {0xff50ffdf, 0xff50ffdf, 0},     // 5
    {0xffffffff, 0xffffffff, 0},     // 6
    {0xffcccccc, 0xffcccccc, 0},     // 7
    {0xff50ffdf, 0xffcccccc, 0},     // 8
    {0xffe0e0e0, 0xff00ff60, u'@'},  // 9
    {0xff80ff80, 0xff80ff80, 0},     // 10
    {0xffe0e0e0, 0xff80c0ff, u'#'},  // 11
    {0xffffc4c0, 0xffffc0c4, u'$'},  // 12
    {0xffff9020, 0xffff9020, 0},     // 13
    {0xffe0e0e0, 0xff80c0ff, u'"'},  // 14
};
constexpr GmChatLineChannel GM_CHAT_LINE_OTHER = {0xffcccccc, 0xffcccccc, 0};

// The message line's colour by tab (page code).
constexpr uint32_t GM_CHAT_LINE_TAB_COLORS[CHAT_TABS] = {0xffffffff, 0xffffc060, 0xff00ff60,
                                                         0xff80c0ff, 0xffffc0c4, 0xffe0e0e0};
constexpr uint32_t GM_CHAT_LINE_WHITE = 0xffffffff;

// Bounds the index for the getters below: a channel at or past GM_CHAT_NO_CHANNEL gets the grey
// row without a designator instead of a read past the table.
const GmChatLineChannel& GmChatLineChannelOf(uint32_t channel) {
    return channel < GM_CHAT_NO_CHANNEL ? GM_CHAT_LINE_CHANNELS[channel] : GM_CHAT_LINE_OTHER;
}

// Counts the space and codes 9 to 13 (tab, line feed, vertical tab, form feed, carriage return);
// wider Unicode spaces count as content.
bool GmChatLineIsBlank(char16_t ch) {
    return ch == 32 || (ch >= 9 && ch <= 13);
}

// These are the designators of GM_CHAT_LINE_CHANNELS plus the slash of commands. A designator
// added to the table has to be added here too, or GmChatCompose would put the tab's own one in
// front of it.
bool GmChatLineStartsWithDesignator(const char16_t* raw) {
    switch (raw[0]) {
        case u'!':
        case u'#':
        case u'$':
        case u'%':
        case u'/':
        case u'@':
        case u'"':
            return true;
        default:
            return false;
    }
}

// Built on the first call and shared afterwards. The words keep their leading dot, so the player
// types "/.examine" to reach one.
const CTokenTable& GmChatLineLocalTable() {
    static const TokenTableEntry s_entries[] = {
        {u".chatDump", GM_CHAT_LOCAL_DUMP},
        {u".examine", GM_CHAT_LOCAL_EXAMINE},
        {u".toggleexamine", GM_CHAT_LOCAL_TOGGLE_EXAMINE},
    };
    static const CTokenTable s_table = [] {
        CTokenTable table;
        table.Build(sizeof(s_entries) / sizeof(s_entries[0]), s_entries);
        return table;
    }();
    return s_table;
}

const CTokenTable& GmChatLineLinkTable() {
    static const TokenTableEntry s_entries[] = {
        {u"wiki", GM_CHAT_LINK_WIKI},   {u"report", GM_CHAT_LINK_REPORT},
        {u"help", GM_CHAT_LINK_HELP},   {u"도움", GM_CHAT_LINK_HELP},
        {u"도움말", GM_CHAT_LINK_HELP}, {u"aide", GM_CHAT_LINK_HELP},
        {u"hilfe", GM_CHAT_LINK_HELP},  {u"aiuto", GM_CHAT_LINK_HELP},
        {u"ayuda", GM_CHAT_LINK_HELP},  {u"帮助", GM_CHAT_LINK_HELP},
        {u"幫助", GM_CHAT_LINK_HELP},   {u"ヘルプ", GM_CHAT_LINK_HELP},
        {u"pomoc", GM_CHAT_LINK_HELP},
    };
    static const CTokenTable s_table = [] {
        CTokenTable table;
        table.Build(sizeof(s_entries) / sizeof(s_entries[0]), s_entries);
        return table;
    }();
    return s_table;
}

// Splits "/word rest" and looks the word up without its slash. For "/wiki Bows" the word is "wiki"
// and the argument "Bows". The argument points into raw, so it lives only as long as that buffer;
// on failure it stays null and the result is -1.
int32_t GmChatLineParse(const CTokenTable& table, const char16_t* raw, const char16_t** argument) {
    *argument = nullptr;
    if (!raw || raw[0] != u'/')
        return -1;
    const char16_t* cursor = raw + 1;
    char16_t word[GM_CHAT_LINE_CHARS];
    if (!StrTokenize(cursor, word, GM_CHAT_LINE_CHARS, u" "))
        return -1;
    while (GmChatLineIsBlank(*cursor))
        ++cursor;
    int32_t value = -1;
    if (!table.Find(word, &value))
        return -1;
    *argument = cursor;
    return value;
}

}  // namespace

// Rows are found by their page field, not by position: page 3 stands in the third row and page 1
// in the fifth. Look tabs up through GmChatGetTabChannel instead of indexing by tab.
const GmChatTabRow GM_CHAT_TAB_TABLE[CHAT_TABS] = {
    {0, 3, 722, 722, GM_CHAT_TAB_OFF_OBSERVING, 49},
    {2, 9, 723, 723, GM_CHAT_TAB_OFF_NO_GUILD, 50},
    {3, 11, 725, 724, 0, 51},
    {4, 12, 726, 726, GM_CHAT_TAB_OFF_OBSERVING, 52},
    {1, 0, 16194, 16194, GM_CHAT_TAB_OFF_NO_GUILD, 53},
    {CHAT_TAB_WHISPER, 14, 727, 727, 0, 3},
};

uint32_t GmChatGetChannelTextColor(uint32_t channel) {
    return GmChatLineChannelOf(channel).text;
}

uint32_t GmChatGetChannelLinkColor(uint32_t channel) {
    return GmChatLineChannelOf(channel).link;
}

float GmChatGetLineSpacing(uint32_t language) {
    switch (language) {
        case 1:
        case 6:
        case 7:
        case 8:
            return 6.0f;
        default:
            return 2.0f;
    }
}

uint32_t GmChatGetTabChannel(uint32_t tab) {
    for (const GmChatTabRow& row : GM_CHAT_TAB_TABLE)
        if (row.page == tab)
            return row.channel;
    return GM_CHAT_NO_CHANNEL;
}

// Key 52 gives page 4 and key 53 page 1; a key of no tab gives CHAT_TABS, which callers must not
// use as a page.
uint32_t GmChatKeyToTab(uint32_t key) {
    for (const GmChatTabRow& row : GM_CHAT_TAB_TABLE)
        if (row.hotKey == key)
            return row.page;
    return CHAT_TABS;
}

char16_t GmChatGetDesignator(uint32_t channel) {
    return GmChatLineChannelOf(channel).designator;
}

// A whisper's name and message share GM_CHAT_INSERT_MAX characters. The subtraction is unsigned,
// so the comparison also keeps a long name from wrapping to a huge limit.
uint32_t GmChatMessageMax(uint32_t tab, uint32_t nameLength) {
    if (tab != CHAT_TAB_WHISPER)
        return GM_CHAT_MESSAGE_MAX;
    // The name line holds at most GM_CHAT_NAME_MAX characters; a longer one
    // (never from the edit) still leaves room for one character.
    return nameLength < GM_CHAT_INSERT_MAX ? GM_CHAT_INSERT_MAX - nameLength : 1;
}

// The white cases come before the tab check, so a flagged line or a command never reaches the
// assertion or the table.
uint32_t GmChatLineColor(uint32_t tab, uint32_t validationFlags, const char16_t* raw) {
    if (validationFlags || (raw && raw[0] == u'/'))
        return GM_CHAT_LINE_WHITE;
    ASSERT_TEXT(tab < CHAT_TABS, "No valid case for switch variable 'm_tab'");
    return GM_CHAT_LINE_TAB_COLORS[tab];
}

// Builds the line with its channel prefix. On tab 2 "hi" becomes "@hi", while "!hi" stays as typed
// because its own designator wins; a whisper of "hi" to Bob becomes "\"Bob,hi". Text past
// GM_CHAT_LINE_CHARS is cut, and the extra element of out holds the terminator.
uint32_t GmChatCompose(uint32_t tab, const char16_t* raw, const char16_t* name,
                       char16_t out[GM_CHAT_LINE_CHARS + 1]) {
    uint32_t length = 0;
    auto put = [&](const char16_t* text) {
        for (; text && *text && length < GM_CHAT_LINE_CHARS; ++text)
            out[length++] = *text;
    };
    if (!GmChatLineStartsWithDesignator(raw)) {
        const uint32_t channel = GmChatGetTabChannel(tab);
        ASSERT_TEXT(channel != GM_CHAT_NO_CHANNEL, "COMM_TYPES != commType");
        const char16_t designator[2] = {GmChatGetDesignator(channel), 0};
        ASSERT_TEXT(designator[0], "commDesignator");
        put(designator);
        if (tab == CHAT_TAB_WHISPER) {
            put(name);
            put(u",");
        }
    }
    put(raw);
    out[length] = 0;
    return length;
}

// Starts at the second character because the first is the designator, so "@  " has no content and
// "@ a" has.
bool GmChatHasContent(const char16_t* composed) {
    if (!composed[0])
        return false;
    for (const char16_t* at = composed + 1; *at; ++at)
        if (!GmChatLineIsBlank(*at))
            return true;
    return false;
}

// Compares the validated copy with raw position by position. Marks are written only when *marked
// comes back true; otherwise the array keeps its old values and must not be read.
uint32_t GmChatCheck(const char16_t* raw, uint32_t territory, bool allowAll,
                     char16_t checked[GM_CHAT_LINE_CHARS], uint32_t* marks, uint32_t markCap,
                     bool* marked) {
    uint32_t flags = 0;
    ValidateChatText(checked, raw, GM_CHAT_LINE_CHARS, territory, allowAll, &flags);
    bool changed = false;
    uint32_t checkedLength = 0;
    for (; checked[checkedLength]; ++checkedLength)
        changed |= checked[checkedLength] != raw[checkedLength];
    *marked = changed;
    if (!changed)
        return flags;
    // Characters past the end of the checked text count as changed too: raw "abcd" checked to "xb"
    // gives 1, 0, 1, 1.
    for (uint32_t i = 0; raw[i] && i < markCap; ++i)
        marks[i] = i >= checkedLength || checked[i] != raw[i] ? 1 : 0;
    return flags;
}

// When both flags are set the bad character tip wins.
uint32_t GmChatTipText(uint32_t validationFlags) {
    if (validationFlags & GM_CHAT_FLAG_BAD_CHARACTER)
        return GM_CHAT_TEXT_BAD_CHARACTER;
    if (validationFlags & GM_CHAT_FLAG_BAD_SCRIPT)
        return GM_CHAT_TEXT_BAD_SCRIPT;
    return GM_CHAT_TEXT_NO_TIP;
}

// Through the tab table these channels are tabs 0, 3 and 4; an observer gets no script check on
// any tab.
bool GmChatTabChecksScripts(uint32_t tab, bool observing) {
    const uint32_t channel = GmChatGetTabChannel(tab);
    return !observing && (channel == 3 || channel == 11 || channel == 12);
}

int32_t GmChatParseLocalCommand(const char16_t* raw, const char16_t** argument) {
    return GmChatLineParse(GmChatLineLocalTable(), raw, argument);
}

int32_t GmChatParseLinkCommand(const char16_t* raw, const char16_t** argument) {
    return GmChatLineParse(GmChatLineLinkTable(), raw, argument);
}
