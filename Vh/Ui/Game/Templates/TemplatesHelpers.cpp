// Template apply checks and applying: see TemplatesHelpers.h.
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/GmItemHelpers.h"

namespace {

// Decides whether a skill or equipment template fits an agent and turns a fitting one into
// character and item requests. Each apply function runs its own check first; the check gathers the
// reasons for a refusal as bit flags, and on a refusal ShowApplyError turns them into one chat
// line and no request goes out. In the other direction an agent's professions, attributes and
// skill bar are read into a skill template record. No state is kept here: the answers come from
// the clients at the moment of the call, so two calls can differ.
constexpr uint32_t kPvpItemCreateFlag = 255;  // the last word of every PvP item request

// Writes the explanation of a failed check to the chat's system channel.
void ShowApplyError(uint32_t targetAgentId, uint32_t flags, uint32_t primary, uint32_t secondary) {
    // With several flags the profession text wins: 0x11 (location and profession) explains the
    // profession, while 0x01 or 0 gives the location text. The test also keeps
    // TemplatesGetApplyErrorText from its assertion, which wants 0x10 or 0x02.
    const char16_t* text =
        flags & (TEMPLATES_CAN_APPLY_ERROR_PROFESSION | TEMPLATES_CAN_APPLY_ERROR_SECONDARY)
            ? TemplatesGetApplyErrorText(targetAgentId, flags, primary, secondary)
            : TextEncodeId(TEMPLATES_TEXT_LOCATION);
    ChatLogAdd(text, CHAT_CHANNEL_SYSTEM);
}

// A profession name for a text parameter; an agent without a profession
// record (CHAR_PROFESSIONS) is named as having none rather than read past
// the table.
const char16_t* ProfessionName(uint32_t profession) {
    if (profession >= CHAR_PROFESSIONS)
        profession = CHAR_PROFESSION_NONE;
    return TextEncodeId(ConstCharGetProfessionName(profession));
}

// The profession an armour piece of the template demands: its PvP item's,
// else its unlocks' from the last to the first; each one other than "any"
// is reported in that order.
template <typename Report>
void ForEachArmorProfession(const AccountTemplateItem& item, Report report) {
    // A piece with a PvP item never falls through to its unlocks, and an index or unlock id
    // without a table row reports nothing.
    if (item.pvpItemIndex) {
        if (const ConstPvpItem* row = ConstItemPvpGetItem(item.pvpItemIndex))
            report(row->profession);
        return;
    }
    // The count comes from the template record, so it is limited to the array size before it
    // indexes unlockId.
    const uint32_t count =
        item.unlockCount < ACCOUNT_TEMPLATE_UNLOCKS ? item.unlockCount : ACCOUNT_TEMPLATE_UNLOCKS;
    // The test runs before the decrement: a count of 3 visits 2, 1, 0 and a count of 0 visits
    // nothing. The order matters to a caller that keeps the last report, because the lowest unlock
    // then has the final word.
    for (uint32_t i = count; i-- > 0;)
        if (const ConstPvpUnlock* row = ConstItemPvpGetUnlock(item.unlockId[i]))
            report(row->profession);
}

}  // namespace

// Flags are collected rather than returned at the first failure, so several reasons can be
// reported together; an observer gets the location flag alone. The secondary profession is looked
// up as the bit 1 << profSecondary, and values from 32 up are skipped because shifting a 32-bit
// value that far is undefined.
bool TemplatesSkillsCanApply(uint32_t targetAgentId, const AccountTemplateDataSkill* templateData,
                             uint32_t* canApplyErrorFlags) {
    ASSERT_TEXT(targetAgentId, "targetAgentId");
    uint32_t flags = 0;
    if (MissionCliIsObserver()) {
        flags = TEMPLATES_CAN_APPLY_ERROR_LOCATION;
    } else {
        if (MissionCliGetMap() != MISSION_MAP_OUTPOST)
            flags |= TEMPLATES_CAN_APPLY_ERROR_LOCATION;
        if (CharCliAgentGetPrimaryProfession(targetAgentId) != templateData->profPrimary)
            flags |= TEMPLATES_CAN_APPLY_ERROR_PROFESSION;
        // Heroes are never refused for their secondary profession.
        if (AccountTemplateUsesSecondary(*templateData) &&
            targetAgentId == CharCliAgentGetControlled() && templateData->profSecondary < 32 &&
            !(CharCliAgentGetSecondaryProfessionBits(targetAgentId) &
              (1u << templateData->profSecondary)))
            flags |= TEMPLATES_CAN_APPLY_ERROR_SECONDARY;
    }
    // Written on success too, as 0, so a caller can read it without checking the answer first.
    if (canApplyErrorFlags)
        *canApplyErrorFlags = flags;
    return flags == 0;
}

// Only armour slots are examined, so weapons in the template never cause a refusal. The test for a
// PvP character concerns the controlled character alone; another agent goes straight to the map
// and armour tests.
bool TemplatesEquipmentCanApply(uint32_t targetAgentId,
                                const AccountTemplateDataEquip* templateData,
                                uint32_t* canApplyErrorFlags, uint32_t* templateProfession) {
    ASSERT_TEXT(targetAgentId, "targetAgentId");
    uint32_t flags = 0;
    // CHAR_PROFESSIONS means that no armour piece demands a profession, and it stays so when the
    // loop is not reached.
    uint32_t profession = CHAR_PROFESSIONS;
    // Kept beside the flags because this refusal sets none; judged by the flags alone, the
    // template would count as fitting.
    bool refused = false;
    if (MissionCliIsObserver()) {
        flags = TEMPLATES_CAN_APPLY_ERROR_LOCATION;
    } else if (targetAgentId == CharCliAgentGetControlled() && !CharCliIsPvpCharacter()) {
        // Only PvP characters take PvP equipment; no flag explains it.
        refused = true;
    } else {
        if (MissionCliGetMap() != MISSION_MAP_OUTPOST)
            flags |= TEMPLATES_CAN_APPLY_ERROR_LOCATION;
        const uint32_t primary = CharCliAgentGetPrimaryProfession(targetAgentId);
        const uint32_t count = templateData->itemCount < ACCOUNT_TEMPLATE_ITEMS
                                   ? templateData->itemCount
                                   : ACCOUNT_TEMPLATE_ITEMS;
        for (uint32_t i = 0; i < count; ++i) {
            const AccountTemplateItem& item = templateData->item[i];
            // The range test stands first so that an invalid slot number never reaches the shift.
            if (item.slot >= ACCOUNT_TEMPLATE_ITEM_SLOTS ||
                !GmItemEquipMaskIsArmor(1u << item.slot))
                continue;
            ForEachArmorProfession(item, [&](uint32_t taken) {
                if (taken == CHAR_PROFESSIONS)
                    return;
                // Later demands overwrite earlier ones: pieces that demand 2 and then 5 leave 5
                // for the caller, while the error flag stays set once any of them differs from the
                // primary profession.
                profession = taken;
                if (taken != primary)
                    flags |= TEMPLATES_CAN_APPLY_ERROR_PROFESSION;
            });
        }
    }
    if (canApplyErrorFlags)
        *canApplyErrorFlags = flags;
    if (templateProfession)
        *templateProfession = profession;
    return flags == 0 && !refused;
}

void TemplatesSkillsApply(uint32_t targetAgentId, const AccountTemplateDataSkill* templateData) {
    uint32_t flags = 0;
    if (!TemplatesSkillsCanApply(targetAgentId, templateData, &flags)) {
        // The template's professions go along because the text names them; the target's own
        // profession is looked up when the text is built.
        ShowApplyError(targetAgentId, flags, templateData->profPrimary,
                       templateData->profSecondary);
        return;
    }
    // The secondary profession is requested first because the attributes and skills that follow
    // may belong to it. A template that does not use one leaves the agent's current secondary
    // alone.
    if (AccountTemplateUsesSecondary(*templateData))
        CharCliAgentSetSecondaryProfession(targetAgentId, templateData->profSecondary);
    const uint32_t attribCount = templateData->attribCount < ACCOUNT_TEMPLATE_ATTRIBS
                                     ? templateData->attribCount
                                     : ACCOUNT_TEMPLATE_ATTRIBS;
    CharCliAgentRequestAttribs(targetAgentId, attribCount, templateData->attrib,
                               templateData->attribValue);
    CharCliSkillBarSet(targetAgentId, ACCOUNT_TEMPLATE_SKILLS, templateData->skill);
}

void TemplatesEquipmentApply(uint32_t targetAgentId, const AccountTemplateDataEquip* templateData) {
    uint32_t flags = 0;
    uint32_t profession = CHAR_PROFESSIONS;
    if (!TemplatesEquipmentCanApply(targetAgentId, templateData, &flags, &profession)) {
        // When no armour piece demands a profession this passes CHAR_PROFESSIONS, which the text
        // function would assert on. It is not reached then, because the profession flag is set
        // only together with a real demand.
        ShowApplyError(targetAgentId, flags, profession, CHAR_PROFESSION_NONE);
        return;
    }
    const uint32_t inventory = GmItemGetAgentInventory(targetAgentId);
    if (!inventory) {
        LogMsg(LOG_DEBUG, "Templates: agent %u has no inventory yet", targetAgentId);
        return;
    }
    const bool controlled = targetAgentId == CharCliAgentGetControlled();
    const uint32_t count = templateData->itemCount < ACCOUNT_TEMPLATE_ITEMS
                               ? templateData->itemCount
                               : ACCOUNT_TEMPLATE_ITEMS;
    // A worn PvP piece whose details the server has not sent yet cannot say
    // which PvP item it is; nothing is sent rather than half a set.
    for (uint32_t i = 0; i < count; ++i) {
        const AccountTemplateItem& item = templateData->item[i];
        bool visible = false;
        const uint32_t equipped = ItemCliGetEquippedItem(inventory, item.slot, &visible);
        // Details matter only where the template names no PvP item for the slot, since the second
        // pass then has to take the index from the worn piece.
        if (controlled && !item.pvpItemIndex && equipped && ItemCliValidate(equipped) &&
            (ItemCliGetData(equipped)->flags & ITEM_FLAG_PVP) && !ItemCliIsDetailed(equipped)) {
            LogMsg(LOG_ERROR,
                   "Templates: item %u in slot %u has no details yet, template not applied",
                   equipped, item.slot);
            return;
        }
    }
    // Requests start only in this second pass. Joined with the first, a missing detail in a later
    // slot would be noticed after earlier slots had already been requested.
    for (uint32_t i = 0; i < count; ++i) {
        const AccountTemplateItem& item = templateData->item[i];
        bool visible = false;
        const uint32_t equipped = ItemCliGetEquippedItem(inventory, item.slot, &visible);
        const bool equippedPvp = equipped && ItemCliValidate(equipped) &&
                                 (ItemCliGetData(equipped)->flags & ITEM_FLAG_PVP);
        // An empty slot goes on, while an id that does not validate counts as ordinary and is
        // skipped.
        if (equipped && !equippedPvp)
            continue;  // an ordinary item is never replaced
        uint32_t index = item.pvpItemIndex;
        // A template item without an index changes the piece already worn: its PvP item index is
        // kept and combined with the template's unlocks and colour.
        if (!index && equipped && controlled)
            index = ItemCliGetPvpItem(equipped);
        // The controlled character has nothing to create when neither template nor slot yields an
        // index. For any other agent the request goes out with index 0.
        if (controlled && !index)
            continue;
        const uint32_t unlocks = item.unlockCount < ACCOUNT_TEMPLATE_UNLOCKS
                                     ? item.unlockCount
                                     : ACCOUNT_TEMPLATE_UNLOCKS;
        ItemCliCreatePvpItem(inventory, index, unlocks, item.unlockId, item.color, item.slot,
                             kPvpItemCreateFlag);
    }
}

const char16_t* TemplatesGetApplyErrorText(uint32_t targetAgentId, uint32_t canApplyErrorFlags,
                                           uint32_t templatePrimaryProfession,
                                           uint32_t templateSecondaryProfession) {
    // Both professions are asserted whichever text is chosen, so a caller without a secondary
    // passes CHAR_PROFESSION_NONE.
    ASSERT_TEXT(templatePrimaryProfession < CHAR_PROFESSIONS,
                "templatePrimaryProfession < CHAR_PROFESSIONS");
    ASSERT_TEXT(templateSecondaryProfession < CHAR_PROFESSIONS,
                "templateSecondaryProfession < CHAR_PROFESSIONS");
    if (canApplyErrorFlags & TEMPLATES_CAN_APPLY_ERROR_PROFESSION) {
        return TextEncodeFormat(
            TEMPLATES_TEXT_PROFESSION,
            {TextCoded(TEXT_PARAM_CODED1, ProfessionName(templatePrimaryProfession)),
             TextCoded(TEXT_PARAM_CODED1 + 1,
                       ProfessionName(CharCliAgentGetPrimaryProfession(targetAgentId))),
             TextCoded(TEXT_PARAM_CODED1 + 2, CharCliAgentGetName(targetAgentId))});
    }
    // Reached only without the profession flag, so a location flag alone, or no flag, stops here.
    ASSERT_TEXT(canApplyErrorFlags & TEMPLATES_CAN_APPLY_ERROR_SECONDARY, "codedError");
    ASSERT_TEXT(templateSecondaryProfession != CHAR_PROFESSION_NONE, "templateSecondaryProfession");
    return TextEncodeFormat(
        TEMPLATES_TEXT_SECONDARY,
        {TextCoded(TEXT_PARAM_CODED1, ProfessionName(templateSecondaryProfession))});
}

const char16_t* TemplatesGetTypeName(uint32_t store, uint32_t templateType) {
    ASSERT_TEXT(store == TEMPLATES_STORE_LOCAL, "No valid case for switch variable 'store'");
    switch (templateType) {
        case TEMPLATES_TYPE_SKILL:
            return TextEncodeId(TEMPLATES_TEXT_TYPE_SKILL);
        case TEMPLATES_TYPE_EQUIPMENT:
            return TextEncodeId(TEMPLATES_TEXT_TYPE_EQUIPMENT);
        default:
            FATAL("No valid case for switch variable 'templateType'");
    }
    return nullptr;
}

bool TemplatesSkillDataIsEncodable(const AccountTemplateDataSkill& data) {
    // The count must be strictly below the array size, so a record with every attribute entry in
    // use is answered with false. As this test comes first, the loop below cannot read past the
    // arrays.
    bool fits = data.profPrimary < CHAR_PROFESSIONS && data.profSecondary < CHAR_PROFESSIONS &&
                data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS;
    for (uint32_t i = 0; fits && i < data.attribCount; ++i)
        fits = data.attrib[i] < CHAR_ATTRIBS &&
               data.attribValue[i] <= ACCOUNT_TEMPLATE_ATTRIB_RANK_MAX;
    // An empty slot holds 0 and passes.
    for (const uint32_t skill : data.skill)
        fits = fits && skill < SKILLS;
    return fits;
}

uint32_t TemplatesOrdinarySkill(uint32_t skill) {
    // An empty slot (0) and ids outside the table skip the lookup.
    if (skill && skill < SKILLS) {
        const ConstSkill* row = ConstSkillGetData(skill);
        if ((row->flags & CONST_SKILL_FLAG_PAIRED_FORM) && row->pairedSkill < SKILLS)
            skill = row->pairedSkill;
    }
    // Runs after the pairing, so a counterpart that is itself the sealed skill is mapped as well:
    // 3068 becomes 411.
    return skill == TEMPLATES_SKILL_SEALED ? TEMPLATES_SKILL_SEALED_BASE : skill;
}

void TemplatesSkillDataFromAgent(uint32_t agentId, AccountTemplateDataSkill* templateData) {
    *templateData = AccountTemplateDataSkill{};
    templateData->profPrimary = CharCliAgentGetPrimaryProfession(agentId);
    templateData->profSecondary = CharCliAgentGetSecondaryProfession(agentId);
    // An agent without a profession record answers CHAR_PROFESSIONS.
    if (templateData->profPrimary >= CHAR_PROFESSIONS)
        templateData->profPrimary = CHAR_PROFESSION_NONE;
    if (templateData->profSecondary >= CHAR_PROFESSIONS)
        templateData->profSecondary = CHAR_PROFESSION_NONE;

    uint32_t dropped = 0;
    for (uint32_t attrib = 0; attrib < CHAR_ATTRIBS; ++attrib) {
        const CharAttrib* record = CharCliAgentGetAttrib(agentId, attrib);
        if (!record || record->baseValue < 1)
            continue;
        // Attributes are visited in ascending id, so with a full record the highest ids are the
        // ones dropped. They are counted first to give one log line instead of one each.
        if (templateData->attribCount == ACCOUNT_TEMPLATE_ATTRIBS) {
            ++dropped;
            continue;
        }
        templateData->attrib[templateData->attribCount] = attrib;
        templateData->attribValue[templateData->attribCount] = record->baseValue;
        ++templateData->attribCount;
    }
    if (dropped)
        LogMsg(LOG_ERROR, "Templates: agent %u has %u ranked attributes past %u; they are left out",
               agentId, dropped, ACCOUNT_TEMPLATE_ATTRIBS);

    for (uint32_t slot = ACCOUNT_TEMPLATE_SKILLS; slot-- > 0;) {
        uint32_t skill = 0;
        uint32_t copy = 0;
        CharCliSkillBarGetSkill(agentId, slot, &skill, &copy);
        templateData->skill[slot] = TemplatesOrdinarySkill(skill);
    }
    // Has to come last, because whether the secondary is used depends on the attributes and skills
    // stored above.
    AccountTemplateClearUnusedSecondary(templateData);
}
