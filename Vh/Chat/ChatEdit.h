// The chat edit line's state that outlives the edit control: the history of
// sent lines, the recent whisper names, the unsent text and whisper name,
// and the name completion set. Process-wide; everything runs on the game
// thread.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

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
// text; the chat log's ChatInitialize calls it.
void ChatEditInitialize();
// Frees the whisper names and the history, empties the fragments and
// unregisters the notice handler.
void ChatEditReset();
