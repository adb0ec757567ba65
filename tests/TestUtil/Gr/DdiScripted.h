// Test double of the core's side of the DDI for the Direct3D 9 back end's
// tests: a DdiCallbacks table answered from scripted data (metrics per mode,
// textures, geosets, materials) that records what the back end reports
// (metrics set, ids marked resident, resets). One instance is active at a
// time; the table's entries reach it through a static pointer. Tests that
// want the real core's answers build objects with GrSceneObjects.h instead.
#pragma once

#include "Engine/Gr/Ddi.h"

#include <map>
#include <tuple>
#include <vector>

struct DdiScriptedTexture {
    uint32_t type = DDI_TEXTURE_2D;
    Coord2u dims = {4, 4};
    uint32_t levels = 1;
    uint32_t flags = 0;
    std::vector<uint32_t> formats;  // candidate pixel formats, in order
};

struct DdiScriptedGeoset {
    uint32_t fvf = 0;
    std::vector<uint8_t> vertices;
    uint32_t vertexCount = 0;
    std::vector<uint16_t> indices;
};

struct DdiScriptedMaterial {
    std::vector<DdiStageDef> stages;  // of pass 0
    uint32_t materialFlags = 0;
};

class CDdiScripted {
public:
    CDdiScripted();
    ~CDdiScripted();
    CDdiScripted(const CDdiScripted&) = delete;
    CDdiScripted& operator=(const CDdiScripted&) = delete;

    DdiCallbacks table{};

    std::map<uint32_t, DdiScriptedTexture> textures;
    std::map<uint32_t, DdiScriptedGeoset> geosets;
    std::map<uint32_t, DdiScriptedMaterial> materials;
    uint32_t mode = 0;  // the device's current mode

    // What the back end reported: (mode, metric) -> value; (type, id) marked
    // resident; resets.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> metrics;
    std::vector<std::pair<uint32_t, uint32_t>> resident;
    uint32_t resets = 0;
};
