// Template summary texts and shown skills: see TemplatesSummary.h.
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"

#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <array>

namespace {

const char16_t* Literal(const char16_t* text) {
    return TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, text)});
}

// The coded name of a profession, null for none (or a value past the table).
const char16_t* ProfessionPart(uint32_t profession, bool warn) {
    if (profession == CHAR_PROFESSION_NONE || profession >= CHAR_PROFESSIONS)
        return nullptr;
    const char16_t* name = TextEncodeId(ConstCharGetProfessionName(profession));
    return warn ? TemplatesSummaryWarning(name) : name;
}

}  // namespace

uint32_t TemplatesSummaryErrorTextId(uint32_t storeError) {
    switch (storeError) {
        case ACCOUNT_TEMPLATE_ERROR_INVALID:
            return TEMPLATES_SUMMARY_TEXT_ERROR_DATA;
        case ACCOUNT_TEMPLATE_ERROR_FILE:
            return TEMPLATES_SUMMARY_TEXT_ERROR_FILE;
        default:
            return TEMPLATES_SUMMARY_TEXT_ERROR_OTHER;
    }
}

const char16_t* TemplatesSummaryWarning(const char16_t* coded) {
    const char16_t* text = TextConcat(Literal(u"<c=@Warning>"), coded);
    return TextConcat(text, Literal(u"</c>"));
}

const char16_t* TemplatesSummarySkillProfessionText(uint32_t targetAgentId,
                                                    const AccountTemplateDataSkill* data) {
    uint32_t flags = 0;
    if (targetAgentId)
        TemplatesSkillsCanApply(targetAgentId, data, &flags);
    const char16_t* primary =
        ProfessionPart(data->profPrimary, flags & TEMPLATES_CAN_APPLY_ERROR_PROFESSION);
    if (AccountTemplateUsesSecondary(*data)) {
        const char16_t* secondary =
            ProfessionPart(data->profSecondary, flags & TEMPLATES_CAN_APPLY_ERROR_SECONDARY);
        if (secondary) {
            return TextEncodeFormat(
                TEMPLATES_SUMMARY_TEXT_TWO_PROFESSIONS,
                {TextCoded(TEXT_PARAM_CODED1,
                           primary ? primary : TextEncodeId(TEMPLATES_SUMMARY_TEXT_NONE)),
                 TextCoded(TEXT_PARAM_CODED1 + 1, secondary)});
        }
    }
    return primary ? primary : TextEncodeId(TEMPLATES_SUMMARY_TEXT_NONE);
}

const char16_t* TemplatesSummaryEquipmentProfessionText(uint32_t targetAgentId,
                                                        const AccountTemplateDataEquip* data) {
    const uint32_t agent = targetAgentId ? targetAgentId : CharCliAgentGetControlled();
    if (!agent)
        return nullptr;
    uint32_t flags = 0;
    uint32_t profession = CHAR_PROFESSIONS;
    TemplatesEquipmentCanApply(agent, data, &flags, &profession);
    if (profession >= CHAR_PROFESSIONS)
        return nullptr;
    const char16_t* name = TextEncodeId(ConstCharGetProfessionName(profession));
    return flags & TEMPLATES_CAN_APPLY_ERROR_PROFESSION ? TemplatesSummaryWarning(name) : name;
}

const char16_t* TemplatesSummaryAttributeText(const AccountTemplateDataSkill* data) {
    const uint32_t count = std::min<uint32_t>(data->attribCount, ACCOUNT_TEMPLATE_ATTRIBS);
    std::array<uint32_t, ACCOUNT_TEMPLATE_ATTRIBS> order{};
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (data->attrib[i] < CHAR_ATTRIBS)
            order[used++] = i;
    if (!used)
        return nullptr;
    // Highest rank first, equal ranks in record order; named from the end.
    std::stable_sort(order.begin(), order.begin() + used, [&](uint32_t a, uint32_t b) {
        return data->attribValue[a] > data->attribValue[b];
    });
    const char16_t* text = nullptr;
    for (uint32_t i = used; i-- > 0;) {
        const uint32_t entry = order[i];
        const char16_t* item = TextEncodeFormat(
            TEMPLATES_SUMMARY_TEXT_ATTRIB,
            {TextNum(TEXT_PARAM_NUM1, data->attribValue[entry]),
             TextCoded(TEXT_PARAM_CODED1,
                       TextEncodeId(ConstAttribGetNameTextId(data->attrib[entry])))});
        text = text ? TextConcat(TextAppendId(text, TEMPLATES_SUMMARY_TEXT_SEPARATOR), item) : item;
    }
    return text;
}

uint32_t TemplatesSummaryShownSkill(uint32_t skill, bool pvpMission, bool sealedDeckMission) {
    if (!skill || skill >= SKILLS)
        return skill;
    if (pvpMission) {
        const ConstSkill* row = ConstSkillGetData(skill);
        if (row && row->pairedSkill < SKILLS && !(row->flags & CONST_SKILL_FLAG_PAIRED_FORM))
            skill = row->pairedSkill;
    }
    if (sealedDeckMission && skill == TEMPLATES_SKILL_SEALED_BASE)
        skill = TEMPLATES_SKILL_SEALED;
    return skill;
}

bool TemplatesSummaryIsPvpMission() {
    return (MissionCliGetMissionFlags() & TEMPLATES_SUMMARY_MISSION_FLAG_PVP) ||
           MissionCliGetMissionType() == TEMPLATES_SUMMARY_MISSION_TYPE_PVP;
}

bool TemplatesSummaryIsSealedDeckMission() {
    return ConstSealedDeckIsMission(MissionCliGetMissionId());
}
