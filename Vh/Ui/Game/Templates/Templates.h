// The build-template windows of the game view: the load dialog
// (TemplatesLoad.h), the save dialog (TemplatesSave.h) and the manage dialog
// (TemplatesManage.h); the code dialog is still in its least form (see
// Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t TemplatesCodeProc(const FrameMsgHdr* hdr, uintptr_t p1,
                           uintptr_t p2);  // floating dialogs 47, 48
uint32_t TemplatesLoadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 49, 50
uint32_t TemplatesManageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 51
// A page of the manage dialog; create parameter: its kind.
uint32_t TemplatesManagePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t TemplatesSaveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 52, 53
