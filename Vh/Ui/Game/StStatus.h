// The download status control "DnStat": the line of text the pre-game
// screen shows (its child 3, style 0, no create parameter) with the state of
// the running download: connecting, downloading with the percentage and the
// amount left, unpacking, failed; nothing when idle or done.
//
// First form: a text control that polls DownloadPollProgress on the frame
// tick, at most every DNSTAT_POLL_SECONDS, and sets its text only when the
// download's key changed; the shell's game entry points build it out in
// place.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float DNSTAT_POLL_SECONDS = 0.1f;

uint32_t DnStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Where the control reads the progress (a test seam; null: DownloadPollProgress).
using DnStatPollProc = void (*)(uint32_t* key, uint32_t* percent, uint32_t* state, uint32_t* bytes,
                                uint32_t* rate, int32_t* filesRemaining);
void DnStatSetPollProc(DnStatPollProc proc);
