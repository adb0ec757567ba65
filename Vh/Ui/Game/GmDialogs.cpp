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

GM_LEAST_PROC(GmAgentCommanderProc)
GM_LEAST_PROC(DeckBuilderProc)
GM_LEAST_PROC(DyeDialogProc)
// The pet commander keeps the pet it commands (its create parameter): it
// names it to the game view (GM_DLG_PET_COMMANDER_MSG_GET_AGENT) and claims
// it in the view's toggle question (UI message 0x100001bc {pet, handled}),
// so that the pet's key closes the dialog it opened; otherwise least.
uint32_t GmPetCommanderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    constexpr uint32_t PET_QUERY = FRAME_MSG_GAME + 0x1bc;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            *hdr->param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            FrameRegisterMsg(hdr->frameId, PET_QUERY);
            break;
        case GM_DLG_PET_COMMANDER_MSG_GET_AGENT:
            return uint32_t(*hdr->param);
        case PET_QUERY:
            if (auto* query = reinterpret_cast<uint32_t*>(p1);
                query && *hdr->param && query[0] == *hdr->param)
                query[1] = 1;
            return 0;
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            break;
        default:
            break;
    }
    return GmLeastProc(hdr, p1, p2);
}
GM_LEAST_PROC(DlgSkillCaptureProc)
GM_LEAST_PROC(DlgSkillPlaceProc)
GM_LEAST_PROC(SkillTomeProc)
GM_LEAST_PROC(TradeDialogProc)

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
