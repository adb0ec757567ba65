// The character selection screen: the frame the pre-game screen creates as
// its child 1 (style 128, no create parameter) once the player is logged
// in. It lists the account's characters (UiChList.h) in the selector
// (child 20, UiChSelector.h), keeps the selected character by name, and
// plays, creates, deletes and logs out through its buttons; the pre-game
// screen hears of each slot, creation, deletion, rename, selection and play
// through the notifications below and draws the scene and the previews.
//
// Requests (through UiChSelectSetHost, a test seam): Play sends the play
// request (GcApiPlayCharacter) unless the server already holds the
// character as selected, behind the network wait box child 24; the delete
// reply (net code 33) and the play reply (35) end their wait boxes, net
// code 36 (a summary stored) refreshes the list, 26 and the game message
// UI_MSG_ACCOUNT_COUNTS (new account rights) the slots and the paid rename
// button. Failures show the error box child 25.
//
// The dialogs: "CharDelete" opens the delete dialog (child 15,
// UiChDelete.h), whose confirmation sends the delete request; "CharRename"
// the paid rename (child 18) and a character that must be renamed before
// play (play status 107) the forced rename (child 19, both UiChRename.h).
// While a dialog is open the screen is disabled. The info panel (child 14)
// is UiChInfo.h.
//
// Invariants:
// - The character records are outside data, read again by name for every
//   play: a character the list no longer holds (deleted or renamed by
//   another client, or whose status word says it is not playable) is never
//   played; the list is refreshed and the error box of the play reply with
//   UI_CH_SELECT_RESULT_NOT_FOUND is shown, with one log line.
// - The screen is disabled while a request of its own runs; at most one of
//   each kind.
// - The status drop list holds our own values, all below FRIEND_STATUSES
//   (asserted when a play record is built).
// - Event thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GcCharacter;
class CUiChModel;

// Control messages.
constexpr uint32_t CHSELECT_MSG_GET_SELECTED_SLOT = 86;  // p2 int32_t* out
constexpr uint32_t CHSELECT_MSG_PLAY = 87;               // p1 name or null
constexpr uint32_t CHSELECT_MSG_SELECT = 88;             // p1 name or null
constexpr uint32_t CHSELECT_MSG_FORWARD = 89;            // from the pre-game screen

// Notifications to the parent.
constexpr uint32_t CHSELECT_NOTIFY_EDIT_ACCOUNT = 7;
constexpr uint32_t CHSELECT_NOTIFY_SLOT = 8;    // p1 ChSelectSlot*
constexpr uint32_t CHSELECT_NOTIFY_CREATE = 9;  // p1 slot index
constexpr uint32_t CHSELECT_NOTIFY_LIST_RESET = 10;
constexpr uint32_t CHSELECT_NOTIFY_DELETED = 11;  // p1 name
constexpr uint32_t CHSELECT_NOTIFY_LOGOUT = 12;
constexpr uint32_t CHSELECT_NOTIFY_STORE = 13;         // p1 {a, b, c}
constexpr uint32_t CHSELECT_NOTIFY_RENAMED = 14;       // p1 ChSelectRename*
constexpr uint32_t CHSELECT_NOTIFY_PLAY = 15;          // p1 ChSelectPlay*
constexpr uint32_t CHSELECT_NOTIFY_SELECTED = 16;      // p1 name or null
constexpr uint32_t CHSELECT_NOTIFY_ACCOUNT_NAME = 17;  // p1 name

// Children by code.
constexpr uint32_t CHSELECT_CHILD_LOGOUT = 6;
constexpr uint32_t CHSELECT_CHILD_PLAY = 7;
constexpr uint32_t CHSELECT_CHILD_PLAY_NO_CHAR = 8;
constexpr uint32_t CHSELECT_CHILD_CREATE = 10;
constexpr uint32_t CHSELECT_CHILD_CREATE_NO_CHAR = 11;
constexpr uint32_t CHSELECT_CHILD_DELETE = 12;
constexpr uint32_t CHSELECT_CHILD_EDIT_ACCOUNT = 13;
constexpr uint32_t CHSELECT_CHILD_INFO = 14;
constexpr uint32_t CHSELECT_CHILD_DELETE_DIALOG = 15;  // notifies 7 with the name to delete
constexpr uint32_t CHSELECT_CHILD_RENAME = 16;
constexpr uint32_t CHSELECT_CHILD_STATUS = 17;
constexpr uint32_t CHSELECT_CHILD_PAID_RENAME_DIALOG = 18;  // notify 7: ChSelectRename*
constexpr uint32_t CHSELECT_CHILD_RENAME_DIALOG = 19;       // notify 7: ChSelectRename*
constexpr uint32_t CHSELECT_CHILD_SELECTOR = 20;
constexpr uint32_t CHSELECT_CHILD_SLOT_COUNT = 21;
constexpr uint32_t CHSELECT_CHILD_SORT = 22;
constexpr uint32_t CHSELECT_CHILD_WAIT_DELETE = 23;
constexpr uint32_t CHSELECT_CHILD_WAIT_PLAY = 24;
constexpr uint32_t CHSELECT_CHILD_ERROR = 25;

// The game message of new account rights (content counts).
constexpr uint32_t UI_MSG_ACCOUNT_COUNTS = FRAME_MSG_GAME + 6;
// The content types the screen reads: character slots beyond the first two,
// and paid renames bought.
constexpr uint32_t CHSELECT_CONTENT_SLOTS = 1;
constexpr uint32_t CHSELECT_CONTENT_RENAMES = 89;
// A play status: the character must be renamed before it plays.
constexpr uint32_t CHSELECT_PLAY_STATUS_RENAME = 107;
// The result shown with the play reply's text for a character the list no
// longer holds ("not found", as the system numbers it).
constexpr uint32_t UI_CH_SELECT_RESULT_NOT_FOUND = 2;
// The interface sound of every press.
constexpr uint32_t CHSELECT_PRESS_SOUND = 175328;
// The info panel's background art.
constexpr uint32_t CHSELECT_INFO_ART = 296984;

constexpr unsigned CHSELECT_NAME_CHARS = 20;
constexpr unsigned CHSELECT_SELECTED_CHARS = 64;
constexpr uint32_t CHSELECT_SUMMARY_BYTES = 64;

// One slot of the list: the character's record and its preview model
// (both null for an empty slot).
struct ChSelectSlot {
    const GcCharacter* record;
    CUiChModel* model;
};
struct ChSelectRename {
    char16_t oldName[CHSELECT_NAME_CHARS];
    char16_t newName[CHSELECT_NAME_CHARS];
};
// The play record: the character's district key (the four words of its
// record after the summary length), name, summary and the online status
// chosen in the status drop list.
struct ChSelectPlay {
    uint8_t key[16];
    char16_t name[CHSELECT_NAME_CHARS];
    uint32_t summaryBytes;
    uint8_t summary[CHSELECT_SUMMARY_BYTES];
    uint32_t status;
};
static_assert(sizeof(ChSelectPlay) == 128, "key, name, summary and status");

uint32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The requests the screen sends (a test seam; null members keep
// GcApiPlayCharacter, GcApiDeleteCharacter and GcApiCancel).
struct UiChSelectHost {
    void (*play)(const char16_t* name);
    void (*remove)(const char16_t* name);
    void (*cancel)(uint32_t kind);
};
void UiChSelectSetHost(const UiChSelectHost* host);
