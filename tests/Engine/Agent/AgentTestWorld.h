// Test fixture of the agent worlds: a property context of its own, the
// world set to a map rectangle, definitions 1 and 2 with a factory that
// records every notification, the invariants of both worlds, and the
// client's track and collision code (on an open map) for the tests that
// install them.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentCollision.h"
#include "Engine/Agent/AgentContext.h"
#include "Engine/Agent/AgentTrack.h"
#include "tests/TestUtil/Agent/AgentStanding.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace agenttest {

// Notifications in delivery order, as text: "kind agent def agent2 cookie".
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

inline void RecordNotify(const AgentNotifyInfo* info) {
    char line[128];
    std::snprintf(line, sizeof(line), "notify kind=%u agent=%u def=%u agent2=%u cookie=%u",
                  info->kind, info->agent, info->agentDef, info->agent2, info->cookie);
    Log().push_back(line);
    // User data is the id's own marker; freed (checked) on removal.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info->userData), uintptr_t(info->agent) * 16);
}

inline void RecordingFactory(uint32_t agent, uint32_t /*defParam*/, uint32_t serverData,
                             AgentNotifyProc* proc, void** userData, float radius[3],
                             uint32_t masks[3]) {
    EXPECT_EQ(serverData, 0u);
    EXPECT_EQ(radius[0] + radius[1] + radius[2], 0.0f);
    EXPECT_EQ(masks[0] | masks[1] | masks[2], 0u);
    *proc = &RecordNotify;
    *userData = reinterpret_cast<void*>(uintptr_t(agent) * 16);
}

inline std::string HexF(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", bits);
    return text;
}

class AgentWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        AgentDefine(1, &RecordingFactory);
        AgentDefine(2, &RecordingFactory);
        ASSERT_TRUE(AgentSetWorldDims(MapRectF{0.0f, 0.0f, 65536.0f, 65536.0f}));
    }
    void TearDown() override {
        AgentClearAll(true);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        MapSetCurrent(nullptr);
        m_track.reset();
    }

    // The client's movement track for this test (it outlives the worlds).
    CAgTrack& InstallTrack() {
        m_track = std::make_unique<CAgTrack>(Context());
        AgentSetTrack(m_track.get());
        return *m_track;
    }
    // The client's collision code, on m_map as the thread's current map.
    void InstallCollision() {
        AgentSetCollision(&m_collision);
        MapSetCurrent(&m_map);
    }

    static AgentContext& Context() {
        return *AgentContextGet();
    }

    // A standing agent of definition 1 with radius 20.
    static AgentCreateInfo Standing(uint32_t id, float x, float y) {
        return AgentStandingInfo(id, x, y, 20.0f);
    }

    // A standing agent of a definition with a bounding radius (team radius
    // half of it).
    static AgentCreateInfo Sized(uint32_t id, float x, float y, uint32_t def, float radius) {
        AgentCreateInfo info = Standing(id, x, y);
        info.agentDef = def;
        info.boundingRadius = radius;
        info.teamRadius = radius / 2.0f;
        return info;
    }

    // Both worlds hold the same ids; every agent's bit is in exactly the
    // cells of its rectangles; heaps are ordered; positions lie in the world.
    static void CheckInvariants() {
        AgentContext& context = Context();
        for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
            ASSERT_TRUE(context.world[w].timerQueue.IsConsistent()) << "world " << w;
            const CAgMap& cells = context.world[w].cellMap;
            const AgCellRect dims = cells.Dims();
            const TArray<CAgent*>& array = context.world[w].agentArray;
            unsigned other = context.world[w ^ 1].agentArray.Count();
            for (unsigned id = 0; id < std::max(array.Count(), other); ++id)
                ASSERT_EQ(context.Find(w, id) != nullptr, context.Find(w ^ 1, id) != nullptr)
                    << "id " << id;
            for (unsigned link = 0; link < AG_LINKS; ++link) {
                for (int y = dims.y0; y < dims.y1; ++y) {
                    for (int x = dims.x0; x < dims.x1; ++x) {
                        const CBitArray& cell = cells.Cell(link, x, y);
                        ASSERT_TRUE(cell.Count() == 0 || cell[cell.Count() - 1] != 0)
                            << "cell words trimmed";
                        for (unsigned id = 0; id < 32 * cell.Count(); ++id) {
                            const CAgent* agent = context.Find(w, id);
                            bool inRect = false;
                            if (agent) {
                                const AgCellRect& r = agent->m_cellRect[link];
                                inRect = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                            }
                            ASSERT_EQ(cell.BitTest(id), inRect)
                                << "world " << w << " link " << link << " id " << id << " cell "
                                << x << "," << y;
                        }
                    }
                }
            }
            for (const CAgent* agent : array) {
                if (!agent)
                    continue;
                for (unsigned link = 0; link < AG_LINKS; ++link) {
                    const AgCellRect& r = agent->m_cellRect[link];
                    for (int y = r.y0; y < r.y1; ++y)
                        for (int x = r.x0; x < r.x1; ++x)
                            ASSERT_TRUE(cells.Cell(link, x, y).BitTest(agent->Id()));
                }
                if (agent->IsInWorld()) {
                    AgentPoint p = agent->GetPositionAt(context.Time(w));
                    ASSERT_TRUE(AgentIsInWorld(p.x, p.y)) << "agent " << agent->Id();
                }
                ASSERT_FALSE(agent->IsLinked() && agent->Queue() != &context.world[w].timerQueue);
            }
        }
    }

    PropContext* m_props = nullptr;
    std::unique_ptr<CAgTrack> m_track;
    CAgCollision m_collision;
    CMapOpenArea m_map{MapRectF{0.0f, 0.0f, 65536.0f, 65536.0f}};
};

}  // namespace agenttest
