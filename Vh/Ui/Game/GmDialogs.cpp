// The floating dialogs of this folder and their helpers in their least
// form. See GmLeast.h.
#include "Vh/Ui/Game/GmDialogs.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmCoreAction.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmViewDialogs.h"

#include <cmath>

namespace {

constexpr uint32_t GM_SK_TEXT_NOTHING = 1;
constexpr uint32_t GM_SK_TEXT_NUMBER = 4;
constexpr uint32_t GM_SK_TEXT_LITERAL = 8;
// Skills a mission of that flag keeps off the bar.
constexpr uint32_t GM_SK_FLAGS_KEPT_OUT = 0x80000 | 0x2000000;
constexpr uint32_t GM_SK_MISSION_FLAG_NO_SPECIAL = 0x40000;

}  // namespace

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
GM_LEAST_PROC(GmSelectMissionProc)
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
GM_LEAST_PROC(GmVoteProc)
GM_LEAST_PROC(GmProximityPanelProc)

namespace {
uint32_t s_helpGuideMission = 0;
uint32_t s_helpGuideType = 0;
}  // namespace

void GmHelpGuideSetMission(uint32_t mission, uint32_t type) {
    s_helpGuideMission = mission;
    s_helpGuideType = type;
}

void GmHelpGuideGetMission(uint32_t* mission, uint32_t* type) {
    *mission = s_helpGuideMission;
    *type = s_helpGuideType;
}

// The game view's names of the core actions (GmCoreAction.h).
uint32_t GmCoreActionFor(uint32_t agent) {
    return agent && AvValidate(agent) ? GmCoreActionGetPrimary(agent) : GM_CORE_ACTION_NONE;
}
void GmCoreDoAction(uint32_t action, uint32_t agent, bool singleClick) {
    if (action < WORLD_ACTIONS)
        GmCoreActionPerform(action, agent, singleClick);
}
void GmProximityTick(float /*seconds*/) {}
void GmProximityClear() {}

const char16_t* GmSkFormatSeconds(float seconds) {
    ASSERT_TEXT(seconds >= 0.0f, "seconds >= 0");
    static TextBuffer s_text;
    if (!(seconds > 0.0f))
        return TextEncodeIdBuf(&s_text, GM_SK_TEXT_NOTHING);
    uint32_t quarters = uint32_t(std::lround(seconds * 4.0f));
    if (!quarters)
        quarters = 1;
    if (quarters / 4)
        TextEncodeFormatBuf(&s_text, GM_SK_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, quarters / 4)});
    else
        TextEncodeIdBuf(&s_text, GM_SK_TEXT_NOTHING);
    static constexpr char16_t FRACTIONS[4][2] = {u"", u"\u00BC", u"\u00BD", u"\u00BE"};
    if (quarters % 4)
        TextAppendFormatBuf(&s_text, GM_SK_TEXT_LITERAL,
                            {TextStr(TEXT_PARAM_STR1, FRACTIONS[quarters % 4])});
    return s_text.Ptr();
}
float GmSkGetActivationTime(uint32_t skill) {
    return ConstSkillGetData(skill)->activation;
}
const char16_t* GmSkGetAttributeName(uint32_t skill) {
    const ConstSkill* row = ConstSkillGetData(skill);
    if (row->attribute >= CHAR_ATTRIBS)
        return u"";
    static TextBuffer s_attribName;
    return TextEncodeIdBuf(&s_attribName, ConstAttribGetNameTextId(row->attribute));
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
bool GmSkIsSkillAllowed(uint32_t skillId) {
    if (!skillId)
        return true;
    const uint32_t mission = MissionCliGetMissionId();
    const ConstSkill* row = ConstSkillGetData(skillId);
    if ((row->flags & GM_SK_FLAGS_KEPT_OUT) &&
        (ConstMissionGetClientData(mission)->flags & GM_SK_MISSION_FLAG_NO_SPECIAL))
        return false;
    if (ConstSealedDeckIsOpenMission(mission))
        return true;
    const uint32_t seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
    if (!ConstSealedDeckIsMission(mission) || !seed)
        return true;
    if ((row->flags & CONST_SKILL_FLAG_PAIRED_FORM) && row->pairedSkill < SKILLS)
        row = ConstSkillGetData(row->pairedSkill);
    const bool elite = row->flags & CONST_SKILL_FLAG_LIMITED;
    if (elite && row->profession != CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled()))
        return false;
    return ConstSealedDeckHasSkill(row->id, seed, row->profession, elite) ||
           ConstSealedDeckHasSkill(row->id, seed, 0, elite);
}
void GmSkUseSkill(uint32_t agentId, uint32_t hotKey) {
    ASSERT_TEXT(agentId, "agentId");
    ASSERT_TEXT(hotKey < 8, "hotKey < 8");
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSkill(agentId, hotKey, &skill, &copy);
    if (skill)
        CharCliSkillBarUse(agentId, hotKey, AvSelectGetTarget());
}

void PersonUpdate(float /*seconds*/) {}
