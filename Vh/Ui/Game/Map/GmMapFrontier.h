// The faction frontier of the contested world: the border between the
// territory of one faction and that of the other, drawn on the world map.
//
// Every location of the world that belongs to a faction is a control point
// that spreads an influence falling off with distance; the frontier is where
// one faction's influence balances the other's. It is found on a raster by
// zero crossings, linked into chains and drawn as a textured band 32 units
// wide on each faction's own side, faded out where the opposing influence is
// weak. Coordinates are world-map x and negated world-map y (the map view's
// render space), in world-map units.
//
// CGmMapFrontier is the engine: control points, falloff, raster step, alpha
// band and one entry per faction holding its material and its lazily built
// model. CGmMapFrontierLayer is what the map view owns: it sets the engine
// up for a world and feeds it the world's locations.
//
// Invariants:
// - Any change of a control point, of the falloff, of the raster step or of
//   the alpha band marks every faction entry dirty; a dirty entry's model is
//   rebuilt on the next GetFactionModel, never before.
// - Chains are built and freed within one rebuild; nothing points into them
//   afterwards.
// - A falloff end that is not a number is taken as 1000 when the raster is
//   laid out; raster bounds that are not numbers are logged and draw no
//   line. Neither asserts.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t GM_MAP_FRONTIER_TEXTURE_FACTION0 = 265588;
constexpr uint32_t GM_MAP_FRONTIER_TEXTURE_FACTION1 = 265590;
constexpr uint32_t GM_MAP_FRONTIER_RENDER_FLAGS = 0x30003e0;
constexpr uint32_t GM_MAP_FRONTIER_FALLBACK_FLAGS = 0x20003e0;
constexpr float GM_MAP_FRONTIER_BAND = 32.0f;           // band width, world-map units
constexpr float GM_MAP_FRONTIER_UV_WRAP = 1000.0f;      // u is kept within this
constexpr float GM_MAP_FRONTIER_MISSING_END = 1000.0f;  // a falloff end that is not a number

// A vertex of the bands (format 0x109: position, colour, one texture pair).
struct GmMapFrontierVertex {
    float x, y, z;
    uint32_t color;  // white with the band's alpha
    float u, v;
};

struct GmMapFrontierFaction {
    uint32_t faction;
    HGrMaterial material;  // null until set
    float textureRepeat;
    HGrModel model;  // null until built
    bool dirty;
};

class CGmMapFrontier {
public:
    CGmMapFrontier();
    ~CGmMapFrontier();
    CGmMapFrontier(const CGmMapFrontier&) = delete;
    CGmMapFrontier& operator=(const CGmMapFrontier&) = delete;

    // Creates or moves a control point; within 0.001 in both coordinates
    // and of the same faction nothing changes.
    void SetControlPoint(uint32_t id, uint32_t faction, float x, float y);
    void RemoveControlPoint(uint32_t id);
    unsigned ControlPointCount() const {
        return m_points.Count();
    }
    // Asserts start < end unless end is not a number.
    void SetFalloff(float width, float start, float end, float bias);
    void SetRasterStep(float step);
    void SetAlphaBand(float low, float high);

    // The entry of a faction, created with the defaults when missing.
    GmMapFrontierFaction* GetFaction(uint32_t faction);
    // The entry's material becomes a new reference to `material` (the old
    // one released) with the texture repeat; an existing model takes it.
    void SetFactionMaterial(uint32_t faction, HGrMaterial material, float textureRepeat);
    // A new reference to the faction's model, rebuilt first when dirty;
    // null when the faction draws no line.
    HGrModel GetFactionModel(uint32_t faction);

    // The field of a faction at a point: value (positive on the faction's
    // side), direction and the weight of the other factions.
    struct Sample {
        float value;
        float gx, gy;
        float other;
    };
    Sample Evaluate(uint32_t faction, float x, float y) const;
    // The band geometry of a faction as GetFactionModel builds it.
    void BuildGeometry(uint32_t faction, float textureRepeat, TArray<GmMapFrontierVertex>* vertices,
                       TArray<uint16_t>* indices);
    float FalloffEnd() const {
        return m_end;
    }

private:
    struct Point {
        uint32_t id;
        uint32_t faction;
        float x, y;
    };
    struct Node;
    struct Bounds {
        float x0, y0, x1, y1;
    };

    void MarkDirty();
    void StoreFalloff(float width, float start, float end, float bias);
    bool CalculateRasterBounds(Bounds* bounds, unsigned* columns, unsigned* rows);
    void TraceChains(uint32_t faction, const Bounds& bounds, unsigned columns, unsigned rows,
                     TArray<Node*>* hooks);
    Node* NewNode(float x, float y, float gx, float gy, float other);
    void LinkIntercepts(Node* right, Node* top, TArray<Node*>* hooks, Node* pendingBottom,
                        Node* pendingLeft);
    static void CanonicalizeHooks(TArray<Node*>* hooks);
    void BuildChainGeometry(const TArray<Node*>& hooks, float textureRepeat,
                            TArray<GmMapFrontierVertex>* vertices, TArray<uint16_t>* indices) const;
    void FreeNodes();
    uint8_t Alpha(float other) const;

    TArray<Point> m_points;
    TArray<GmMapFrontierFaction> m_factions;
    TArray<Node*> m_nodes;  // every chain node of the rebuild in progress
    float m_scale = 0;      // 1 / width
    float m_start = 0;
    float m_end = 0;
    float m_bias = 0;
    float m_k = 0;
    float m_endSquared = 0;
    float m_slope = 0;
    float m_slopeEnd = 0;
    float m_step = 100.0f;
    float m_alphaLow = 0;
    float m_alphaHigh = 0;
};

class CGmMapFrontierLayer {
public:
    CGmMapFrontierLayer() = default;
    ~CGmMapFrontierLayer();
    CGmMapFrontierLayer(const CGmMapFrontierLayer&) = delete;
    CGmMapFrontierLayer& operator=(const CGmMapFrontierLayer&) = delete;

    void Init(uint32_t world);
    // The world's locations with a marker become control points of their
    // faction; one without a faction is removed.
    void UpdateControlPoints();
    // Appends the models of faction 0 then 1 (contested world only) to an
    // empty array; the caller owns the references.
    void BuildModels(TArray<HGrModel>* frontierModels);

    CGmMapFrontier* Engine() {
        return m_frontier;
    }

private:
    CGmMapFrontier* m_frontier = nullptr;
    uint32_t m_world = 0;
};
