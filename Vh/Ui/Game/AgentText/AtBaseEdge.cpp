// Agent texts kept at the screen edge: the registry of edge images, which
// keep apart from each other (see AtBase.h).
#include "Base/Rtl/Assert.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"

namespace {

AtRegistry s_atEdge;
uint32_t s_edgeCount = 0;

}  // namespace

AtRegistry& AtEdgeRegistry() {
    return s_atEdge;
}

uint32_t AtEdgeCount() {
    return s_edgeCount;
}

void AtEdgeSetUp() {
    if (s_atEdge.ready)
        return;
    ASSERT_TEXT(!s_edgeCount, "!s_edgeCount");
    s_atEdge.table.SetLinkOffset(ListMemberOffset(&CAtListed::m_hashLink));
    for (TList<CAtListed>& list : s_atEdge.lists)
        list.SetLinkOffset(ListMemberOffset(&CAtListed::m_sortLink));
    s_atEdge.ready = true;
}

CAtBaseEdge::CAtBaseEdge(FrameId frameId, uint32_t agent) : CAtListed(frameId, agent) {
    AtEdgeSetUp();
    m_flags |= AT_FLAG_EDGE;
    s_atEdge.table.Add(this);
    ++s_edgeCount;
}

CAtBaseEdge::~CAtBaseEdge() {
    ASSERT_TEXT(s_edgeCount, "s_edgeCount");
    --s_edgeCount;
    m_hashLink.Unlink();
    m_sortLink.Unlink();
}
