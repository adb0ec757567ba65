// The floating dialogs of this folder and their helpers in their least
// form. See GmLeast.h.
#include "Vh/Ui/Game/GmDialogs.h"

#include "Base/Rtl/Assert.h"
#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(GmAgentCommanderProc)
GM_LEAST_PROC(GmAnnouncementProc)
GM_LEAST_PROC(DeckBuilderProc)
GM_LEAST_PROC(DyeDialogProc)
GM_LEAST_PROC(GmFriendsListDlgProc)
GM_LEAST_PROC(HairStyleDialogProc)
GM_LEAST_PROC(GmHelpGuideProc)
GM_LEAST_PROC(GmMercenaryRosterProc)
GM_LEAST_PROC(GmNpcDialogProc)
GM_LEAST_PROC(GmPartyContextProc)
GM_LEAST_PROC(GmPetCommanderProc)
GM_LEAST_PROC(GmSelectMissionProc)
GM_LEAST_PROC(DlgSkillCaptureProc)
GM_LEAST_PROC(DlgSkillPlaceProc)
GM_LEAST_PROC(SkillTomeProc)
GM_LEAST_PROC(TradeDialogProc)
GM_LEAST_PROC(GmVoteProc)
GM_LEAST_PROC(GmProximityPanelProc)

uint32_t GmCoreActionFor(uint32_t /*agent*/) {
    return GM_CORE_ACTION_NONE;
}
void GmCoreDoAction(uint32_t /*action*/, uint32_t /*agent*/, bool /*singleClick*/) {}
void GmProximityTick(float /*seconds*/) {}
void GmProximityClear() {}

const char16_t* GmSkFormatSeconds(float seconds) {
    ASSERT_TEXT(seconds >= 0.0f, "seconds >= 0");
    return u"";
}
float GmSkGetActivationTime(uint32_t /*skill*/) {
    return 0.0f;
}
const char16_t* GmSkGetAttributeName(uint32_t /*skill*/) {
    return u"";
}
const char16_t* GmSkGetDescription(uint32_t /*skill*/, uint32_t /*reserved*/,
                                   uint32_t /*textStyle*/, uint32_t /*flag*/) {
    return u"";
}
const char16_t* GmSkGetSkillDescription(uint32_t /*skill*/, uint32_t /*rank*/) {
    return u"";
}
const char16_t* GmSkGetSkillDescriptionRange(uint32_t /*skill*/) {
    return u"";
}
uint32_t GmSkGetSkillRank(uint32_t /*skill*/, uint32_t /*agent*/) {
    return 0;
}
const char16_t* GmSkGetTypeName(uint32_t /*skill*/) {
    return u"";
}
bool GmSkIsSkillAllowed(uint32_t /*skillId*/) {
    return false;
}
void GmSkUseSkill(uint32_t /*agentId*/, uint32_t hotKey) {
    ASSERT_TEXT(hotKey < 8, "hotKey < 8");
}

void PersonUpdate(float /*seconds*/) {}
