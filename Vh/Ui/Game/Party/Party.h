// The party windows; those still in their least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Party/PtBattleGuide.h"
#include "Vh/Ui/Game/Party/PtFrame.h"
#include "Vh/Ui/Game/Party/PtMission.h"
#include "Vh/Ui/Game/Party/PtObservedParties.h"
#include "Vh/Ui/Game/Party/PtSearch.h"

#include <cstdint>

// The party window (children 99 and 147; child 99 of the HUD layout):
// PtFrameProc and PtFrameHudProc of Vh/Ui/Game/Party/PtFrame.h.
// The party mission panel (child 100) and the redirect panel (child 101):
// Vh/Ui/Game/Party/PtMission.h.
// The observed parties HUD (child 98): Vh/Ui/Game/Party/PtObservedParties.h.
// The battle guide (floating dialog 27): Vh/Ui/Game/Party/PtBattleGuide.h.
uint32_t PtMinionsDialogProc(const FrameMsgHdr* hdr, uintptr_t p1,
                             uintptr_t p2);  // floating dialog 29
// The party search dialog (floating dialog 30): Vh/Ui/Game/Party/PtSearch.h.
