// Impostors: records, target sets, sheets, fades, eviction (MdlImpostor.h).
#include "Engine/Model/MdlImpostor.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlImpostorRender.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlLoad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t CAPS_RENDER_TARGETS = 0x200000;
constexpr float VIEW_COS = 0.9659258f;   // cos 15°: the camera's horizontal share of D
constexpr float CENTRE_HEIGHT = 76;      // the model's centre above its position
constexpr float CAMERA_HEIGHT = 129.4f;  // the camera above the centre
constexpr float RECT_INSET = 0.006f;

// Entry i points from the model to the eye, opposite to the viewer-to-model direction for which
// ImpostorAngleIndex returns i. Direction (-3, 1) gives index 0, and entry 0 is (0.89, -0.37). The
// order here and the returns there must change together.
const Coord2f kImpostorDirs[MODEL_IMPOSTOR_ANGLES] = {
    {0.8923990f, -0.3696440f},  {0.3696440f, -0.8923990f}, {-0.3696440f, -0.8923990f},
    {-0.8923990f, -0.3696440f}, {-0.8923990f, 0.3696440f}, {-0.3696440f, 0.8923990f},
    {0.3696440f, 0.8923990f},   {0.8923990f, 0.3696440f},
};

// Signed difference of two model-clock times (the clock wraps).
int32_t TickDiff(int32_t a, int32_t b) {
    // Unsigned subtraction wraps where signed would overflow: 0x80000004 less 0x7FFFFFFA is 10.
    // The sign is right as long as the times lie less than 2^31 ticks apart.
    return int32_t(uint32_t(a) - uint32_t(b));
}

// One view of a set and its picture. A render target is held exactly while the status is
// IMP_STATUS_READY, and the material is made from it after rendering. useCount and largestFade
// belong to the update time in lastFrame and start over when a new time arrives. Width and height
// outlive the picture, so the view can be allocated again.
struct ImpTarget {
    Coord3f eye;
    int32_t lastFrame;
    uint32_t useCount;
    uint32_t width, height;
    HGrMaterial mtl;
    HGrTexture renderTarget;
    uint32_t status;
    float rect[4];
    int32_t largestFade;
};

// Pictures shared by the impostors with the same geometry, skeleton, variant and octant; `count`
// is the number of impostors holding the set. Position and forward come from the impostor that
// created it, and the pictures are taken from there for all of them.
struct ImpTargetSet {
    uint32_t hash;
    const CModelGeom* geom;
    const CModelSkel* skel;
    uint32_t octant;
    bool variant;
    bool noLayered;
    bool live;
    uint32_t count;
    uint32_t numAngles;
    Coord3f position, forward;
    float projRect[4];  // x0, y0, x1, y1
    float projDepth;
    float distance;
    MdlBounds bounds;
    ImpTarget targets[MODEL_IMPOSTOR_ANGLES];
};

// One placed impostor and its quad. currentMtl is a borrowed copy of the handle a target owns and
// is used for comparison, so it has to be cleared before that material is closed. A fade of -1
// means that no update has run yet.
struct ImpRecord {
    HGrModel model;
    HGrMaterial currentMtl;
    uint32_t numAngles;
    uint32_t alpha;
    uint32_t targetSet;
    Coord3f position;
    int32_t lastTime;
    int32_t fade;
    MdlQuat tilt[2];
    uint32_t index;
    bool live;
};

// All state of the impostors. A sheet is in exactly one of the two lists, as sorted by the last
// RecheckSheets. Ids and set indices are array positions; released ones wait in the free lists for
// reuse, so the arrays never shrink.
struct ImpSystem {
    bool enabled = false;
    bool targetsChanged = false;
    Coord2u sheetDims{IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE};
    TArray<HGrTextureSheet> freeSheets{16}, fullSheets{16};
    TArray<ImpRecord> impostors{64};
    TArray<ImpTargetSet> sets{64};
    TArray<uint32_t> freeImpostors{64}, freeSets{64};
    uint32_t counters[IMP_COUNTERS] = {};
    HGrMaterial dummyMtl = nullptr;
    uint32_t generation = 0;
    bool generationKnown = false;
    int32_t lastMaintenance = 0;
};

ImpSystem& Sys() {
    static ImpSystem s;
    // Index 0 of both arrays is reserved.
    if (!s.impostors.Count()) {
        ImpRecord* r = s.impostors.AddCount(1);
        // Zeroing leaves `live` false, so index 0 can serve callers as "no impostor".
        std::memset(static_cast<void*>(r), 0, sizeof(*r));
        r->numAngles = MODEL_IMPOSTOR_ANGLES;
        ImpTargetSet* t = s.sets.AddCount(1);
        std::memset(static_cast<void*>(t), 0, sizeof(*t));
        // Evict walks the sets from index 0 and asserts this number for each, the reserved one
        // included.
        t->numAngles = MODEL_IMPOSTOR_ANGLES;
    }
    return s;
}

// The reference points into a growing array: do not keep it across ImpostorCreate, which may move
// the records.
ImpRecord& Rec(uint32_t id) {
    ImpSystem& s = Sys();
    ASSERT_TEXT(id != 0, "impostorId != 0");
    ASSERT_TEXT(id < s.impostors.Count() && s.impostors[id].live, "impostorId is live");
    ASSERT_TEXT(s.impostors[id].index == id, "m_impostors[impostorId]->index == impostorId");
    return s.impostors[id];
}

// Unlike Rec, this does not check that the entry is live. The reference may go stale when BindSet
// adds a set.
ImpTargetSet& Set(uint32_t id) {
    ImpSystem& s = Sys();
    ASSERT_TEXT(id != 0, "targetId != 0");
    ASSERT_TEXT(id < s.sets.Count(), "id < m_targetSetRef.Count()");
    return s.sets[id];
}

void CloseHandle(HHandle h) {
    if (h)
        HandleClose(h);
}

Coord3f FlatForward(const Coord3f& f) {
    float len = std::sqrt(f.x * f.x + f.y * f.y);
    // Written as a negation so that a NaN length also takes the fixed direction. A forward
    // pointing straight up or down has no flat part and ends here too.
    if (!(len > 0))
        return {0, 1, 0};
    return {f.x / len, f.y / len, 0};
}

uint32_t HashKey(const CModelGeom* geom, const CModelSkel* skel) {
    // The key is the pair of shared objects; their references as 32-bit
    // words, low byte first, mixed through the byte hash.
    uint32_t words[2] = {uint32_t(reinterpret_cast<uintptr_t>(geom)),
                         uint32_t(reinterpret_cast<uintptr_t>(skel))};
    uint8_t bytes[8];
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[w * 4 + b] = uint8_t(words[w] >> (8 * b));
    // Pointers are cut to 32 bits, so different pairs can share a hash; BindSet compares the full
    // pointers as well.
    return ByteHashContinue(IMPOSTOR_HASH_SEED, bytes, sizeof(bytes));
}

// Splits the lean of `up` into a part across the flat forward (g) and a part along it (h).
// Squaring with the sign kept shrinks small leans but not their direction. Up (0.6, 0, -0.8) with
// forward (0, 1, 0) gives g = 0.6, g2 = 0.36, h = 0: tilt[0] is (y 0.34, w -0.94) after
// normalising and tilt[1] is no turn.
void SetOrientation(ImpRecord& r, const Coord3f& up, const Coord3f& forward) {
    float g = forward.y * up.x - up.y * forward.x;
    float h = up.x * forward.x + forward.y * up.y;
    float g2 = g * std::fabs(g), h2 = h * std::fabs(h);
    auto norm = [](MdlQuat q) {
        float len = std::sqrt(q.y * q.y + q.w * q.w);
        if (len > 0) {
            q.y /= len;
            q.w /= len;
        }
        return q;
    };
    // Up is negative z here, so this is the upright case, where no lean yields no rotation. In the
    // other case no lean yields a half turn about y.
    if (up.z <= 0) {
        r.tilt[0] = norm({0, g2, 0, -1});
        r.tilt[1] = norm({0, h2, 0, -1});
    } else {
        r.tilt[0] = norm({0, -1, 0, g2});
        r.tilt[1] = norm({0, -1, 0, h2});
    }
}

bool GeomHasNoLayered(const CModelGeom* geom) {
    return !geom || geom->m_layeredMtls.Count() == 0;
}

// Returns a reference, so the default has to be static; a missing skeleton still gets a usable
// quad size.
const MdlBounds& SkelBounds(const CModelSkel* skel) {
    static const MdlBounds kDefault{0, MDL_BOUNDS_DEFAULT_RADIUS, MDL_BOUNDS_DEFAULT_UPPER,
                                    MDL_BOUNDS_DEFAULT_LOWER};
    return skel ? skel->m_bounds[0] : kDefault;
}

float SkelDistance(const CModelSkel* skel) {
    return skel && skel->m_impostorDistance > 0 ? skel->m_impostorDistance : 1000.0f;
}

// Projection of the bounds seen from the impostor distance (the rectangle
// in the set, the depth returned).
float ProjectBounds(const MdlBounds& b, float distance, float rect[4]) {
    // Heights are negated because z points down: the upper bound becomes the smaller z.
    Coord3f corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = {i & 1 ? b.radius : -b.radius, i & 2 ? b.radius : -b.radius,
                      i & 4 ? -b.upper : -b.lower};
    // The view stack serves here as a calculator; the push and pop leave the caller's view
    // transform as it was.
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {VIEW_COS * distance, 0, -(CENTRE_HEIGHT + CAMERA_HEIGHT)},
                      {0, 0, -CENTRE_HEIGHT}, {0, 0, -1});
    GrTransformInversePoints(GR_TRANSFORM_VIEW, false, 8, corners);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    // The farthest corner sets the depth plane, so nearer corners spread outwards when carried
    // onto it.
    float depth = corners[0].z;
    for (const Coord3f& c : corners)
        depth = std::max(depth, c.z);
    rect[0] = rect[1] = 1e30f;
    rect[2] = rect[3] = -1e30f;
    for (const Coord3f& c : corners) {
        // A corner at or behind the eye would divide by nothing; it is kept
        // at the depth plane instead.
        float z = c.z > 1e-3f ? c.z : 1e-3f;
        // Perspective moves each corner along its ray to the depth plane. A corner at x = 50 and z
        // = 800 lands at 62.5 on a plane at 1000.
        float x = c.x * depth / z, y = c.y * depth / z;
        rect[0] = std::min(rect[0], x);
        rect[1] = std::min(rect[1], y);
        rect[2] = std::max(rect[2], x);
        rect[3] = std::max(rect[3], y);
    }
    return depth;
}

// Call after rectangles are taken or given back: RoomFor and AllocTarget search just the free
// list, so a sheet left in the wrong list hides its room.
void RecheckSheets() {
    ImpSystem& s = Sys();
    for (uint32_t i = 0; i < s.freeSheets.Count();) {
        ASSERT_TEXT(s.freeSheets[i], "(*curr).sheet");
        if (GrTextureSheetIsFull(s.freeSheets[i])) {
            s.fullSheets.Add(s.freeSheets[i]);
            // The index stays, because deleting brings another entry to this place.
            s.freeSheets.Delete(i);
        } else {
            ++i;
        }
    }
    for (uint32_t i = 0; i < s.fullSheets.Count();) {
        ASSERT_TEXT(s.fullSheets[i], "(*curr).sheet");
        if (!GrTextureSheetIsFull(s.fullSheets[i])) {
            s.freeSheets.Add(s.fullSheets[i]);
            s.fullSheets.Delete(i);
        } else {
            ++i;
        }
    }
}

bool RoomFor(uint32_t width, uint32_t height) {
    ImpSystem& s = Sys();
    for (HGrTextureSheet sheet : s.freeSheets)
        if (GrTextureSheetCanFit(sheet, {width, height}))
            return true;
    return false;
}

// A picture counts in three places: by size, by layering and in the total. Size and layering must
// be the same at allocation and at release, or the counters drift.
void CountTarget(const ImpTargetSet& set, const ImpTarget& t, int delta) {
    uint32_t* c = Sys().counters;
    uint32_t size = t.width == 32 && t.height == 32   ? IMP_COUNTER_32
                    : t.width == 64 && t.height == 64 ? IMP_COUNTER_64
                                                      : IMP_COUNTER_OTHER;
    // A delta of -1 becomes 0xFFFFFFFF, and adding it wraps round to one less.
    c[size] += uint32_t(delta);
    c[set.noLayered ? IMP_COUNTER_NO_LAYERED : IMP_COUNTER_LAYERED] += uint32_t(delta);
    c[IMP_COUNTER_TARGETS] += uint32_t(delta);
}

// Reserves a rectangle on the first free sheet that takes the picture. On success the target has
// no material yet, so the caller has to call RenderTarget next.
bool AllocTarget(uint32_t setIndex, uint32_t angle) {
    ImpSystem& s = Sys();
    ImpTargetSet& set = Set(setIndex);
    ImpTarget& t = set.targets[angle];
    ASSERT_TEXT(t.status == IMP_STATUS_NOT_AVAILABLE, "status");
    for (HGrTextureSheet sheet : s.freeSheets) {
        uint32_t r[4];
        HGrTexture tex = GrTextureSheetAlloc(sheet, {t.width, t.height}, r);
        if (!tex)
            continue;
        ASSERT_TEXT(!t.renderTarget, "!impostor->renderTarget");
        // All four edges are divided by the width first, then the two vertical ones are replaced
        // using the height. On a 1024 by 512 sheet, edges 64, 64, 128, 128 become 0.0625, 0.125,
        // 0.125, 0.25.
        for (int i = 0; i < 4; ++i)
            t.rect[i] = float(r[i]) / float(s.sheetDims.x);
        t.rect[1] = float(r[1]) / float(s.sheetDims.y);
        t.rect[3] = float(r[3]) / float(s.sheetDims.y);
        t.renderTarget = tex;
        t.status = IMP_STATUS_READY;
        CountTarget(set, t, 1);
        s.targetsChanged = true;
        return true;
    }
    return false;
}

// Needs a target that has its rectangle but no material. To render an existing picture again,
// close and clear the material first, as ImpostorDeviceReset does.
void RenderTarget(uint32_t setIndex, uint32_t angle) {
    ImpTargetSet& set = Set(setIndex);
    ASSERT_TEXT(angle < set.numAngles, "angle < m_targetSetRef[targetId]->numAngles");
    ImpTarget& t = set.targets[angle];
    ASSERT_TEXT(t.status != IMP_STATUS_NOT_AVAILABLE, "status");
    ASSERT_TEXT(!t.mtl, "!mtl");
    ImpostorRenderRequest req{};
    req.geom = set.geom;
    req.skel = set.skel;
    req.variant = set.variant;
    req.noLayered = set.noLayered;
    req.position = set.position;
    req.forward = set.forward;
    req.eye = t.eye;
    req.projRect = {set.projRect[0], set.projRect[1], set.projRect[2], set.projRect[3]};
    req.projDepth = set.projDepth;
    req.renderTarget = t.renderTarget;
    std::memcpy(req.rect, t.rect, sizeof(req.rect));
    ImpostorRenderPicture(req);
    ++Sys().counters[IMP_COUNTER_RENDERED];
    t.mtl = ImpostorCreateMaterial(t.renderTarget);
}

void FreeTarget(uint32_t setIndex, uint32_t angle) {
    ImpSystem& s = Sys();
    ImpTargetSet& set = Set(setIndex);
    ImpTarget& t = set.targets[angle];
    ASSERT_TEXT(t.renderTarget, "m_targetSetRef[targetId]->targets[angle].renderTarget");
    ASSERT_TEXT(s.counters[IMP_COUNTER_TARGETS] > 0, "counter of targets");
    // Quads showing this picture go back to the plain material, so that
    // a later picture (even one whose material takes the same handle) is
    // put on them again with its own rectangle.
    for (uint32_t i = 1; i < s.impostors.Count(); ++i) {
        ImpRecord& r = s.impostors[i];
        if (!r.live || r.targetSet != setIndex || !r.model)
            continue;
        // Without the first test a target lacking a material would match every quad that shows
        // none.
        if (t.mtl && r.currentMtl == t.mtl) {
            if (s.dummyMtl)
                GrModelSetMaterial(r.model, s.dummyMtl);
            r.currentMtl = nullptr;
        }
    }
    // The handles are closed after the loop above, when no record holds this material as its
    // current one.
    CloseHandle(HandleFrom(t.mtl));
    CloseHandle(HandleFrom(t.renderTarget));
    t.mtl = nullptr;
    t.renderTarget = nullptr;
    t.status = IMP_STATUS_NOT_AVAILABLE;
    t.useCount = 0;
    // Width and height stay set, so this lowers the same counters that AllocTarget raised.
    CountTarget(set, t, -1);
}

void ReleaseSet(uint32_t setIndex) {
    ImpSystem& s = Sys();
    ImpTargetSet& set = Set(setIndex);
    ASSERT_TEXT(set.count, "existing->count");
    // Other impostors still use the pictures until the last reference goes.
    if (--set.count)
        return;
    for (uint32_t a = 0; a < set.numAngles; ++a)
        if (set.targets[a].renderTarget)
            FreeTarget(setIndex, a);
    // The freed rectangles may have made room on sheets listed as full.
    RecheckSheets();
    set.live = false;
    s.freeSets.Add(setIndex);
}

// Finds the set for this key or builds it, and returns its index with one reference added; each
// call needs a matching ReleaseSet. New sets start without pictures, which come with the first
// update that needs them.
uint32_t BindSet(const CModelGeom* geom, const CModelSkel* skel, const Coord3f& position,
                 const Coord3f& forward, bool variant, uint32_t numAngles) {
    ImpSystem& s = Sys();
    uint32_t octant = ImpostorAngleIndex(forward.x, forward.y);
    uint32_t hash = HashKey(geom, skel);
    for (uint32_t i = 1; i < s.sets.Count(); ++i) {
        ImpTargetSet& e = s.sets[i];
        if (e.live && e.hash == hash && e.geom == geom && e.skel == skel && e.variant == variant &&
            e.octant == octant) {
            ASSERT_TEXT(e.count, "existing->count");
            ++e.count;
            return i;
        }
    }
    uint32_t index;
    if (s.freeSets.Count()) {
        index = s.freeSets.Top();
        s.freeSets.Pop();
    } else {
        index = s.sets.Count();
        // Growing may move the sets, so a caller must not hold a reference to one across this
        // call.
        s.sets.AddCount(1);
    }
    ImpTargetSet& set = s.sets[index];
    // A reused slot still carries its former set's fields; zeroing gives status, handles and
    // counts a clean start.
    std::memset(static_cast<void*>(&set), 0, sizeof(set));
    ASSERT_TEXT(numAngles, "numAngles");
    set.hash = hash;
    set.geom = geom;
    set.skel = skel;
    set.octant = octant;
    set.variant = variant;
    set.noLayered = GeomHasNoLayered(geom);
    set.live = true;
    set.count = 1;
    set.numAngles = numAngles;
    set.position = position;
    set.forward = FlatForward(forward);
    set.bounds = SkelBounds(skel);
    set.distance = SkelDistance(skel);
    set.projDepth = ProjectBounds(set.bounds, set.distance, set.projRect);
    uint32_t w, h;
    ImpostorPictureSize(set.bounds, &w, &h);
    // The second test keeps a caller's larger angle count within the fixed array.
    for (uint32_t a = 0; a < numAngles && a < MODEL_IMPOSTOR_ANGLES; ++a) {
        ImpTarget& t = set.targets[a];
        t.width = w;
        t.height = h;
        Coord2f d = kImpostorDirs[a];
        t.eye = {position.x + set.distance * d.x, position.y + set.distance * d.y,
                 position.z - CENTRE_HEIGHT - CAMERA_HEIGHT};
    }
    return index;
}

void BuildModel(ImpRecord& r) {
    ImpSystem& s = Sys();
    const ImpTargetSet& set = Set(r.targetSet);
    // Brings sizes measured on the depth plane back to the distance of the model's centre. With
    // distance 1000 and depth 1100 the factor is 965.9 / 1100 = 0.878.
    float sc = set.projDepth > 0 ? set.distance * VIEW_COS / set.projDepth : 1;
    // Middle of the bounds with z pointing down: upper 180 and lower 0 put the centre at -90.
    float c = -(set.bounds.upper + set.bounds.lower) / 2;
    float hh = sc * (set.projRect[3] - set.projRect[1]) / 2;
    float x0 = sc * set.projRect[0], x1 = sc * set.projRect[2];
    // Each row is a position and a texture coordinate. The quad stands in the plane y = 0, and u
    // runs against x.
    const float verts[4][5] = {
        {x0, 0, c - hh, 1, 1},
        {x1, 0, c - hh, 0, 1},
        {x0, 0, c + hh, 1, 0},
        {x1, 0, c + hh, 0, 0},
    };
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, IMPOSTOR_QUAD_FVF, verts, 6, indices, 0);
    HGrMaterial mtl = s.dummyMtl;
    HGrMaterial temp = nullptr;
    // Before ImpostorInitialize there is no shared plain material. The stand-by made here is
    // closed again below, while dummyMtl stays with the system.
    if (!mtl)
        mtl = temp = GrMaterialCreateSolid(0xFFFFFFFF, 0, 0x12);
    HHandle g = HandleFrom(geoset);
    r.model = geoset && mtl ? GrModelCreate(1, &g, &mtl, nullptr, nullptr) : nullptr;
    CloseHandle(g);
    CloseHandle(HandleFrom(temp));
    ASSERT_TEXT(r.model, "grImpostor");
    GrModelSetSortGroup(r.model, IMPOSTOR_SORT_GROUP);
    const uint32_t fileId =
        set.skel && set.skel->m_name ? ExtractArchiveFileId(set.skel->m_name, nullptr) : 0;
    GrModelSetDebugId(r.model, fileId | 0xC0000000);
    // No current material forces the next successful ImpostorUpdate to put on the picture and its
    // rectangle.
    r.currentMtl = nullptr;
    // No 8-bit alpha equals this value, so the next ImpostorApplyFade has to set the colour of the
    // new model.
    r.alpha = 0xFFFFFFFF;
}

void CloseQuad(ImpRecord& r) {
    CloseHandle(HandleFrom(r.model));
    r.model = nullptr;
    r.currentMtl = nullptr;
}

struct EvictEntry {
    uint32_t key, set, angle;
};

// Hands pictures from little used views to views in demand. All views are ranked by their use at
// time `now`; unused pictures go first, then views near the top that lack a picture take room from
// the least used ones. The ranking is meaningful only if the frame's ImpostorUpdate calls ran with
// the same `now` beforehand.
void Evict(int32_t now) {
    ImpSystem& s = Sys();
    TArray<EvictEntry> entries{256};
    for (uint32_t i = 0; i < s.sets.Count(); ++i) {
        const ImpTargetSet& set = s.sets[i];
        ASSERT_TEXT(set.numAngles == MODEL_IMPOSTOR_ANGLES,
                    "(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES");
        for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            const ImpTarget& t = set.targets[a];
            // Views not asked for at this time, and those of released sets, rank last with key 0.
            uint32_t key = set.live && set.count && t.lastFrame == now ? t.useCount : 0;
            entries.Add({key, i, a});
        }
    }
    // Stable, so views with equal use keep the order of their index and the choice does not depend
    // on the sort.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const EvictEntry& a, const EvictEntry& b) { return a.key > b.key; });
    // One less than the number of pictures at the start: ranks before d deserve a picture, ranks
    // behind it may lose theirs. The value stays fixed while pictures are freed below. With no
    // pictures it is -1.
    int64_t d = int64_t(s.counters[IMP_COUNTER_TARGETS]) - 1;
    int64_t pos = int64_t(entries.Count()) - 1;
    auto hasPicture = [&](const EvictEntry& e) {
        return s.sets[e.set].targets[e.angle].renderTarget != nullptr;
    };
    // First walk from the back: frees every picture behind d that was not used at this time.
    while (pos > d && pos >= 0 && entries[uint32_t(pos)].key == 0) {
        if (hasPicture(entries[uint32_t(pos)]))
            FreeTarget(entries[uint32_t(pos)].set, entries[uint32_t(pos)].angle);
        --pos;
    }
    RecheckSheets();
    // Going on makes sense only when views behind d are in use. The sort then guarantees a nonzero
    // key for the ranks before d as well.
    if (!(pos > d && pos >= 0 && entries[uint32_t(pos)].key != 0))
        return;
    for (int64_t i = 0; i < d; ++i) {
        const EvictEntry& front = entries[uint32_t(i)];
        if (!front.set || hasPicture(front))
            continue;
        // One freed rectangle may be too small or badly placed, so pictures are freed until the
        // allocation succeeds or position d is reached.
        while (!AllocTarget(front.set, front.angle)) {
            // Give up the least used pictures behind position d one by one.
            while (pos > d && !hasPicture(entries[uint32_t(pos)]))
                --pos;
            if (pos <= d)
                return;
            FreeTarget(entries[uint32_t(pos)].set, entries[uint32_t(pos)].angle);
            --pos;
            RecheckSheets();
        }
        // Rendered at once, because a ready target without a material would trip the assertion in
        // ImpostorUpdate.
        RenderTarget(front.set, front.angle);
        RecheckSheets();
    }
}

}  // namespace

// Sorts a direction into one of eight 45-degree sectors. BindSet passes the model's forward to get
// the octant; ImpostorUpdate passes viewer-to-model to pick the picture. Direction (3, 1) gives 3
// and (1, 3) gives 2.
uint32_t ImpostorAngleIndex(float x, float y) {
    float len2 = x * x + y * y;
    // A zero vector, or one with a NaN, counts as (0, 1) and so gives index 2.
    if (!(len2 > 0)) {
        x = 0;
        y = 1;
    } else {
        float inv = 1 / std::sqrt(len2);
        x *= inv;
        y *= inv;
    }
    // Exact diagonals fall to this branch, so each direction belongs to one sector.
    if (std::fabs(x) <= std::fabs(y)) {
        if (y > 0)
            return x >= 0 ? 2 : 1;
        return x >= 0 ? 5 : 6;
    }
    if (y > 0)
        return x >= 0 ? 3 : 0;
    return x >= 0 ? 4 : 7;
}

Coord2f ImpostorViewDirection(uint32_t octant) {
    return kImpostorDirs[octant % MODEL_IMPOSTOR_ANGLES];
}

void ImpostorPictureSize(const MdlBounds& b, uint32_t* width, uint32_t* height) {
    float h = std::fabs(b.upper - b.lower);
    if (b.radius <= 45 && h <= 90) {
        *width = *height = 32;
        return;
    }
    *width = *height = 64;
    // Flat or tall models save half the area: radius 100 with height 40 gives 64 by 32, and radius
    // 20 with height 100 gives 32 by 64.
    if (b.radius > 2 * h)
        *height = 32;
    else if (h > 4 * b.radius)
        *width = 32;
}

void ImpostorInitialize(uint32_t count, uint32_t width, uint32_t height) {
    ImpSystem& s = Sys();
    ASSERT_TEXT(!s.freeSheets.Count(), "!m_freeSheetCount");
    // Without a device that can render to textures, `enabled` stays false and no sheet is made.
    if (!GrDeviceExists() || !(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_RENDER_TARGETS))
        return;
    s.enabled = true;
    s.sheetDims = {width, height};
    s.targetsChanged = true;
    TArray<HGrTexture> textures{16};
    for (uint32_t i = 0; i < count; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate(s.sheetDims);
        // A sheet that cannot be made is skipped; the system runs with those it got and is enabled
        // even with none.
        if (!sheet)
            continue;
        s.freeSheets.Add(sheet);
        textures.Add(GrTextureSheetGetTexture(sheet));
    }
    if (textures.Count())
        GrDeviceReferenceTextures(nullptr, textures.Count(), textures.Ptr());
    if (!s.dummyMtl)
        s.dummyMtl = GrMaterialCreateSolid(0xFFFFFFFF, 0, 0x12);
}

// Frees all graphics objects but keeps records and sets, so that ids already handed out can still
// be released. Quads are built again on demand.
void ImpostorShutdown() {
    ImpSystem& s = Sys();
    for (ImpTargetSet& set : s.sets)
        for (ImpTarget& t : set.targets) {
            // Closes the handles directly instead of through FreeTarget, so the counters are
            // cleared as a whole further down.
            CloseHandle(HandleFrom(t.mtl));
            CloseHandle(HandleFrom(t.renderTarget));
            t.mtl = nullptr;
            t.renderTarget = nullptr;
            t.status = IMP_STATUS_NOT_AVAILABLE;
            t.useCount = 0;
        }
    for (ImpRecord& r : s.impostors)
        if (r.live)
            CloseQuad(r);
    // The sheets go after the pictures that were taken from them.
    for (HGrTextureSheet sheet : s.freeSheets)
        CloseHandle(HandleFrom(sheet));
    for (HGrTextureSheet sheet : s.fullSheets)
        CloseHandle(HandleFrom(sheet));
    s.freeSheets.SetCount(0);
    s.fullSheets.SetCount(0);
    std::memset(s.counters, 0, sizeof(s.counters));
    s.enabled = false;
    // After this the next ImpostorAdvanceTime just records the reset count and does not treat a
    // new device as a reset.
    s.generationKnown = false;
    s.lastMaintenance = 0;
    CloseHandle(HandleFrom(s.dummyMtl));
    s.dummyMtl = nullptr;
}

bool ImpostorsEnabled() {
    return Sys().enabled;
}

// Returns a nonzero id to be given back through ImpostorRelease. The set must be bound before
// BuildModel, which takes the quad's size from it.
uint32_t ImpostorCreate(const CModelGeom* geom, const CModelSkel* skel, const Coord3f& position,
                        const Coord3f& forward, const Coord3f& up, uint32_t angles, bool variant) {
    ImpSystem& s = Sys();
    uint32_t id;
    if (s.freeImpostors.Count()) {
        id = s.freeImpostors.Top();
        s.freeImpostors.Pop();
    } else {
        id = s.impostors.Count();
        s.impostors.AddCount(1);
    }
    ASSERT_TEXT(id, "newIndex");
    ImpRecord& r = s.impostors[id];
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.index = id;
    r.live = true;
    r.numAngles = angles ? angles : MODEL_IMPOSTOR_ANGLES;
    r.position = position;
    r.lastTime = -1;
    // The negative fade makes the first update start at one end of the fade, so a new impostor
    // does not fade in from nothing.
    r.fade = -1;
    r.alpha = 0xFFFFFFFF;
    SetOrientation(r, up, FlatForward(forward));
    // BindSet may move the sets but not the records, so `r` stays valid.
    r.targetSet = BindSet(geom, skel, position, forward, variant, r.numAngles);
    BuildModel(r);
    return id;
}

void ImpostorRelease(uint32_t impostorId) {
    if (!impostorId)
        return;
    ImpRecord& r = Rec(impostorId);
    // The set goes while the quad still exists and the record is live, so FreeTarget can take its
    // material off the quad.
    ReleaseSet(r.targetSet);
    CloseQuad(r);
    r.live = false;
    Sys().freeImpostors.Add(impostorId);
}

void ImpostorSetPosition(uint32_t impostorId, const Coord3f& position, const Coord3f& forward,
                         const Coord3f& up) {
    if (!impostorId)
        return;
    ImpRecord& r = Rec(impostorId);
    r.position = position;
    uint32_t octant = ImpostorAngleIndex(forward.x, forward.y);
    ImpTargetSet& old = Set(r.targetSet);
    // Within one octant the same pictures serve, and only the position changes.
    if (octant == old.octant)
        return;
    // Copied out before the release: if this was the last reference, BindSet may take the same
    // slot from the free list and clear it.
    const CModelGeom* geom = old.geom;
    const CModelSkel* skel = old.skel;
    bool variant = old.variant;
    ReleaseSet(r.targetSet);
    r.targetSet = BindSet(geom, skel, position, forward, variant, r.numAngles);
    // The quad's size follows the set; the material is put on again.
    SetOrientation(r, up, FlatForward(forward));
    if (r.model) {
        CloseQuad(r);
        BuildModel(r);
    }
}

// Advances the fade, notes the demand for one view, and puts that view's picture on the quad. True
// means that the quad is ready to draw; false leaves the caller without a picture this time.
// ImpostorApplyFade later turns the fade into alpha.
bool ImpostorUpdate(uint32_t impostorId, const Coord3f& viewer, float switchDistanceSq, int32_t now,
                    uint32_t flags, bool* engaged) {
    ImpRecord& r = Rec(impostorId);
    ImpTargetSet& set = Set(r.targetSet);
    float dx = r.position.x - viewer.x, dy = r.position.y - viewer.y, dz = r.position.z - viewer.z;
    float dist2 = dx * dx + dy * dy + dz * dz;
    // Viewer to impostor, in world space; this selects the view within the set.
    uint32_t o = ImpostorAngleIndex(dx, dy);
    ImpTarget& t = set.targets[o];
    // Room only matters to a view without a picture; asking the sheets is
    // a trial insertion, too dear for every far model every frame.
    bool room = t.status != IMP_STATUS_READY && RoomFor(t.width, t.height);
    bool far = dist2 >= switchDistanceSq;
    bool use = far && (room || t.status == IMP_STATUS_READY);
    // The first update jumps straight to fully shown or fully hidden.
    if (r.fade < 0) {
        r.fade = use ? IMPOSTOR_FADE_TICKS : 0;
        r.lastTime = now;
    }
    if (!(flags & IMP_UPDATE_NO_ADVANCE)) {
        // A clock that seems to run backwards moves nothing.
        int64_t step = std::max(TickDiff(now, r.lastTime), 0);
        // Computed in 64 bits, so a long pause cannot overflow before the clamp. A fade of 100
        // after a step of 30 becomes 130 or 70.
        int64_t fade = int64_t(r.fade) + (use ? step : -step);
        r.fade = int32_t(std::clamp<int64_t>(fade, 0, IMPOSTOR_FADE_TICKS));
        r.lastTime = now;
    }
    if ((flags & IMP_UPDATE_NOT_NEAR) && !far)
        return false;
    // Demand is recorded even when no picture can be had, since Evict finds views worth a picture
    // by these counts. A near impostor still counts while it is fading out.
    if (!(flags & IMP_UPDATE_NO_ADVANCE) && (far || r.fade != 0)) {
        // The first request at a new time clears the figures of the earlier one.
        if (t.lastFrame != now) {
            t.lastFrame = now;
            t.useCount = 0;
            t.largestFade = 0;
        }
        ++t.useCount;
        t.largestFade = std::max(t.largestFade, r.fade);
    }
    // Set before a picture is secured, so it can be true although the call returns false.
    if (engaged)
        *engaged = true;
    if (!t.renderTarget && !room) {
        // A view went without a picture: the next maintenance looks at the
        // sheets again, even when no rectangle was taken since the last.
        Sys().targetsChanged = true;
        return false;
    }
    if (!r.model)
        BuildModel(r);
    if (!t.renderTarget) {
        // The earlier room test can be out of date or skipped, so allocation may still fail here.
        if (!AllocTarget(r.targetSet, o))
            return false;
        RenderTarget(r.targetSet, o);
    }
    ASSERT_TEXT(t.mtl, "mtl");
    // The same material means the same rectangle, so the texture transform is already right.
    // FreeTarget and ImpostorDeviceReset clear currentMtl to keep this true.
    if (t.mtl == r.currentMtl)
        return true;
    GrModelSetSubmodelMaterial(r.model, 0, t.mtl);
    r.currentMtl = t.mtl;
    // Drawing slightly inside the rectangle keeps filtering from picking up neighbouring pictures
    // on the sheet.
    float left = t.rect[0] + RECT_INSET, top = t.rect[1] + RECT_INSET;
    float right = t.rect[2] - RECT_INSET, bottom = t.rect[3] - RECT_INSET;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // Starting at 1 - top with a negative height turns v over. For edges 0.25 and 0.5, v runs from
    // 0.75 down to 0.5, apart from the inset.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {left, 1 - top, 0});
    GrTransformScale(GR_TRANSFORM_TEXTURE, {right - left, -(bottom - top), 1});
    GrModelSetTextureTransform(r.model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    return true;
}

// Gives -1 until the first update.
int32_t ImpostorGetFade(uint32_t impostorId) {
    return Rec(impostorId).fade;
}

HGrModel ImpostorGetModel(uint32_t impostorId) {
    return Rec(impostorId).model;
}

void ImpostorSetTransform(uint32_t impostorId, const float basis[3][4], const Coord2f& viewDir,
                          float scale) {
    ImpRecord& r = Rec(impostorId);
    if (!r.model)
        BuildModel(r);
    // The billboard basis at the impostor's position, times the tilt, times
    // the scale: composed here into one matrix, since every far model does
    // this every frame.
    float t = viewDir.y * viewDir.y;
    // A copy, so that the sign change below leaves the stored tilt alone.
    MdlQuat first = r.tilt[0];
    if (viewDir.y > 0)
        first.y = -first.y;
    float rot[3][4];
    MdlQuatRows(MdlQuatBlend(r.tilt[1], first, t), {0, 0, 0}, rot);
    const float position[3] = {r.position.x, r.position.y, r.position.z};
    float rows[3][4];
    // The scale applies to the 3 by 3 part alone; the translation is the plain world position. The
    // fourth column of `basis` is not read.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rows[i][j] = scale * (basis[i][0] * rot[0][j] + basis[i][1] * rot[1][j] +
                                  basis[i][2] * rot[2][j]);
        rows[i][3] = position[i];
    }
    GrMatrix world;
    GrMatrixSetRows(&world, rows[0], rows[1], rows[2]);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadMatrix(GR_TRANSFORM_WORLD, world);
    // The call takes no matrix, so it has to stand between the push and the pop.
    GrModelSetTransform(r.model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// `opacity` is on a 0 to 255 scale. Opacity 255 at half fade gives 127.5, cut to alpha 127, and
// leaves 128 in `remaining`. Returns true once the fade is complete.
bool ImpostorApplyFade(uint32_t impostorId, float opacity, uint8_t* remaining) {
    ImpRecord& r = Rec(impostorId);
    // Before the first update the fade is -1, which counts as hidden.
    int32_t fade = std::max(r.fade, 0);
    float af = opacity * (float(fade) / float(IMPOSTOR_FADE_TICKS));
    uint8_t a = uint8_t(std::clamp(af, 0.0f, 255.0f));
    if (remaining)
        *remaining = uint8_t(std::clamp(opacity - float(a), 0.0f, 255.0f));
    // The stored alpha saves a call to the model while the fade stands still.
    if (a != r.alpha) {
        r.alpha = a;
        if (r.model)
            GrModelSetSubmodelColor(r.model, 0, uint32_t(a) << 24 | 0xFFFFFF);
    }
    return fade > IMPOSTOR_FADE_TICKS - 1;
}

// Checks for a device reset on every call, then does maintenance at intervals. Call it after the
// frame's ImpostorUpdate calls and with the same time, because Evict compares the two.
void ImpostorAdvanceTime(int32_t now) {
    ImpSystem& s = Sys();
    if (GrDeviceExists()) {
        uint32_t gen = GrDeviceGetResetCount(nullptr);
        // The first call has nothing to compare with and merely records the count.
        if (s.generationKnown && gen != s.generation) {
            s.generation = gen;
            ImpostorDeviceReset();
        }
        s.generation = gen;
        s.generationKnown = true;
    }
    if (TickDiff(now, s.lastMaintenance) <= IMPOSTOR_MAINTENANCE_TICKS)
        return;
    s.lastMaintenance = now;
    // So this counter covers the pictures rendered since the last maintenance, Evict's own
    // included.
    s.counters[IMP_COUNTER_RENDERED] = 0;
    // Set when a rectangle was taken or a view went without one; otherwise the sheets need no
    // look.
    if (!s.targetsChanged)
        return;
    RecheckSheets();
    // No picture is smaller than 32 by 32, so eviction waits until not even that fits.
    if (!RoomFor(32, 32))
        Evict(now);
    // Cleared last, because allocations inside Evict set it again.
    s.targetsChanged = false;
}

// Renders every held picture again into the rectangle it already has, or shuts down if the device
// can no longer render to textures.
void ImpostorDeviceReset() {
    ImpSystem& s = Sys();
    if (!GrDeviceExists() || !(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_RENDER_TARGETS)) {
        ImpostorShutdown();
        return;
    }
    // Enabled but without any sheets: makes them anew.
    if (!s.freeSheets.Count() && !s.fullSheets.Count() && s.enabled) {
        ImpostorInitialize(IMPOSTOR_SHEETS, IMPOSTOR_SHEET_SIZE, IMPOSTOR_SHEET_SIZE);
    }
    for (uint32_t i = 1; i < s.sets.Count(); ++i)
        for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            ImpTarget& t = s.sets[i].targets[a];
            if (!t.renderTarget)
                continue;
            ASSERT_TEXT(t.mtl, "m_targetSetRef[id]->targets[angle].mtl");
            // Quads keep showing the old material until their next update
            // puts the new one on.
            for (ImpRecord& r : s.impostors)
                if (r.live && r.currentMtl == t.mtl)
                    r.currentMtl = nullptr;
            CloseHandle(HandleFrom(t.mtl));
            // RenderTarget asserts that no material is left.
            t.mtl = nullptr;
            RenderTarget(i, a);
        }
}

uint32_t ImpostorGetCounter(uint32_t counter) {
    return counter < IMP_COUNTERS ? Sys().counters[counter] : 0;
}

uint32_t ImpostorGetTargetSet(uint32_t impostorId) {
    return Rec(impostorId).targetSet;
}

// Answers 0 for a released or unknown index instead of asserting.
uint32_t ImpostorTargetSetRefs(uint32_t setIndex) {
    ImpSystem& s = Sys();
    return setIndex < s.sets.Count() && s.sets[setIndex].live ? s.sets[setIndex].count : 0;
}

uint32_t ImpostorTargetSetOctant(uint32_t setIndex) {
    return Set(setIndex).octant;
}

// Also answers for released sets and for index 0; `out` is untouched when the result is false.
bool ImpostorGetTarget(uint32_t setIndex, uint32_t angle, ImpostorTargetInfo* out) {
    ImpSystem& s = Sys();
    if (setIndex >= s.sets.Count() || angle >= MODEL_IMPOSTOR_ANGLES)
        return false;
    const ImpTarget& t = s.sets[setIndex].targets[angle];
    out->status = t.status;
    out->width = t.width;
    out->height = t.height;
    out->useCount = t.useCount;
    out->lastFrame = t.lastFrame;
    out->largestFade = t.largestFade;
    out->eye = t.eye;
    std::memcpy(out->rect, t.rect, sizeof(out->rect));
    out->renderTarget = t.renderTarget;
    out->mtl = t.mtl;
    return true;
}

void ImpostorGetSheetCounts(uint32_t* freeSheets, uint32_t* fullSheets) {
    *freeSheets = Sys().freeSheets.Count();
    *fullSheets = Sys().fullSheets.Count();
}
