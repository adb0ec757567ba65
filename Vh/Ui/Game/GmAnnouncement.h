// The announcement dialog: a plain floating window showing one longer text
// the server sent (marked up, scrolled when it does not fit). The game view
// opens it on the character client's announcement (UI message 0x10000028),
// closing the one before, so a second announcement replaces the first.
//
// Invariants: the dialog keeps no object of its own; the text lives in the
// marked-up text control that is the page of its scrolling view (child 0),
// which bounds and checks outside text. A dialog opened without a text
// shows an empty view (logged): the text is the server's.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_ANNOUNCEMENT_CHILD_VIEW = 0;
constexpr uint32_t GM_ANNOUNCEMENT_VIEW_STYLES = 0x20080;

// Create parameter: the coded text.
uint32_t GmAnnouncementProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
