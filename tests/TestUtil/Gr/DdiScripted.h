// Test double of the core's side of the DDI for the Direct3D 9 back end's
// tests: a DdiCallbacks table answered from scripted data (metrics per mode,
// the mode, textures with their pixels, geosets, materials) that records
// what the back end reports (metrics set, ids marked resident, resets,
// counters). The metrics the back end reads and those it reports share one
// store, as in the core. One instance is active at a
// time; the table's entries reach it through a static pointer. Level fills
// are recorded and stamp the first byte of a level without scripted pixels
// (DdiScriptedBlt). Tests that
// want the real core's answers build objects with GrSceneObjects.h instead.
#pragma once

#include "Engine/Gr/Ddi.h"

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

struct DdiScriptedTexture {
    uint32_t type = DDI_TEXTURE_2D;
    Coord2u dims = {4, 4};
    uint32_t levels = 1;
    uint32_t flags = 0;
    std::vector<uint32_t> formats;  // candidate pixel formats, in order
    std::vector<uint32_t> pixels;   // level 0 in ARGB for TextureBlt (dims.x * dims.y)
};

// A level the back end asked the core to fill (TextureBlt, TextureCubeBlt).
struct DdiScriptedBlt {
    uint32_t id, face, level, format, pitch;
    bool operator==(const DdiScriptedBlt&) const = default;
};

// A rectangle update the back end asked for (TextureBltRect).
struct DdiScriptedRectBlt {
    uint32_t id, format;
    Coord2u pos, dims;
    DdiRect rect;
    std::vector<uint32_t> pitches;  // one per level
    std::vector<void*> bits;
};

// One metric report of the back end.
struct DdiScriptedReport {
    uint32_t mode, metric, value, changed;
    bool operator==(const DdiScriptedReport&) const = default;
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
    // When set, answers every pass in place of `stages`: fills the entries
    // of `pass` for room for `capacity`, tells whether it is the last, and
    // returns false when there is no such pass.
    std::function<bool(uint32_t pass, uint32_t capacity, std::vector<DdiStageDef>* entries,
                       bool* last)>
        passes;
    // A binary program's "DX9S" chunk (id and size first; empty: the
    // program is not binary) and its material's texture-transform list.
    std::vector<uint8_t> binary;
    std::vector<uint32_t> texTransforms;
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
    std::vector<std::vector<float>> constants;  // the device's global constants, four floats each
    std::vector<std::string> constantNames;     // material constants by index, named as asked
    uint32_t mode = 0;                          // the device's current mode

    // What the back end reported: (mode, metric) -> value; (type, id) marked
    // resident; resets.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> metrics;
    std::vector<std::pair<uint32_t, uint32_t>> resident;
    uint32_t resets = 0;
    // Every report in order; the pending bits that reports with the change
    // flag raised in the current mode (as the core does); the counters
    // added to; called at each reset notice.
    std::vector<DdiScriptedReport> reports;
    uint32_t pending = 0;
    std::map<uint32_t, uint32_t> counters;
    std::function<void()> onReset;
    // Texture traffic: level fills in order, rectangle updates, ids whose
    // pixels the back end let go (TextureReleaseBits).
    std::vector<DdiScriptedBlt> blts;
    std::vector<DdiScriptedRectBlt> rectBlts;
    std::vector<uint32_t> released;
};
