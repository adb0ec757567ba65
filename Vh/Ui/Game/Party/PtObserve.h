// The observe panel: while the player observes a game, a row of party
// buttons (one per team of the observed game, and an extra button at the
// end that reports its rectangle) and below it the roster of the party
// whose button is selected.
//
// Invariants: exactly one party button is checked, the selected party's;
// the roster shown is the selected party's; game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t PtObserveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtObserveSwitchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtObserveButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The team tokens of the observed game in order (the mission client's);
// a test seam, null puts the mission client's back.
using PtTeamTokensFn = void (*)(TArray<uint32_t>* tokens);
void PtObserveSetTeamTokensSource(PtTeamTokensFn source);

enum PtObserveMsg : uint32_t {
    PT_OBSERVE_MSG_GET_HEIGHT = FRAME_MSG_EX,  // 86: p2 float*: the roster view's height
    PT_OBSERVE_MSG_SELECT = FRAME_MSG_EX + 1,  // 87: p1 const uint32_t[5], word 4 a party
};
constexpr uint32_t PT_OBSERVE_SWITCH_MSG_GET_PARTY = FRAME_MSG_EX;       // p2 uint32_t*
constexpr uint32_t PT_OBSERVE_SWITCH_MSG_SELECT = FRAME_MSG_EX + 1;      // p1 const uint32_t[5]
constexpr uint32_t PT_OBSERVE_BUTTON_MSG_SET_PARTY = FRAME_MSG_EX + 11;  // 97: p1 party id

// Notifications: the panel's parent hears 7 with the party shown, 8 with
// the extra button's PtObserveRect and 9 when the roster's content changed.
constexpr uint32_t PT_OBSERVE_NOTIFY_PARTY = 7;
constexpr uint32_t PT_OBSERVE_NOTIFY_EXTRA = 8;
constexpr uint32_t PT_OBSERVE_NOTIFY_RESIZE = 9;
struct PtObserveRect {
    float left, bottom, right, top;
    uint32_t partyId;
};

constexpr uint32_t PT_OBSERVE_CHILD_SWITCH = 0;
constexpr uint32_t PT_OBSERVE_CHILD_VIEW = 1;
constexpr uint32_t PT_OBSERVE_CHILD_EXTRA = 0;  // party buttons: party id + 1
constexpr float PT_OBSERVE_BUTTON = 24;
constexpr float PT_OBSERVE_GAP = 1;
constexpr float PT_OBSERVE_EXTRA_GAP = 8;
constexpr float PT_OBSERVE_ROW = 25;
constexpr float PT_OBSERVE_PANEL_GAP = 8;
constexpr uint32_t PT_TEXT_OBSERVE_EXTRA = 1234;
constexpr uint32_t PT_ART_OBSERVE_BUTTONS = 158269;  // 128 x 64: six 32 x 32 images
