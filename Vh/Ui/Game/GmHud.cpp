// The HUD elements and their helpers in their least form. See GmLeast.h.
#include "Vh/Ui/Game/GmHud.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Const/Const.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Game/GmHeroCommander.h"
#include "Vh/Ui/Game/GmLeast.h"

// Defines the proximity hint's frame procedure in its least form, together with thin helpers for
// the game view: the hero commander lookup and the title label calls forward straight to their own
// modules.
GM_LEAST_PROC(GmProximityHintProc)

const GmHeroCommander* GmHeroCommanderGet(uint32_t index) {
    return GmHeroCommanderGetSlot(index);
}

void GmItemUseOnAgent(uint32_t sourceItemId, uint32_t targetAgentId) {
    // Zero is not a valid id for either argument; both are checked separately, so the assertion
    // text names the one at fault.
    ASSERT_TEXT(sourceItemId, "sourceItemId");
    ASSERT_TEXT(targetAgentId, "targetAgentId");
}

void GmLabelCreate(FrameId gameView) {
    GmLabelShowMissionTitle(gameView);
}
void GmLabelRemove() {
    GmLabelFadeAll();
}
