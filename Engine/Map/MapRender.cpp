// The map's rendering passes (Engine/Map/MapRender.h).
#include "Engine/Map/MapRender.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Sound/Snd.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// Turns the current map's stored camera into lists of model references. MapUpdateView must run
// first: it stores the camera, feeds it to sound, environment, shore, visibility, terrain, props
// and zones, and sets the water-visible flag. MapRenderReflection and MapRender then read that
// state from MapData, gather models, set occluders and frustums, and add the sky last under a view
// of its own. A snapshot runs the same steps for another camera, draws the result, and updates
// once more with the saved camera. The passes share renderModels as scratch space, so whoever
// fills it empties it again.
constexpr uint32_t PASS_MAIN = 0;
constexpr uint32_t PASS_REFLECTION = 1;
// The sky models are put in this light zone; the default zone is selected again straight after.
constexpr uint32_t SKY_LIGHT_ZONE = 2;
constexpr uint32_t DEFAULT_LIGHT_ZONE = 0;

// Held for the whole process, not per map, so changing the current map keeps the observer.
MapRenderTraceProc s_trace;
void* s_traceUser;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
    if (!s_trace)
        return;
    // A longer line is cut to 159 characters and its terminator by vsnprintf.
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_trace(s_traceUser, line);
}

MapData* RenderRequired() {
    MapData* map = MapGetCurrentData();
    ASSERT_TEXT(map, "a current map (callers check MapIsCreated)");
    return map;
}

// Guards the calls below that must not receive a NaN or infinite camera.
bool RenderFinite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Exact comparison, without tolerance. A NaN component equals nothing, so a camera holding one
// counts as changed at every update.
bool Same(const Coord3f& a, const Coord3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The water plane's z (z grows downwards: the environment's altitude negated).
float WaterZ(const MapData* map) {
    return -EnvGetWaterAltitude(map->environment);
}

// Hands the occluders near the eye to the core's culling.
void SetOccluders(MapData* map, const Coord3f& eye) {
    // Kept between calls so that its storage can be reused; it is emptied first because the points
    // are appended anew for this eye.
    static TArray<Coord3f> s_points{64};
    s_points.SetCount(0, 0);
    uint32_t count = 0;
    if (map->occluders)
        OccludersGetPoints(map->occluders, eye, &s_points, &count);
    ASSERT_TEXT(s_points.Count() == count * OCCLUDER_POINTS, "four points an occluder");
    // The flat point list is reinterpreted as groups of four, so 3 occluders must have given
    // exactly 12 points. With none, the call is still made, with a zero count and null.
    GrTransformSetOccluders(
        count, count ? reinterpret_cast<const Coord3f(*)[4]>(s_points.Ptr()) : nullptr);
}

// Covers the models from index from to the end, which lets a caller treat only what it has just
// appended. An empty range makes no call, so no pointer past the end is handed on.
void SetFrustum(const TArray<HGrModel>& models, uint32_t from) {
    if (models.Count() > from)
        GrModelArraySetFrustum(models.Count() - from, models.Ptr() + from);
}

// The sky stays centred on the camera: a view from (0, 0, eyeZ) along the
// camera's direction.
void LookAtSky(const Coord3f& eye, const Coord3f& target, float eyeZ, float targetZ,
               const Coord3f& up) {
    // Overwrites the current view matrix, so callers push before and pop after. Only x and y are
    // moved to the origin: eye (100, 200, -50) and target (110, 200, -40) become (0, 0, -50) and
    // (10, 0, -40), which keeps the direction (10, 0, 10).
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0.0f, 0.0f, eyeZ},
                      {target.x - eye.x, target.y - eye.y, targetZ}, up);
}

}  // namespace

void MapRenderSetTraceProc(MapRenderTraceProc proc, void* user) {
    s_trace = proc;
    s_traceUser = user;
}

// A pref other than MAP_PREF_DRAW_DETAIL sets the reflection level, so a new enum value needs its
// own branch here. A reflection value of 9 is stored as 3.
void MapSetRenderPref(EMapRenderPref pref, uint32_t value) {
    MapData* map = RenderRequired();
    if (pref == MAP_PREF_DRAW_DETAIL)
        map->prefDrawDetail = std::min(value, 1u);
    else
        map->prefReflections = std::min(value, MAP_REFLECTION_LEVELS - 1);
}

void MapUpdateView(float elapsed, const Coord3f& eye, const Coord3f& target, const Coord3f& up,
                   Coord3f* direction) {
    MapData* map = RenderRequired();
    // Both passes hand this number to props and zones, so the reflection and the main view of one
    // update carry the same one. A snapshot advances it by two.
    ++map->viewCounter;
    if (map->sound)
        MapSoundUpdate(map->sound, target);

    const Coord3f offset{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // An offset of (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A zero or NaN length fails the
    // first test; an infinite one, also from squares that overflow, fails the second.
    if (length > 0.0f && std::isfinite(length))
        map->viewDirection = {offset.x / length, offset.y / length, offset.z / length};
    const Coord3f dir = map->viewDirection;
    if (direction)
        *direction = dir;

    if (RenderFinite(target))
        EnvUpdate(map->environment, map->water, elapsed, target, dir);
    // Read after EnvUpdate, so shore and terrain are lit with this update's values. When the
    // target was not finite, the environment's values are used as they stand.
    EnvLightGroup light;
    EnvGetLight(map->environment, &light);
    Coord3f sun;
    EnvGetSunDirection(&sun, map->environment);
    if (map->shore) {
        ShoreSetLight(map->shore, sun, light.sunColor.Argb(), light.sunIntensity,
                      light.ambientColor.Argb(), light.ambientIntensity);
        ShoreUpdate(map->shore, elapsed, map->water ? MapWaterGetHeight(map->water) : 0.0f, eye);
    }

    bool changed = false, reflect = false;
    MapVisUpdate(map, eye.x, eye.y, eye.z, WaterZ(map), &changed, &reflect);
    // Only the water bit is replaced; the overlay bit stays. This bit later decides whether the
    // reflection runs, whether the water model is queued and whether the frame is cleared.
    map->renderFlags = reflect ? map->renderFlags | MAP_RENDER_WATER_VISIBLE
                               : map->renderFlags & ~MAP_RENDER_WATER_VISIBLE;
    // On the first view of a map, or the first after a snapshot cleared the flag, everything is
    // marked visible, after MapVisUpdate has run. The flag itself is set near the end, because the
    // terrain step below still tests its old value.
    if (!(map->viewFlags & MAP_VIEW_SET))
        MapVisSetAllVisible();
    // Snapshots clear MAP_VIEW_SET but not this flag, so the block runs once per map.
    if (!(map->viewFlags & MAP_VIEW_DEVICE_READY)) {
        map->viewFlags |= MAP_VIEW_DEVICE_READY;
        Trace("device prepared");
    }

    // Both byte triples are in blue, green, red order.
    const uint8_t ambient[3] = {light.ambientColor.b, light.ambientColor.g, light.ambientColor.r};
    const uint8_t diffuse[3] = {light.sunColor.b, light.sunColor.g, light.sunColor.r};
    TrnTexSetLightConstants(ambient, light.ambientIntensity, diffuse, light.sunIntensity, sun);

    // The terrain skips its run in a frame whose visibility grid was recast.
    const bool run = !((map->viewFlags & MAP_VIEW_SET) && changed);
    // On a first view run is true even if the grid changed, since MAP_VIEW_SET is not set yet.
    TrnUpdateCamera(map->terrain, eye, target, run);
    if (map->props) {
        PropsSetCubeMaps(map->props, map->cubeMap);
        PropsUpdateView(map->props, eye, target, EnvGetFogDistance(map->environment));
    }
    // The zone map turns the camera into chunk numbers: only a finite one.
    if (map->zones && RenderFinite(eye) && RenderFinite(target))
        ZonesUpdateCamera(map->zones, eye, target);

    // The listener stands between target and eye, at most MAP_LISTENER_REACH from the target. With
    // the eye 1000 away it is 360 in front of the target; with the eye 200 away it falls on the
    // eye. A hidden map, or a target that is not finite, leaves it at the eye.
    Coord3f listener = eye;
    if (!map->hidden && RenderFinite(target)) {
        // A NaN length stays NaN through std::min and is rejected below. An infinite length
        // becomes 360 and is used with the last stored direction.
        const float reach = std::min(length, MAP_LISTENER_REACH);
        if (std::isfinite(reach))
            listener = {target.x - dir.x * reach, target.y - dir.y * reach,
                        target.z - dir.z * reach};
    }
    // A listener that is not finite is not passed on; SndUpdate runs regardless.
    if (RenderFinite(listener)) {
        SndSetListener(&listener, &dir);
        Trace("listener %g %g %g", double(listener.x), double(listener.y), double(listener.z));
    }
    SndUpdate();

    // A camera at rest skips the overlay rebuild. The stored view is what the reflection and main
    // passes draw from, so it must be written before they run.
    if (!Same(eye, map->viewEye) || !Same(target, map->viewTarget) || !Same(up, map->viewUp)) {
        Trace("overlays rebuilt");
        MapOverlaySetRebuildAll(map->overlays);
        map->viewEye = eye;
        map->viewTarget = target;
        map->viewUp = up;
    }
    map->viewFlags |= MAP_VIEW_SET;
    if (map->prefDrawDetail == 1)
        MapVisDebugRender(map);
}

void MapRenderReflection(float elapsed, const HGrModel* models, uint32_t count) {
    MapData* map = RenderRequired();
    // Leaves before anything is pushed or queued, so this path has nothing to undo.
    if (!(map->renderFlags & MAP_RENDER_WATER_VISIBLE) || !EnvGetWaterReflect(map->environment))
        return;
    const uint32_t r = EnvGetWaterFlags(map->environment);
    // The surface as it stands this frame (waves included): the water's
    // clip plane cuts there, so the mirror must too.
    const float w = map->water ? MapWaterGetHeight(map->water) : WaterZ(map);
    const Coord3f eye = map->viewEye, target = map->viewTarget;
    // Mirrors z about the surface height w: with w = -10 and eye z = -60 the result is -20 + 60 =
    // 40, as far below the surface as the eye is above it.
    const Coord3f mirroredEye{eye.x, eye.y, 2.0f * w - eye.z};
    const Coord3f mirroredTarget{target.x, target.y, 2.0f * w - target.z};
    // As z grows downwards, this vector points to the sky. Both views of this pass use it in place
    // of the stored up vector.
    const Coord3f down{0.0f, 0.0f, -1.0f};

    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, mirroredEye, mirroredTarget, down);
    // Unprojected from the mirrored view, so this must follow the look-at above. The model view
    // set here stays current after the pass; the snapshot sets its own again for that reason.
    Coord3f centre, centreDir;
    GrTransformUnprojectPoint(&centre, 0.0f, 0.0f, false);
    GrTransformUnprojectDirection(&centreDir, 0.0f, 0.0f);
    ModelViewSetCurrent(centre, centreDir);

    TArray<HGrModel>& list = map->renderModels;
    ASSERT_TEXT(!list.Count(), "renderModels is empty between passes");
    const uint32_t level = map->prefReflections;
    // Level 0 mirrors only the sky, level 1 adds terrain if its flag is set, level 2 adds agents,
    // props and zones by flag, and level 3 takes them all whatever the flags. With flags 0x5,
    // level 1 gives terrain and level 2 gives agents and terrain.
    if (level > 1) {
        if (count && models && ((r & MAP_REFLECT_AGENTS) || level == 3)) {
            for (uint32_t i = 0; i < count; ++i)
                list.Add(models[i]);
            Trace("reflection agents %u", count);
        }
        if (map->props && ((r & MAP_REFLECT_PROPS) || level == 3)) {
            const uint32_t before = list.Count();
            PropsRender(map->props, true, elapsed, map->viewCounter, &list, nullptr);
            if (list.Count() > before)
                Trace("reflection props %u", list.Count() - before);
        }
        // Zones have no flag of their own and follow the props flag.
        if (map->zones && (map->viewFlags & MAP_VIEW_SET) &&
            ((r & MAP_REFLECT_PROPS) || level == 3)) {
            const uint32_t before = list.Count();
            ZonesRender(map->zones, ZONE_PASS_REFLECTION, elapsed,
                        EnvGetWindStrength(map->environment), map->viewCounter, &list);
            if (list.Count() > before)
                Trace("reflection zones %u", list.Count() - before);
        }
    }
    if ((level > 0 && (r & MAP_REFLECT_TERRAIN)) || level == 3) {
        const uint32_t before = list.Count();
        TrnUpdateGatherModels(map->terrain, PASS_REFLECTION, &list);
        Trace("reflection terrain %u", list.Count() - before);
    }
    SetOccluders(map, eye);
    // Done while the mirrored view is loaded; the sky models get theirs after LookAtSky, from
    // skyFrom on, so that the two groups keep apart.
    SetFrustum(list, 0);

    LookAtSky(eye, target, mirroredEye.z, mirroredTarget.z, down);
    const uint32_t skyFrom = list.Count();
    EnvCollectModels(map->environment, eye, &list);
    SetFrustum(list, skyFrom);
    Trace("reflection sky %u", list.Count() - skyFrom);

    if (map->water) {
        // Where nothing is mirrored the water shows the frame's clear colour
        // (MapRender clears to the fog colour whenever water is visible).
        EnvColor fog{};
        EnvGetFogColor(&fog, map->environment);
        MapWaterRenderReflection(map->water, list.Count(), list.Ptr(), fog.Argb());
    }
    // The water has taken the list by now. Emptying it meets the assertion of the next pass, and
    // the pop gives the caller's view back.
    list.SetCount(0, 0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

void MapRender(float elapsed, TArray<HGrModel>* models, TArray<HGrModel>* extraModels, bool* clear,
               uint32_t* clearColor) {
    ASSERT_TEXT(models, "a model list");
    ASSERT_TEXT(!clear || clearColor, "a clear colour with the clear answer");
    MapData* map = RenderRequired();
    // The caller's list may already hold models; frustums are set only from this index on.
    const uint32_t first = models->Count();

    uint32_t before = models->Count();
    if (map->props) {
        PropsRender(map->props, false, elapsed, map->viewCounter, models, extraModels);
        if (models->Count() > before)
            Trace("main props %u", models->Count() - before);
    }
    before = models->Count();
    // The zones draw from the lists of the last view update: none, nothing.
    if (map->zones && (map->viewFlags & MAP_VIEW_SET))
        ZonesRender(map->zones, ZONE_PASS_NORMAL, elapsed, EnvGetWindStrength(map->environment),
                    map->viewCounter, models);
    if (models->Count() > before)
        Trace("main zones %u", models->Count() - before);
    before = models->Count();
    TrnUpdateGatherModels(map->terrain, PASS_MAIN, models);
    Trace("main terrain %u", models->Count() - before);
    before = models->Count();
    // The snapshot clears this flag around its pass to leave the ground overlays out.
    if (map->renderFlags & MAP_RENDER_OVERLAYS)
        MapOverlaySetUpdate(map->overlays, map, elapsed, models);
    if (models->Count() > before)
        Trace("main overlays %u", models->Count() - before);
    before = models->Count();
    if (map->prefDrawDetail == 1)
        MapVisDebugAddModels(models);
    if (models->Count() > before)
        Trace("main visibility debug %u", models->Count() - before);
    before = models->Count();
    if (map->path)
        PathAddDebugModel(map->path, models);
    if (models->Count() > before)
        Trace("main path %u", models->Count() - before);
    before = models->Count();
    if (map->occluders)
        OccludersGetModels(map->occluders, models);
    if (models->Count() > before)
        Trace("main occluders %u", models->Count() - before);
    if (map->shore) {
        if (const uint32_t shores = ShoreGetModels(map->shore, models))
            Trace("main shores %u", shores);
    }

    SetOccluders(map, map->viewEye);
    SetFrustum(*models, first);
    // Starts at index 0, so entries the caller had already put in this list are covered too.
    if (extraModels)
        SetFrustum(*extraModels, 0);

    GrTransformPush(GR_TRANSFORM_VIEW);
    LookAtSky(map->viewEye, map->viewTarget, map->viewEye.z, map->viewTarget.z, map->viewUp);
    const uint32_t skyFrom = models->Count();
    EnvCollectModels(map->environment, map->viewEye, models);
    // The water model joins the sky group: it gets the same camera-centred view, frustum call and
    // light zone.
    if (map->water && (map->renderFlags & MAP_RENDER_WATER_VISIBLE))
        MapWaterAddModel(map->water, models);
    const uint32_t sky = models->Count() - skyFrom;
    if (sky) {
        SetFrustum(*models, skyFrom);
        // The sky zone is selected only while these models are assigned to it; going back to the
        // default keeps it from reaching later users of the environment.
        EnvSelectLightZone(map->environment, SKY_LIGHT_ZONE);
        GrModelArraySetCurrentLightZone(sky, models->Ptr() + skyFrom);
        EnvSelectLightZone(map->environment, DEFAULT_LIGHT_ZONE);
    }
    Trace("main sky %u zone %u", sky, SKY_LIGHT_ZONE);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);

    if (clear) {
        *clear = (map->renderFlags & MAP_RENDER_WATER_VISIBLE) != 0;
        // When no water is visible, *clearColor is left untouched.
        if (*clear) {
            EnvColor fog{};
            EnvGetFogColor(&fog, map->environment);
            *clearColor = fog.Argb();
        }
    }
}

// Needs the MapUpdateView of the same frame, as both passes read its stored view and water flag.
// No second props list is requested.
void MapRenderPasses(float elapsed, const HGrModel* reflected, uint32_t reflectedCount,
                     TArray<HGrModel>* models, bool* clear, uint32_t* clearColor) {
    MapRenderReflection(elapsed, reflected, reflectedCount);
    MapRender(elapsed, models, nullptr, clear, clearColor);
}

void MapRenderSnapshot(const Coord3f& eye, const Coord3f& target, const Coord3f& up,
                       HGrTexture renderTarget) {
    MapData* map = RenderRequired();
    const Coord3f savedEye = map->viewEye, savedTarget = map->viewTarget, savedUp = map->viewUp;
    // Makes the next update treat the snapshot camera as a first view, with everything visible.
    map->viewFlags &= ~MAP_VIEW_SET;
    ASSERT_TEXT(!map->renderModels.Count(), "renderModels is empty between passes");

    Coord3f direction;
    // Zero elapsed time lets the view change without advancing the environment or the shore.
    // direction receives the stored, finite direction needed below.
    MapUpdateView(0.0f, eye, target, up, &direction);
    // These two calls are balanced by the -1 calls after the gathering; an early return in between
    // would leave them unbalanced.
    ModelDisableImpostors(1);
    ModelTexturesImmediate(1);
    MapRenderReflection(0.0f, nullptr, 0);
    ModelViewSetCurrent(eye, direction);
    // Taken after the update, so it holds the water bit for the snapshot camera. The closing
    // update works that bit out again for the saved one.
    const uint32_t savedFlags = map->renderFlags;
    map->renderFlags &= ~MAP_RENDER_OVERLAYS;
    // The reflection has emptied renderModels by now, so it can hold the scene. The list stays
    // filled until it has been drawn below.
    MapRender(0.0f, &map->renderModels, nullptr, nullptr, nullptr);
    map->renderFlags = savedFlags;
    ModelDisableImpostors(-1);
    ModelTexturesImmediate(-1);

    TArray<HGrModel>& list = map->renderModels;
    if (renderTarget) {
        const uint32_t black = 0;
        // The target is set before the sub-frame that clears colour and depth, and set back to
        // null after it ends.
        GrDeviceSetRenderTarget(nullptr, renderTarget, true, nullptr);
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, black);
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
        GrDeviceEndSubFrame(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    } else {
        PostProcRender(list.Count(), list.Ptr(), 0, nullptr, false, nullptr);
    }
    Trace("snapshot %u", list.Count());
    list.SetCount(0, 0);

    // Clearing the flag again makes the return to the saved camera a first view too, so the
    // visibility state of the snapshot does not carry over.
    map->viewFlags &= ~MAP_VIEW_SET;
    MapUpdateView(0.0f, savedEye, savedTarget, savedUp, nullptr);
}
