// The party context menu: a small confirmation that the party window puts
// up for one of its actions (floating dialog 28, "PartyContextMenu"): a
// header text and an accept and a cancel button. The dialog knows nothing
// of the action: the caller hands it the texts and three words of its own,
// and gets the words back (notification 7, p1 a pointer to them) when the
// player accepts. Accepting does not close the dialog (its parent does,
// when it acts on the words); Cancel closes it through FrameClose.
//
// Invariants:
// - The words are copied at creation; the record need not outlive it.
// - The width is always 300; the header band keeps its measured height.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_PARTY_CONTEXT_WORDS = 3;

// The create parameter (read during creation only).
struct GmPartyContextOptions {
    const char16_t* headerText;  // coded; null: an empty menu (logged)
    const char16_t* acceptText;  // coded
    const char16_t* cancelText;  // coded
    uint32_t words[GM_PARTY_CONTEXT_WORDS];
};

enum EGmPartyContextChild : uint32_t {
    GM_PARTY_CONTEXT_CHILD_HEADER = 0,
    GM_PARTY_CONTEXT_CHILD_ACCEPT = 1,
    GM_PARTY_CONTEXT_CHILD_CANCEL = 2,
};
constexpr uint32_t GM_PARTY_CONTEXT_NOTIFY_ACCEPT = 7;  // p1 const uint32_t[3]
constexpr float GM_PARTY_CONTEXT_WIDTH = 300;
constexpr float GM_PARTY_CONTEXT_MIN_BUTTON = 100;

uint32_t GmPartyContextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
