// Agent texts kept at the screen edge: the registry of edge images, which
// keep apart from each other (see AtBase.h).
#include "Base/Rtl/Assert.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"

namespace {

bool s_atEdgeMade = false;
uint32_t s_edgeCount = 0;

}  // namespace

AtRegistry& AtEdgeRegistry() {
    static AtRegistry s_registry;
    s_atEdgeMade = true;
    return s_registry;
}

uint32_t AtEdgeCount() {
    return s_edgeCount;
}

void AtEdgeSetUp() {
    if (!s_atEdgeMade)
        ASSERT_TEXT(!s_edgeCount, "!s_edgeCount");
    AtEdgeRegistry();
}

CAtBaseEdge::CAtBaseEdge(FrameId frameId, uint32_t agent) : CAtListed(frameId, agent) {
    AtEdgeSetUp();
    m_flags |= AT_FLAG_EDGE;
    AtEdgeRegistry().table.Add(this);
    ++s_edgeCount;
}

CAtBaseEdge::~CAtBaseEdge() {
    ASSERT_TEXT(s_edgeCount, "s_edgeCount");
    --s_edgeCount;
    m_hashLink.Unlink();
    m_sortLink.Unlink();
}
