// The HUD elements of the game view and their helpers, in their least form
// (see GmLeast.h for the rule). Child codes of the game view in brackets.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Credits/GmCredits.h"
#include "Vh/Ui/Game/GmAgentDialogue.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/GmAnimMonitor.h"
#include "Vh/Ui/Game/GmBundle.h"  // the bundle indicator (11)
#include "Vh/Ui/Game/GmCinematic.h"
#include "Vh/Ui/Game/GmDmgMonitor.h"
#include "Vh/Ui/Game/GmGoldSplit.h"
#include "Vh/Ui/Game/GmItemSplit.h"
#include "Vh/Ui/Game/GmLabel.h"
#include "Vh/Ui/Game/GmLevelProgress.h"
#include "Vh/Ui/Game/GmMatch.h"
#include "Vh/Ui/Game/GmMissionProgress.h"
#include "Vh/Ui/Game/GmMobile.h"
#include "Vh/Ui/Game/GmOverlay.h"
#include "Vh/Ui/Game/GmQuestComplete.h"
#include "Vh/Ui/Game/GmSkMonitor.h"
#include "Vh/Ui/Game/GmSkWarmup.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "Vh/Ui/Game/GmStartMenu.h"
#include "Vh/Ui/Game/GmWalk.h"
#include "Vh/Ui/Game/GmWeaponBar.h"
#include "Vh/Ui/Game/StStatus.h"

#include <cstdint>

// HUD elements. The touch controls (92 to 95) are GmMobile.h's.
uint32_t GmProximityHintProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // 296
// The skill bar (113) is GmSkillBar.h's, included here for the game view.
// The camera swipe zone (12) is GmSwipeZone.h's, the performance overlay (7) GmPerf.h's.
// The screen flash (9) is GmOverlay.h's, the animation monitor (0) GmAnimMonitor.h's.
// The experience bar (85) is GmLevelProgress.h's, the mission progress block
// (90) GmMissionProgress.h's, included here for the game view; the match
// team introduction (GmMatchCreate, child 0 on a game map) GmMatch.h's, the
// completion celebration (8) GmQuestComplete.h's.
// The skill monitor (114) is GmSkMonitor.h's, included here for the game view.
// The skill warm-up (116) is GmSkWarmup.h's, included here for the game view.
// The cinematic letterbox (1) is GmCinematic.h's, the damage monitor (15)
// GmDmgMonitor.h's. The gold split dialog (117) is GmGoldSplit.h's, the item split dialogs
// (118, 119) GmItemSplit.h's, the weapon set bar (126) GmWeaponBar.h's, the
// start menu button (122) GmStartMenuBar.h's; the credits roll (2, 3) is
// Credits/GmCredits.h's, the clock (16) and the
// connection indicator (79) StStatus.h's, the agent status bars (120, 121)
// and the target frame (123) GmAgentStatus.h's, all included here for the
// game view. The frame queues (104 to 109) and the placement container (91) are
// the shell's (Vh/Ui/UiFrameQueue.h, Vh/Ui/UiPlacementContainer.h).
// Items of the frame queues: the dialogue bubbles of "NpcDialogue1" and
// "NpcDialogue2" are GmAgentDialogue.h's; "Blurb", "Hint", "NotifyText" and
// "UnlockBlurb" below.
// The blurb panel (GmBlurb.cpp) and its entries (create parameter a
// CharUiTextEntry*).
uint32_t GmBlurbProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmBlurbEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// A hint (GmHint.cpp): create parameter a CharUiHint*, read during creation.
uint32_t GmHintProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// A notification text (GmNotifyText.cpp): create parameter a MissionUiText*
// with a non-empty text.
uint32_t GmNotifyTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// An unlock blurb (GmUnlockBlurb.cpp): create parameter a GmUnlockRecord*,
// read during creation, which GmUnlockBlurbIsValid accepted. Its data by
// type: a hero {hero id, value, model file, geometry file} (words), an item
// an AccountUnlockMsg, a mission a CharUiIdValue, a skill {skill id}.
enum GmUnlockType : uint32_t {
    GM_UNLOCK_HERO = 0,
    GM_UNLOCK_ITEM = 1,
    GM_UNLOCK_MISSION = 2,
    GM_UNLOCK_SKILL = 3,
    GM_UNLOCK_TYPES = 4,
};
struct GmUnlockRecord {
    uint32_t type;
    const void* data;
};
uint32_t GmUnlockBlurbProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// False (one log line) for a record the blurb cannot show: no data, an
// unknown type, or a hero, mission or skill id outside its table.
bool GmUnlockBlurbIsValid(const GmUnlockRecord& unlock);

// The chat window (13), its callout modifier, channel colours and line
// spacing are the chat window's own (GmChat.h).

// Hero commander slots: none.
struct GmHeroCommander;
const GmHeroCommander* GmHeroCommanderGet(uint32_t index);

// Items: the item action helpers are GmItemHelpers.h; using an item on an
// agent does nothing yet.
void GmItemUseOnAgent(uint32_t sourceItemId, uint32_t targetAgentId);

// The game view's title labels (GmLabel.h): the mission title, all labels
// faded out.
void GmLabelCreate(FrameId gameView);
void GmLabelRemove();

// The walk controller's operations are in GmWalk.h.
