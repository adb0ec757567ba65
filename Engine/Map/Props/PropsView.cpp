// The props' view: the main and reflection lists from the partition and the
// map's visibility grid, the render passes (models built on first sight,
// animation at staggered rates, the graphics models of each prop), the
// models' texture and display set-up, and the occlusion fading of props that
// stand between the camera and its target.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/Props.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The partition's cells are the visibility grid's level 3 (16 tiles).
constexpr uint32_t VIS_LEVEL = 3;
constexpr uint32_t VIS_TYPE_MAIN = 0;
constexpr uint32_t VIS_TYPE_REFLECTION = 1;
// Tested as separate bits of a result cell's user word: a cell marked 3 puts its props in both
// lists.
constexpr uint32_t MARK_MAIN = 1;
constexpr uint32_t MARK_REFLECTION = 2;
// World units across one partition cell; PropsUpdateViewGrids divides by it to turn a view
// distance into a query radius in cells.
constexpr float PARTITION_CELL_UNITS = PARTITION_TILE_SIZE * PROPS_CELL_TILES;
// A view vector this far from unit length is no direction.
constexpr float VIEW_VECTOR_MIN_SQ = 0.8f;
// Both limits apply to the squared length, so lengths from about 0.89 to 1.10 pass.
constexpr float VIEW_VECTOR_MAX_SQ = 1.2f;
constexpr uint32_t TEXTURE_VIEW_NORMAL = 0;
constexpr uint32_t TEXTURE_VIEW_DEBUG = 2;

PartitionVisGrid VisGrid(uint32_t type) {
    const uint32_t side = MAP_VIS_CX >> VIS_LEVEL;
    return PartitionVisGrid{MapVisGetLevel(type, VIS_LEVEL, nullptr), side, side,
                            MapVisLevelRowWords(VIS_LEVEL)};
}

// The handle is passed on without a duplicate, so a caller that will close it must duplicate it
// first, as PropsBuildModel does. Null until post processing is initialized.
HGrTexture SceneTexture() {
    return PostProcIsInitialized() ? PostProcGetSurface(POST_SURFACE_FULL_A) : nullptr;
}

// Gives the caller a handle of its own to close, whatever the source handle's type; null stays
// null.
template <class H>
HGrTexture DuplicateAsTexture(H handle) {
    return handle ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(handle))) : nullptr;
}

// The texture the colour and callback set-ups work on: blit id 2, else 1,
// restored to the model file's image first. Null: neither exists.
HGrTexture RestoredTexture(HModel model, uint32_t* blitId) {
    *blitId = PROPS_BLIT_ADJUST;
    // *blitId is set before each lookup, so on return it names the blit the texture came from. The
    // callers close the returned handle.
    HGrTexture texture = ModelGetTexture(model, PROPS_BLIT_ADJUST);
    if (!texture) {
        *blitId = PROPS_BLIT_BASE;
        texture = ModelGetTexture(model, PROPS_BLIT_BASE);
    }
    // Without the restore, a second colour adjustment or callback would work on the result of the
    // first instead of on the file's image.
    if (texture)
        ModelRestoreTexture(model, *blitId);
    return texture;
}

// Reads flags and bounds that PropsBuildModel fills in with the first model built from this data,
// so ask only once the prop has its model.
bool ModelFades(const IProps* props, const IProps::Prop* prop) {
    return !props->fadeDisabled && !(prop->modelData->flags & PROP_MODEL_NO_OCCLUSION_FADE) &&
           prop->modelData->upper > PROPS_FADE_MIN_UPPER;
}

// Whether a graphics model of this frame hides the target from the camera.
bool Occludes(IProps* props, const IProps::Prop* prop) {
    // The cheap tests come first: a usable direction, then the prop's circle against the
    // camera-target segment seen from above, and only then a ray against the prop's graphics
    // models. Needs grIndex and grCount of the current main pass.
    const Coord3f& v = props->viewVector;
    const float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
    // Written as a negated range so that a NaN length is refused too. The zero vector
    // PropsUpdateViewGrids stores for a missing direction ends here.
    if (!(lengthSq >= VIEW_VECTOR_MIN_SQ && lengthSq <= VIEW_VECTOR_MAX_SQ)) {
        // A camera on its target (cinematic scripts from the server can
        // place it so) has no direction: nothing is occluded this frame.
        if (!props->loggedViewVector) {
            props->loggedViewVector = true;
            const Coord3f& c = props->camera;
            LogMsg(LOG_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", double(v.x),
                   double(v.y), double(v.z), double(c.x), double(c.y), double(c.z),
                   double(props->cameraDistance));
        }
        return false;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const MathCircle circle{prop->position.x, prop->position.y, prop->modelData->radius};
    if (!MathIntersectSegmentCircle2d(circle, Coord2f{props->camera.x, props->camera.y},
                                      Coord2f{props->cameraToTarget.x, props->cameraToTarget.y},
                                      &t0, &t1))
        return false;
    for (uint32_t i = 0; i < prop->grCount; ++i) {
        // Set anew for each model because the call takes the distance by pointer and may change
        // it. As v has unit length, the camera distance ends the ray at the target, and geometry
        // behind the target does not count.
        float distance = props->cameraDistance;
        if (GrModelIntersectRay(props->grModels[prop->grIndex + i], props->camera, v, 0.0f,
                                &distance, 0))
            return true;
    }
    return false;
}

// One prop's share of the main pass. The order matters: the model is built, animated into
// props->grModels, its range recorded, and only then is the opacity updated, because Occludes
// walks that range. *rate runs on from prop to prop.
void AnimateMain(IProps* props, float seconds, uint32_t frame, uint32_t* rate, IProps::Prop* prop,
                 TArray<HGrModel>* models, TArray<HGrModel>* extraModels) {
    // modelRefused keeps a model that failed to load from being tried again in each pass.
    if (!prop->model && !prop->modelRefused)
        PropsBuildModel(props, prop);
    if (!prop->model)
        return;
    // ModelAnimate appends to the shared list, so the prop's range is the growth: with 40 entries
    // before and 43 after, grIndex is 40 and grCount 3.
    prop->grIndex = props->grModels.Count();
    // A prop already animated under this frame number, for instance by the reflection pass, gets
    // no time, so its animation does not advance twice.
    const float dt = prop->lastFrame == frame ? 0.0f : seconds * PROPS_ANIM_RATES[*rate];
    ModelAnimate(prop->model, dt, &props->grModels, 0);
    *rate = *rate + 1 == PROPS_ANIM_RATE_COUNT ? 0 : *rate + 1;
    prop->grCount = props->grModels.Count() - prop->grIndex;
    prop->lastFrame = frame;
    // PropsIntersectModels compares this stamp with props->frame; a prop not drawn in the latest
    // main pass still holds a range into a list since cleared, and is refused.
    prop->frameStamp = props->frame;
    PropsUpdateOpacity(props, seconds, prop);
    // Taken after ModelAnimate, as appending may move the list's storage.
    const HGrModel* own = props->grModels.Ptr() + prop->grIndex;
    models->Append(own, prop->grCount);
    if (extraModels && (prop->flags & PROP_FLAG_SCENE_TEXTURE))
        extraModels->Append(own, prop->grCount);
}

}  // namespace

// Affects only models built from now on: PropsBuildModel looks the cube map up once, at creation.
// The set is kept by pointer and must stay valid while models can still be built.
void PropsSetCubeMaps(IProps* props, CubeMapSet* cubeMaps) {
    ASSERT_TEXT(props, "props");
    props->cubeMaps = cubeMaps;
}

// --- View lists -------------------------------------------------------------

void PropsUpdateView(IProps* props, const Coord3f& camera, const Coord3f& target,
                     float viewDistance) {
    PropsUpdateViewGrids(props, camera, target, viewDistance, VisGrid(VIS_TYPE_MAIN),
                         VisGrid(VIS_TYPE_REFLECTION));
}

// Run before the render passes: they walk the two lists made here, and the occlusion test of the
// main pass reads the camera values stored here.
void PropsUpdateViewGrids(IProps* props, const Coord3f& camera, const Coord3f& target,
                          float viewDistance, const PartitionVisGrid& mainGrid,
                          const PartitionVisGrid& reflectionGrid) {
    ASSERT_TEXT(props, "props");
    props->camera = camera;
    const Coord3f d{target.x - camera.x, target.y - camera.y, target.z - camera.z};
    props->cameraToTarget = d;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    props->cameraDistance = std::isfinite(length) ? length : 0.0f;
    // Without a length there is no direction: the zero vector fails the
    // occlusion test's unit check.
    props->viewVector = length > 0.0f && std::isfinite(length)
                            ? Coord3f{d.x / length, d.y / length, d.z / length}
                            : Coord3f{0.0f, 0.0f, 0.0f};

    // min() keeps the view range when the fog distance is not a number.
    const float reach = viewDistance < props->viewRange ? viewDistance : props->viewRange;
    // Rounded up so that a partly reached cell counts: a reach of 2.1 cells queries 3. A reach
    // that is zero, negative or NaN gives 0, and the cap is applied before the conversion because
    // an oversized float has no defined unsigned value.
    const float cells = reach > 0.0f ? std::ceil(reach / PARTITION_CELL_UNITS) : 0.0f;
    props->partition.SetQueryRadius(unsigned(std::min(cells, float(PARTITION_MAX_DIM))));

    props->mainList.SetCount(0, 0);
    props->reflectionList.SetCount(0, 0);
    props->partition.QueryVisible(Coord2f{camera.x, camera.y}, mainGrid, reflectionGrid);
    // A fresh stamp per query makes the marks of earlier queries stale without a walk over the
    // props to clear them.
    const uint32_t stamp = uint32_t(props->partition.NextQueryStamp());
    for (CPartition::Cell* cell : props->partition.ResultCells()) {
        const uint32_t marks = cell->user;
        const IPartition::Tag* tags = cell->tags.Ptr();
        const unsigned count = cell->tags.Count();
        for (unsigned i = 0; i < count; ++i) {
            auto* prop = static_cast<IProps::Prop*>(tags[i].object);
            // A prop in this cell alone is reached once without its stamps,
            // which spares reading the prop itself.
            if (tags[i].alone) {
                // Two separate tests, not an else: a cell can be visible in both grids.
                if (marks & MARK_MAIN)
                    props->mainList.Add(prop);
                if (marks & MARK_REFLECTION)
                    props->reflectionList.Add(prop);
                continue;
            }
            // A prop spanning three visible cells is met three times; the first meeting stamps and
            // lists it, the others skip it. The lists have separate stamps because a prop may
            // reach each through a different cell.
            if ((marks & MARK_MAIN) && prop->mainStamp != stamp) {
                prop->mainStamp = stamp;
                props->mainList.Add(prop);
            }
            if ((marks & MARK_REFLECTION) && prop->reflectionStamp != stamp) {
                prop->reflectionStamp = stamp;
                props->reflectionList.Add(prop);
            }
        }
    }
    // Needs no stamp check, because PropsBuildModel does not register these props in the
    // partition.
    props->mainList.Append(props->alwaysList.Ptr(), props->alwaysList.Count());
    props->reflectionList.Append(props->alwaysList.Ptr(), props->alwaysList.Count());
}

// --- Passes -------------------------------------------------------------------

void PropsRender(IProps* props, bool reflection, float seconds, uint32_t frame,
                 TArray<HGrModel>* models, TArray<HGrModel>* extraModels) {
    ASSERT_TEXT(props && models, "props && models");
    HGrTexture scene = SceneTexture();
    // Built models hold the scene texture they were given, so a change of surface is passed on to
    // them here. Props without a model pick up the current one when built.
    if (scene != props->sceneTexture) {
        props->sceneTexture = scene;
        for (IProps::Prop* prop : props->propArray)
            if (prop && prop->model && (prop->flags & PROP_FLAG_SCENE_TEXTURE))
                ModelSetTextureSlot(prop->model, PROPS_BLIT_SCENE, scene);
    }

    if (!reflection) {
        // Advancing the frame and emptying the list go together: the new number is what
        // invalidates the ranges props recorded in the old list.
        ++props->frame;
        props->grModels.SetCount(0, 0);
        // The starting rate moves on with the frame, so a prop's place in the list does not tie it
        // to one rate. If there were four rates, frame 6 would hand out 2, 3, 0, 1 and frame 7
        // would begin at 3.
        uint32_t rate = frame % PROPS_ANIM_RATE_COUNT;
        for (IProps::Prop* prop : props->mainList)
            AnimateMain(props, seconds, frame, &rate, prop, models, extraModels);
        return;
    }
    for (IProps::Prop* prop : props->reflectionList) {
        if (!prop->model && !prop->modelRefused)
            PropsBuildModel(props, prop);
        if (!prop->model)
            continue;
        // Goes straight to the caller's list at the full time step. grModels, the recorded ranges
        // and the opacity belong to the main pass and stay untouched.
        ModelAnimate(prop->model, prop->lastFrame == frame ? 0.0f : seconds, models,
                     MODEL_ANIMATE_FLAG_2);
        // Shared with the main pass: whichever pass reaches the prop first in a frame advances its
        // animation.
        prop->lastFrame = frame;
    }
}

// --- Models -------------------------------------------------------------------

void PropsBuildModel(IProps* props, IProps::Prop* prop) {
    ASSERT_TEXT(props && prop && prop->modelData && !prop->model, "a prop without a model");
    // Indexed by blit id; a null entry means no override for that blit.
    HGrTexture overrides[MODEL_BLIT_IDS] = {};
    if (prop->textureName)
        overrides[PROPS_BLIT_TEXTURE] = GrTextureLoad(prop->textureName, 0);
    if ((prop->flags & PROP_FLAG_CUBE_MAP) && props->cubeMaps)
        overrides[PROPS_BLIT_CUBE_MAP] =
            DuplicateAsTexture(CubeMapFindNearest(props->cubeMaps, prop->position));
    if (prop->flags & PROP_FLAG_SCENE_TEXTURE)
        overrides[PROPS_BLIT_SCENE] = DuplicateAsTexture(SceneTexture());

    HModel model =
        ModelCreate(prop->modelData->GetString(), prop->position,
                    prop->flags & PROP_FLAG_MODEL_OPTION ? MODEL_CREATE_NO_FADE : 0, overrides);
    // Loaded and duplicated handles alike are owned here, so they are closed before the result is
    // checked and a failed creation leaks none.
    for (HGrTexture texture : overrides)
        if (texture)
            HandleClose(HandleFrom(texture));
    if (!model) {
        // The model system logged why; the prop stays invisible.
        prop->modelRefused = true;
        return;
    }
    prop->model = model;
    ModelPlaySequence(model, prop->sequence, prop->sequenceFlags);
    // Both set-ups start by restoring the same texture, so only one can apply; the callback wins
    // over the colour.
    if (prop->callbackIndex)
        PropsApplyTextureCallback(props, prop);
    else if (prop->colorIndex)
        PropsApplyColorAdjust(props, prop);
    if (prop->flags & (PROP_FLAG_ALWAYS | PROP_FLAG_KEYED))
        ModelSetDistanceLimit(model, std::numeric_limits<float>::infinity());
    // A new model has no texture view to undo, hence the normal mode as the old one.
    PropsApplyVisMode(prop, props->visMode, PROPS_VIS_MODE_NORMAL);

    PropModelData* data = prop->modelData;
    // Done once per model data. The bounds are read before the scale is set below, and
    // PropsIntersectBounds and the partition radius multiply them by the prop's scale: radius 100
    // at scale 1.5 gives 150.
    if (!(data->flags & PROP_MODEL_BOUNDS_FETCHED)) {
        data->flags |= PROP_MODEL_BOUNDS_FETCHED;
        ModelGetBounds(model, 0, &data->radius, &data->upper, &data->lower);
        if (ModelGetFileFlags(model) & MODEL_FILE_FLAG_NO_OCCLUSION_FADE)
            data->flags |= PROP_MODEL_NO_OCCLUSION_FADE;
    }
    ModelSetPosition(model, prop->position, prop->forward, prop->up);
    if (prop->scale != 1.0f)
        ModelSetScale(model, prop->scale);
    // Props of the always list are drawn through it alone: registered in the
    // partition as well, they would be listed, drawn and faded twice.
    if (!(prop->flags & PROP_FLAG_ALWAYS)) {
        prop->radius = data->radius * prop->scale;
        props->partition.InsertCircle(prop, prop->position.x, prop->position.y, prop->radius);
    }
    ModelSetSortGroup(model, PROPS_SORT_GROUP);
}

// Index 0 (none) restores the model file's image and changes nothing more.
void PropsApplyColorAdjust(IProps* props, IProps::Prop* prop) {
    ASSERT_TEXT(props && prop && prop->model, "a prop with a model");
    ASSERT_TEXT(prop->colorIndex < props->colors.Count(), "the table holds the prop's entry");
    uint32_t blitId = 0;
    HGrTexture texture = RestoredTexture(prop->model, &blitId);
    if (!texture)
        return;
    if (prop->colorIndex) {
        const float* p = props->colors[prop->colorIndex].params;
        GrTextureAdjustColor(texture, p[0], p[1], p[2], p[3], p[4]);
    }
    HandleClose(HandleFrom(texture));
}

void PropsApplyTextureCallback(IProps* props, IProps::Prop* prop) {
    ASSERT_TEXT(props && prop && prop->model, "a prop with a model");
    // Holds for index 0 as well, since the entry is referenced before the index is tested.
    ASSERT_TEXT(prop->callbackIndex < props->callbacks.Count(), "the table holds the prop's entry");
    uint32_t blitId = 0;
    HGrTexture texture = RestoredTexture(prop->model, &blitId);
    if (!texture)
        return;
    const PropTextureCallback& entry = props->callbacks[prop->callbackIndex];
    // Index 0 or an empty callback leaves the restored image. The last argument tells the callback
    // whether it got the adjust blit or the base one, and the handle is closed right after the
    // call.
    if (prop->callbackIndex && entry.callback)
        entry.callback(texture, entry.userData, blitId == PROPS_BLIT_ADJUST);
    HandleClose(HandleFrom(texture));
}

// Modes 0 to 2 depend on the prop's flags, 3 and 4 do not, and other modes give 0. In mode 2
// either flag alone is enough for 0; only a prop with neither gets 3.
uint32_t PropsVisModeEffect(uint32_t flags, uint32_t mode) {
    switch (mode) {
        case 0:
            return flags & PROP_FLAG_NO_COLLISION ? 0 : 2;
        case 1:
            return flags & PROP_FLAG_CATEGORY ? 0 : 1;
        case 2:
            return flags & (PROP_FLAG_NO_COLLISION | PROP_FLAG_CATEGORY) ? 0 : 3;
        case 3:
            return 9;
        case 4:
            return 10;
        default:
            return 0;
    }
}

// The old view is undone before the new one is set, so going from texture view to texture view
// still ends in it. The effect is set in either case, replacing that of the old mode.
void PropsApplyVisMode(IProps::Prop* prop, uint32_t mode, uint32_t oldMode) {
    ASSERT_TEXT(prop && prop->model, "a prop with a model");
    if (oldMode == PROPS_VIS_MODE_TEXTURE_VIEW)
        ModelSetTextureViewMode(prop->model, TEXTURE_VIEW_NORMAL);
    if (mode == PROPS_VIS_MODE_TEXTURE_VIEW)
        ModelSetTextureViewMode(prop->model, TEXTURE_VIEW_DEBUG);
    ModelSetEffectView(prop->model, PropsVisModeEffect(prop->flags, mode));
}

// --- Fading ---------------------------------------------------------------------

void PropsUpdateOpacity(IProps* props, float seconds, IProps::Prop* prop) {
    ASSERT_TEXT(props && prop && prop->modelData && prop->model, "a prop with a model");
    // ModelFades comes first to spare props that cannot fade the ray tests.
    const bool occluding = ModelFades(props, prop) && Occludes(props, prop);
    const float before = prop->opacity;
    float& o = prop->opacity;
    float& f = prop->fadeTimer;
    // One timer serves both directions. While the prop occludes, it counts down to 0 before the
    // opacity falls; while it does not, it counts up to the return delay before the opacity rises.
    // A short gap in the occlusion therefore has to be counted down again before fading goes on.
    if (occluding) {
        // Time left over is not carried into the opacity: with 0.1 on the timer and a step of
        // 0.25, the timer stops at 0 and fading begins with the next update.
        if (f > 0.0f)
            f = std::max(f - seconds, 0.0f);
        else
            o = std::max(o - PROPS_FADE_OUT_RATE * seconds, PROPS_FADE_FLOOR);
    } else if (f < PROPS_FADE_RETURN_DELAY) {
        f = std::min(f + seconds, PROPS_FADE_RETURN_DELAY);
    } else {
        o += PROPS_FADE_IN_RATE * seconds;
        // Fully opaque again, the timer is loaded with the start delay for the next occlusion.
        if (o >= 1.0f) {
            o = 1.0f;
            f = PROPS_FADE_START_DELAY;
        }
    }
    // The model is told only of a change, so a prop resting at the floor or at 1 costs no call. An
    // opacity of 0.4 is sent as 102.
    if (o != before)
        ModelSetOpacity(prop->model, uint8_t(MathRoundUnsigned(o * 255.0f)));
}
