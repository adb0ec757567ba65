// The agent controls' view of the agent view (see GmAgentInfo.h).
#include "Vh/Ui/Game/GmAgentInfo.h"

#include "Engine/Agent/AgentApi.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Gadget/Cli/GadgetCli.h"
#include "Vh/Item/ItemCli.h"

namespace {

// Answers what the agent controls ask about an agent through one table of procedures, reached by a
// pointer that starts on this table and can be swapped. The character test goes through that
// pointer, so it follows a swap. The name lookup asks the agent and character clients directly and
// does not.
const GmAgentInfoSources AI_DEFAULT = {
    [](uint32_t agent) { return agent && IAgentView::AvValidate(agent); },
    [](uint32_t agent) { return IAgentView::AvAgentGetType(agent); },
    [](uint32_t agent) { return IAgentView::AvCharGetFlags(agent); },
    [](uint32_t agent) { return IAgentView::AvAgentGetComboStage(agent); },
    [](uint32_t agent, uint32_t* primary, uint32_t* secondary) {
        IAgentView::AvCharGetProfessions(agent, primary, secondary);
    },
    [](uint32_t agent) { return IAgentView::AvCharGetLevel(agent); },
    [](uint32_t agent) { return GadgetCliGetName(agent); },
    [](uint32_t agent) { return ItemCliGetAgentItem(agent); },
    [](uint32_t agent, uint32_t* model, uint32_t* second) {
        IAgentView::AvAgentGetModels(agent, model, second);
    },
};
const GmAgentInfoSources* s_aiSources = &AI_DEFAULT;

}  // namespace

const GmAgentInfoSources& GmAgentInfo() {
    return *s_aiSources;
}

void GmAgentInfoSetSources(const GmAgentInfoSources* sources) {
    s_aiSources = sources ? sources : &AI_DEFAULT;
}

bool GmAgentIsCharacter(uint32_t agent) {
    // The view is checked before its type is read, so an agent without a view is never asked for
    // one.
    return agent && s_aiSources->validate(agent) &&
           s_aiSources->type(agent) == GM_AGENT_TYPE_CHARACTER;
}

const char16_t* GmAgentGetCharName(uint32_t agent) {
    uint32_t def = 0;
    void* user = nullptr;
    // An agent defined as something else gets the name of agent 0. When no definition is found,
    // the lookup still goes by the agent's own id.
    if (AgentGetDef(agent, &def, &user) && def != CHAR_CLI_AGENT_DEF)
        return CharCliAgentGetName(0);
    return CharCliAgentGetName(agent);
}
