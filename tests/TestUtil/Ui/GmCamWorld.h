// The game camera's test world: a recording agent view (CAvCallLog) whose
// agents the camera follows, a stepped clock, a property context with a
// seeded random source, a scripted cinematic camera, and on demand a
// current map with a terrain of the test's heights (2 x 2 chunks around the
// origin, the plane z = 0 without one). Every test starts and ends with a
// reset camera, the character's heading (1, 0) and the free-fly keys up.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/Game/GmCamController.h"
#include "Vh/Ui/Game/GmCamState.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

class CGmCamWorld : public ::testing::Test {
public:
    // The terrain's samples: 65 x 65 over [-3072, 3072]^2, 96 apart; sample
    // (sx, sy) lies at (-3072 + 96 sx, 3072 - 96 sy).
    static constexpr float EDGE = 3072.0f;
    static constexpr float SPACING = 96.0f;

    struct View {
        Coord3f eye;
        Coord3f lookAt;
        float fov;
    };

protected:
    void SetUp() override {
        m_props = PropContextCreate(0);
        PropContextSet(m_props);
        RandomSetSeed(12345, 67890);
        Restore();
        GmCamSetCinematicProc([](float, GmCamCinematicFrame* frame) { *frame = s_cinematic; });
        s_cinematic = GmCamCinematicFrame{{0, 0, -200}, {100, 0, -200}, 1.0f, 0};
    }
    void TearDown() override {
        Restore();
        GmCamSetCinematicProc(nullptr);
        if (m_mapLoaded) {
            MapDestroy();
            GrLightShutdown();
            std::filesystem::remove(m_mapFile);
        }
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }

    // A live agent view at a point (z grows downward) with a height and a
    // facing.
    void Agent(uint32_t id, const Coord3f& p, float height = 100.0f, AvVec2 facing = {1, 0},
               uint32_t team = 0, uint32_t filter = 0) {
        CAvCallLog::Agent agent{AvVec3{p.x, p.y, p.z}, height};
        agent.facing = facing;
        agent.team = team;
        agent.filter = filter;
        av.agents[id] = agent;
    }

    // Runs frames of dt through GmCamUpdate; the outputs start from `start`.
    View Run(float dt, int frames = 1, const View& start = View{{-1, -1, -1}, {-2, -2, -2}, -3}) {
        View view = start;
        for (int i = 0; i < frames; ++i)
            GmCamUpdate(dt, &view.eye, &view.lookAt, &view.fov);
        return view;
    }

    // Makes a map with a terrain of height(sx, sy) current.
    void LoadTerrain(const std::function<float(uint32_t sx, uint32_t sy)>& height) {
        TrnData::Bloat terrain = TrnData::Bloat::Flat(2, 2);
        for (uint32_t sy = 0; sy < 64; ++sy)
            for (uint32_t sx = 0; sx < 64; ++sx)
                terrain.heights[((sy / 32) * 2 + sx / 32) * 1024 + (sy % 32) * 32 + sx % 32] =
                    height(sx, sy);
        MapFile::CBuilder b;
        b.Chunk(MapFile::HEADER, MapFile::Header())
            .Chunk(MapFile::PARAMS, MapFile::ParamsChunks(2, 2))
            .Chunk(MapFile::TERRAIN, terrain.Build());
        const MapFile::Bytes bytes = b.Build();
        m_mapFile = std::filesystem::temp_directory_path() /
                    ("vh-gm-cam-" + std::to_string(::getpid()) + ".map");
        std::ofstream(m_mapFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(MapCreate(m_mapFile.u16string().c_str(), nullptr, nullptr, 0));
        ASSERT_NE(MapGetCurrentData(), nullptr);
        ASSERT_NE(MapGetCurrentData()->terrain, nullptr);
        m_mapLoaded = true;
    }

    // Gives every chunk of the loaded terrain a displayed surface of its two
    // root triangles (what the draped terrain line walks over).
    static void ShowCoarseChunks() {
        TrnTerrain* terrain = MapGetCurrentData()->terrain;
        for (uint32_t cy = 0; cy < 2; ++cy) {
            for (uint32_t cx = 0; cx < 2; ++cx) {
                const Coord2u coord{cx, cy};
                TrnChunk* chunk = TrnChunkGridCreate(&terrain->chunks, coord);
                TrnChunkSetCoord(chunk, coord, terrain->rect);
                chunk->m_flags = CHUNK_FLAG_BUILT;
                chunk->m_boxes.Reset();
                std::memset(chunk->m_boxes.m_triMap, 0, TRN_TRI_MAP_BYTES);
                chunk->m_activeBoxes = &chunk->m_boxes;
            }
        }
    }

    static Coord3f WorldOf(uint32_t sx, uint32_t sy, float z) {
        return Coord3f{-EDGE + SPACING * float(sx), EDGE - SPACING * float(sy), z};
    }

    inline static GmCamCinematicFrame s_cinematic{};
    CAvCallLog av;
    CTestClock clock;
    CModelFake models;
    CSndCallLog sounds;

private:
    static void Restore() {
        GmCamRestoreForTest();
        GmCamResetFreeKeys();
        GmCamSetLookBehind(0);
        CharCliSetHeading(1.0f, 0.0f);
        CharCliSetCameraInside(false);
    }

    PropContext* m_props = nullptr;
    bool m_mapLoaded = false;
    std::filesystem::path m_mapFile;
};
