// The game view's floating dialogs of this folder and the helpers they
// share; those without a header of their own are in their least form (see
// GmLeast.h for the rule). Floating dialog numbers in comments.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/GmAgentCommander.h"  // GmAgentCommanderProc, 0..6
#include "Vh/Ui/Game/GmAnnouncement.h"    // GmAnnouncementProc, 7
#include "Vh/Ui/Game/GmFriendsList.h"     // GmFriendsListDlgProc, 13
#include "Vh/Ui/Game/GmNpc.h"             // GmNpcDialogProc, 25
#include "Vh/Ui/Game/GmPerson.h"          // PersonUpdate, the person notification queue's step
#include "Vh/Ui/Game/GmPetCommander.h"    // GmPetCommanderProc, 31..38
#include "Vh/Ui/Game/GmProximity.h"       // GmProximityPanelProc, the game view's child 103
#include "Vh/Ui/Game/GmSelectMission.h"   // GmSelectMissionProc, 43
#include "Vh/Ui/Game/GmTrade.h"           // TradeDialogProc, 54

#include <cstdint>

uint32_t DeckBuilderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 10
uint32_t DyeDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 11
// The skill capture, skill place and skill tome dialogs (GmSkillCapture.h,
// GmSkillPlace.h, GmSkillTome.h).
uint32_t DlgSkillCaptureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 44
uint32_t DlgSkillPlaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);    // 45
uint32_t SkillTomeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);        // 46

// Core actions on an agent as the game view names them: the natural world
// action (GmCoreActionGetPrimary; none for an agent without a view) and its
// performing (GmCoreActionPerform, a single click suppressing the callout).
constexpr uint32_t GM_CORE_ACTION_NONE = 6;
uint32_t GmCoreActionFor(uint32_t agent);
void GmCoreDoAction(uint32_t action, uint32_t agent, bool singleClick);

// The skill description the shell's windows ask for (the store's skill
// rows): the description over the rank range (GmSkillText.h).
const char16_t* GmSkGetStoreDescription(uint32_t skill, uint32_t reserved, uint32_t textStyle,
                                        uint32_t flag);
