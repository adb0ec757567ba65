// Test fixture of the agent view: the recording device and the model
// system (CMdlModelsTest, its services installed for the views), a property
// context, the agent worlds with definition 1, the null map (the agent world on its
// rectangle) with a path map of one open plane and a scripted terrain: a slope z = -x / 10 (normal
// tilted accordingly) that finds no ground at x >= 2000, counting its
// queries and keeping the search value of the last. Everything the agent
// view keeps process-wide is reset after each test. UseBuiltMap puts a
// larger map of the map test builder in place of the null map, for tests
// that need cells beyond the agent view's reach.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/Agent/AgentStanding.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlModelsFixture.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

class CAvWorldTest : public CMdlModelsTest {
protected:
    void SetUp() override {
        CMdlModelsTest::SetUp();
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        ModelInstallServices();
        AvInstall();
        m_terrain.user = this;
        m_terrain.altitude = [](void* user, float x, float, float z, float* altitude,
                                Coord3f* normal) {
            auto* self = static_cast<CAvWorldTest*>(user);
            ++self->m_groundQueries;
            self->m_lastSearch = z;
            if (x >= 2000)
                return false;
            *altitude = -x / 10;
            if (normal) {
                const float length = std::sqrt(1.0f + 0.01f);
                *normal = Coord3f{0.1f / length, 0, -1 / length};
            }
            return true;
        };
        MapSetTerrainTestProcs(&m_terrain);
        ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
        AgentDefine(1, [](uint32_t, uint32_t, uint32_t, AgentNotifyProc* proc, void**, float[3],
                          uint32_t[3]) { *proc = [](const AgentNotifyInfo*) {}; });
        OnNewMap();
        m_log.DrainText();
    }
    void TearDown() override {
        IAgentView::ManagerReset();
        IAgentView::TriggerShutdown();
        IAgentView::ActionPoolsShutdown();
        AvUtilShutdown();
        AgentClearAll(true);
        MapDestroy();
        MapSetTerrainTestProcs(nullptr);
        GrLightShutdown();
        ModelSetServices(nullptr);
        CMdlModelsTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }

    // A flat built map of chunks x chunks (3072 units each) around the
    // origin in place of the null map, before any agent exists.
    void UseBuiltMap(unsigned chunks) {
        MapDestroy();
        const MapFile::Bytes file = MapFile::EveryKind(chunks, chunks).Build();
        ASSERT_TRUE(MapCreate(m_mapDir.Put("agentview.map", file).c_str(), nullptr, nullptr, 0));
        OnNewMap();
        m_log.DrainText();
    }

    // A standing agent of definition 1 with radius 20.
    static void CreateAgent(uint32_t id, float x, float y) {
        ASSERT_TRUE(AgentSrvCreate(AgentStandingInfo(id, x, y, 20)));
    }

    CMdlFakeArchive m_files;
    CLogCapture m_log;
    unsigned m_groundQueries = 0;
    float m_lastSearch = 0;

private:
    // The current map walkable everywhere, the agent world on its rectangle.
    static void OnNewMap() {
        PathMapGiveOpenPlane(MapGetCurrentData());
        const MapParams& params = MapGetCurrentData()->params;
        ASSERT_TRUE(AgentSetWorldDims(MapRectF{params.x0, params.y0, params.x1, params.y1}));
    }

    CTextureDir m_mapDir;
    PropContext* m_props = nullptr;
    MapTerrainTestProcs m_terrain{};
};
