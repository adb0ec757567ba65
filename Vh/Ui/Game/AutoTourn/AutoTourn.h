// The automated tournament window, the game view's floating dialog
// "AutoTourn": the tournaments the mission client knows (the list page:
// entries by start then id, the selected one's detail) and one instance of
// one of them (the instance view: detail, state line, instance drop list,
// filter menu and the parties by category, paired or plain). The frames are
// in AtnInt.h, the frame-free rules in AtnModel.h, the instance remembered
// per tournament in AtnContext.h.
//
// It announces itself with ATN_UI_SHOWN (1 on create, 0 on destroy),
// answers ATN_UI_IS_SHOWN, and while it views an instance it asks for the
// instance's parties every ATN_REFRESH_MS. ATN_MSG_VIEW opens it on one
// tournament without a way back to the list: when that tournament vanishes
// the window closes; viewed from the list, a vanished tournament returns
// there.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t ATN_UI_PARTY_BATTLES_CHANGED = 0x10000116;
constexpr uint32_t ATN_UI_TOURN_CHANGED = 0x10000160;
constexpr uint32_t ATN_UI_TOURN_PARTIES = 0x10000161;  // p1 = {tournament id, instance}
constexpr uint32_t ATN_UI_IS_SHOWN = 0x10000190;       // p2 = out word, set to 1
constexpr uint32_t ATN_UI_SHOWN = 0x10000192;          // p1 = 1 created, 0 destroyed

// Messages to the window.
constexpr uint32_t ATN_MSG_VIEW = FRAME_MSG_EX;  // p1 = pointer to a tournament id (null: ignored)
constexpr uint32_t ATN_TIMER_REFRESH = 0;

uint32_t AtnMainProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 9
