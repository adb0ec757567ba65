// The props' geometric answers for the map's queries: a prop's bounding
// cylinder, the graphics models the latest main pass drew for it, the
// collision layers of the props in view and a layer's altitude under a
// point. A prop whose model is not built yet is hit by nothing.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Props/Props.h"

#include <cmath>

namespace {

// The prop of an index that came from path data or a message, or null
// (logged once per Props object) when the index is not one of a prop.
const IProps::Prop* CheckedProp(const IProps* props, uint32_t propIndex, const char* query) {
    if (propIndex < props->propArray.Count() && props->propArray[propIndex])
        return props->propArray[propIndex];
    if (!props->loggedBadIndex) {
        props->loggedBadIndex = true;
        LogMsg(LOG_ERROR, "%s: prop %u is not one of the %u props; not hit", query, propIndex,
               props->propArray.Count());
    }
    return nullptr;
}

}  // namespace

bool PropsIntersectCylinder(const Coord2f& centre, float radius, float top, float bottom,
                            const Coord3f& origin, const Coord3f& direction, float* dist) {
    ASSERT_TEXT(dist, "dist");
    const Coord3f d{direction.x * *dist, direction.y * *dist, direction.z * *dist};
    float t0 = 0.0f, t1 = 0.0f;
    if (!MathIntersectSegmentCircle2d(MathCircle{centre.x, centre.y, radius},
                                      Coord2f{origin.x, origin.y}, Coord2f{d.x, d.y}, &t0, &t1))
        return false;
    const float z0 = origin.z + t0 * d.z;
    const float z1 = origin.z + t1 * d.z;
    // z grows downwards: above the top is a smaller z.
    if ((z0 <= top && z1 <= top) || (z0 >= bottom && z1 >= bottom))
        return false;
    *dist = std::fabs(t0) * std::sqrt(d.x * d.x + d.y * d.y);
    return true;
}

bool PropsIntersectBounds(const IProps* props, uint32_t propIndex, const Coord3f& origin,
                          const Coord3f& direction, float* dist) {
    ASSERT_TEXT(props && dist, "props && dist");
    const IProps::Prop* prop = CheckedProp(props, propIndex, "PropsIntersectBounds");
    if (!prop || !(*dist >= PROPS_MIN_BOUNDS_DISTANCE))
        return false;
    const PropModelData* data = prop->modelData;
    const float s = prop->scale;
    return PropsIntersectCylinder(Coord2f{prop->position.x, prop->position.y}, data->radius * s,
                                  prop->position.z - s * data->upper,
                                  prop->position.z - s * data->lower, origin, direction, dist);
}

bool PropsIntersectModels(const IProps* props, uint32_t propIndex, const Coord3f& origin,
                          const Coord3f& direction, float* dist) {
    ASSERT_TEXT(props && dist, "props && dist");
    const IProps::Prop* prop = CheckedProp(props, propIndex, "PropsIntersectModels");
    if (!prop || !prop->model || !prop->grCount || prop->frameStamp != props->frame)
        return false;
    ASSERT_TEXT(uint64_t(prop->grIndex) + prop->grCount <= props->grModels.Count(),
                "a prop's graphics models lie in this frame's list");
    bool hit = false;
    for (uint32_t i = 0; i < prop->grCount; ++i)
        hit |= GrModelIntersectRay(props->grModels[prop->grIndex + i], origin, direction, 0.0f,
                                   dist, 0);
    return hit;
}

bool PropsIntersectSegment(const IProps* props, const Coord3f& origin, const Coord3f& direction,
                           float* dist, uint32_t* propIndex, uint32_t* propLayer) {
    ASSERT_TEXT(props && dist && propIndex && propLayer, "props and the outputs");
    *propIndex = 0;
    *propLayer = 0;
    bool hit = false;
    for (const IProps::Prop* prop : props->mainList) {
        uint32_t layer = 0;
        // Each hit shortens *dist, so the last one reported is the nearest.
        if (prop->model &&
            ModelIntersectLayers(prop->model, origin, direction, 0.0f, dist, &layer)) {
            *propIndex = prop->index;
            *propLayer = layer;
            hit = true;
        }
    }
    return hit;
}

bool PropsQueryAltitude(const IProps* props, uint32_t propIndex, uint32_t layer,
                        const Coord3f& point, uint32_t value, float* altitude) {
    ASSERT_TEXT(props && altitude, "props && altitude");
    *altitude = 0.0f;
    const IProps::Prop* prop = CheckedProp(props, propIndex, "PropsQueryAltitude");
    if (!prop || !prop->model || layer == UINT32_MAX)
        return false;
    return ModelLayerAltitude(prop->model, point, layer + 1, value, altitude);
}
