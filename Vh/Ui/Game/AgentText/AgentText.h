// The agent-bound texts and images (children 0x1000000 to 0x4000000 plus
// n) in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t AtFloatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtModelNumberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtModelTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtMonologProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtNameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtPartyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Their per-frame layout, and their release at tear-down.
void AtUpdate();
void AtShutdown();
