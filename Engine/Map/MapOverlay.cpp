// Map overlays. See Engine/Map/MapOverlay.h.
#include "Engine/Map/MapOverlay.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnMesh.h"
#include "Engine/Model/ModelServices.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float OVERLAY_TWO_PI = 6.2831853f;
// The art's middle at the overlay's centre: the scaled ground coordinates
// run from -0.5 to 0.5 across the overlay, the art from 0 to 1 (and half a
// texel in).
constexpr float TEXEL_OFFSET = 0.5f + 1.0f / 2048.0f;

// One texture of an overlay with its animation. params 0 to 2 are depth, phase and rate of the
// alpha pulse, 3 to 5 the same for the size pulse, and 6 is the spin in radians per second;
// Animate reads them only for the flags that are set. The texture handle is the overlay's own
// duplicate.
struct OverlayLayer {
    HGrTexture texture;
    uint32_t flags;
    float params[MAP_OVERLAY_PARAMS];
};

}  // namespace

// A textured patch laid on the terrain or on a prop. Setters change the fields and mark the
// overlay out of date; MapOverlaySetUpdate then has BuildGeometry renew geoset and model, and
// Animate move the textures. The set only links the object, whose life hangs on its handle, so it
// can outlive its map: it is then orphaned, with its graphics closed.
class CMapOverlay final : public CHandleObject {
public:
    uint32_t checksum = 0;
    uint32_t color = 0xFFFFFFFF;
    // Used as a rotation without being normalised, so it should have length 1; (0, 1) means
    // unturned. The initial zero folds a rect onto a single point until MapOverlaySetPosition
    // gives a direction.
    Coord2f dir{};
    uint32_t flags = 0;
    HGrGeoset geoset = nullptr;
    TArray<OverlayLayer> m_layerArray{4};
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    MapOverlayPosition position{};
    float radius = 0.0f;
    MathRect rect{};
    Coord2f texScale{};
    float scale = 1.0f;
    TLink<CMapOverlay> m_link;
    MapOverlaySet* set = nullptr;  // null once orphaned
    bool loggedTruncated = false;

    void CloseGraphics();
    void BuildMaterial();

protected:
    ~CMapOverlay() override {
        CloseGraphics();
        m_link.Unlink();
    }
};

// The overlays of one map and the clock they share, so that equal phases and rates pulse in step.
struct MapOverlaySet {
    double time = 0.0;
    TList<CMapOverlay> m_list{&CMapOverlay::m_link};
    bool rebuildAll = false;
};

namespace {

// Clears the handle after closing, so a repeat does nothing; an orphan's graphics are closed by
// MapOverlaySetDestroy and again by its destructor.
template <class H>
void OverlayClose(H* handle) {
    if (*handle)
        HandleClose(HandleFrom(*handle));
    *handle = nullptr;
}

// The overlay behind a handle; null when its map record is gone.
CMapOverlay* Live(HMapOverlay handle) {
    auto* overlay = static_cast<CMapOverlay*>(HandleGetObject(HandleFrom(handle), MAP_OVERLAY_KEY));
    ASSERT_TEXT(overlay, "an overlay handle");
    return overlay->set ? overlay : nullptr;
}

// Written as a negated test so that a NaN edge counts as empty.
bool RectIsEmpty(const MathRect& r) {
    return !(r.right > r.left && r.bottom > r.top);
}

// Stores the rect and what derives from it. A 30 by 40 rect gets the radius 25, half its diagonal,
// and texScale (1/30, -1/40); the minus flips the art vertically. Widening each side to at least 1
// keeps the divisions finite.
void SetRectForm(CMapOverlay* o, MathRect rect) {
    ASSERT_TEXT(!RectIsEmpty(rect), "!MathRectIsEmpty(rect)");
    rect.right = std::max(rect.right, rect.left + 1.0f);
    rect.bottom = std::max(rect.bottom, rect.top + 1.0f);
    const float w = rect.right - rect.left, h = rect.bottom - rect.top;
    o->flags &= ~MAP_OVERLAY_CIRCLE;
    o->rect = rect;
    o->radius = 0.5f * std::sqrt(w * w + h * h);
    o->texScale = Coord2f{1.0f / w, -1.0f / h};
}

void SetCircleForm(CMapOverlay* o, float radius) {
    const float r = radius > 1.0f ? radius : 1.0f;  // NaN and below 1 too
    o->flags |= MAP_OVERLAY_CIRCLE;
    o->radius = r;
    o->rect = MathRect{-r, -r, r, r};
    o->texScale = Coord2f{0.5f / r, 0.5f / r};
}

HMapOverlay Create(uint32_t layerCount, const HGrTexture* textures, const uint32_t* layerFlags,
                   CMapOverlay* o) {
    ASSERT_TEXT(layerCount && textures, "an overlay has a texture per layer");
    MapData* map = MapGetCurrentData();
    ASSERT_TEXT(map && map->overlays, "a current map");
    for (uint32_t i = 0; i < layerCount; ++i) {
        OverlayLayer layer{};
        layer.texture =
            textures[i] ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(textures[i]))) : nullptr;
        layer.flags = layerFlags ? layerFlags[i] : 0;
        for (uint32_t p = 0; p < MAP_OVERLAY_PARAMS; ++p)
            layer.params[p] = MAP_OVERLAY_DEFAULT_PARAMS[p];
        o->m_layerArray.Add(layer);
    }
    o->BuildMaterial();
    o->set = map->overlays;
    map->overlays->m_list.LinkTail(o);
    return HandleAs<HMapOverlay>(HandleCreate(o, MAP_OVERLAY_TYPE_NAME, MAP_OVERLAY_KEY));
}

// Whether the layers' parameters hold together: pulsing layers in range
// and all alpha pulses in step.
bool Validate(const CMapOverlay* o) {
    const OverlayLayer* alpha = nullptr;
    for (const OverlayLayer& l : o->m_layerArray) {
        const float* p = l.params;
        if (l.flags & MAP_OVERLAY_ALPHA_PULSE) {
            if (!(p[0] > 0.0f && p[0] <= 1.0f && p[2] >= 0.0f))
                return false;
            // The model has one colour, which Animate sets from each pulsing layer in turn, so
            // layers that differed would overwrite one another. Size pulses act on a layer's own
            // texture transform and may differ.
            if (alpha &&
                (alpha->params[0] != p[0] || alpha->params[1] != p[1] || alpha->params[2] != p[2]))
                return false;
            alpha = &l;
        }
        if ((l.flags & MAP_OVERLAY_SIZE_PULSE) && !(p[3] > 0.0f && p[3] <= 1.0f && p[5] >= 0.0f))
            return false;
    }
    return true;
}

// Asks the prop's model or the terrain for the surface under the overlay and makes a model of it.
// The queries report through changed whether the geoset is a new one; if not, the present model
// stays.
void BuildGeometry(CMapOverlay* o, MapData* map) {
    bool changed = false;
    bool truncated = false;
    const MapOverlayPosition& at = o->position;
    if (at.propRef) {
        uint32_t prop = 0, layer = 0;
        HModel model = nullptr;
        if (map->path && map->props && PathGetProp(map->path, at.propRef, &prop, &layer))
            model = PropsGetModel(map->props, prop);
        float z = 0.0f;
        if (model)
            MapQueryAltitude(MapPoint{at.x, at.y, at.propRef, at.word}, MAP_ALTITUDE_SEARCH_TOP, &z,
                             nullptr);
        if (!model || !ModelQueryGeoset(model, Coord3f{at.x, at.y, z}, layer + 1, o->radius,
                                        &o->geoset, &o->checksum, &changed)) {
            // Nothing to lie on: no model until the position changes.
            changed = o->geoset || o->model;
            OverlayClose(&o->geoset);
            o->checksum = 0;
        }
    } else if (!map->terrain) {
        changed = o->geoset || o->model;
        OverlayClose(&o->geoset);
        o->checksum = 0;
    } else if (o->flags & MAP_OVERLAY_CIRCLE) {
        TrnQueryGeosetInCircle(map->terrain, TrnCircle{at.x, at.y, o->radius}, &o->geoset,
                               &o->checksum, &changed, &truncated);
    } else {
        const MathRect& r = o->rect;
        const Coord2f d = o->dir;
        const Coord2f corners[4] = {
            {r.left, r.top}, {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}};
        // Turns each corner by dir about the position: with (0, 1) a corner (cx, cy) stays as it
        // is, with (1, 0) it becomes (-cy, cx).
        TrnQuad quad{};
        for (uint32_t k = 0; k < 4; ++k)
            quad.q[k] = Coord2f{at.x + corners[k].x * d.y - corners[k].y * d.x,
                                at.y + corners[k].x * d.x + corners[k].y * d.y};
        TrnQueryGeosetInQuad(map->terrain, quad, &o->geoset, &o->checksum, &changed, &truncated);
    }
    if (truncated && !o->loggedTruncated) {
        o->loggedTruncated = true;
        LogMsg(LOG_ERROR,
               "Map: an overlay of radius %g at %g, %g covers more ground than one geoset "
               "holds; it is cut at %u vertices.",
               double(o->radius), double(at.x), double(at.y), TRN_MESH_MAX_VERTICES);
    }
    if (!changed)
        return;
    // The model was built from the former geoset and must go with it. With no geoset left the
    // overlay has no model, and MapOverlaySetUpdate passes over it.
    OverlayClose(&o->model);
    if (!o->geoset)
        return;
    HHandle geometry = HandleFrom(o->geoset);
    o->model = GrModelCreate(1, &geometry, &o->material, nullptr, &o->color);
    // The geoset already lies at its place in the world, so the transform holds only the lift
    // above the surface. Push and pop keep that lift out of whatever uses the world transform
    // next.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{0.0f, 0.0f, MAP_OVERLAY_LIFT});
    GrModelSetTransform(o->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void Animate(CMapOverlay* o, float t) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (uint32_t n = 0; n < o->m_layerArray.Count(); ++n) {
        const OverlayLayer& l = o->m_layerArray[n];
        const float* p = l.params;
        if (l.flags & MAP_OVERLAY_ALPHA_PULSE) {
            // e swings between 1 - p[0] and 1, p[2] times a second. With p[0] = 0.5 and a colour
            // alpha of 255, the alpha runs from 128, rounded from 127.5, up to 255. o->color keeps
            // the unpulsed value, so the pulses do not add up.
            const float e =
                1.0f - (std::cos((t + p[1]) * OVERLAY_TWO_PI * p[2]) + 1.0f) * p[0] * 0.5f;
            const float alpha = std::round(float(o->color >> 24) * e);
            const uint32_t a = alpha <= 0.0f ? 0u : alpha >= 255.0f ? 255u : uint32_t(alpha);
            GrModelSetColor(o->model, (o->color & 0x00FFFFFF) | a << 24);
        }
        float c = o->dir.x, s = o->dir.y;
        // Spin replaces the overlay's direction for this layer rather than adding to it; the
        // ground geometry does not turn along.
        if (l.flags & MAP_OVERLAY_SPIN) {
            c = std::cos(t * p[6]);
            s = std::sin(t * p[6]);
        }
        float su = o->scale * o->texScale.x, sv = o->scale * o->texScale.y;
        if (l.flags & MAP_OVERLAY_SIZE_PULSE) {
            // k enlarges the coordinates, which shrinks the art: with p[3] = 0.5 it runs from 1,
            // full size, to 2, half size.
            const float k =
                2.0f / (2.0f - (std::cos((p[4] + t) * OVERLAY_TWO_PI * p[5]) + 1.0f) * p[3]);
            su *= k;
            sv *= k;
        }
        // The inverse of the turn in BuildGeometry, so the art keeps to the rect's edges: an
        // offset (x, y) from the centre becomes (s*x + c*y, s*y - c*x).
        const float rowX[4] = {s, -c, 0.0f, 0.0f};
        const float rowY[4] = {c, s, 0.0f, 0.0f};
        const float rowZ[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        const MathRect& r = o->rect;
        // The steps act on a ground point in the reverse of the order written: moved to the
        // centre, turned, scaled, then shifted by TEXEL_OFFSET. On an unscaled circle of radius
        // 50, a point 50 units along the turned x axis gets 0.5 and ends at 1 plus half a texel.
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Coord3f{su, sv, 1.0f},
                                  Coord3f{TEXEL_OFFSET, TEXEL_OFFSET, 0.0f});
        GrTransformApplyAxes(GR_TRANSFORM_TEXTURE, rowX, rowY, rowZ);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                             Coord3f{-(o->position.x + 0.5f * (r.left + r.right)),
                                     -(o->position.y + 0.5f * (r.top + r.bottom)), 0.0f});
        GrTransformCommit(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(o->model, n);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace

// Also empties the layers, so an orphan has none left: MapOverlayGetInfo reports 0 of them, and
// MapOverlayGetParams accepts no index.
void CMapOverlay::CloseGraphics() {
    OverlayClose(&model);
    OverlayClose(&geoset);
    OverlayClose(&material);
    for (OverlayLayer& l : m_layerArray)
        OverlayClose(&l.texture);
    m_layerArray.SetCount(0);
}

// On the stack: a layer's texture changes often (a character's shadow
// swapping kinds), and the material's arrays cost no heap.
void CMapOverlay::BuildMaterial() {
    const uint32_t n = m_layerArray.Count();
    ASSERT_TEXT(n <= GR_STAGE_MAX_LAYERS, "an overlay's layers fit one material");
    HGrTexture textures[GR_STAGE_MAX_LAYERS];
    uint32_t ops[GR_STAGE_MAX_LAYERS], stageFlags[GR_STAGE_MAX_LAYERS];
    uint32_t transforms[GR_STAGE_MAX_LAYERS];
    int32_t arrays[GR_STAGE_MAX_LAYERS];
    for (uint32_t i = 0; i < n; ++i) {
        const OverlayLayer& l = m_layerArray[i];
        textures[i] = l.texture;
        ops[i] = MAP_OVERLAY_TEXOP | (l.flags & MAP_OVERLAY_STAGE_FLAG);
        stageFlags[i] =
            l.flags & MAP_OVERLAY_ALT_TEXFLAGS ? MAP_OVERLAY_TEXFLAGS_ALT : MAP_OVERLAY_TEXFLAGS;
        arrays[i] = -1;
        transforms[i] = i;
    }
    // The model is not told here; a caller that already has one must hand it the new material, as
    // MapOverlaySetLayerTexture does.
    OverlayClose(&material);
    material = GrMaterialCreate(n, textures, ops, stageFlags, arrays, transforms,
                                MAP_OVERLAY_MATERIAL_FLAGS, MAP_OVERLAY_SORT);
}

MapOverlaySet* MapOverlaySetCreate() {
    return new MapOverlaySet;
}

void MapOverlaySetDestroy(MapOverlaySet* set) {
    if (!set)
        return;
    uint32_t orphans = 0;
    while (CMapOverlay* o = set->m_list.Head()) {
        // The loop takes the head each time, so without unlinking it would never end. Clearing set
        // below is what makes Live return null, so that later setter calls do nothing.
        set->m_list.Unlink(o);
        o->CloseGraphics();
        o->set = nullptr;
        ++orphans;
    }
    if (orphans)
        LogMsg(LOG_ERROR,
               "Map: %u overlays were still open when their map was destroyed; they draw "
               "nothing until their handles close.",
               orphans);
    delete set;
}

void MapOverlaySetUpdate(MapOverlaySet* set, MapData* map, float seconds,
                         TArray<HGrModel>* models) {
    ASSERT_TEXT(set && map && models, "a set, its map and a model list");
    set->time += double(seconds);
    // With no overlay to animate the clock restarts, which keeps it small: Animate gets it as a
    // float, and a float loses fine steps as it grows.
    if (set->m_list.IsEmpty())
        set->time = 0.0;
    for (CMapOverlay* o = set->m_list.Head(); o; o = set->m_list.Next(o)) {
        // Skipped overlays keep their own out-of-date flag, so setter changes made meanwhile are
        // built on the first update that draws them again.
        if ((o->flags & MAP_OVERLAY_HIDDEN) || !(o->color >> 24))
            continue;
        if ((o->flags & MAP_OVERLAY_OUT_OF_DATE) || set->rebuildAll) {
            o->flags &= ~MAP_OVERLAY_OUT_OF_DATE;
            BuildGeometry(o, map);
        }
        if (o->model) {
            Animate(o, float(set->time));
            // The list gets the overlay's own handle, not a duplicate, so the entry holds only
            // until the overlay is next rebuilt or closed.
            models->Add(o->model);
        }
    }
    set->rebuildAll = false;
}

void MapOverlaySetRebuildAll(MapOverlaySet* set) {
    set->rebuildAll = true;
}

uint32_t MapOverlaySetCount(const MapOverlaySet* set) {
    uint32_t count = 0;
    for (CMapOverlay* o = set->m_list.Head(); o; o = set->m_list.Next(o))
        ++count;
    return count;
}

double MapOverlaySetTime(const MapOverlaySet* set) {
    return set->time;
}

// The new overlay has no position and is not marked out of date, so it draws nothing until a
// setter marks it or the whole set is rebuilt.
HMapOverlay MapOverlayCreate(const MathRect& rect, uint32_t layerCount, const HGrTexture* textures,
                             const uint32_t* layerFlags) {
    auto* o = new CMapOverlay;
    SetRectForm(o, rect);
    return Create(layerCount, textures, layerFlags, o);
}

HMapOverlay MapOverlayCreateSized(float radius, uint32_t layerCount, const HGrTexture* textures,
                                  const uint32_t* layerFlags) {
    auto* o = new CMapOverlay;
    SetCircleForm(o, radius);
    return Create(layerCount, textures, layerFlags, o);
}

// The caller gets a duplicate and must close it; null means an empty layer or an orphaned overlay.
HGrTexture MapOverlayGetLayer(HMapOverlay overlay, uint32_t layer) {
    CMapOverlay* o = Live(overlay);
    if (!o)
        return nullptr;
    ASSERT_TEXT(layer < o->m_layerArray.Count(), "layerIndex < m_layerArray.Count()");
    HGrTexture texture = o->m_layerArray[layer].texture;
    return texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
}

void MapOverlayHide(HMapOverlay overlay) {
    if (CMapOverlay* o = Live(overlay))
        o->flags |= MAP_OVERLAY_HIDDEN;
}

void MapOverlayShow(HMapOverlay overlay) {
    if (CMapOverlay* o = Live(overlay))
        o->flags &= ~MAP_OVERLAY_HIDDEN;
}

// Colour needs no new geometry: it goes straight to the model, and a model built later starts with
// it.
void MapOverlaySetColor(HMapOverlay overlay, uint32_t argb) {
    CMapOverlay* o = Live(overlay);
    if (!o || o->color == argb)
        return;
    o->color = argb;
    if (o->model)
        GrModelSetColor(o->model, argb);
}

void MapOverlaySetAlpha(HMapOverlay overlay, uint32_t alpha) {
    CMapOverlay* o = Live(overlay);
    if (!o)
        return;
    // Only the low 8 bits of alpha count: 300 (0x12C) becomes 44 (0x2C).
    const uint32_t argb = (o->color & 0x00FFFFFF) | (alpha & 0xFF) << 24;
    if (o->color == argb)
        return;
    o->color = argb;
    if (o->model)
        GrModelSetColor(o->model, argb);
}

void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* params) {
    CMapOverlay* o = Live(overlay);
    if (!o)
        return;
    ASSERT_TEXT(!count || params, "parameter records");
    for (uint32_t i = 0; i < count; ++i) {
        const MapOverlayParam& p = params[i];
        ASSERT_TEXT(p.layerIndex < o->m_layerArray.Count(),
                    "ptr->layerIndex < m_layerArray.Count()");
        ASSERT_TEXT(p.param < MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
        o->m_layerArray[p.layerIndex].params[p.param] = p.value;
    }
    // Checked after the whole batch, so single records may pass through an inconsistent state;
    // alpha pulses on several layers must be changed together in one call.
    ASSERT_TEXT(Validate(o), "validated");
}

void MapOverlaySetPosition(HMapOverlay overlay, const MapOverlayPosition& position,
                           const Coord2f& direction) {
    CMapOverlay* o = Live(overlay);
    if (!o)
        return;
    const MapOverlayPosition& at = o->position;
    if (at.x == position.x && at.y == position.y && at.propRef == position.propRef &&
        o->dir.x == direction.x && o->dir.y == direction.y)
        return;
    o->position = position;
    o->dir = direction;
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

void MapOverlaySetScale(HMapOverlay overlay, float scale) {
    ASSERT_TEXT(scale <= 1.0f, "scale <= 1.0f");
    ASSERT_TEXT(scale > 0.0f, "scale > 0.0f");
    CMapOverlay* o = Live(overlay);
    if (!o)
        return;
    // A scale of 0.25 is stored as 4: the texture coordinates run four times as far over the same
    // ground, so the art covers a quarter of the width.
    o->scale = 1.0f / scale;
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

void MapOverlaySetRect(HMapOverlay overlay, const MathRect& rect) {
    CMapOverlay* o = Live(overlay);
    if (!o)
        return;
    SetRectForm(o, rect);
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

void MapOverlaySetSize(HMapOverlay overlay, float radius) {
    CMapOverlay* o = Live(overlay);
    if (!o)
        return;
    SetCircleForm(o, radius);
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

void MapOverlaySetLayerTexture(HMapOverlay overlay, uint32_t layer, HGrTexture texture) {
    CMapOverlay* o = Live(overlay);
    if (!o)
        return;
    ASSERT_TEXT(layer < o->m_layerArray.Count(), "layerIndex < m_layerArray.Count()");
    OverlayLayer& l = o->m_layerArray[layer];
    OverlayClose(&l.texture);
    l.texture = texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
    o->BuildMaterial();
    // If the surface under the overlay is unchanged, BuildGeometry keeps the present model, so the
    // new material has to be set on it here.
    if (o->model)
        GrModelSetMaterial(o->model, o->material);
    o->flags |= MAP_OVERLAY_OUT_OF_DATE;
}

MapOverlayInfo MapOverlayGetInfo(HMapOverlay overlay) {
    // Looks the object up without Live, so an orphan can be described as well; the last field
    // tells it apart. The model handle is not duplicated and stays the overlay's.
    auto* o = static_cast<CMapOverlay*>(HandleGetObject(HandleFrom(overlay), MAP_OVERLAY_KEY));
    ASSERT_TEXT(o, "an overlay handle");
    return MapOverlayInfo{o->flags,
                          o->color,
                          o->radius,
                          o->rect,
                          o->texScale,
                          o->scale,
                          o->m_layerArray.Count(),
                          o->model,
                          o->set == nullptr};
}

void MapOverlayGetParams(HMapOverlay overlay, uint32_t layer, float out[MAP_OVERLAY_PARAMS]) {
    auto* o = static_cast<CMapOverlay*>(HandleGetObject(HandleFrom(overlay), MAP_OVERLAY_KEY));
    ASSERT_TEXT(o && layer < o->m_layerArray.Count(), "layerIndex < m_layerArray.Count()");
    for (uint32_t p = 0; p < MAP_OVERLAY_PARAMS; ++p)
        out[p] = o->m_layerArray[layer].params[p];
}
