// The rename character dialogs of the character selection screen:
// - UiChRenameProc, the forced rename: the screen opens it as its child 19
//   for a character whose play status says it must be renamed before play
//   (107). The player enters a new name in the name creator; the dialog
//   sends the rename request (GcApiRenameCharacter), waits for its reply
//   (net code 37) behind the network wait box and reports the result.
// - UiChPaidRenameProc (UiChPaidRename.cpp), the paid rename: the
//   "CharRename" button opens it as child 18. The player retypes the
//   current name, enters the new one and confirms once more; the request is
//   GcApiPaidRenameCharacter (net code 203), and each success counts one
//   more paid rename used (GcApiAddRenameUsed).
//
// Both take a pointer to the character's name as create parameter (asserted)
// and notify the parent 7 with a ChSelectRename {old, new} when renamed
// (then destroy themselves) and 8 when cancelled. A refusal shows the error
// box (child 3) and keeps the dialog open for another name; a reply
// cancelled by the user only closes the wait box. The wait box's own
// cancel button does not cancel the request: the dialog keeps waiting.
//
// Invariants:
// - Names are copied bounded (CHSELECT_NAME_CHARS units) and terminated,
//   those of a reply too; a reply for another rename than the one asked for
//   is logged and ignored.
// - While its request runs the dialog is disabled and its rename button
//   with it; at most one request runs.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The forced rename's children.
constexpr uint32_t CHRENAME_CHILD_CANCEL = 0;
constexpr uint32_t CHRENAME_CHILD_RENAME = 1;
constexpr uint32_t CHRENAME_CHILD_WAIT = 2;
constexpr uint32_t CHRENAME_CHILD_ERROR = 3;
constexpr uint32_t CHRENAME_CHILD_NAME = 4;
constexpr uint32_t CHRENAME_CHILD_TEXT = 5;

// The paid rename's children beyond those (0 to 3 as above).
constexpr uint32_t CHPAIDRENAME_CHILD_RETYPE = 4;
constexpr uint32_t CHPAIDRENAME_CHILD_NAME = 5;
constexpr uint32_t CHPAIDRENAME_CHILD_TEXT = 6;
constexpr uint32_t CHPAIDRENAME_CHILD_LABEL_RETYPE = 7;
constexpr uint32_t CHPAIDRENAME_CHILD_LABEL_NAME = 8;
constexpr uint32_t CHPAIDRENAME_CHILD_AVAILABLE_IMAGE = 9;
constexpr uint32_t CHPAIDRENAME_CHILD_AVAILABLE_TEXT = 10;
constexpr uint32_t CHPAIDRENAME_CHILD_MATCH_IMAGE = 11;
constexpr uint32_t CHPAIDRENAME_CHILD_MATCH_TEXT = 12;
constexpr uint32_t CHPAIDRENAME_CHILD_CONFIRM = 13;
// The condition images.
constexpr uint32_t CHPAIDRENAME_IMAGE_MET = 1;
constexpr uint32_t CHPAIDRENAME_IMAGE_UNMET = 3;
// The content type that counts the paid renames bought.
constexpr uint32_t CHPAIDRENAME_CONTENT_RENAMES = 89;

constexpr uint32_t CHRENAME_NOTIFY_RENAMED = 7;  // p1 const ChSelectRename*
constexpr uint32_t CHRENAME_NOTIFY_CANCEL = 8;

uint32_t UiChRenameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiChPaidRenameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The requests the dialogs send (a test seam; null members keep
// GcApiRenameCharacter and GcApiPaidRenameCharacter).
struct UiChRenameHost {
    void (*rename)(const char16_t* oldName, const char16_t* newName);
    void (*paidRename)(const char16_t* oldName, const char16_t* newName);
};
void UiChRenameSetHost(const UiChRenameHost* host);

// The paid renames left: bought (content type 89) less used, at least 0.
uint32_t UiChPaidRenamesLeft();
