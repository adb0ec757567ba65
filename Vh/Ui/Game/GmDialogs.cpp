// The floating dialogs of this folder and their helpers in their least
// form. See GmLeast.h.
#include "Vh/Ui/Game/GmDialogs.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/GmCoreAction.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmSkillText.h"
#include "Vh/Ui/Game/GmViewDialogs.h"

// The game view's names of the core actions (GmCoreAction.h).
uint32_t GmCoreActionFor(uint32_t agent) {
    return agent && AvValidate(agent) ? GmCoreActionGetPrimary(agent) : GM_CORE_ACTION_NONE;
}
void GmCoreDoAction(uint32_t action, uint32_t agent, bool singleClick) {
    if (action < WORLD_ACTIONS)
        GmCoreActionPerform(action, agent, singleClick);
}

const char16_t* GmSkGetStoreDescription(uint32_t skill, uint32_t /*reserved*/,
                                        uint32_t /*textStyle*/, uint32_t /*flag*/) {
    return GmSkGetDescriptionRange(skill);
}
