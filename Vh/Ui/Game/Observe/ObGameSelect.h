// Picking a game to watch: the floating dialog "ObserveSelect"
// (ObGameSelectProc, declared with the other observer windows in
// Observe.h) and the observable games list it shows (ObGameListProc): the
// mission client's published games grouped into collapsible categories by
// display category (ObGameList.h), one selected game across all of them,
// and an Observe button that asks the server to watch the selected game.
//
// The dialog asks the mission client for the list when it opens and every
// 15 s (the mission client answers from its last list within 15 s), then
// merges: games gone are removed, new games added, the rest kept with the
// selection. An observe request stays pending (the button disabled) until
// UI_MSG_OBSERVE_REPLY. With auto-observe on (ObAutoObserve.h) the dialog
// watches the rotation's next game whenever the switch's countdown runs
// out; a game the server no longer offers is skipped and counted down
// again.
//
// Invariants:
// - A row's child code is its game key; a category row's is its display
//   category. Keys are the server's: a key the mission client no longer
//   has is removed at the next refresh, never looked up blindly.
// - The list's selection names a row that exists, or none (0).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct MissionCliObservable;

constexpr uint32_t OB_UI_MSG_OBSERVE_REPLY = 0x1000010d;
constexpr float OB_SELECT_REFRESH_SECONDS = 15.0f;

// The dialog's children.
enum ObGameSelectChild : uint32_t {
    OB_SELECT_CHILD_CAPTION = 0,
    OB_SELECT_CHILD_LIST = 1,
    OB_SELECT_CHILD_NO_GAMES = 2,
    OB_SELECT_CHILD_CLOSE = 3,
    OB_SELECT_CHILD_OBSERVE = 4,
    OB_SELECT_CHILD_AUTO = 5,  // the auto-observe switch (ObAutoObserve.h)
};

// The list's control messages.
enum ObGameListMsg : uint32_t {
    OB_LIST_MSG_ADD = FRAME_MSG_EX,  // p1 const MissionCliObservable*
    OB_LIST_MSG_CLEAR,               // remove every category
    OB_LIST_MSG_GET_KEYS,            // p1 OB_LIST_KEYS_*, p2 TArray<uint32_t>* (appended)
    OB_LIST_MSG_REMOVE,              // p1 game key
    OB_LIST_MSG_SELECT_FIRST,        // p2 uint32_t*: the key selected, 0 when none
};
constexpr uint32_t OB_LIST_KEYS_COLLAPSED = 1;
constexpr uint32_t OB_LIST_KEYS_EXPANDED = 2;
constexpr uint32_t OB_LIST_KEYS_ALL = 3;

// The list's notifications to the dialog.
constexpr uint32_t OB_LIST_NOTIFY_TOGGLED = 7;    // a category collapsed or expanded
constexpr uint32_t OB_LIST_NOTIFY_ACTIVATED = 8;  // a game's row double pressed
constexpr uint32_t OB_LIST_NOTIFY_SELECTED = 9;   // p1 the key, 0 when none

// A category row's child codes and its rows' (for tests and forms).
constexpr uint32_t OB_CATEGORY_CHILD_HEADER = 0;
constexpr uint32_t OB_CATEGORY_CHILD_LIST = 1;
constexpr uint32_t OB_ENTRY_CHILD_ICON = 0;  // none when the game has no icon
constexpr uint32_t OB_ENTRY_CHILD_SELECT = 1;
constexpr uint32_t OB_ENTRY_CHILD_EVENT = 2;
constexpr uint32_t OB_ENTRY_CHILD_TITLE = 3;
constexpr uint32_t OB_LIST_CHILD_CARD = 1;
// The card of the selected game: teams, mission and running time.
enum ObGameCardChild : uint32_t {
    OB_CARD_CHILD_TEAM_1 = 0,
    OB_CARD_CHILD_TEAM_2 = 1,
    OB_CARD_CHILD_VERSUS = 2,
    OB_CARD_CHILD_MISSION = 3,
    OB_CARD_CHILD_TIME = 4,
    OB_CARD_CHILD_TABARD_1 = 5,
    OB_CARD_CHILD_TABARD_2 = 6,
    OB_CARD_CHILD_PICTURE = 7,
};

uint32_t ObGameListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The fields of a published game as the list reads them.
uint32_t ObGameMissionId(const MissionCliObservable& game);
uint32_t ObGameMinutes(const MissionCliObservable& game);
uint32_t ObGameCategory(const MissionCliObservable& game);
uint32_t ObGameEventId(const MissionCliObservable& game);

// The list's category row frame of a display category (0 when none) and a
// game's row frame (0 when the list holds no such game).
FrameId ObGameListGetCategory(FrameId list, uint32_t displayCategory);
FrameId ObGameListGetEntry(FrameId list, uint32_t gameKey);
// The dialog's selected key (0: none).
uint32_t ObGameSelectGetSelected(FrameId dialog);
