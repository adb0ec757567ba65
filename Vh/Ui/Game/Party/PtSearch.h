// The party search dialog ("PartySearch", floating dialog 30): three tabbed
// lists (the parties advertised in the outpost by party type, the player's
// heroes, the available henchmen), the action buttons of the shown list's
// selection, the invite field, and the own listing's description with its
// party type (child 12).
//
// Invariants:
// - The buttons shown and enabled follow one mask of the shown list's
//   selection (PtSearchPartyButtons for the parties list); a button can be
//   pressed only while its action holds.
// - A listing's entry sits in the category of its party type and is shown
//   exactly when the language filter lets it through; each category counts
//   all and the shown listings and is hidden while it shows none.
// - Listing texts are other players' words: descriptions are passed through
//   ChatFilterText at the player's filter level whenever they are shown or
//   the level changes, and are bounded by the party-search client's fields.
// - The list shown last (GmContext partySearchTab) survives the dialog; a
//   disabled tab opens the next enabled list (henchmen wraps to parties).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

struct PartySearchEntry;

uint32_t PtSearchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 30
uint32_t PtSearchDescriptionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtSearchPartyListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtSearchPartyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtSearchHeroListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtSearchHenchmanListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

enum : uint32_t {
    PT_SEARCH_LIST_PARTIES = 0,
    PT_SEARCH_LIST_HEROES = 1,
    PT_SEARCH_LIST_HENCHMEN = 2,
    PT_SEARCH_LISTS = 3,
};
// The dialog's children.
enum : uint32_t {
    PT_SEARCH_CHILD_ACCEPT = 0,
    PT_SEARCH_CHILD_ADD_HERO = 1,
    PT_SEARCH_CHILD_ADD_HENCHMAN = 2,
    PT_SEARCH_CHILD_DECLINE = 3,
    PT_SEARCH_CHILD_CLOSE = 4,
    PT_SEARCH_CHILD_JOIN = 5,
    PT_SEARCH_CHILD_REMOVE = 6,
    PT_SEARCH_CHILD_CANCEL = 7,
    PT_SEARCH_CHILD_WHISPER = 8,
    PT_SEARCH_CHILD_VOTE = 9,
    PT_SEARCH_CHILD_ALL_LANGUAGES = 10,
    PT_SEARCH_CHILD_ADVERTISE = 11,
    PT_SEARCH_CHILD_DESCRIPTION = 12,
    PT_SEARCH_CHILD_INVITE = 13,
    PT_SEARCH_CHILD_PAGES = 14,
    PT_SEARCH_CHILD_HEADER = 15,
};
// The nine action buttons as mask bits.
constexpr uint32_t PT_SEARCH_BUTTONS = 9;
constexpr uint32_t PT_SEARCH_BUTTON_CHILD[PT_SEARCH_BUTTONS] = {1, 2, 0, 3, 5, 6, 7, 8, 9};
constexpr uint32_t PT_SEARCH_MASK_ACCEPT_DECLINE = 12;
constexpr uint32_t PT_SEARCH_MASK_ACCEPT = 4;
constexpr uint32_t PT_SEARCH_MASK_JOIN = 16;
constexpr uint32_t PT_SEARCH_MASK_CANCEL = 0x40;
constexpr uint32_t PT_SEARCH_MASK_WHISPER = 0x80;
constexpr uint32_t PT_SEARCH_MASK_VOTE = 0x100;
constexpr uint32_t PT_SEARCH_PREF_ALL_LANGUAGES = 43;
constexpr uint32_t PT_PARTY_TYPES = 5;
constexpr uint32_t PT_SEARCH_DESCRIPTION_CHARS = 32;

// The game UI messages the dialog broadcasts and answers (FRAME_MSG_GAME + N).
constexpr uint32_t PT_UI_SEARCH_CLOSED = 0x1b5;
constexpr uint32_t PT_UI_SEARCH_IS_OPEN = 0x1b6;  // p2 uint32_t*: written 1 while open
constexpr uint32_t PT_UI_SEARCH_OPENED = 0x1b7;
constexpr uint32_t PT_UI_CHAT_WHISPER_TO = 0x92;  // p1 the leader's name
constexpr uint32_t PT_UI_VOTE_OPEN = 0x6e;        // p1 {0, the leader's name}

// The parties list's messages.
constexpr uint32_t PT_SEARCH_LIST_MSG_GET_SELECTION = FRAME_MSG_EX;   // p2 uint32_t*
constexpr uint32_t PT_SEARCH_LIST_MSG_PARTY_SIZE = FRAME_MSG_EX + 1;  // p1 own party size
constexpr uint32_t PT_SEARCH_LIST_MSG_REFILTER = FRAME_MSG_EX + 2;
constexpr uint32_t PT_SEARCH_LIST_CHILD_HEADER = 0;
constexpr uint32_t PT_SEARCH_LIST_CHILD_VIEW = 1;
// A category's children and messages (item code = party type).
constexpr uint32_t PT_SEARCH_CATEGORY_CHILD_HEADER = 0;
constexpr uint32_t PT_SEARCH_CATEGORY_CHILD_LIST = 1;
constexpr uint32_t PT_SEARCH_CATEGORY_MSG_GET_COUNTS =
    FRAME_MSG_EX + 5;  // p2 uint32_t[2] {shown, all}
// An entry's children.
enum : uint32_t {
    PT_SEARCH_PARTY_CHILD_MARK = 0,
    PT_SEARCH_PARTY_CHILD_LEADER = 1,
    PT_SEARCH_PARTY_CHILD_STATUS = 2,
    PT_SEARCH_PARTY_CHILD_MEMBERS = 3,
    PT_SEARCH_PARTY_CHILD_DISTRICT = 4,
    PT_SEARCH_PARTY_CHILD_DESCRIPTION = 5,
    PT_SEARCH_PARTY_CHILD_HIGHLIGHT = 6,
};
constexpr uint32_t PT_SEARCH_PARTY_STYLE_TIP = 0x1000;
// The roster lists' child and their entries' children.
constexpr uint32_t PT_SEARCH_ROSTER_CHILD_VIEW = 0;
constexpr uint32_t PT_SEARCH_MEMBER_CHILD_NAME = 0;
constexpr uint32_t PT_SEARCH_MEMBER_CHILD_MARKER = 1;
constexpr uint32_t PT_SEARCH_MEMBER_IN_PARTY = 0x1;
constexpr uint32_t PT_SEARCH_MEMBER_SELECTED = 0x2;
// The description control's children.
constexpr uint32_t PT_SEARCH_DESCRIPTION_CHILD_EDIT = 0;
constexpr uint32_t PT_SEARCH_DESCRIPTION_CHILD_TYPE = 1;
constexpr uint32_t PT_SEARCH_DESCRIPTION_MSG_RELOAD = FRAME_MSG_EX + 3;  // p1 reset flag

// A listing's fields by their meaning.
uint32_t PtSearchPartyType(const PartySearchEntry& entry);
uint32_t PtSearchPartyMembers(const PartySearchEntry& entry);
uint32_t PtSearchPartyLanguage(const PartySearchEntry& entry);
uint32_t PtSearchPartyOrderKey(const PartySearchEntry& entry);

// Whether the language filter hides the listing.
bool PtSearchPartyIsFiltered(uint32_t searchId);
// Whether listing a belongs after listing b (join-request class, then key).
bool PtSearchPartyGoesAfter(uint32_t searchA, uint32_t searchB);
// The member-count line's room class: 0 fits, 1 exactly full, 2 would overflow.
uint32_t PtSearchPartyRoomClass(uint32_t searchId);
// The buttons of a selected listing: shown and disabled masks.
void PtSearchPartyButtons(uint32_t searchId, uint32_t* shown, uint32_t* disabled);
// Whether the current mission allows parties (not a guild hall, party size
// and player count above 1).
bool PtSearchMissionAllowsParties();
// The list to open from a starting one: it or the next enabled one.
uint32_t PtSearchFirstEnabledList(FrameId pages, uint32_t list);
// The preference flag that keeps a party type's category collapsed.
uint32_t PtSearchPartyCategoryPrefFlag(uint32_t type);
