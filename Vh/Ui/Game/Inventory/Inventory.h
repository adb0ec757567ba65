// The inventory windows in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t InvProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);         // floating dialog 17
uint32_t InvAccountProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 18
uint32_t InvAggregateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 19
uint32_t InvAuxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);        // 20
uint32_t InvEquipSetProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);   // 21
uint32_t InvUpgradeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 22
uint32_t InvSalvageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 41

// An item tooltip was shown: p1 = pointer to {tooltip frame id, item id}.
constexpr uint32_t UI_MSG_ITEM_TIP_SHOWN = FRAME_MSG_GAME + 0x1ad;
