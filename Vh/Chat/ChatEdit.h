// The chat edit line's state that outlives the edit control: the history of
// sent lines, the recent whisper names, the unsent text and whisper name,
// and the name completion set. Process-wide; everything runs on the game
// thread.
//
// The completion set is a packed sequence of terminated coded strings (text
// 8 with the name as literal parameter), one per name: the recent whisper
// names, the present players of the own party, the online friends and the
// online guild members, the player's own name left out. Friend notices and
// new whisper names only mark it stale; it is rebuilt once, on the next turn
// of the event loop (a zero-delay timer of the active event context), however
// many of them arrive in one tick. ChatEditEnable and ChatEditRebuild rebuild
// it at once. A rebuild that changes it broadcasts CHAT_EDIT_UI_COMPLETION_SET.
//
// The chat edit line (Vh/Chat/ChatEdit.cpp) reads its completion names from the friend list
// (FriendEnum), the guild client (player name, roster), the own party through Vh/Party
// (PartyCliGetOwnPlayerCount, PartyCliGetOwnPlayer), the player id through Vh/Mission and the
// character client's plain names. ChatEditInitialize (from ChatInitialize) registers its EVENT_POST
// handler on the active event context, after the friend list's. Friend notices and new whisper
// names only mark the set stale: one zero-delay timer of the active event context rebuilds it after
// that tick's messages, so a burst costs one rebuild; without an event context (tools) it is
// rebuilt at once. Tests replace the timer with ChatEditSetDeferProc and turn the loop themselves,
// and feed notices to ChatEditOnNotice.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr unsigned CHAT_EDIT_HISTORY_MAX = 50;
constexpr unsigned CHAT_EDIT_WHISPER_NAMES_MAX = 8;
// Whisper names are told apart by their first this many characters.
constexpr unsigned CHAT_EDIT_WHISPER_NAME_CHARS = 20;
// The string of a completion entry; its literal parameter is the name.
constexpr uint32_t CHAT_EDIT_COMPLETION_TEXT_ID = 8;

// Game UI message (FRAME_MSG_GAME + N) of a changed completion set; its first
// parameter points at a ChatEditUiCompletionSet.
constexpr uint32_t CHAT_EDIT_UI_COMPLETION_SET = 0x7e;
struct ChatEditUiCompletionSet {
    const char16_t* set;  // the packed coded strings
    uint32_t chars;       // every word of them, terminators included
};

void ChatEditHistoryAdd(const char16_t* text);
const char16_t* ChatEditHistoryOlder();  // null: empty history
const char16_t* ChatEditHistoryNewer();  // null: past the newest line
void ChatEditHistoryResetCursor();

void ChatEditAddWhisperName(const char16_t* name);
const char16_t* ChatEditGetLastWhisperName();  // null: none

void ChatEditSetFragmentMessage(const char16_t* text, uint32_t hadFocus);
void ChatEditSetFragmentWhisperName(const char16_t* text, uint32_t hadFocus);
void ChatEditGetFragmentMessage(TArray<char16_t>* text, uint32_t* hadFocus);
void ChatEditGetFragmentWhisperName(TArray<char16_t>* text, uint32_t* hadFocus);

void ChatEditGetCompletionSet(TArray<char16_t>* packedEncodedTextSet);
void ChatEditEnable();
void ChatEditDisable();
void ChatEditRebuild();

// Copies a player name without its decoration (a trailing "[TAG]" or
// "(...)" word) into dest, always terminated.
void ChatCopyName(char16_t* dest, const char16_t* source, uint32_t destCharCount);

// Resets the state, registers the edit line's notice handler (friend
// notices rebuild the completion set) and sets both fragments to the empty
// text; the chat log's ChatInitialize calls it. The handler goes on the
// active event context; without one (tools, tests) none is registered.
void ChatEditInitialize();
// Frees the whisper names and the history, empties the fragments and
// unregisters the notice handler.
void ChatEditReset();

// The EVENT_POST handler ChatEditInitialize registers (for tests, fuzz
// targets and benchmarks that feed notices directly).
struct EventInfo;
void ChatEditOnNotice(const EventInfo* info, const void* payload);

// Test seam: where the stale completion set's rebuild is deferred to. defer
// gets the procedure to run once later; null restores the default (a
// zero-delay timer of the active event context, or at once when the thread
// has none).
using ChatEditDeferProc = void (*)(void (*run)());
void ChatEditSetDeferProc(ChatEditDeferProc defer);
