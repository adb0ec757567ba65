// The HUD's chat window (GmChatProc, the game view's child 13 "Chat"): the
// chat log, a row of six channel tabs, a strip of six channel filter check
// boxes, the message line and, on the whisper tab, the name line. It has
// three visible states (closed, open, input), keeps its state and tab in the
// local preferences and is opened and closed by the game view's key
// commands through its messages 86..91.
//
// The window (GmChat.cpp) owns the children, the tabs, the filter strip and
// the states; the edit lines (GmChatEdit.cpp) compose, check and send lines,
// answer the local and link commands, recall history and start whispers; the
// frame-free line logic both use (GmChatLine.cpp) is declared here so that a
// fuzz target can drive it without frames.
//
// Outside data: every typed, pasted or inserted line passes ValidateChatText
// before it can be sent; a composed line never exceeds
// GM_CHAT_LINE_CHARS characters; nothing asserts on text. The saved state and
// tab are range-checked before use.
//
// Invariants: the record exists from the window's create to its destroy;
// m_state is 0..2, or 3 before the first GmChatSetState; m_tab is 0..5, or
// 6 before the first one; the swap class entry holds one of the two class
// procedures below once the first state is set.
//
// Shared helpers: the channel colours and the line spacing of the chat log,
// and the callout modifier test of the HUD parts.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// ARGB.
uint32_t GmChatGetChannelTextColor(uint32_t channel);
uint32_t GmChatGetChannelLinkColor(uint32_t channel);
// The top margin of a chat line: 6 for the text languages 1, 6, 7 and 8
// (their scripts reach higher), 2 for the others.
float GmChatGetLineSpacing(uint32_t language);
// Whether a click is a party callout: false while observing, else whether an
// OS key bound to key command GM_CHAT_KEY_CALLOUT (Ctrl by default) is held.
bool GmChatIsCalloutModifierDown();

uint32_t GmChatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmChatEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmChatErrorTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmChatFiltersProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmChatClosedClassProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmChatOpenClassProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// States.
constexpr uint32_t CHAT_STATE_CLOSED = 0;
constexpr uint32_t CHAT_STATE_OPEN = 1;
constexpr uint32_t CHAT_STATE_INPUT = 2;
constexpr uint32_t CHAT_STATE_UNSET = 3;

// Tabs: page codes of the chat page control; CHAT_TABS is "no tab".
constexpr uint32_t CHAT_TABS = 6;
constexpr uint32_t CHAT_TAB_WHISPER = 5;
// Channels (the chat client's COMM_TYPES); GM_CHAT_NO_CHANNEL is none.
constexpr uint32_t GM_CHAT_NO_CHANNEL = 15;

// Children by code.
enum GmChatChild : uint32_t {
    GM_CHAT_CHILD_BUTTON = 0,   // "BtnStateSwitch"
    GM_CHAT_CHILD_MESSAGE = 1,  // "EditMessage"
    GM_CHAT_CHILD_NAME = 2,     // "EditName"
    GM_CHAT_CHILD_FILTERS = 3,  // "Filters"
    GM_CHAT_CHILD_LOG = 4,      // "Log"
    GM_CHAT_CHILD_TABS = 5,     // "Tabs"
};
// The error tip of an edit line.
constexpr uint32_t GM_CHAT_CHILD_ERROR_TIP = 0x1000000;
constexpr float GM_CHAT_ERROR_TIP_WIDTH = 400;

// Messages of the window.
enum GmChatMsg : uint32_t {
    GM_CHAT_MSG_CLOSE = FRAME_MSG_EX,           // 86
    GM_CHAT_MSG_FOCUS = FRAME_MSG_EX + 1,       // 87
    GM_CHAT_MSG_IS_CLOSED = FRAME_MSG_EX + 2,   // 88: result, and *p2 (uint32_t*) when given
    GM_CHAT_MSG_OPEN = FRAME_MSG_EX + 3,        // 89
    GM_CHAT_MSG_OPEN_INPUT = FRAME_MSG_EX + 4,  // 90
    GM_CHAT_MSG_WHISPER = FRAME_MSG_EX + 5,     // 91: p1 name or null
};
// Messages of an edit line (GmChatEditProc).
constexpr uint32_t GM_CHAT_EDIT_MSG_REDRAW = 100;
constexpr uint32_t GM_CHAT_EDIT_MSG_SET_TIP = 101;  // p1 text id; GM_CHAT_TEXT_NO_TIP removes it
// Notifications of an edit line to the window.
constexpr uint32_t GM_CHAT_EDIT_NOTIFY_COLOR = 13;  // p2 uint32_t* colour (0: the edit's own)
constexpr uint32_t GM_CHAT_EDIT_NOTIFY_KEY = 14;    // p1 const FrameMsgKey*; result 1: swallowed

// Game UI messages.
constexpr uint32_t GM_UI_GUILD_JOINED = FRAME_MSG_GAME + 0xcb;
constexpr uint32_t GM_UI_GUILD_NONE = FRAME_MSG_GAME + 0xcc;
constexpr uint32_t GM_UI_CHAT_INSERT = FRAME_MSG_GAME + 0x193;  // p1 text
constexpr uint32_t GM_UI_EXAMINE_TARGET = FRAME_MSG_GAME + 0x19b;
constexpr uint32_t GM_UI_EXAMINE_TOGGLE = FRAME_MSG_GAME + 0x19c;
constexpr uint32_t GM_UI_HELP_OPEN = FRAME_MSG_GAME + 0x1a0;
constexpr uint32_t GM_UI_REPORT_PLAYER = FRAME_MSG_GAME + 0x6e;  // p1 GmChatReport*
struct GmChatReport {
    uint32_t zero;
    const char16_t* name;
};

// Key commands.
constexpr uint32_t GM_CHAT_KEY_CALLOUT = 148;
constexpr uint32_t GM_CHAT_KEY_SLASH = 192;

// Texts.
constexpr uint32_t GM_CHAT_TEXT_TITLE = 845;
constexpr uint32_t GM_CHAT_TEXT_HINT_NAME = 730;
constexpr uint32_t GM_CHAT_TEXT_HINT_WHISPER = 729;
constexpr uint32_t GM_CHAT_TEXT_HINT_FIRST_USE = 728;
constexpr uint32_t GM_CHAT_TEXT_BAD_CHARACTER = 715;
constexpr uint32_t GM_CHAT_TEXT_BAD_SCRIPT = 714;
constexpr uint32_t GM_CHAT_TEXT_NO_TIP = 100298;
constexpr uint32_t GM_CHAT_TEXT_INSERT_TOO_LONG = 63457;
constexpr uint32_t GM_CHAT_NOTICE_CHANNEL = 7;
constexpr uint32_t GM_CHAT_URL_WIKI = 20;
constexpr uint32_t GM_CHAT_URL_CHARS = 256;

// Sends a chat line (a composed line or a command such as "/.write") to the
// game server through the comm client, for a target agent or 0; false when
// the comm client refused it.
bool GmChatSendText(const char16_t* line, uint32_t target);

// ---------------------------------------------------------------------------
// The frame-free line logic.

// A composed line: designator, name, comma and message; with its terminator.
constexpr uint32_t GM_CHAT_LINE_CHARS = 122;
constexpr uint32_t GM_CHAT_MESSAGE_MAX = 121;
constexpr uint32_t GM_CHAT_INSERT_MAX = 120;
constexpr uint32_t GM_CHAT_NAME_MAX = 20;
// Validation flags (ValidateChatText's failures).
constexpr uint32_t GM_CHAT_FLAG_CUT = 0x1;
constexpr uint32_t GM_CHAT_FLAG_BAD_CHARACTER = 0x2;
constexpr uint32_t GM_CHAT_FLAG_BAD_SCRIPT = 0x8;

struct GmChatTabRow {
    uint32_t page;
    uint32_t channel;
    uint32_t label;
    uint32_t observerLabel;
    uint32_t disableFlags;  // GM_CHAT_TAB_OFF_...
    uint32_t hotKey;        // with Shift
};
constexpr uint32_t GM_CHAT_TAB_OFF_OBSERVING = 0x1;
constexpr uint32_t GM_CHAT_TAB_OFF_NO_GUILD = 0x2;
// In the order the pages are added.
extern const GmChatTabRow GM_CHAT_TAB_TABLE[CHAT_TABS];

// The channel of a tab (GM_CHAT_NO_CHANNEL above 5); the tab of a hot key
// code (CHAT_TABS for any other key); a channel's designator (0: none).
uint32_t GmChatGetTabChannel(uint32_t tab);
uint32_t GmChatKeyToTab(uint32_t key);
char16_t GmChatGetDesignator(uint32_t channel);
// The message line's maximum length on a tab with a name line of that length.
uint32_t GmChatMessageMax(uint32_t tab, uint32_t nameLength);
// The colour of the message line's text: white with validation flags or a
// command, else the tab's. Asserts tab < CHAT_TABS.
uint32_t GmChatLineColor(uint32_t tab, uint32_t validationFlags, const char16_t* raw);
// The line sent for raw text on a tab (a whisper adds the name and a comma),
// cut to GM_CHAT_LINE_CHARS characters and terminated; its length. Asserts a
// tab whose channel has a designator.
uint32_t GmChatCompose(uint32_t tab, const char16_t* raw, const char16_t* name,
                       char16_t out[GM_CHAT_LINE_CHARS + 1]);
// Whether a composed line carries anything behind its first character but
// blanks (characters 9..13 and 32).
bool GmChatHasContent(const char16_t* composed);
// Checks raw under the territory's scripts (every script with allowAll) into
// checked (GM_CHAT_LINE_CHARS characters with the terminator); the flags.
// marks receives one word per character of raw (up to markCap), 1 where the
// check changed it or cut it off; false (and marks untouched) when nothing
// inside the checked text changed.
uint32_t GmChatCheck(const char16_t* raw, uint32_t territory, bool allowAll,
                     char16_t checked[GM_CHAT_LINE_CHARS], uint32_t* marks, uint32_t markCap,
                     bool* marked);
// The error tip's text for validation flags.
uint32_t GmChatTipText(uint32_t validationFlags);
// Whether the channel of a tab restricts its scripts to the territory's
// (the public channels 3, 11 and 12 for a player who is not observing).
bool GmChatTabChecksScripts(uint32_t tab, bool observing);

// Commands: "/" then a word and, behind the blanks that follow it, the
// argument. The value of a known word, or -1 (not a command, or unknown).
enum GmChatLocalCommand : int32_t {
    GM_CHAT_LOCAL_EXAMINE = 1,
    GM_CHAT_LOCAL_TOGGLE_EXAMINE = 2,
    GM_CHAT_LOCAL_DUMP = 4,
};
enum GmChatLinkCommand : int32_t {
    GM_CHAT_LINK_WIKI = 0,
    GM_CHAT_LINK_REPORT = 1,
    GM_CHAT_LINK_HELP = 2,
};
int32_t GmChatParseLocalCommand(const char16_t* raw, const char16_t** argument);
int32_t GmChatParseLinkCommand(const char16_t* raw, const char16_t** argument);
