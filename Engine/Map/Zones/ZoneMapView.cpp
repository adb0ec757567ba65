// The zone map's view: the visible props of levels 1 to 4 from the map's
// visibility grids, the render passes (animation with jittered steps, the
// props' graphics models) and the props' fades: by distance between the
// near and far distance of their level, and the see-through fade of large
// models that come between the camera and its target.
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Zones/ZoneMap.h"

#include <algorithm>
#include <cmath>

namespace {

// Neighbouring props step their animations by slightly different times so
// that the same models do not move in step.
constexpr float kZoneAnimJitter[4] = {1.0f, 1.01f, 0.99f, 1.005f};
constexpr uint32_t kZoneAnimReflection = 2;
// The visibility grids cover 25 x 25 terrain chunks, the camera's the 13th.
constexpr int64_t kZoneVisCameraChunk = 12;

// The upper bits of the index choose the word and the lower five the bit: index 70 is bit 6 of
// word 2. `end` is one past the last word.
bool ZoneMapVisBit(const uint32_t* grid, const uint32_t* end, int64_t index) {
    const uint32_t* word = grid + (index >> 5);
    ASSERT_TEXT(word < end, "visNrmPtr / visRefPtr within the grid");
    return (*word >> (index & 31)) & 1;
}

}  // namespace

// The distance at which a prop starts to fade out.
float ZoneMapNear(const IZones::Prop& prop) {
    const IZones::Layer& layer = *prop.layer;
    float nearDist = layer.fadeStart;
    const float dist = layer.modelDist[prop.modelIndex];
    // The model's own distance can only push the fade further out: with a fade start of 1000, a
    // distance of 1500 gives 1500, while 800 or infinity leaves 1000.
    if (layer.modelRecords[prop.modelIndex] && dist > nearDist && !std::isinf(dist))
        nearDist = dist;
    return nearDist;
}

float ZoneMapDistanceOpacity(float nearDist, float farDist, float d) {
    // A near distance at or past the far one leaves no fade: a hard edge.
    if (!(farDist > nearDist))
        return d < farDist ? 1.0f : 0.0f;
    // Halfway through the band the opacity is 0.5; the clamp gives 1 before the near distance and
    // 0 past the far one.
    return std::clamp((farDist - d) / (farDist - nearDist), 0.0f, 1.0f);
}

void ZoneMapCollectVisibleProps(CZoneMap* map, int32_t terrainCol, int32_t terrainRow) {
    ASSERT_TEXT(map, "map");
    for (TArray<IZones::Prop*>& list : map->visible)
        list.SetCount(0, 0);
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level) {
        const uint32_t visLevel = level - 1;
        ASSERT_TEXT(visLevel < MAP_VIS_LEVELS, "visLevel < MAP_VIS_MIP_LEVELS");
        const ZoneMapLevel& lv = map->levels[level];
        const ZoneWindow& a = lv.active;
        if (a.Empty())
            continue;
        const int64_t side = MAP_VIS_CX >> visLevel;
        // Each grid row starts on a new word, so its length is rounded up to whole words, and the
        // bit index below counts the padding too.
        const int64_t words = (side + 31) / 32;
        const uint32_t* nrmEnd = nullptr;
        const uint32_t* refEnd = nullptr;
        const uint32_t* nrm = map->visLevel(0, visLevel, &nrmEnd);
        const uint32_t* ref = map->visLevel(1, visLevel, &refEnd);
        const int64_t perChunk = int64_t(32) >> level;  // level chunks per terrain chunk
        // First level chunk the grid covers, 12 terrain chunks before the camera's. At level 1 a
        // terrain chunk has 16 chunks, so terrain column 14 gives 32; column 3 gives -144, and the
        // map's first chunk is then grid column 144.
        const int64_t colBase = (terrainCol - kZoneVisCameraChunk) * perChunk;
        const int64_t rowBase = (terrainRow - kZoneVisCameraChunk) * perChunk;
        for (int32_t cy = a.y1 - 1; cy >= a.y0; --cy) {
            // Near the map's edge the window reaches past the grid, and a
            // camera off the map is clamped to it: chunks off the grid are
            // unseen.
            const int64_t row = (int64_t(lv.map.y1) - 1 - cy) - rowBase;
            if (row < 0 || row >= side)
                continue;
            for (int32_t cx = a.x0; cx < a.x1; ++cx) {
                const int64_t col = (int64_t(cx) - lv.map.x0) - colBase;
                if (col < 0 || col >= side)
                    continue;
                const int64_t bit = row * words * 32 + col;
                const bool seen = ZoneMapVisBit(nrm, nrmEnd, bit);
                const bool reflected = ZoneMapVisBit(ref, refEnd, bit);
                if (!seen && !reflected)
                    continue;
                uint32_t count = 0;
                uint32_t mask = 0;
                // The lists need writable props because rendering updates their opacity, hold time
                // and animation frame. Visibility is per chunk, so all props of a seen chunk are
                // listed together.
                IZones::Prop* props =
                    const_cast<IZones::Prop*>(map->GetSlot(level, cx, cy, &count, &mask));
                for (uint32_t i = 0; i < count; ++i) {
                    if (seen)
                        map->visible[ZONE_PASS_NORMAL].Add(props + i);
                    if (reflected)
                        map->visible[ZONE_PASS_REFLECTION].Add(props + i);
                }
            }
        }
    }
}

// Distance decides first: past the near distance the fade band sets the opacity outright. Nearer
// than that, level 1 is fully opaque, and the higher levels run the see-through fade, which
// carries its state from frame to frame in the prop's opacity and hold time.
void ZoneMapUpdateOpacity(CZoneMap* map, IZones::Prop* prop, float seconds,
                          const HGrModel* graphics, uint32_t graphicsCount) {
    ASSERT_TEXT(map && prop && prop->mipLevel > 0, "prop->mipLevel > 0");
    const float nearDist = ZoneMapNear(*prop);
    const float farDist = ZoneMapFar(*map, prop->mipLevel);
    const float dx = prop->position.x - map->position.x;
    const float dy = prop->position.y - map->position.y;
    const float d2 = dx * dx + dy * dy;
    const float before = prop->opacity;
    float& o = prop->opacity;
    float& hold = prop->holdTime;
    if (d2 > nearDist * nearDist) {
        o = ZoneMapDistanceOpacity(nearDist, farDist, std::sqrt(d2));
    } else if (prop->mipLevel < 2) {
        o = 1.0f;
    } else {
        const auto* record =
            reinterpret_cast<const IZones::Model*>(prop->layer->modelRecords[prop->modelIndex]);
        // The tests run from cheap to costly: the model's properties, then a flat circle of the
        // layer's spacing against the line from camera to target, and last a ray against each
        // graphics model.
        bool occluding = graphicsCount && !map->paused && record && !record->keepOpaque &&
                         record->size > ZONE_FADE_MIN_SIZE;
        if (occluding) {
            float t0 = 0.0f;
            float t1 = 0.0f;
            const MathCircle circle{prop->position.x, prop->position.y, prop->layer->spacing};
            occluding = MathIntersectSegmentCircle2d(
                            circle, Coord2f{map->position.x, map->position.y},
                            Coord2f{map->toTarget.x, map->toTarget.y}, &t0, &t1) != 0;
        }
        if (occluding) {
            occluding = false;
            for (uint32_t i = 0; i < graphicsCount && !occluding; ++i) {
                // Set anew for each model because the call receives it by pointer; the search ends
                // at the first hit.
                float distance = map->viewDistance;
                occluding = GrModelIntersectRay(graphics[i], map->position, map->viewDir, 0.0f,
                                                &distance, 0);
            }
        }
        if (occluding) {
            // While the prop hides the target, the hold time runs down to 0 and then the opacity
            // drops by 2 per second to 0.2, which takes 0.4 s from full. Once the view is clear,
            // the hold time first climbs to 0.5 s, then the opacity rises by 4 per second, back to
            // full in 0.2 s. The short delay keeps a prop at the edge of the view line from
            // flickering.
            if (hold == 0.0f && o > ZONE_FADE_FLOOR)
                o = std::max(o - ZONE_FADE_OUT_RATE * seconds, ZONE_FADE_FLOOR);
            else if (hold > 0.0f)
                hold = std::max(hold - seconds, 0.0f);
        } else if (hold < ZONE_FADE_RETURN_DELAY) {
            hold = std::min(hold + seconds, ZONE_FADE_RETURN_DELAY);
        } else if (o < 1.0f) {
            o += ZONE_FADE_IN_RATE * seconds;
            if (o >= 1.0f) {
                o = 1.0f;
                hold = ZONE_PROP_HOLD_TIME;
            }
        }
    }
    ASSERT_TEXT(o <= 1.0f, "prop->opacity <= 1.0f");
    ASSERT_TEXT(o >= 0.0f, "prop->opacity >= 0.0f");
    // The model is told only about a change, on the same 0 to 255 scale that CreateModel uses.
    if (o != before && prop->model)
        ModelSetOpacity(reinterpret_cast<HModel>(prop->model), uint8_t(std::lround(o * 255.0f)));
}

void ZoneMapRender(CZoneMap* map, uint32_t pass, float seconds, float windRate, uint32_t frameId,
                   TArray<HGrModel>* models) {
    ASSERT_TEXT(map && models, "map && models");
    ASSERT_TEXT(pass <= ZONE_PASS_REFLECTION, "pass 0 or 1");
    ASSERT_TEXT(!map->propsInvalid, "!m_propsInvalid");
    const bool normal = pass == ZONE_PASS_NORMAL;
    // Starting from the frame number and advancing per animated prop gives neighbours in the list
    // different steps: in frame 8 the first prop uses entry 1 (1.01) and the second entry 2
    // (0.99).
    uint32_t k = frameId;
    for (IZones::Prop* prop : map->visible[pass]) {
        if (normal) {
            ASSERT_TEXT(prop->mipLevel > 0, "prop->mipLevel > 0");
            // The window is square, so its corners hold props beyond the far distance. Their
            // opacity would be 0, so they are neither animated nor drawn in this pass.
            const float farDist = ZoneMapFar(*map, prop->mipLevel);
            const float dx = prop->position.x - map->position.x;
            const float dy = prop->position.y - map->position.y;
            if (dx * dx + dy * dy >= farDist * farDist)
                continue;
        }
        if (!prop->model)
            continue;  // its model could not be made
        float dt = 0.0f;
        // A prop in both lists is handled once per pass; the stamp lets time advance in the first
        // and leaves a step of 0 for the second.
        if (prop->animFrame != frameId) {
            ++k;
            dt = seconds * kZoneAnimJitter[k & 3];
        }
        // Remembers where this prop's graphics models begin in the shared list, so that the
        // see-through test gets those alone. The pointer is taken after ModelAnimate because the
        // list may have grown.
        const uint32_t first = models->Count();
        ModelAnimate(reinterpret_cast<HModel>(prop->model), dt, models,
                     normal ? 0 : kZoneAnimReflection);
        if (normal)
            ZoneMapUpdateOpacity(map, prop, seconds, models->Ptr() + first,
                                 models->Count() - first);
        prop->animFrame = frameId;
    }
    for (ZoneCluster* cluster : map->visibleClusters[pass]) {
        ZoneClusterUpdateOpacity(*map, cluster);
        if (cluster->flags & ZONE_CLUSTER_MULTITEXTURED)
            ZoneClusterSetTextureTransform(cluster);
        // A cluster faded to 0 is left out of the list.
        if (cluster->alpha)
            models->Add(cluster->model);
    }
    ZoneMapSetWind(map, seconds, windRate);
}
