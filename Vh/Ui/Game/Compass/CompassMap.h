// The compass's minimap layer and its face.
//
// CCompassMap keeps a square DXT1 texture of n x n texels (n = 128, one
// texel per 96 x 96 world units) that covers the neighbourhood of the
// compass centre. The texture is a torus over texel space: texel (tx, ty)
// lives at (tx mod n, ty mod n), so moving the centre only needs the newly
// uncovered bands (32-texel granularity) filled. Blocks are copied whole
// from the world's 512 x 512 chunk images, four of which are cached with
// least-recently-stamped replacement; nothing is decoded.
//
// Invariants:
// - The needed rectangle is always 32-texel aligned; a centre move that
//   keeps it inside the valid rectangle rebuilds nothing.
// - Outside the map's grid, for a mission without a map rectangle and for
//   chunks without a usable image the fallback image is tiled. A chunk
//   image that is not DXT1, not 512 x 512 or shorter than its blocks is
//   never copied from: its area shows the fallback, with one log line per
//   file. Without a usable fallback image its stand-in is transparent.
// - A mission that names its own minimap image shows it tiled over the
//   grid instead of the world's chunks.
// - A steady update (no band to fill) allocates nothing.
// - What the layer reads of the game goes through CompassMapSources
//   (CompassMapSetSources, a test seam); unset, the mission, map and
//   constant modules answer.
//
// CCompassModel is the compass face: one square model with three texture
// layers, the first of which turns with the compass rotation. It draws
// nothing when the archive lacks its art.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Ui/Game/Compass/CompassTypes.h"

#include <cstdint>

struct MapRectF;

constexpr uint32_t COMPASS_MAP_TEXELS = 128;        // texels per side of the minimap texture
constexpr uint32_t COMPASS_MAP_BAND = 32;           // rebuild granularity in texels
constexpr uint32_t COMPASS_MAP_CHUNK_TEXELS = 512;  // a world chunk image's side
constexpr uint32_t COMPASS_MAP_CACHE = 4;
constexpr float COMPASS_MAP_TEXEL_UNITS = 96.0f;
constexpr uint32_t COMPASS_MAP_FALLBACK_ART = 9153;
constexpr uint32_t COMPASS_MAP_CONTENT_LAYER = 4;

// One image as the layer reads it: level 0 of the file, its format and its
// bytes (for DXT1, 8 bytes per 4 x 4 block, rows of blocks top first).
struct CompassMapImage {
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
    TArray<uint8_t> bytes;
};

struct CompassMapSources {
    uint32_t (*world)();
    bool (*mapRect)(MapRectF* rect);
    // The current mission's rectangle in the world image's texels
    // {x0, y0, x1, y1} (the explorable one on a mission map, else the
    // outpost's); all zero when it has none.
    void (*missionRect)(uint32_t rect[4]);
    // The current mission's own minimap image; 0 when it names none.
    uint32_t (*missionImage)();
    // The image file of a world chunk; 0 when the chunk has none.
    uint32_t (*chunkFile)(uint32_t world, uint32_t x, uint32_t y);
    // Reads an image file; false when it cannot be read or decoded.
    bool (*loadImage)(uint32_t fileId, CompassMapImage* image);
};
// Installs sources (null puts the modules back); returns the previous ones
// (null for the modules).
const CompassMapSources* CompassMapSetSources(const CompassMapSources* sources);

struct CompassTexRect {
    int x0, y0, x1, y1;
    bool Contains(const CompassTexRect& r) const {
        return r.x0 >= x0 && r.y0 >= y0 && r.x1 <= x1 && r.y1 <= y1;
    }
};

class CCompassMap {
public:
    explicit CCompassMap(const CompassRect& rect);
    ~CCompassMap();
    CCompassMap(const CCompassMap&) = delete;
    CCompassMap& operator=(const CCompassMap&) = delete;

    void SetRect(const CompassRect& rect);
    void Draw(FrameId frameId);
    // centre in world units; rotation (rx, ry) a unit vector, (0, 1) north up.
    void Update(CompassVec centre, CompassVec rotation);

    // For tests and the benchmark.
    uint32_t RebuildCount() const {
        return m_rebuildCount;
    }
    uint64_t BlocksCopied() const {
        return m_blocksCopied;
    }
    const CompassTexRect& ValidRect() const {
        return m_valid;
    }
    // The 8 bytes of texel block (tx, ty) (texel coordinates, multiples of 4).
    const uint8_t* BlockAt(int tx, int ty) const;
    HGrModel DiscModel() const {
        return m_disc;
    }
    int ChunkCacheX(uint32_t entry) const {
        return m_cache[entry].x;
    }

private:
    struct Chunk {
        int x = -1, y = -1;
        CompassMapImage image;
        bool usable = false;
        uint32_t stamp = 0;
    };

    void FirstUpdate();
    void FillBand(const CompassTexRect& band);
    const uint8_t* SourceBlock(int tx, int ty);
    const uint8_t* FallbackBlock(int tx, int ty) const;
    Chunk* ChunkFor(int cx, int cy);
    bool LoadDxt1(uint32_t fileId, CompassMapImage* image, uint32_t width, uint32_t height,
                  const char* what);
    void MakeTexture();
    void PlaceDisc(CompassVec centre, CompassVec rotation);

    CompassRect m_rect;
    TArray<uint8_t> m_buffer;
    bool m_started = false;
    uint32_t m_rebuildCount = 0;
    uint64_t m_blocksCopied = 0;
    uint32_t m_world = 0;
    Chunk m_cache[COMPASS_MAP_CACHE];
    CompassMapImage m_missionImage;
    bool m_hasMissionImage = false;
    CompassMapImage m_fallback;
    bool m_fallbackMissing = false;  // the stand-in (transparent) block is tiled
    uint32_t m_missionRect[4] = {0, 0, 0, 0};
    float m_mapX0 = 0, m_mapY1 = 0;
    int m_gridW = 0, m_gridH = 0;
    CompassTexRect m_valid{0, 0, 0, 0};
    TArray<uint32_t> m_loggedFiles;
    HGrModel m_disc = nullptr;
};

constexpr uint32_t COMPASS_FACE_ART[3] = {143016, 143015, 143017};
constexpr uint32_t COMPASS_FACE_CONTENT_LAYER = 5;

class CCompassModel {
public:
    explicit CCompassModel(const CompassRect& rect);
    ~CCompassModel();
    CCompassModel(const CCompassModel&) = delete;
    CCompassModel& operator=(const CCompassModel&) = delete;

    void SetRect(const CompassRect& rect);
    void Draw(FrameId frameId);
    void Update(CompassVec rotation);
    HGrModel Model() const {
        return m_model;
    }

private:
    void Place();
    CompassRect m_rect;
    HGrModel m_model = nullptr;
    bool m_artPresent = false;
};
