// The least form of the game windows that later work builds: the game view
// creates the HUD elements, the floating dialogs and the agent-bound frames
// by these procedures, and calls these helpers, before their windows exist.
//
// Rule: every least procedure is its own function (frames tell classes
// apart by procedure) whose body is GmLeastProc: it keeps the frame's name,
// draws nothing and passes every message to FrameDefProc, so a floating
// dialog shows as an empty titled dialog under the standard dialog class.
// The helpers answer "nothing there": no move, no item, no action
// (GM_CORE_ACTION_NONE), no commander, sizes 0, empty texts. Each name is
// the one the window's own description gives it, and the game view calls
// that name; the issue that builds a window replaces its entry in place (no
// rename, no alias). Names that the game view's description of its
// neighbours spells otherwise:
//   GmCameraSwipeZoneProc      GmSwipeZoneProc
//   GmDamageMonitorProc        GmDmgMonitorProc
//   GmChatGetChannelColor      GmChatGetChannelTextColor (GmChat.h, built)
//   GmNpcDialogueLineProc      GmAgentDialogueProc
//   GmLevelProgressLabel       GmMatchCreate (GmMatch.h, built)
//   GmBlurbItemProc            GmBlurbProc
//   GmHintItemProc             GmHintProc
//   GmNotifyItemProc           GmNotifyTextProc
//   GmUnlockBlurbItemProc      GmUnlockBlurbProc
//   GmStatBarProc              GmAgentStatusProc
//   GmMobileStartMenuProc      GmMobileMenuButtonProc
//   MobileMenuProc             GmMobileMenuProc
//   GmProximityInteractionsProc GmProximityPanelProc
//   AgentCommanderDialogProc   GmAgentCommanderProc
//   AnnouncementDialogProc     GmAnnouncementProc
//   DeckBuilderDialogProc      DeckBuilderProc
//   FriendsDialogProc          GmFriendsListDlgProc
//   MercenaryRosterDialogProc  GmMercenaryRosterProc
//   NpcInteractDialogProc      GmNpcDialogProc
//   PartyContextMenuDialogProc GmPartyContextProc
//   PetCommanderDialogProc     GmPetCommanderProc
//   SelectMissionDialogProc    GmSelectMissionProc
//   SkillCaptureDialogProc     DlgSkillCaptureProc
//   SkillPlaceDialogProc       DlgSkillPlaceProc
//   SkillTomeDialogProc        SkillTomeProc
//   VoteDialogProc             GmVoteProc
//   Templates*DialogProc       Templates*Proc (Templates/)
//   VendorDialogProc           VnFrameProc (Vendor/)
//   MapWindowDialogProc        GmMapWindowProc (Map/)
//   ObserveSelectDialogProc    ObGameSelectProc (Observe/)
//   PartyBattleDialogProc      PtBattleGuideProc (Party/)
//   PartyMinionsDialogProc     PtMinionsDialogProc (Party/)
//   PartySearchDialogProc      PtSearchProc (Party/)
//   PtMissionFrameProc         PtMissionProc (Party/)
//   DlgRedirectProc            PtRedirectProc (Party/)
//   AtMonologueProc            AtMonologProc (AgentText/)
//   AtPartyLabelProc           AtPartyProc (AgentText/)
//   AtUpdateLayout, AtReset    AtUpdate, AtShutdown (AgentText/)
//   AttributesDialogProc       AttribFrameProc (Attributes/)
//   AutoTournDialogProc        AtnMainProc (AutoTourn/)
//   BookProc                   BkMainProc (Book/)
//   CompassProc                CompassFrameProc (Compass/)
//   GuildDialogProc            GuildFrameProc (Guild/)
//   InventoryDialogProc        InvProc, and InvAccountProc, InvAggregateProc,
//                              InvAuxProc, InvEquipSetProc, InvUpgradeProc,
//                              InvSalvageProc for the Inv*DialogProc and
//                              SalvageDialogProc (Inventory/)
//   PvpItemCreateDialogProc    PvpItemCreateProc (PvpItem/)
//   ScoreChartDialogProc       ScoreChartProc (Score/)
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmLeastProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Defines one least procedure: its own function with the shared body.
#define GM_LEAST_PROC(name)                                             \
    uint32_t name(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) { \
        return GmLeastProc(hdr, p1, p2);                                \
    }
