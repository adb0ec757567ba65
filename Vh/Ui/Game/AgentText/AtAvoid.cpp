// Agent texts that keep apart: the registry of names, speech bubbles and
// party labels (see AtBase.h).
#include "Base/Rtl/Assert.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"

namespace {

bool s_atAvoidMade = false;
uint32_t s_avoidCount = 0;

}  // namespace

AtRegistry& AtAvoidRegistry() {
    static AtRegistry s_registry;
    s_atAvoidMade = true;
    return s_registry;
}

uint32_t AtAvoidCount() {
    return s_avoidCount;
}

void AtAvoidSetUp() {
    if (!s_atAvoidMade)
        ASSERT_TEXT(!s_avoidCount, "!s_avoidCount");
    AtAvoidRegistry();
}

CAtAvoid::CAtAvoid(FrameId frameId, uint32_t agent) : CAtListed(frameId, agent) {
    AtAvoidSetUp();
    AtAvoidRegistry().table.Add(this);
    ++s_avoidCount;
}

CAtAvoid::~CAtAvoid() {
    ASSERT_TEXT(s_avoidCount, "s_avoidCount");
    --s_avoidCount;
    m_hashLink.Unlink();
    m_sortLink.Unlink();
}
