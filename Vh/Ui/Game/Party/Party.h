// The party windows in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t PtFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // children 99, 147
uint32_t PtFrameMobileProc(const FrameMsgHdr* hdr, uintptr_t p1,
                           uintptr_t p2);  // child 99 of the touch HUD
uint32_t PtMissionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);             // child 100
uint32_t PtRedirectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);            // child 101
uint32_t PtObservedPartiesHudProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 98
uint32_t PartyBattleDialogProc(const FrameMsgHdr* hdr, uintptr_t p1,
                               uintptr_t p2);  // floating dialog 27
uint32_t PtMinionsDialogProc(const FrameMsgHdr* hdr, uintptr_t p1,
                             uintptr_t p2);                                 // floating dialog 29
uint32_t PtSearchProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 30
