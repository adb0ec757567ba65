// Server texts, speech and dialogs of the character client. The game
// server sends coded texts in fragments (receive 93 for speech, 128 for a
// dialog's text) and then attributes them to a speaker; a non-player
// character's dialog arrives as elements (receive 195-205) whose lists of
// values are collected beforehand (receive 132, 215, 216, 224, 249); hint
// notices, text entries and the account name record come whole. Each
// finished text goes to the interface as one game UI message.
//
// Speech (receive 94): the assembled text must pass the coded-text check
// (else "Invalid coded string received from server" is logged and nothing
// is shown); a speaker the friend list ignores is not heard; player ids
// inside the text become the players' coded names; the speaker's marker
// (string 10 or 11 by the sex in the speaker's appearance) is appended.
//
// Invariants:
// - The text buffers hold one terminated text each or nothing, at most
//   CHAR_TEXT_BUFFER_LIMIT characters; each value list at most
//   CHAR_TEXT_LIST_LIMIT values; textEntryList at most CHAR_TEXT_ENTRY_LIMIT
//   entries. A fragment or a list that would pass its limit is refused and
//   what was gathered is dropped.
// - A buffer or list is emptied after the message that consumes it, also
//   when that message is refused.
// - The dialog agent and the dialog-open flag are the only state outside
//   the context; only the first element after a dialog's start carries
//   open = 1.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_TEXT_BUFFER_LIMIT = 32768;  // characters (64 KB)
constexpr uint32_t CHAR_TEXT_LIST_LIMIT = 16384;    // values (64 KB)
constexpr uint32_t CHAR_TEXT_ENTRY_LIMIT = 1024;
constexpr uint32_t CHAR_HINT_ID_BIT_CLIENT = 0x10000000;  // hints the client raises itself
constexpr uint32_t CHAR_TEXT_SPEAKER_FEMALE = 10;         // string ids of the speaker's marker
constexpr uint32_t CHAR_TEXT_SPEAKER_MALE = 11;

// The game UI messages of this part (FRAME_MSG_GAME + N); each payload's
// record is named beside it.
enum ECharTextUiMsg : uint32_t {
    CHAR_UI_AGENT_SAYS = 0x0c,             // CharUiAgentSays
    CHAR_UI_AGENT_TEXT = 0x17,             // CharUiAgentText
    CHAR_UI_SERVER_TEXT_51 = 0x28,         // const char16_t*
    CHAR_UI_SERVER_TEXT_61 = 0x29,         // CharUiText61
    CHAR_UI_ACCOUNT_NAME = 0x2a,           // const CharAcctNameData*
    CHAR_UI_ACCOUNT_NAME_CHANGED = 0x2b,   // const CharAcctNameData*
    CHAR_UI_ACCOUNT_VALUES = 0x2c,         // const CharAcctNameData*
    CHAR_UI_LISTS_212 = 0x52,              // CharUiLists
    CHAR_UI_MSG_213 = 0x53,                // none
    CHAR_UI_NAME_253 = 0x6e,               // CharUiByteName
    CHAR_UI_SPEECH = 0x7f,                 // CharUiSpeech
    CHAR_UI_SPEECH_AGENT = 0x80,           // CharUiSpeechAgent
    CHAR_UI_SPEECH_SENDER = 0x81,          // CharUiSpeechSender
    CHAR_UI_SPEECH_PLAYER = 0x82,          // CharUiSpeechPlayer
    CHAR_UI_TEXT_126 = 0xa3,               // const CharMsgTextRecord* (also the gadgets' 266)
    CHAR_UI_DIALOG_TEXT = 0xa6,            // CharUiDialogText
    CHAR_UI_DIALOG_ELEMENT = 0xb5,         // CharUiDialogElement
    CHAR_UI_DIALOG_198 = 0xb6,             // CharUiByteValue
    CHAR_UI_HERO_LIST = 0xb7,              // CharUiHeroList
    CHAR_UI_LIST_133 = 0xb8,               // CharUiList
    CHAR_UI_LISTS_134 = 0xb9,              // CharUiLists
    CHAR_UI_LISTS_225 = 0xba,              // CharUiLists
    CHAR_UI_DIALOG_204 = 0xbb,             // const uint32_t*: the byte
    CHAR_UI_VALUES_206 = 0xbc,             // CharUiValues3 {15, first, second}
    CHAR_UI_VALUES_247 = 0xbd,             // CharUiValues3 {first, second, 0}
    CHAR_UI_HINT = 0xe1,                   // CharUiHint
    CHAR_UI_VALUE_123 = 0xe2,              // const uint32_t*
    CHAR_UI_MSG_184 = 0x14b,               // CharUiValues3 {0, 0, 1}
    CHAR_UI_TEXT_ENTRY = 0x14c,            // CharUiTextEntry
    CHAR_UI_TEXT_ENTRIES_CLEARED = 0x14d,  // none
    CHAR_UI_TEXTS_192 = 0x15d,             // CharUiTexts192
};

// The account name record (receive 48-50).
struct CharAcctNameData {
    const char16_t* name;
    uint32_t values[6];
    uint32_t zero;
};

struct CharUiAgentSays {
    uint32_t agent;
    const char16_t* name;
    const char16_t* text;
    uint32_t zero;
    uint32_t value;
};
struct CharUiAgentText {
    uint32_t agent;
    const char16_t* text;
    uint32_t zero[2];
};
struct CharUiText61 {
    const char16_t* first;   // null when empty
    const char16_t* second;  // null when empty
    uint32_t value8;
    float minusOne;
    uint32_t value;
};
struct CharUiByteName {
    uint32_t value;
    const char16_t* name;
};
struct CharUiSpeech {
    uint32_t channel;
    const char16_t* text;  // coded
};
struct CharUiSpeechAgent {
    const char16_t* shortText;
    const char16_t* text;
    uint32_t value;
    uint32_t agent;
    uint32_t zero;
};
struct CharUiSpeechSender {
    uint32_t value;
    const char16_t* text;
    const char16_t* sender;
    const char16_t* shortText;
};
struct CharUiSpeechPlayer {
    uint32_t value;
    const char16_t* text;
    uint32_t player;
};
struct CharUiDialogText {
    uint32_t one;
    uint32_t agent;
    const char16_t* text;  // null when none was sent
};
// A dialog element: the four leading words, then what the element carries
// (unused fields 0 or null):
// - 195: value; 199: value, count and list (its values);
// - 197: f = 1.0, count and list (list 0 from its second value), text,
//   first (list 0's first value);
// - 200: words[0..1]; 201: words[0]; 205: words[0..2] (kind 12) or [0..1]
//   (kind 13);
// - 202: f, count and list (list 0);
// - 203 (kind 10): count and pairs {value & 0x7fffffff, value >> 31}.
struct CharUiDialogElement {
    uint32_t kind;
    uint32_t agent;
    uint32_t value;
    uint32_t open;
    uint32_t words[3];
    float f;
    uint32_t count;
    const uint32_t* list;
    const char16_t* text;
    uint32_t first;
};
struct CharUiByteValue {
    uint32_t value8;
    uint32_t value;
};
struct CharUiHeroList {
    uint32_t value;
    uint32_t count;
    const uint32_t* entries;  // count entries of CHAR_MSG_HERO_ENTRY_WORDS words
};
struct CharUiList {
    uint32_t value;
    uint32_t count;
    const uint32_t* list;
};
// Two lists: 134 {byte, count, list 0, list 1 (same count)}; 212 {list 1
// first, then list 0; value unused}; 225 {byte, list 0, list 1}.
struct CharUiLists {
    uint32_t value;
    uint32_t count[2];
    const uint32_t* list[2];
};
struct CharUiValues3 {
    uint32_t values[3];
};
struct CharUiHint {
    uint32_t hint;
    const char16_t* texts[3];
    uint32_t second, third, fourth;
    uint32_t firstMs;  // first value x 1000 + 500
    uint32_t fifth;
};
struct CharUiTextEntry {
    const char16_t* text;
    uint32_t value;
};
struct CharUiTexts192 {
    uint32_t a;
    const char16_t* first;
    uint32_t b;
    const char16_t* second;
    uint32_t c;
};

// The account name record; null before receive 48.
const CharAcctNameData* CharCliGetAccountInfo();
// The entry at *index of the text entries, the blurb panel's lines oldest
// first (the index then moves on); false at the end.
bool CharCliBlurbEnum(uint32_t* index, const char16_t** text, uint32_t* value);
// Shows a gadget's text record (the gadget message 266, whose stub hands it
// to the character client) as CHAR_UI_TEXT_126, the same message as the
// character message 126. The record's text must be well-formed coded text.
struct CharMsgTextRecord;
void CharCliRelayGadgetText(const CharMsgTextRecord* record);
