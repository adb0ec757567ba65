// The character selection screen: the frame the pre-game screen creates as
// its child 1 (style 128, no create parameter) once the player is logged
// in. It lists the account's characters, and tells the pre-game screen of
// each slot, creation, deletion, rename, selection and play through the
// notifications below.
//
// First form: a plain frame that passes every message on and answers no
// selected slot (-1); the selection screen's own work fills it in place.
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
constexpr uint32_t CHSELECT_NOTIFY_PLAY = 15;          // p1 the play record
constexpr uint32_t CHSELECT_NOTIFY_SELECTED = 16;      // p1 name or null
constexpr uint32_t CHSELECT_NOTIFY_ACCOUNT_NAME = 17;  // p1 name

constexpr unsigned CHSELECT_NAME_CHARS = 20;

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

uint32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
