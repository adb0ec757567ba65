// Model effect models.
#include "Engine/Model/MdlEffectModel.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlEffectObj.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMtlSet.h"

#include <cmath>
#include <cstring>

namespace {

// Builds an extra graphics model that makes a model's unseen data visible, such as collision
// shapes, vertex normals, bone blending, bounds and sound ranges. ModelSetEffectModel stores the
// wanted kind and has MdlRebuildEffectModel drop the previous effect model and build the new one.
// For most kinds MdlBuildEffectModel lets an Add function collect geometry, materials and colours
// in a Parts list and creates one model from it; bounds and lights produce a cylinder model
// directly. Parts closes the handles it owns when it goes out of scope, which must be after the
// model was created.
constexpr float PLANE_EPSILON = 1e-8f;
// Half the side of the square from which a collision face is cut. A face that the other planes
// leave open ends at the edge of this square.
constexpr float SQUARE_HALF = 100000;

// The parts of an effect model: geometry (closed after the model took its
// reference when `own`), material (likewise), colour; materials shared by
// several parts are closed once, from `shared`.
struct Parts {
    // The geometry, materials and colours go to GrModelCreate as parallel arrays, so index i must
    // mean the same part in each. Add keeps them in step, together with the two ownership arrays.
    TArray<HHandle> geometry;
    TArray<HGrMaterial> materials;
    TArray<uint32_t> colors;
    TArray<bool> ownGeometry, ownMaterial;
    TArray<HGrMaterial> shared;

    void Add(HHandle g, bool ownG, HGrMaterial mtl, bool ownM, uint32_t color) {
        geometry.Add(g);
        ownGeometry.Add(ownG);
        materials.Add(mtl);
        ownMaterial.Add(ownM);
        colors.Add(color);
    }
    ~Parts() {
        for (uint32_t i = 0; i < geometry.Count(); ++i) {
            // Geometry and materials borrowed from the source model or from the material code are
            // added with a false flag; closing them here would take away a reference that belongs
            // to someone else.
            if (ownGeometry[i] && geometry[i])
                HandleClose(geometry[i]);
            if (ownMaterial[i] && materials[i])
                HandleClose(HandleFrom(materials[i]));
        }
        for (HGrMaterial material : shared)
            HandleClose(HandleFrom(material));
    }
    HGrMaterial Shared(HGrMaterial material) {
        // A material registered here must be added to its parts with ownM false, or it would be
        // closed once per part and once more from this list. Null is not recorded, so the
        // destructor's last loop needs no test.
        if (material)
            shared.Add(material);
        return material;
    }
};

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Add3(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Scale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Coord3f Unit(const Coord3f& a) {
    // The vector must not have zero length, because the division has no guard.
    return Scale(a, 1.0f / std::sqrt(Dot(a, a)));
}

// Keeps the part of the polygon with n . p + d >= 0.
void ClipPolygon(TArray<Coord3f>* polygon, const ModelPlane& plane) {
    const Coord3f n{plane.a, plane.b, plane.c};
    TArray<float> side;
    bool anyIn = false, anyOut = false;
    for (const Coord3f& p : *polygon) {
        // With a plane of unit normal this is the signed distance from the plane, so PLANE_EPSILON
        // is a distance too. MdlCollisionShapeFaces normalises its planes before it clips with
        // them.
        const float v = Dot(n, p) + plane.d;
        side.Add(v);
        anyIn |= v > PLANE_EPSILON;
        anyOut |= v < -PLANE_EPSILON;
    }
    // This test comes first, so a polygon that lies entirely in the plane is kept whole. One that
    // merely touches the plane from outside fails here and is emptied by the next test.
    if (!anyOut)
        return;
    if (!anyIn) {
        polygon->SetCount(0);
        return;
    }
    TArray<Coord3f> out;
    const uint32_t count = polygon->Count();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = (i + 1) % count;
        const Coord3f& a = (*polygon)[i];
        const Coord3f& b = (*polygon)[j];
        // A corner on the plane is kept as it is, and a crossing is added only where an edge's
        // ends lie strictly on opposite sides. A corner on the plane is therefore not added a
        // second time as a crossing.
        if (side[i] >= -PLANE_EPSILON)
            out.Add(a);
        if ((side[i] > PLANE_EPSILON && side[j] < -PLANE_EPSILON) ||
            (side[i] < -PLANE_EPSILON && side[j] > PLANE_EPSILON)) {
            // Distances 3 and -1 give t = 3 / 4, a point three quarters of the way from a to b.
            // The signs differ here, so the divisor cannot be zero.
            const float t = side[i] / (side[i] - side[j]);
            out.Add(Add3(a, Scale(Sub(b, a), t)));
        }
    }
    *polygon = static_cast<TArray<Coord3f>&&>(out);
}

HGrGeoset TriangleGeoset(const TArray<Coord3f>& corners) {
    // Corners are not shared between triangles, so there are as many indices as vertices, and the
    // limit keeps those within 16 bits. Null for an empty or too large list makes the callers
    // leave the part out.
    if (!corners.Count() || corners.Count() > GR_FVF_MAX_INDEXED_VERTICES)
        return nullptr;
    TArray<uint16_t> indices;
    for (uint32_t i = 0; i < corners.Count(); ++i)
        indices.Add(uint16_t(i));
    return GrGeosetCreate(corners.Count(), GR_FVF_POSITION, corners.Ptr(), indices.Count(),
                          indices.Ptr(), 0);
}

// Quads as two triangles each, four corners per quad.
void AddQuad(TArray<Coord3f>* corners, const Coord3f& a, const Coord3f& b, const Coord3f& c,
             const Coord3f& d) {
    // The two triangles share the diagonal from a to c, so the corners must be given in order
    // around the quad.
    for (const Coord3f* p : {&a, &b, &c, &a, &c, &d})
        corners->Add(*p);
}

bool ReadCollision(const CModel* m, TArray<ModelCollisionPoint>* records, TArray<uint32_t>* kinds,
                   TArray<uint32_t>* counts, TArray<ModelPlane>* planes) {
    HFile file = MdlOpenCollisionData(m->m_skel->m_name, nullptr);
    if (!file)
        return false;
    // A null records or kinds skips that read. When kinds is given, counts and planes are passed
    // along with it and must be given too.
    if (records)
        ModelReadCollisionInfo(file, nullptr, nullptr, records, nullptr);
    if (kinds)
        ModelReadCollisionPlanes(file, kinds, counts, planes);
    HandleClose(HandleFrom(file));
    return true;
}

void AddShapes(const CModel* m, Parts* parts) {
    TArray<uint32_t> kinds, counts;
    TArray<ModelPlane> planes;
    if (!ReadCollision(m, nullptr, &kinds, &counts, &planes))
        return;
    // The planes of all shapes lie in one array, and first is where the current shape begins: with
    // counts 6 and 5 the second shape starts at plane 6.
    uint32_t first = 0;
    for (uint32_t g = 0; g < kinds.Count() && g < counts.Count(); ++g) {
        const uint32_t count = counts[g];
        // The sum is made in 64 bits so that a large count cannot wrap around and pass the test.
        // Counts that go past the planes end the loop.
        if (uint64_t(first) + count > planes.Count())
            break;
        TArray<Coord3f> corners;
        if (MdlCollisionShapeFaces(planes.Ptr() + first, count, &corners))
            if (HGrGeoset geoset = TriangleGeoset(corners))
                parts->Add(HandleFrom(geoset), true, MdlTexFlatMaterial(), false,
                           MdlCollisionShapeColor(kinds[g]));
        // Advances even when the shape was left out, since the next shape's planes still follow
        // this one's.
        first += count;
    }
}

void AddWalls(const CModel* m, Parts* parts) {
    TArray<ModelCollisionPoint> records;
    if (!ReadCollision(m, &records, nullptr, nullptr, nullptr))
        return;
    TArray<MdlCollisionSegment> segments;
    TArray<Coord3f> points;
    MdlCollisionWalk(records.Ptr(), records.Count(), &segments, &points);
    // Segments are gathered in two lists so that each colour becomes a single part; a list that
    // stays empty adds none.
    TArray<Coord3f> walls[2];
    for (const MdlCollisionSegment& s : segments) {
        // A kind0 wall spans z - 100 to z + 100 around the line, the other kind z - 25 to z.
        const float low = s.kind0 ? -100.0f : -25.0f, high = s.kind0 ? 100.0f : 0.0f;
        AddQuad(&walls[s.kind0 ? 0 : 1], {s.a.x, s.a.y, s.a.z + low}, {s.b.x, s.b.y, s.b.z + low},
                {s.b.x, s.b.y, s.b.z + high}, {s.a.x, s.a.y, s.a.z + high});
    }
    static constexpr uint32_t COLORS[2] = {0x80FF0000u, 0x8000FF00u};
    for (unsigned k = 0; k < 2; ++k)
        if (HGrGeoset geoset = TriangleGeoset(walls[k]))
            parts->Add(HandleFrom(geoset), true, GrMaterialCreateSolid(COLORS[k], 0x100, 0), true,
                       0xFFFFFFFF);
}

void AddStrips(const CModel* m, Parts* parts) {
    TArray<ModelCollisionPoint> records;
    if (!ReadCollision(m, &records, nullptr, nullptr, nullptr))
        return;
    TArray<MdlCollisionSegment> segments;
    TArray<Coord3f> points;
    MdlCollisionWalk(records.Ptr(), records.Count(), &segments, &points);
    TArray<Coord3f> strips[3];
    for (const MdlCollisionSegment& s : segments) {
        // The segment's direction in the xy plane, turned by 90 degrees and scaled to half the
        // strip's width. From (0,0) to (30,40) it is (-40,30) with length 50, which for kind0
        // becomes (-8,6), a strip 20 wide.
        Coord3f across{-(s.b.y - s.a.y), s.b.x - s.a.x, 0};
        const float length = std::sqrt(Dot(across, across));
        // A segment without extent in x and y gets a zero offset instead of a division by zero;
        // its quad then has no width.
        across = length > 0 ? Scale(across, (s.kind0 ? 10.0f : 5.0f) / length) : Coord3f{};
        AddQuad(&strips[s.kind0 ? 0 : 1], Sub(s.a, across), Sub(s.b, across), Add3(s.b, across),
                Add3(s.a, across));
    }
    // Single points become squares with sides of 40, centred on the point.
    for (const Coord3f& p : points)
        AddQuad(&strips[2], {p.x - 20, p.y - 20, p.z}, {p.x + 20, p.y - 20, p.z},
                {p.x + 20, p.y + 20, p.z}, {p.x - 20, p.y + 20, p.z});
    static constexpr uint32_t COLORS[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFFFFFFFFu};
    for (unsigned k = 0; k < 3; ++k)
        if (HGrGeoset geoset = TriangleGeoset(strips[k]))
            parts->Add(HandleFrom(geoset), true, GrMaterialCreateSolid(COLORS[k], 0, 0), true,
                       0xFFFFFFFF);
}

// The lines from each vertex along its normal (and its second and third
// vector sets), as degenerate triangles that keep the vertex's group.
HGrGeoset NormalLines(const CModelGeom* geom, const MdlGeoset& s) {
    const uint32_t fvf = s.head.modelFvf;
    if (!(fvf & GR_FVF_POSITION))
        return nullptr;
    const uint8_t* base = geom->m_geosetBytes.Ptr() + s.vertices;
    uint32_t vectors[3], sets = 0;
    const uint32_t kinds[3] = {GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT};
    // The normal set is taken even when the vertices have none, and its lines then use the default
    // direction (0, 0, -1) set below. The other two sets are taken only when present.
    for (uint32_t k = 0; k < 3; ++k)
        if (!k || (fvf & kinds[k]))
            vectors[sets++] = kinds[k];
    const uint32_t perVertex = 2 * sets;
    // Each set needs two vertices per source vertex, so three sets need six. The limit keeps the
    // 16-bit indices valid; on null the caller shows the original geoset instead.
    if (uint64_t(s.head.vertexCount) * perVertex > GR_FVF_MAX_INDEXED_VERTICES)
        return nullptr;
    struct Vertex {
        Coord3f p;
        uint32_t group;
    };
    TArray<Vertex> vertices;
    TArray<uint16_t> indices;
    for (uint32_t v = 0; v < s.head.vertexCount; ++v) {
        const uint8_t* at = base + size_t(v) * s.stride;
        Coord3f p;
        // The position is read from the start of the vertex; the other elements are found through
        // GrFvfGetOffset.
        std::memcpy(&p, at, 12);
        uint32_t group = 0;
        if (fvf & GR_FVF_GROUP)
            std::memcpy(&group, at + GrFvfGetOffset(fvf, GR_FVF_GROUP), 4);
        for (uint32_t k = 0; k < sets; ++k) {
            Coord3f direction{0, 0, -1};
            if (fvf & vectors[k])
                std::memcpy(&direction, at + GrFvfGetOffset(fvf, vectors[k]), 12);
            const uint16_t a = uint16_t(vertices.Count());
            vertices.Add({p, group});
            vertices.Add({Add3(p, Scale(direction, 4)), group});
            // Repeating the second index makes a triangle without area between the vertex and the
            // point 4 vector lengths away.
            indices.Add(a);
            indices.Add(uint16_t(a + 1));
            indices.Add(uint16_t(a + 1));
        }
    }
    const uint8_t* bytes = geom->m_geosetBytes.Ptr();
    TArray<uint32_t> groups, ids;
    // The source geoset's group and transform tables are passed on unchanged, so a group number
    // copied from a vertex keeps its meaning in the new geoset.
    groups.SetCount(s.head.groupCount);
    ids.SetCount(s.head.transformIdCount);
    if (groups.Count())
        std::memcpy(groups.Ptr(), bytes + s.groupCounts, 4 * size_t(groups.Count()));
    if (ids.Count())
        std::memcpy(ids.Ptr(), bytes + s.transformIds, 4 * size_t(ids.Count()));
    return GrGeosetCreateGrouped(vertices.Count(), GR_FVF_POSITION | GR_FVF_GROUP, vertices.Ptr(),
                                 indices.Count(), indices.Ptr(), groups.Count(), groups.Ptr(),
                                 ids.Count(), ids.Ptr(), 0);
}

// Each vertex coloured by the number of bones its group blends.
HGrGeoset SkinningColors(const CModelGeom* geom, const MdlGeoset& s) {
    const uint32_t fvf = s.head.modelFvf;
    if (!(fvf & GR_FVF_POSITION))
        return nullptr;
    const uint8_t* bytes = geom->m_geosetBytes.Ptr();
    TArray<uint32_t> groups, ids;
    groups.SetCount(s.head.groupCount);
    ids.SetCount(s.head.transformIdCount);
    if (groups.Count())
        std::memcpy(groups.Ptr(), bytes + s.groupCounts, 4 * size_t(groups.Count()));
    if (ids.Count())
        std::memcpy(ids.Ptr(), bytes + s.transformIds, 4 * size_t(ids.Count()));
    struct Vertex {
        Coord3f p;
        uint32_t group;
        uint32_t color;
    };
    TArray<Vertex> vertices;
    for (uint32_t v = 0; v < s.head.vertexCount; ++v) {
        const uint8_t* at = bytes + s.vertices + size_t(v) * s.stride;
        // Cleared first, so a vertex format without a group element yields group 0.
        Vertex out{};
        std::memcpy(&out.p, at, 12);
        if (fvf & GR_FVF_GROUP)
            std::memcpy(&out.group, at + GrFvfGetOffset(fvf, GR_FVF_GROUP), 4);
        // A group number past the table counts as one bone.
        const uint32_t b = out.group < groups.Count() ? groups[out.group] : 1;
        // Two bones shift by 8 and give 0xFFFF0000, three give 0xFF00FF00, four give 0xFF0000FF.
        // One bone shifts by 0 and leaves 0xFF000000, which the next test turns into white. The
        // remainder keeps the shift below 32, the width of the word, so five bones give white
        // again.
        out.color = 0xFF000000u | (0xFF000000u >> ((8 * b - 8) % 32));
        if (out.color == 0xFF000000u)
            out.color = 0xFFFFFFFFu;
        vertices.Add(out);
    }
    TArray<uint16_t> indices;
    // The indices can be reused as they are because the loop above makes exactly one vertex per
    // source vertex, in the same order.
    indices.SetCount(s.head.indexCount);
    if (indices.Count())
        std::memcpy(indices.Ptr(), bytes + s.indices, 2 * size_t(indices.Count()));
    return GrGeosetCreateGrouped(vertices.Count(), GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE,
                                 vertices.Ptr(), indices.Count(), indices.Ptr(), groups.Count(),
                                 groups.Ptr(), ids.Count(), ids.Ptr(), 0);
}

HGrMaterial OpaqueMaterial(const CModel* m, uint32_t index) {
    const MdlMtlSet* set = m->m_opaqueSet;
    // The caller gets a borrowed handle either way, from the set or the shared fallback, and must
    // add it with ownM false.
    return set && index < set->mtls.Count() ? set->mtls[index] : MdlTexFallbackMaterial();
}

// Kinds 5 and 6: one part per submodel of the model, in its order.
void AddMirror(const CModel* m, bool skinning, Parts* parts) {
    const CModelGeom* geom = m->m_geom;
    // Without geosets nothing is added, even if the model has cloud, cloth, lightning or streak
    // objects.
    if (!geom->m_geosets.Count())
        return;
    // The fallback material is borrowed and must not be closed here, while the created one is
    // registered for a single close.
    HGrMaterial lines = skinning ? MdlTexFallbackMaterial()
                                 : parts->Shared(GrMaterialCreateSolid(0xFFFFFFFF, 0, 0x400000));
    for (uint32_t i = 0; i < geom->m_geosets.Count(); ++i) {
        const MdlGeoset& s = geom->m_geosets[i];
        HGrGeoset made = skinning ? SkinningColors(geom, s) : NormalLines(geom, s);
        if (made)
            parts->Add(HandleFrom(made), true, lines, false, 0xFFFFFFFF);
        else
            parts->Add(HandleFrom(geom->m_geosetHandles[i]), false,
                       OpaqueMaterial(m, s.head.materialIndex), false, 0xFFFFFFFF);
    }
    // Object i belongs to record i of the geometry's table. Cloud records are 88 bytes long with
    // the material index at byte 8; an object that was not created is skipped.
    for (uint32_t i = 0; i < m->m_cloudObjects.Count(); ++i)
        if (m->m_cloudObjects[i].cloud)
            parts->Add(HandleFrom(m->m_cloudObjects[i].cloud), false,
                       OpaqueMaterial(m, MdlGet32(geom->m_clouds.Ptr() + 88 * size_t(i) + 8)),
                       false, 0xFFFFFFFF);
    for (uint32_t i = 0; i < m->m_clothObjects.Count(); ++i)
        if (m->m_clothObjects[i].cloth)
            parts->Add(HandleFrom(m->m_clothObjects[i].cloth), false,
                       OpaqueMaterial(m, MdlGet32(geom->m_cloths.Record(i) + 8)), false,
                       0xFFFFFFFF);
    // Lightning records are 48 bytes long with the material index at byte 4; streak records below
    // are 16 bytes long and begin with it.
    for (uint32_t i = 0; i < m->m_lightningObjects.Count(); ++i)
        if (m->m_lightningObjects[i].lightning)
            parts->Add(
                HandleFrom(m->m_lightningObjects[i].lightning), false,
                OpaqueMaterial(m, MdlGet32(geom->m_lightnings.bytes.Ptr() + 48 * size_t(i) + 4)),
                false, 0xFFFFFFFF);
    for (uint32_t i = 0; i < m->m_streakObjects.Count(); ++i)
        if (m->m_streakObjects[i].streak)
            parts->Add(HandleFrom(m->m_streakObjects[i].streak), false,
                       OpaqueMaterial(m, MdlGet32(geom->m_streakPoints.Ptr() + 16 * size_t(i))),
                       false, 0xFFFFFFFF);
}

HGrModel BoundsCylinder(const CModel* m, uint32_t kind) {
    const MdlBounds& b = m->m_skel->m_bounds[kind];
    float top, bottom;
    if (b.upper < 0)
        top = 0, bottom = b.upper;
    else if (b.lower > 0)
        top = b.upper, bottom = b.lower;
    else
        top = b.upper, bottom = 0;
    HGrMaterial material = GrMaterialCreateSolidPlain(0x80808080u);
    HGrModel model = GrBuildCylinderModel({0, 0}, b.radius, {-top, -bottom}, 30, material);
    // The model holds its own reference to the material by now, so the one from the creation is
    // given back.
    HandleClose(HandleFrom(material));
    ASSERT_TEXT(model, "m_grEffectModel");
    // The identity is loaded only for the call that sets the model's transform; the pop then
    // restores the world transform that was current before.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

void AddSounds(const CModel* m, Parts* parts) {
    const CModelSkel* skel = m->m_skel;
    // The 18-byte records follow a list of one 4-byte word per effect. With 3 effects the records
    // start at byte 12, and record 1 at byte 30.
    const uint8_t* records = skel->m_soundEffects.Ptr() + 4 * size_t(skel->m_soundEffectCount);
    for (uint32_t i = 0; i < skel->m_soundEffectCount; ++i) {
        const uint8_t* r = records + 18 * size_t(i);
        float radius;
        // Copied instead of read through a float pointer, because records of 18 bytes do not keep
        // the value aligned.
        std::memcpy(&radius, r + 8, 4);
        // A stored radius of 0 stands for the default of 1080.
        if (radius == 0)
            radius = 1080;
        // The cast to int16_t keeps the sign: 0xFFF6 becomes -10, not 65526.
        const Coord3f p{float(int16_t(MdlGet16(r + 12))), float(int16_t(MdlGet16(r + 14))),
                        float(int16_t(MdlGet16(r + 16)))};
        // Each sound gets a small box at its position and a cylinder with the sound's radius. They
        // are built independently, so one can appear without the other.
        if (HGrGeoset box = GrBuildBox({p.x - 5, p.y - 5, p.z - 5}, {p.x + 5, p.y + 5, p.z + 5}))
            parts->Add(HandleFrom(box), true, GrMaterialCreateSolid(0xA80000FFu, 384, 0), true,
                       0xFFFFFFFF);
        if (HGrGeoset ring = GrBuildCylinder({p.x, p.y}, radius, {p.z, p.z - 50}, 30))
            parts->Add(HandleFrom(ring), true, GrMaterialCreateSolid(0x7F00FF00u, 320, 0), true,
                       0xFFFFFFFF);
    }
}

}  // namespace

bool MdlCollisionShapeFaces(const ModelPlane* planes, uint32_t count, TArray<Coord3f>* corners) {
    // A normal that is not unit length is normalised with its distance, so
    // that -d.n lies on the plane; a zero normal bounds nothing.
    TArray<ModelPlane> unit;
    for (uint32_t i = 0; i < count; ++i) {
        const ModelPlane& p = planes[i];
        const float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
        // Written as !(length > 0) so that a NaN is refused as well. Returning here, before a
        // corner has been added, leaves out the whole shape because of one unusable plane.
        if (!(length > 0) || !std::isfinite(length) || !std::isfinite(p.d))
            return false;
        unit.Add({p.a / length, p.b / length, p.c / length, p.d / length});
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Coord3f n{unit[i].a, unit[i].b, unit[i].c};
        // The point of the plane nearest to the origin. Plane (0, 0, 2, -10) is normalised to (0,
        // 0, 1, -5) and gives (0, 0, 5).
        const Coord3f origin = Scale(n, -unit[i].d);
        const Coord3f down{0, 0, -1};
        // For a normal close to the z axis the cross product with down would be nearly zero and
        // Unit would divide by almost nothing, so the x axis is used instead.
        const Coord3f seed = std::fabs(Dot(n, down)) > 0.95f ? Coord3f{1, 0, 0} : down;
        const Coord3f u = Unit(Cross(n, seed)), v = Cross(n, u);
        TArray<Coord3f> polygon;
        polygon.Add(Add3(origin, Add3(Scale(u, -SQUARE_HALF), Scale(v, -SQUARE_HALF))));
        polygon.Add(Add3(origin, Add3(Scale(u, SQUARE_HALF), Scale(v, -SQUARE_HALF))));
        polygon.Add(Add3(origin, Add3(Scale(u, SQUARE_HALF), Scale(v, SQUARE_HALF))));
        polygon.Add(Add3(origin, Add3(Scale(u, -SQUARE_HALF), Scale(v, SQUARE_HALF))));
        // The large square on plane i is cut by every other plane, and what remains is the face of
        // the shape. A plane that the others cut away completely ends with no corners and adds no
        // face.
        for (uint32_t j = 0; j < count && polygon.Count(); ++j)
            if (j != i)
                ClipPolygon(&polygon, unit[j]);
        // Clipping a square keeps it convex, so a fan from corner 0 covers it: four corners give 0
        // 1 2 and 0 2 3. Fewer than three corners give nothing.
        for (uint32_t k = 1; k + 1 < polygon.Count(); ++k) {
            corners->Add(polygon[0]);
            corners->Add(polygon[k]);
            corners->Add(polygon[k + 1]);
        }
    }
    return true;
}

uint32_t MdlCollisionShapeColor(uint32_t kind) {
    if (!kind)
        return 0xFF000000u;
    uint32_t rgb = 0;
    // The order of the tests decides for combined bits: kind 3 takes the first colour, and 12 has
    // to be tested before the bit 4 that it contains. A kind with none of these bits keeps rgb 0.
    if (kind & 1)
        rgb = 0x00FF00;
    else if (kind & 2)
        rgb = 0x0000FF;
    else if (kind == 12)
        rgb = 0xCF6060;
    else if (kind & 4)
        rgb = 0xFFFF00;
    else if (kind & 8)
        rgb = 0x00FFFF;
    // The top byte is 96, or 0x60, so kind 1 gives 0x6000FF00.
    return 96u << 24 | rgb;
}

void MdlCollisionWalk(const ModelCollisionPoint* records, uint32_t count,
                      TArray<MdlCollisionSegment>* segments, TArray<Coord3f>* points) {
    uint32_t i = 0;
    while (i < count) {
        const ModelCollisionPoint& r = records[i];
        if (r.flags & MODEL_FLAG_COLLISION_POINT) {
            points->Add({r.x, r.y, r.z});
            ++i;
            continue;
        }
        // A line that starts on the last record or on an end record has no
        // segment to draw: the outline ends here.
        if (i + 1 >= count || (r.flags & MODEL_FLAG_COLLISION_END))
            return;
        const ModelCollisionPoint& next = records[i + 1];
        // The segment takes its kind from its first record only.
        segments->Add({{r.x, r.y, r.z}, {next.x, next.y, next.z}, r.portal == 0});
        // The end of one segment is the start of the next, unless it closes the line. Records A,
        // B, C (end), D, E (end) give A-B, B-C and, after a step of 2, D-E.
        i += (next.flags & MODEL_FLAG_COLLISION_END) ? 2 : 1;
    }
}

bool MdlBuildEffectModel(CModel* m, uint32_t kind) {
    ASSERT_TEXT(!m->m_grEffectModel, "!m_grEffectModel");
    // False is returned only for an unknown kind; having nothing to show is not a failure and
    // answers true.
    if (kind < MDL_EFFECT_COLLISION_SHAPES || kind > MDL_EFFECT_SOUNDS)
        return false;
    // Without a graphics model or content there is nothing to build from yet. The kind stays in
    // m_effectKind, so a later MdlRebuildEffectModel can still build it.
    if (!m->m_grModel || !(m->m_state & MDL_STATE_CONTENT))
        return true;
    // Declared outside the switch because its handles must stay open until GrModelCreate has run.
    Parts parts;
    HGrModel model = nullptr;
    switch (kind) {
        case MDL_EFFECT_COLLISION_SHAPES:
            AddShapes(m, &parts);
            break;
        case MDL_EFFECT_COLLISION_WALLS:
        case MDL_EFFECT_WALLS_AND_SHAPES: {
            HGrMaterial blue = parts.Shared(GrMaterialCreateSolid(0x800000FFu, 0x100, 0));
            // The model's own geosets are drawn again with one common material; the handles are
            // borrowed, so they are added as not owned.
            for (uint32_t i = 0; i < m->m_geom->m_geosets.Count(); ++i)
                parts.Add(HandleFrom(m->m_geom->m_geosetHandles[i]), false, blue, false,
                          0xFFFFFFFF);
            AddWalls(m, &parts);
            if (kind == MDL_EFFECT_WALLS_AND_SHAPES)
                AddShapes(m, &parts);
            break;
        }
        case MDL_EFFECT_COLLISION_STRIPS:
            AddStrips(m, &parts);
            break;
        case MDL_EFFECT_NORMALS:
        case MDL_EFFECT_SKINNING:
            AddMirror(m, kind == MDL_EFFECT_SKINNING, &parts);
            break;
        case MDL_EFFECT_BOUNDS:
        case MDL_EFFECT_BOUNDS_1:
            // The difference is used as an index into the skeleton's bounds, so the two kinds must
            // keep consecutive values.
            model = BoundsCylinder(m, kind - MDL_EFFECT_BOUNDS);
            break;
        case MDL_EFFECT_LIGHTS:
            // One fixed cylinder around the model's origin shows that there are lights at all;
            // their number and positions play no part.
            if (m->m_geom->m_lights.count) {
                HGrMaterial material = GrMaterialCreateSolid(0xA8FFFF00u, 256, 0);
                model = GrBuildCylinderModel({0, 0}, 100, {-5000, 5000}, 30, material);
                HandleClose(HandleFrom(material));
            }
            break;
        case MDL_EFFECT_SOUNDS:
            AddSounds(m, &parts);
            break;
        default:
            break;
    }
    if (!model && parts.geometry.Count())
        model = GrModelCreate(parts.geometry.Count(), parts.geometry.Ptr(), parts.materials.Ptr(),
                              nullptr, parts.colors.Ptr());
    if (!model)
        return true;
    m->m_grEffectModel = model;
    // Drawn with the model: in the model's sort group.
    GrModelSetSortGroup(model, IGrModelFromHandle(m->m_grModel)->m_sortGroup);
    m->m_state |= MDL_STATE_DIRTY;
    // Set only for the two kinds made by AddMirror, and cleared by the next MdlRebuildEffectModel.
    if (kind == MDL_EFFECT_NORMALS || kind == MDL_EFFECT_SKINNING)
        m->m_state |= MDL_STATE_EFFECT_MODEL;
    GrModelSetDebugId(model, ExtractArchiveFileId(m->m_skel->m_name, nullptr) | 0xD0000000u);
    return true;
}

void MdlRebuildEffectModel(CModel* m) {
    if (m->m_grEffectModel)
        HandleClose(HandleFrom(m->m_grEffectModel));
    // The pointer must be null before the build, which asserts that there is no effect model.
    m->m_grEffectModel = nullptr;
    m->m_state &= ~MDL_STATE_EFFECT_MODEL;
    // Kind 0 stops here, which is how an effect model is removed.
    if (m->m_effectKind)
        MdlBuildEffectModel(m, m->m_effectKind);
}

void ModelSetEffectModel(HModel model, uint32_t kind) {
    CModel* m = MdlModelFromHandle(model);
    if (!m)
        return;
    // Stored before the rebuild, which reads the kind from the model. An unknown kind is stored
    // too; the old effect model then goes and no new one takes its place.
    m->m_effectKind = kind;
    MdlRebuildEffectModel(m);
}
