// Agent texts that keep apart: the registry of names, speech bubbles and
// party labels (see AtBase.h).
#include "Base/Rtl/Assert.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"

namespace {

AtRegistry s_atAvoid;
uint32_t s_avoidCount = 0;

}  // namespace

AtRegistry& AtAvoidRegistry() {
    return s_atAvoid;
}

uint32_t AtAvoidCount() {
    return s_avoidCount;
}

void AtAvoidSetUp() {
    if (s_atAvoid.ready)
        return;
    ASSERT_TEXT(!s_avoidCount, "!s_avoidCount");
    s_atAvoid.table.SetLinkOffset(ListMemberOffset(&CAtListed::m_hashLink));
    for (TList<CAtListed>& list : s_atAvoid.lists)
        list.SetLinkOffset(ListMemberOffset(&CAtListed::m_sortLink));
    s_atAvoid.ready = true;
}

CAtAvoid::CAtAvoid(FrameId frameId, uint32_t agent) : CAtListed(frameId, agent) {
    AtAvoidSetUp();
    s_atAvoid.table.Add(this);
    ++s_avoidCount;
}

CAtAvoid::~CAtAvoid() {
    ASSERT_TEXT(s_avoidCount, "s_avoidCount");
    --s_avoidCount;
    m_hashLink.Unlink();
    m_sortLink.Unlink();
}
