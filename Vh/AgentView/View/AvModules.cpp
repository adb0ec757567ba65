// The least forms of the later modules' procedures. See Vh/AgentView/View/AvModules.h.
#include "Vh/AgentView/View/AvModules.h"

#include "Vh/AgentView/View/AvApi.h"

namespace IAgentView {

void AvSelectUpdateAgent(uint32_t /*agentId*/) {}

void AvMusicDancerAdd(uint32_t /*agentId*/, const Coord3f& /*position*/, uint32_t /*seqHash*/) {}

void AvMusicDancerRemove(uint32_t /*agentId*/) {}

}  // namespace IAgentView
