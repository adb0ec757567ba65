// What the character client hands on to its neighbours (the party client's
// member agents) and the skill table walk of the build templates.
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkill.h"

#include "Base/Rtl/Assert.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Party/PartyCli.h"

using namespace CharClient;

namespace CharClient {

bool ForwardRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    if (msgId != 52)
        return false;
    ASSERT_TEXT(count >= 2, "the stub passes the message's fields");
    // member id, agent (0: the member has none)
    if (a[1].u >= AGENT_MAX_ID)
        return Refuse(msgId, "agent id out of range", a[1].u), true;
    PartyCliSetMemberAgent(a[0].u, a[1].u);
    return true;
}

}  // namespace CharClient

bool CharCliSkillFindTemplate(uint32_t chapter, uint32_t profession, uint32_t* index,
                              uint32_t* found) {
    for (uint32_t skill = *index + 1; skill < SKILLS; ++skill) {
        *index = *found = skill;
        const ConstSkill* row = ConstSkillGetData(skill);
        if (row->templateByte == 1 && (row->chapter & 0xff) == chapter &&
            row->profession == profession)
            return true;
    }
    return false;
}
