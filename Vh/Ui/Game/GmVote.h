// The vote dialog: asks the player to confirm a vote against another party
// member and to give the reason for it (floating dialog 57, "Vote"). It
// shows a picture, the question naming the player, six reasons as radio
// buttons with the chosen reason's description, and Cancel and Vote. The
// chosen reason is the account preference PREF_VALUE_VOTE, stored at the
// click on its radio (even when the dialog is then cancelled), so the next
// vote starts with it. Vote sends the shown reason through the character
// client (game message 192) and closes the dialog.
//
// Invariants:
// - Exactly one radio is checked; it is the one the description shows and
//   the one whose reason Vote sends.
// - The leech reason (CHAR_VOTE_LEECH) is shown only when the create record
//   allows it; otherwise the shown reason falls back to 2 and the stored
//   preference is left as it is.
// - The stored reason comes from the account blob on the server: a value
//   outside 0..5 shows reason 2 and is not changed either.
// - The question keeps the name given at creation (copied then).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The create parameter (read during creation only); the game view passes
// the character client's record of the vote request in this layout.
struct GmVoteCreate {
    uint32_t leechAllowed;  // 0 disables the leech reason
    const char16_t* name;   // null: an empty dialog that cannot vote (logged)
};

enum EGmVoteChild : uint32_t {
    GM_VOTE_CHILD_RADIO_FIRST = 0,  // radios 0..5
    GM_VOTE_CHILD_CANCEL = 6,
    GM_VOTE_CHILD_VOTE = 7,
    GM_VOTE_CHILD_PICTURE = 8,
    GM_VOTE_CHILD_DESCRIPTION = 9,
    GM_VOTE_CHILD_QUESTION = 10,
};
constexpr uint32_t GM_VOTE_RADIOS = 6;
constexpr uint32_t GM_VOTE_ART = 144535;
constexpr uint32_t GM_VOTE_TEXT_QUESTION = 77607;
constexpr uint32_t GM_VOTE_TEXT_LEECH_TIP = 77612;

// The reason of a radio, the radio of a reason (GM_VOTE_RADIOS when none)
// and the texts of a radio; tests read them.
uint32_t GmVoteRadioReason(uint32_t radio);
uint32_t GmVoteReasonRadio(uint32_t reason);
uint32_t GmVoteRadioLabel(uint32_t radio);
uint32_t GmVoteRadioDescription(uint32_t radio);

uint32_t GmVoteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
