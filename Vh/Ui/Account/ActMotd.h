// The message of the day: the login screen's panel of announcements (child
// 4 of the login frame, "Motd"). It lists, as collapsible items of a header
// and a marked-up body, the sections of the archive's message-of-the-day
// file that match the player's text language and territory, the seasonal
// events whose dates include now, and the two weekly rotating events of
// this week; the first item starts expanded.
//
// The file (archive file 10) is a profile file from the file servers: every
// section but "ChatFilter" is one announcement with the keys "exact" and
// "partial" (flag tokens, blanks or tabs between them), "header" and
// "text". It is outside data and bounded: at most
// ACT_MOTD_MAX_ANNOUNCEMENTS announcements are taken (the rest dropped with
// one line), a header or body longer than ACT_MOTD_MAX_TEXT units is cut
// (one line), a token longer than ACT_MOTD_TOKEN_CHARS or not in the table
// drops its section (one line), and a file that is not text shows no
// announcements of its own. The seasonal rows are built from the clock's
// UTC year; a year outside 2000..2100 shows none of them (one line).
//
// ActMotdCollect is the frame-free part (filters and tables) that the panel
// and the fuzz target run; the panel rebuilds its list at creation, on a
// language change and on net codes 10 and 51.
//
// Invariants: the panel's list holds exactly the items of its last build;
// event thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Profile.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t ACT_MOTD_FILE_ID = 10;
constexpr uint32_t ACT_MOTD_MAX_ANNOUNCEMENTS = 64;
constexpr uint32_t ACT_MOTD_MAX_TEXT = 4096;
constexpr uint32_t ACT_MOTD_TOKEN_CHARS = 255;
// The text id that stands for "the entry's own literal text".
constexpr uint32_t ACT_MOTD_TEXT_LITERAL = 100298;
constexpr uint32_t ACT_MOTD_SEASONAL_ROWS = 14;
constexpr uint32_t ACT_MOTD_YEAR_FIRST = 2000;
constexpr uint32_t ACT_MOTD_YEAR_LAST = 2100;

// Panel children, and each item's.
constexpr uint32_t ACT_MOTD_CHILD_ANNOUNCE = 0;
constexpr uint32_t ACT_MOTD_CHILD_LIST = 1;
constexpr uint32_t ACT_MOTD_ITEM_CHILD_BUTTON = 0;
constexpr uint32_t ACT_MOTD_ITEM_CHILD_HEADER = 1;
constexpr uint32_t ACT_MOTD_ITEM_CHILD_BODY = 2;
constexpr uint32_t ACT_MOTD_PANEL_ART = 192406;  // 128 x 128, nine-sliced

// The flag bits of the player: bit n (< 16) text language n, bit 16 + t
// territory t (a territory of -1 counts as 0; one past 15 sets no bit).
uint32_t ActMotdClientMask(uint32_t textLanguage, int32_t territory);
// The bits of a flags value (tokens matched ignoring case). False, with
// the offending token in badToken (cut to ACT_MOTD_TOKEN_CHARS), when a
// token is unknown or too long.
bool ActMotdParseFlags(const char16_t* value, uint32_t* mask,
                       char16_t badToken[ACT_MOTD_TOKEN_CHARS + 1]);

struct ActMotdClient {
    uint32_t mask;        // ActMotdClientMask
    uint32_t nowSeconds;  // TimeGetSeconds
    uint32_t nowMinutes;  // TimeGetMinutes (the weekly rotations)
};
// One item to show: literal texts (offsets into the pool, zero-terminated)
// when the ids are ACT_MOTD_TEXT_LITERAL, else the text ids.
struct ActMotdEntry {
    uint32_t headerId;
    uint32_t bodyId;
    uint32_t header;  // offset in the pool
    uint32_t body;    // offset in the pool
};
struct ActMotdList {
    TArray<ActMotdEntry> entries;
    TArray<char16_t> pool;
};
// Every item of a build in order: the file's matching sections (profile may
// be null), the seasonal rows, rotation A, rotation B.
void ActMotdCollect(HProfile profile, const ActMotdClient& client, ActMotdList* out);

uint32_t ActMotdProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t ActMotdItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
