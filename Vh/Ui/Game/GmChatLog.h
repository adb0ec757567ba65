// The chat log of the HUD's chat window: a scrolling list of at most
// CHAT_LOG_SIZE chat lines, the newest at the bottom.
//
// The log (GmChatLogProc) holds the game's scrolling view as child 0, whose
// page is a frame list of line frames (GmChatLogLineProc) with item codes
// 0..CHAT_LOG_SIZE-1; each line holds one marked-up text. When the log is
// full the oldest line frame is moved to the end and reused, so the log
// never holds more frames than that; while the player has scrolled up in
// the active chat the view is moved by the reused line's height and the
// visible lines stay put. A new line shows for GM_CHAT_LOG_SHOW_SECONDS and
// then, while the chat is not active, fades out over
// GM_CHAT_LOG_FADE_SECONDS; lines replayed from the chat module's history
// at creation start faded.
//
// Line text: a prefix (the clock time of the message with the time-stamp
// preference, else text 1), text 57736 on the notice channel, then the
// message, coloured by its channel (GmChat.h). The messages of the
// character client come as text 1643 (or 1644, 36304) with the sender as
// coded parameter 10 and the message as coded parameter 11; the sender
// header ends at the marker "<quote>", and everything behind it is what a
// player wrote. Once decoded, that part is rewritten (GmChatLogRewrite):
// it is shown as written (its literal quotes are taken off and it is
// quoted again as a whole), build-template codes written as "[name;code]"
// become three-part links (not on channels 3 and 12), and the whole line
// is censored with the chat filter at the preference's level. A line whose
// rewritten text is empty stays hidden, as do lines of channels the player
// hides (ChatLogIsChannelHidden); channel 7 never shows.
//
// Outside data: every text behind the marker is from other players. A
// template code is read by the account module's code reader, which refuses
// malformed codes; a code that is not a skill or equipment template, a
// name or code longer than GM_CHAT_LOG_LINK_NAME_CHARS or
// GM_CHAT_LOG_LINK_CODE_CHARS, or a line with GM_CHAT_LOG_LINKS links
// already leaves the rest of the line literal. The disclaimer texts of the
// two template types are decoded once per language.
//
// Invariants: the line count never passes CHAT_LOG_SIZE (asserted); a line's
// timer code is its item code; a link record's template type is below
// ACCOUNT_TEMPLATE_TYPES.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CHAT_LOG_SIZE = 512;
constexpr float GM_CHAT_LOG_SHOW_SECONDS = 18.5f;
constexpr float GM_CHAT_LOG_FADE_SECONDS = 2.5f;

// Bounds on what a message may make of a link.
constexpr uint32_t GM_CHAT_LOG_LINK_NAME_CHARS = 64;
constexpr uint32_t GM_CHAT_LOG_LINK_CODE_CHARS = 256;
constexpr uint32_t GM_CHAT_LOG_LINKS = 32;

// Control messages of the log.
constexpr uint32_t GM_CHAT_LOG_MSG_SET_ACTIVE = FRAME_MSG_EX;     // p1 flag
constexpr uint32_t GM_CHAT_LOG_MSG_SET_TOUCH = FRAME_MSG_EX + 1;  // p1 flag
// Notification of the log: a sender's name was clicked; p1 const char16_t*.
constexpr uint32_t GM_CHAT_LOG_NOTIFY_NAME = 7;

// Messages of a line (sent by the log; tests read them).
constexpr uint32_t GM_CHAT_LINE_MSG_REDECODE = FRAME_MSG_EX;         // 86
constexpr uint32_t GM_CHAT_LINE_MSG_GET_EXPIRED = FRAME_MSG_EX + 1;  // 87, p2 uint32_t*
constexpr uint32_t GM_CHAT_LINE_MSG_SET_EXPIRED = FRAME_MSG_EX + 2;  // 88, p1 flag
constexpr uint32_t GM_CHAT_LINE_MSG_SET_CONTENT = FRAME_MSG_EX + 3;  // 89, p1 GmChatLineContent*
constexpr uint32_t GM_CHAT_LINE_MSG_GET_SHOWN = FRAME_MSG_EX + 4;    // 90, p2 uint32_t* (not empty)
struct GmChatLineContent {
    const char16_t* coded;
    uint32_t channel;
    uint32_t timeLow;
    uint32_t timeHigh;
};

// The game UI messages the log takes (FRAME_MSG_GAME + n); the records are
// the character client's (Vh/Char/Cli/CharText.h).
constexpr uint32_t GM_UI_CHAT_TEXT = FRAME_MSG_GAME + 0x7f;    // {channel, coded}
constexpr uint32_t GM_UI_CHAT_AGENT = FRAME_MSG_GAME + 0x80;   // {sender, message, channel, ..}
constexpr uint32_t GM_UI_CHAT_SENDER = FRAME_MSG_GAME + 0x81;  // {channel, message, name, tag}
constexpr uint32_t GM_UI_CHAT_PLAYER = FRAME_MSG_GAME + 0x82;  // {channel, message, player}
constexpr uint32_t GM_UI_CHAT_REDECODE = FRAME_MSG_GAME + 0x13f;
// Broadcast when a template link is clicked: p1 GmChatTemplateLinkMsg*
// (the code is a copy, freed after the broadcast). The same message with a
// source agent asks for that agent's current build.
constexpr uint32_t GM_UI_CHAT_TEMPLATE_LINK = FRAME_MSG_GAME + 0x1c9;
struct GmChatTemplateLinkMsg {
    uint32_t sourceAgentId;  // 0 for a link
    uint32_t templateType;
    TArray<char16_t> code;
    const char16_t* name;
};

// Texts.
constexpr uint32_t GM_CHAT_TEXT_EMPTY = 1;
constexpr uint32_t GM_CHAT_TEXT_SPACE = 8;  // literal 7
constexpr uint32_t GM_CHAT_TEXT_SENDER_LINE = 1643;
constexpr uint32_t GM_CHAT_TEXT_OBSERVER_LINE = 1644;
constexpr uint32_t GM_CHAT_TEXT_TEAM_LINE = 36304;
constexpr uint32_t GM_CHAT_TEXT_SENDER_TAG = 2067;
constexpr uint32_t GM_CHAT_TEXT_NOTICE = 57736;
constexpr uint32_t GM_CHAT_TEXT_TIME_STAMP = 100270;
constexpr uint32_t GM_CHAT_TEXT_DISCLAIMER_SKILLS = 75648;
constexpr uint32_t GM_CHAT_TEXT_DISCLAIMER_EQUIPMENT = 75647;
constexpr uint32_t GM_CHAT_TIME_STAMP_COLOR = 0xc8ffffff;
constexpr uint32_t GM_CHAT_PREF_TIME_STAMPS = 86;

uint32_t GmChatLogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmChatLogLineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// ---------------------------------------------------------------------------
// The frame-free part: line formatting and the rewrite of a decoded line.

// A template link of a line: link number (from 2), template type, code and
// (censored) name.
struct GmChatLogLink {
    uint32_t number = 0;
    uint32_t templateType = 0;
    TArray<char16_t> code{128};
    TArray<char16_t> name{128};
};
// The disclaimer text of a template type (never null; "" until decoded).
using GmChatLogDisclaimerFn = const char16_t* (*)(void* user, uint32_t templateType);
struct GmChatLogRewriteEnv {
    uint32_t filterLevel;
    GmChatLogDisclaimerFn disclaimer;
    void* user;
};

// The coded line of a message: prefix, notice text, message. Replaces the
// buffer's contents; the buffer's words.
const char16_t* GmChatLogFormatLine(TArray<char16_t>* buffer, uint32_t channel,
                                    const char16_t* coded, uint64_t fileTime, bool timeStamps);
// Rewrites a decoded line into out (terminated) and the line's links
// (cleared first). Without the marker the text is copied unchanged and the
// result is false.
bool GmChatLogRewrite(uint32_t channel, const char16_t* decoded, uint32_t length,
                      const GmChatLogRewriteEnv& env, TArray<char16_t>* out,
                      TArray<GmChatLogLink>* links);
// The template type of a code (ACCOUNT_TEMPLATE_TYPE_SKILL or _EQUIP), or
// ACCOUNT_TEMPLATE_TYPES when it is none.
uint32_t GmChatLogTemplateType(const char16_t* code, uint32_t length);
