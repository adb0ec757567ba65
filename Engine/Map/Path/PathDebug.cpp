// The path debug overlay: one graphics model of wall bands along the terrain
// plane's walls (±100 units about the ground) and 16-sided cylinders 100
// units deep under every obstacle entry of the grid, all in one material of
// a solid colour, with the identity transform.
//
// Invariants: the path object owns at most one overlay model (debugModel);
// each geometry set stays within 16-bit indices (a set is closed once it
// holds OVERLAY_SET_INDICES indices or more, well below 65,536 vertices).
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathMap.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapServices.h"

#include <cstring>
#include <vector>

using namespace IPath;

namespace {

constexpr float BAND = 100.0f;
constexpr uint32_t OVERLAY_SET_INDICES = 60000;
constexpr uint32_t CYLINDER_SEGMENTS = 16;
constexpr uint32_t OVERLAY_TEXOP = 7;
constexpr uint32_t OVERLAY_TEXFLAGS = 128;
constexpr uint32_t OVERLAY_GEOSET_FLAGS = GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES;

using Segment = PathWall;

void AddIfLong(std::vector<Segment>* out, Coord2f a, Coord2f b) {
    if (a.x != b.x || a.y != b.y)
        out->push_back(Segment{a, b});
}

// The walls of the terrain plane: sides without a portal (unless a single
// point), top and bottom edges without neighbours (a zero-length one
// replaced by the opposite edge when both sides have portals), and the
// parts of a top edge that the bottom edges of the neighbours above leave
// uncovered (left of the first, between the two, right of the last).
}  // namespace

std::vector<PathWall> PathDebugWalls(const PathMap& m) {
    std::vector<Segment> out;
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const Trapezoid& t = m.trapezoids[i];
        const Coord2f tl{t.xTopLeft, t.yTop}, tr{t.xTopRight, t.yTop};
        const Coord2f bl{t.xBottomLeft, t.yBottom}, br{t.xBottomRight, t.yBottom};
        if (t.portalLeft == NO_PORTAL)
            AddIfLong(&out, bl, tl);
        if (t.portalRight == NO_PORTAL)
            AddIfLong(&out, br, tr);
        const bool bothPortals = t.portalLeft != NO_PORTAL && t.portalRight != NO_PORTAL;
        if (!t.above[0] && !t.above[1])
            AddIfLong(&out, tl.x == tr.x && bothPortals ? bl : tl,
                      tl.x == tr.x && bothPortals ? br : tr);
        if (!t.below[0] && !t.below[1])
            AddIfLong(&out, bl.x == br.x && bothPortals ? tl : bl,
                      bl.x == br.x && bothPortals ? tr : br);
        const Trapezoid* left = t.above[0] ? t.above[0] : t.above[1];
        const Trapezoid* right = t.above[1] ? t.above[1] : t.above[0];
        if (!left)
            continue;
        if (left->xBottomLeft > t.xTopLeft)
            AddIfLong(&out, tl, Coord2f{left->xBottomLeft, t.yTop});
        if (left != right && right->xBottomLeft > left->xBottomRight)
            AddIfLong(&out, Coord2f{left->xBottomRight, t.yTop},
                      Coord2f{right->xBottomLeft, t.yTop});
        if (right->xBottomRight < t.xTopRight)
            AddIfLong(&out, Coord2f{right->xBottomRight, t.yTop}, tr);
    }
    return out;
}

namespace {

struct SetBuilder {
    std::vector<Coord3f> vertices;
    std::vector<uint16_t> indices;
    TArray<HHandle>* geometry;

    void Close() {
        if (indices.empty())
            return;
        const size_t vBytes = vertices.size() * sizeof(Coord3f);
        const size_t iBytes = indices.size() * sizeof(uint16_t);
        void* v = MEM_ALLOC(vBytes, 0);
        auto* ix = static_cast<uint16_t*>(MEM_ALLOC(iBytes, 0));
        std::memcpy(v, vertices.data(), vBytes);
        std::memcpy(ix, indices.data(), iBytes);
        HGrGeoset set = GrGeosetCreate(uint32_t(vertices.size()), GR_FVF_POSITION, v,
                                       uint32_t(indices.size()), ix, OVERLAY_GEOSET_FLAGS);
        geometry->Add(HandleFrom(set));
        vertices.clear();
        indices.clear();
    }
    void Add(const Segment& s, float a0, float a1) {
        const auto base = uint16_t(vertices.size());
        vertices.push_back(Coord3f{s.a.x, s.a.y, a0 + BAND});
        vertices.push_back(Coord3f{s.a.x, s.a.y, a0 - BAND});
        vertices.push_back(Coord3f{s.b.x, s.b.y, a1 - BAND});
        vertices.push_back(Coord3f{s.b.x, s.b.y, a1 + BAND});
        for (uint16_t k : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(base + k));
        if (indices.size() >= OVERLAY_SET_INDICES)
            Close();
    }
};

// The current map's ground; 0 without a current map.
float MapAltitude(void*, const Coord2f& point) {
    if (!MapIsCreated())
        return 0.0f;
    return MapGetAltitude(MapPoint{point.x, point.y, 0, 0}, 10.0f);
}

}  // namespace

HGrModel PathBuildDebugModel(const PathState* path, uint32_t colour, PathAltitudeFn altitude,
                             void* user) {
    const StaticData& data = *path->staticData;
    if (data.map.Count() == 0)
        return nullptr;
    TArray<HHandle> geometry;
    SetBuilder sets{{}, {}, &geometry};
    for (const Segment& s : PathDebugWalls(data.map[0]))
        sets.Add(s, altitude(user, s.a), altitude(user, s.b));
    sets.Close();
    for (const Obstacle& o : data.grid.obstacles) {
        const float a = altitude(user, Coord2f{o.x, o.y});
        geometry.Add(HandleFrom(
            GrBuildCylinder(Coord2f{o.x, o.y}, o.radius, Coord2f{a - BAND, a}, CYLINDER_SEGMENTS)));
    }
    if (geometry.Count() == 0)
        return nullptr;
    HGrTexture texture = GrTextureCreateSolid(colour);
    const uint32_t op = OVERLAY_TEXOP, flags = OVERLAY_TEXFLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
    TArray<HGrMaterial> materials;
    for (uint32_t i = 0; i < geometry.Count(); ++i)
        materials.Add(material);
    HGrModel model =
        GrModelCreate(geometry.Count(), geometry.Ptr(), materials.Ptr(), nullptr, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    HandleClose(HandleFrom(material));
    HandleClose(HandleFrom(texture));
    for (HHandle g : geometry)
        HandleClose(g);
    return model;
}

void PathToggleDebugModel(PathState* path, uint32_t colour) {
    if (path->debugModel) {
        HandleClose(HandleFrom(path->debugModel));
        path->debugModel = nullptr;
        return;
    }
    path->debugModel = PathBuildDebugModel(path, colour, MapAltitude, nullptr);
}

void PathAddDebugModel(PathState* path, TArray<HGrModel>* drawList) {
    if (path->debugModel)
        drawList->Add(path->debugModel);
}
