// The friends list: the floating dialog in which the player sees the
// people on their lists, grouped and sorted by name, sets their own online
// status, adds names, moves people between lists, removes them, whispers to
// them and changes the name under which a friend is listed. The list data
// and every request belong to the friend client (Vh/Friend); this window
// shows the friend client's table and turns the player's choices into its
// calls. It rebuilds rows from the friend client's UI messages, so what it
// shows is always that table.
//
// Layout: the dialog holds the content (child 0, while a character is
// logged in) or the re-login panel (child 1); the content is a scrolling
// view whose page lists the status header (item 1) and five groups
// (items 2..6). A friend of category 1 goes to group 0 (online: status 1..3)
// or group 1 (offline: 0, 4 and anything else); categories 2, 3 and 4 go to
// groups 2, 3 and 4. Each group lists its header (item 4), its add lines
// (items 1 and 2) and its rows (item 3, sorted by name without case).
//
// Invariants:
// - A row lives as long as its record's state: any change of a record
//   removes its row and adds a new one, so group, text and colours match.
// - Rows keep copies of what they show; a row action looks its record up
//   again, and a record the server removed meanwhile makes it do nothing.
// - The open groups (GmFriendsListGetOpenGroups) are kept for the
//   program's run; at most one dialog exists (asserted).
// - Names typed by the player are cut to FRIEND_NAME_CHARS - 1, normalised
//   and checked before they reach the friend client.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct FriendRecord;

constexpr uint32_t GM_FRIENDS_GROUPS = 5;
constexpr uint32_t GM_FRIENDS_GROUP_NONE = GM_FRIENDS_GROUPS;
constexpr uint32_t GM_FRIENDS_CATEGORY_1_MAX = 100;
constexpr uint32_t GM_FRIENDS_CATEGORY_2_MAX = 20;

// Dialog children.
constexpr uint32_t GM_FRIENDS_CHILD_CONTENT = 0;
constexpr uint32_t GM_FRIENDS_CHILD_REAUTH = 1;
// The content's child 0 is its view; the view's page items:
constexpr uint32_t GM_FRIENDS_CHILD_VIEW = 0;
constexpr uint32_t GM_FRIENDS_ITEM_STATUS = 1;
constexpr uint32_t GM_FRIENDS_ITEM_GROUP_FIRST = 2;  // + group
// A group's child 0 is its list; its items:
constexpr uint32_t GM_FRIENDS_GROUP_LIST = 0;
constexpr uint32_t GM_FRIENDS_GROUP_ADD_1 = 1;
constexpr uint32_t GM_FRIENDS_GROUP_ADD_2 = 2;
constexpr uint32_t GM_FRIENDS_GROUP_ROWS = 3;
constexpr uint32_t GM_FRIENDS_GROUP_HEADER = 4;
constexpr uint32_t GM_FRIENDS_GROUP_RENAME = 5;  // the rename dialog, a child of the group
// Row children.
constexpr uint32_t GM_FRIENDS_ROW_ACTION = 0;
constexpr uint32_t GM_FRIENDS_ROW_NAME = 1;
constexpr uint32_t GM_FRIENDS_ROW_STATUS = 2;
// Status header children (by name): "CharName", "StatusLabel", "StatusList".

// Group flags.
constexpr uint32_t GM_FRIENDS_FLAG_CLICK_WHISPER = 0x01;
constexpr uint32_t GM_FRIENDS_FLAG_ACTIONS = 0x3f;
constexpr uint32_t GM_FRIENDS_FLAG_ADD_1 = 0x40;
constexpr uint32_t GM_FRIENDS_FLAG_ADD_2 = 0x80;

// Row actions (the character action button's indices).
enum EGmFriendsAction : uint32_t {
    GM_FRIENDS_ACTION_WHISPER = 0,
    GM_FRIENDS_ACTION_TO_FRIENDS = 1,
    GM_FRIENDS_ACTION_REMOVE = 2,
    GM_FRIENDS_ACTION_TO_IGNORED = 3,
    GM_FRIENDS_ACTION_REMOVE_IGNORED = 4,
    GM_FRIENDS_ACTION_RENAME = 5,
};

// Colours.
constexpr uint32_t GM_FRIENDS_COLOR_ONLINE = 0xffffeab8;
constexpr uint32_t GM_FRIENDS_COLOR_OFFLINE = 0xffa0a0a0;
constexpr uint32_t GM_FRIENDS_COLOR_OTHER = 0xfff0f0f0;
constexpr uint32_t GM_FRIENDS_COLOR_HOVER = 0xfffff5df;
constexpr uint32_t GM_FRIENDS_COLOR_ERROR = 0xfffc423b;

// UI message of the chat window: whisper to p1 (the character name).
constexpr uint32_t GM_FRIENDS_UI_WHISPER = 0x92;

// Rename dialog children.
constexpr uint32_t GM_FRIENDS_RENAME_OK = 0;
constexpr uint32_t GM_FRIENDS_RENAME_CANCEL = 1;
constexpr uint32_t GM_FRIENDS_RENAME_NAME = 3;
constexpr uint32_t GM_FRIENDS_RENAME_EDIT = 5;
constexpr uint32_t GM_FRIENDS_RENAME_ERROR = 6;
constexpr uint32_t GM_FRIENDS_TEXT_RENAME_INVALID = 715;
constexpr uint32_t GM_FRIENDS_TEXT_RENAME_FILTERED = 1275;

// The group of a record (GM_FRIENDS_GROUP_NONE for a category without one)
// and a group's flags.
uint32_t GmFriendsListGroupOf(const FriendRecord& record);
uint32_t GmFriendsListGroupFlags(uint32_t group);
// The open groups, bit n for group n (all open at first).
uint32_t GmFriendsListGetOpenGroups();
// Test seam: all groups open again.
void GmFriendsListReset();

uint32_t GmFriendsListDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmFriendsListContentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmFriendsListStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: the group.
uint32_t GmFriendsListGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: const FriendRecord*.
uint32_t GmFriendsListRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmFriendsListRenameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
