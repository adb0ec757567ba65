// The chat filter: censors or suppresses words in chat texts before they are
// shown, with the built-in word tables, then the player's own list
// ("ChatFilter.ini" in the user-data folder), then the data archive's list.
//
// The player's file is looked at (one look at its change time) at most once
// a second and read again only when that time advanced; a file that cannot
// be read leaves the lists as they were. The archive's list (the one the
// server sends, kept by the network client) is read once, after the network
// client's chat-filter download ended. Everything runs on the game thread.
//
// The chat module (Vh/Chat, library VhChat) filters texts with ChatFilterText: the built-in tables
// (ConstFilterChatApply), the player's "ChatFilter.ini" in the user-data folder (looked at once a
// second with one OsFileGetChangeTime, read with OsFileReadSmall only when its change time
// advanced, parsed as a profile through ProfileAddData), then the list the server sends, which the
// network client keeps in archive file 10 (GcApiReadChatFilterList, read once after
// GcApiGetChatFilterState cleared). The lists (CChatFilterList, Vh/Chat/ChatFilterList.h) keep an
// automaton over their patterns: one pass over a text finds every pattern's places, and a pattern's
// cursor into them only moves forward past what censors overwrote, so the work per text grows with
// the text and the patterns, not with their product. ChatFilterSetHost (clock, download flag,
// archive list) and ChatFilterReset are test seams; tests/TestUtil/Chat holds the plain search the
// tests and the fuzz target compare the index with.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Filters the text in place at a chat filter level 0..3 (the preference's):
// a censored word becomes dashes, a suppressed one empties the text. Level 0
// uses the player's list only.
void ChatFilterText(char16_t* text, uint32_t level);

// The player's file: its name in the user-data folder, and the largest file
// read (a larger one is refused, logged).
constexpr const char16_t* CHAT_FILTER_FILE_NAME = u"ChatFilter.ini";
constexpr size_t CHAT_FILTER_MAX_FILE_BYTES = 1024 * 1024;
// How long a look at the player's file holds.
constexpr uint32_t CHAT_FILTER_CHECK_MS = 1000;

// What the filter reaches outside itself. Null members keep the program's
// own: the network client's chat-filter download flag
// (GcApiGetChatFilterState: non-zero until the download ended) and its
// stored list (GcApiReadChatFilterList). The time is the process clock
// (TimeGetMs).
struct ChatFilterHost {
    int32_t (*downloadPending)();
    bool (*readArchiveList)(TArray<uint8_t>* data);
};
// Test seams: installs a host (null: the program's own), and forgets every
// list, the file's time and the archive list's read.
void ChatFilterSetHost(const ChatFilterHost* host);
void ChatFilterReset();
