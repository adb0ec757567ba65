// Character shadows: a ground overlay under each character, a blob of the
// blob texture, or for the characters nearest the focus agent a texture of
// their own from the pool of render targets (one group of slots at each
// quality, none at 0 and 1 or without render targets). Ranking by distance
// to the focus runs between transitions: a shadow changing kind fades out
// over 0.25 s, swaps and fades in again. A priority shadow (the focus
// agent's) re-ranks at once without fading.
//
// A texture shadow is the caster's silhouette seen from the sun: the
// animated model drawn fully fogged white from an orthographic camera along
// the sun into the shared projection target (cleared black, its border kept
// clear), then copied into the shadow's slot texture by a quad over the
// whole slot. The overlay under the caster shows the slot texture stretched
// along +x by the height times the cotangent of the sun's elevation.
//
// Each slot has a ground overlay of its own, made once with the slot's
// texture, and each shadow one of its own for the blob: a shadow changing
// kind hides one and shows the other, so a ranking change never rebuilds an
// overlay's material (the graphics core allocates for every material made).
// Invariants: the projection resources exist exactly while the module is
// initialised at a quality above 1 with render-target support; the render
// leaves the transforms, the fog, the viewport and the render target as the
// frame had them (the frame's own target again).
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Map/MapOverlay.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace IAgentView {

namespace {

constexpr uint32_t SHADOW_KEY = HandleKey("shdw");
constexpr char SHADOW_TYPE_NAME[] = "HShadow";
constexpr uint32_t SHADOW_BLOB_TEXTURE = 9087;
constexpr float SHADOW_TOO_WIDE = 150;
constexpr float SHADOW_TOO_TALL = 200;
constexpr float SHADOW_FADE_RATE = 4;
constexpr uint32_t SHADOW_LAYER_FLAGS = 10;
constexpr uint32_t SHADOW_CAPS_RENDER_TARGETS = 0x100000;
// The projection: the shared target, the copy quad's material value, the sun
// camera's distance and depth, the silhouette's fog and the inset viewport
// that keeps a clear border around the silhouette.
constexpr uint32_t SHADOW_PROJ_SIZE = 256;
constexpr uint32_t SHADOW_PROJ_MATERIAL_FLAGS = 0x100;
constexpr float SHADOW_SUN_DISTANCE = 12500;
constexpr float SHADOW_SUN_DEPTH = 25000;
constexpr uint32_t SHADOW_FOG_COLOR = 0xffffffff;
constexpr float SHADOW_FOG_START = 0.0009765625f;
constexpr float SHADOW_FOG_END = 1.0009766f;
constexpr float SHADOW_INSET_LOW = 0.0101562f;
constexpr float SHADOW_INSET_HIGH = 0.9898437f;
constexpr uint32_t SHADOW_EXTENT_UPDATES = 500;
constexpr float SHADOW_EXTENT_MARGIN = 10;

struct ShadowGroup {
    uint32_t slots;
    uint32_t width;
    uint32_t height;
};

// The records come from a pool (characters crossing the shadow distance drop
// and make shadows all the time). It outlives every handle: it is never
// destroyed.
CBlockAlloc& ShadowPool() {
    static auto* const pool = new CBlockAlloc;
    return *pool;
}

class CShadow final : public CHandleObject {
public:
    ~CShadow() override;
    static void* operator new(size_t bytes) {
        ASSERT_TEXT(bytes == sizeof(CShadow), "the pool holds shadow records only");
        return ShadowPool().Alloc(sizeof(CShadow), "IAgentView::CShadow");
    }
    static void operator delete(void* block) {
        ShadowPool().Free(block);
    }

    float keptRadius = 0, keptHeight = 0;
    float peakRadius = 0, peakHeight = 0;
    uint32_t extentUpdates = 0;
    float fade = 1;
    float fadeRate = 0;
    HMapOverlay overlay = nullptr;  // the blob's; a texture shadow shows its slot's
    Coord3f pos{};
    float sortDistance = 0;
    bool refresh = false;
    int32_t group = -1;
    int32_t slot = -1;
    int32_t targetGroup = -1;
    bool inTransition = false;
    bool priority = false;
    bool ranked = false;
    float blobScale = 1;
    float blobRadius = 0;
};

uint32_t s_shadowQuality = 3;
bool s_shadowInitialized = false;
HGrTexture s_shadowBlob = nullptr;
float s_sunSin = 1, s_sunCos = 0, s_sunCot = 0;
// The pool: at most one group at every quality.
ShadowGroup s_shadowGroup{};
uint32_t s_shadowGroups = 0;
TArray<int32_t> s_shadowFree;
uint32_t s_shadowReserved = 0;
TArray<HGrTexture> s_shadowTextures;
TArray<HMapOverlay> s_slotOverlays;  // per slot, made at its first use
TArray<CShadow*> s_shadowRanked;
TArray<CShadow*> s_transitionArray;
// The projection resources: the shared silhouette target and the quad that
// copies it into a slot texture.
HGrTexture s_projTarget = nullptr;
HGrModel s_projModel = nullptr;
// The caster's draw list of one render (kept: no allocation per frame).
TArray<HGrModel> s_shadowDraw;

CShadow* ShadowFrom(HShadow handle) {
    auto* shadow = static_cast<CShadow*>(HandleGetObject(HandleFrom(handle), SHADOW_KEY));
    ASSERT_TEXT(shadow, "shadow");
    return shadow;
}

bool ShadowRenderTargets() {
    return GrDeviceExists() &&
           (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & SHADOW_CAPS_RENDER_TARGETS);
}

bool ShadowQualityGroup(uint32_t quality, ShadowGroup* out) {
    switch (quality) {
        case 0:
        case 1:
            return false;
        case 2:
            *out = {1, 128, 128};
            return true;
        case 3:
            *out = {9, 128, 128};
            return true;
        case 4:
            *out = {32, 256, 256};
            return true;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'value'");
            return false;
    }
}

float ShadowFar() {
    return s_shadowQuality == 4 ? 2500.0f : 1500.0f;
}

int32_t ShadowPop(int32_t group) {
    if (group < 0)
        return -1;
    ASSERT_TEXT(s_shadowFree.Count(), "m_freeIndices[group].Count()");
    const int32_t slot = s_shadowFree[s_shadowFree.Count() - 1];
    s_shadowFree.Pop();
    return slot;
}

void ShadowReturn(int32_t group, int32_t slot) {
    if (group < 0 && slot < 0)
        return;
    ASSERT_TEXT(uint32_t(group) < s_shadowGroups, "group < m_freeIndices.Count()");
    ASSERT_TEXT(uint32_t(slot) < s_shadowTextures.Count(), "index < m_texture.Count()");
    s_shadowFree.Add(slot);
    if (HMapOverlay overlay = s_slotOverlays[uint32_t(slot)])
        MapOverlayHide(overlay);
}

HGrTexture ShadowTexture(const CShadow* shadow) {
    return shadow->slot >= 0 ? s_shadowTextures[uint32_t(shadow->slot)] : s_shadowBlob;
}

// The overlay a shadow shows: its slot's, or its own blob (null until made;
// never without blob art in the archive).
HMapOverlay ShadowShown(const CShadow* shadow) {
    return shadow->slot >= 0 ? s_slotOverlays[uint32_t(shadow->slot)] : shadow->overlay;
}

// After a change of kind: the blob shown while the shadow is one, hidden
// while it shows a slot.
void ShadowSetLayer(CShadow* shadow) {
    if (!shadow->overlay)
        return;
    if (shadow->slot >= 0)
        MapOverlayHide(shadow->overlay);
    else
        MapOverlayShow(shadow->overlay);
}

void ShadowBlobSize(CShadow* shadow) {
    const float size = std::min(shadow->blobScale * shadow->blobRadius * 0.75f, 150.0f);
    if (!shadow->overlay) {
        if (!s_shadowBlob || !MapGetCurrentData())
            return;
        const uint32_t flags = SHADOW_LAYER_FLAGS;
        shadow->overlay = MapOverlayCreateSized(size, 1, &s_shadowBlob, &flags);
    } else {
        MapOverlaySetSize(shadow->overlay, size);
    }
}

void ShadowRemove(TArray<CShadow*>* array, CShadow* shadow) {
    for (unsigned i = 0; i < array->Count(); ++i) {
        if ((*array)[i] == shadow) {
            array->Delete(i);
            return;
        }
    }
}

void ShadowSort(const Coord3f& ref) {
    ASSERT_TEXT(s_shadowRanked.Count() != 0, "count != 0");
    for (CShadow* shadow : s_shadowRanked) {
        const Coord3f d{shadow->pos.x - ref.x, shadow->pos.y - ref.y, shadow->pos.z - ref.z};
        shadow->sortDistance = shadow->priority ? 0 : MathLengthSq(d) + 0.0001f;
    }
    std::sort(s_shadowRanked.begin(), s_shadowRanked.end(),
              [](const CShadow* a, const CShadow* b) { return a->sortDistance < b->sortDistance; });
}

void ShadowCancelTransitions() {
    for (CShadow* shadow : s_transitionArray) {
        shadow->targetGroup = -1;
        shadow->inTransition = false;
        shadow->fade = 1;
        shadow->fadeRate = 0;
    }
    s_transitionArray.SetCount(0);
}

void ShadowReleaseProjection() {
    if (s_projModel)
        HandleClose(HandleFrom(s_projModel));
    if (s_projTarget)
        HandleClose(HandleFrom(s_projTarget));
    s_projModel = nullptr;
    s_projTarget = nullptr;
}

// The shared target and its copy quad: a unit square over the whole slot
// under a unit orthographic camera (its own frustum, set once here).
void ShadowCreateProjection() {
    if (s_projTarget || !ShadowRenderTargets())
        return;
    s_projTarget = GrTextureCreateRenderTarget(Coord2u{SHADOW_PROJ_SIZE, SHADOW_PROJ_SIZE}, true);
    if (!s_projTarget)
        return;
    const uint32_t op = GR_TEXOP_LOAD, texFlags = 0, transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &s_projTarget, &op, &texFlags, nullptr, &transform,
                                            SHADOW_PROJ_MATERIAL_FLAGS, 0);
    if (material) {
        s_projModel =
            GrBuildRectModel(GrBuildRectDesc{0, 0, 1, 1}, 0.5f, GR_BUILD_RECT_TEXTURE, material);
        HandleClose(HandleFrom(material));
    }
    if (!s_projModel) {
        AvLog(LOG_ERROR, "Warning: shadow projection quad not made; texture shadows stay empty");
        return;
    }
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, MathRect{0, 0, 1, 1}, 1.0f);
    GrModelSetTransform(s_projModel, 0);
    GrModelArraySetFrustum(1, &s_projModel);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Every ranked shadow a blob, then the pool rebuilt for the group list.
void ShadowReconfigure(bool haveGroup, const ShadowGroup& group) {
    if (!ShadowRenderTargets())
        haveGroup = false;
    const bool same = haveGroup ? (s_shadowGroups == 1 && s_shadowGroup.slots == group.slots &&
                                   s_shadowGroup.width == group.width)
                                : s_shadowGroups == 0;
    if (same)
        return;
    for (CShadow* shadow : s_shadowRanked) {
        if (shadow->group < 0)
            continue;
        shadow->group = shadow->slot = -1;
        shadow->refresh = true;
        ShadowSetLayer(shadow);
    }
    ShadowCancelTransitions();
    for (HMapOverlay overlay : s_slotOverlays)
        if (overlay)
            HandleClose(HandleFrom(overlay));
    s_slotOverlays.SetAlloc(0, 0);
    for (HGrTexture texture : s_shadowTextures)
        HandleClose(HandleFrom(texture));
    s_shadowTextures.SetAlloc(0, 0);
    s_shadowFree.SetAlloc(0, 0);
    s_shadowGroups = haveGroup ? 1 : 0;
    s_shadowGroup = haveGroup ? group : ShadowGroup{};
    s_shadowReserved = s_shadowGroup.slots;
    // A ranking moves at most every slot's holder out and as many in.
    s_transitionArray.SetAlloc(2 * s_shadowGroup.slots, 0);
    for (uint32_t i = 0; i < s_shadowGroup.slots; ++i) {
        s_shadowFree.Add(int32_t(i));
        s_shadowTextures.Add(
            GrTextureCreateRenderTarget(Coord2u{s_shadowGroup.width, s_shadowGroup.height}, true));
        s_slotOverlays.Add(nullptr);
    }
}

void ShadowRerankNow(const Coord3f& ref) {
    ShadowCancelTransitions();
    ShadowSort(ref);
    const uint32_t capacity = s_shadowGroups ? s_shadowGroup.slots : 0;
    for (unsigned i = 0; i < s_shadowRanked.Count(); ++i) {
        CShadow* shadow = s_shadowRanked[i];
        const int32_t want = i < capacity ? 0 : -1;
        if (shadow->group == want)
            continue;
        ShadowReturn(shadow->group, shadow->slot);
        shadow->slot = -1;
        shadow->refresh = true;
        shadow->group = want;
        shadow->targetGroup = -1;
    }
    for (CShadow* shadow : s_shadowRanked) {
        if (shadow->refresh && shadow->slot < 0 && shadow->group >= 0)
            shadow->slot = ShadowPop(shadow->group);
        ShadowSetLayer(shadow);
    }
    s_shadowReserved = 0;
}

// The extent with hysteresis from the animated draw list's bounds: grows at
// once (one of radius and height per update, with a margin), shrinks to the
// peaks of the last SHADOW_EXTENT_UPDATES updates.
void ShadowUpdateExtent(CShadow* shadow, const Coord3f& position) {
    float radius = 0;
    float zRange[2] = {0, 0};
    GrBoundModelsCylinder(s_shadowDraw.Count(), s_shadowDraw.Ptr(), Coord2f{position.x, position.y},
                          &radius, zRange);
    // z grows downward: the caster's top is the range's low end.
    const float top = zRange[0];
    const float r = std::isfinite(radius) ? std::min(radius, SHADOW_TOO_WIDE) : 0.0f;
    const float h = std::isfinite(top) ? std::clamp(position.z - top, 0.0f, SHADOW_TOO_TALL) : 0.0f;
    if (shadow->refresh) {
        shadow->keptRadius = shadow->keptHeight = 0;
        shadow->refresh = false;
    }
    if (r > shadow->keptRadius) {
        shadow->keptRadius = r + SHADOW_EXTENT_MARGIN;
    } else if (h > shadow->keptHeight) {
        shadow->keptHeight = h + SHADOW_EXTENT_MARGIN;
    } else {
        shadow->peakRadius = std::max(shadow->peakRadius, r);
        shadow->peakHeight = std::max(shadow->peakHeight, h);
        if (++shadow->extentUpdates >= SHADOW_EXTENT_UPDATES) {
            shadow->keptRadius = shadow->peakRadius;
            shadow->keptHeight = shadow->peakHeight;
            shadow->peakRadius = shadow->peakHeight = 0;
            shadow->extentUpdates = 0;
        }
    }
}

// The silhouette of the draw list from the sun into the shared target, then
// copied into the slot texture.
void ShadowRenderSilhouette(HGrTexture slotTexture, const Coord3f& position, float radius,
                            float height) {
    const float halfWidth = radius * s_sunSin + height * 0.5f * s_sunCos;
    if (!s_projModel || !(halfWidth > 0) || !(radius > 0))
        return;
    const Coord3f middle{position.x, position.y, position.z - height * 0.5f};
    const Coord3f eye{middle.x - SHADOW_SUN_DISTANCE * s_sunCos, middle.y,
                      middle.z - SHADOW_SUN_DISTANCE * s_sunSin};
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, MathRect{-halfWidth, -radius, halfWidth, radius},
                     SHADOW_SUN_DEPTH);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, middle, Coord3f{0, 1, 0});
    if (s_shadowDraw.Count())
        GrModelArraySetFrustum(s_shadowDraw.Count(), s_shadowDraw.Ptr());
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, SHADOW_FOG_COLOR, SHADOW_FOG_START, SHADOW_FOG_END);
    GrDeviceSetRenderTarget(nullptr, s_projTarget, true, nullptr);
    GrDeviceSetViewport(nullptr, SHADOW_INSET_LOW, SHADOW_INSET_LOW, SHADOW_INSET_HIGH,
                        SHADOW_INSET_HIGH);
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0);
    if (s_shadowDraw.Count())
        GrDeviceRenderModels(nullptr, s_shadowDraw.Count(), s_shadowDraw.Ptr(), 0);
    GrDeviceEndSubFrame(nullptr);
    // The copy is drawn unfogged over the whole slot.
    GrDevicePopFog(nullptr);
    GrDeviceSetRenderTarget(nullptr, slotTexture, false, nullptr);
    GrDeviceSetViewport(nullptr, 0, 0, 1, 1);
    GrDeviceBeginSubFrame(nullptr, 0, 0);
    GrDeviceRenderModels(nullptr, 1, &s_projModel, 0);
    GrDeviceEndSubFrame(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// A texture shadow's frame: the overlay placed and sized along the sun, the
// caster animated (its owner then does not animate it again) and its
// silhouette rendered into the slot.
void ShadowRenderTexture(CShadow* shadow, HModel model, const Coord3f& position, uint32_t plane,
                         float step) {
    s_shadowDraw.Trim(0);
    if (model)
        ModelAnimate(model, step, &s_shadowDraw, 0);
    ShadowUpdateExtent(shadow, position);
    const float rr = shadow->keptRadius;
    const MathRect rect{-rr, -rr, rr + shadow->keptHeight * s_sunCot, rr};
    HMapOverlay& overlay = s_slotOverlays[uint32_t(shadow->slot)];
    if (!overlay && rect.right > rect.left && MapGetCurrentData()) {
        HGrTexture texture = ShadowTexture(shadow);
        const uint32_t flags = SHADOW_LAYER_FLAGS;
        overlay = MapOverlayCreate(rect, 1, &texture, &flags);
    } else if (overlay && rect.right > rect.left) {
        MapOverlaySetRect(overlay, rect);
    }
    if (overlay) {
        MapOverlaySetPosition(overlay, MapOverlayPosition{position.x, position.y, plane, 0},
                              Coord2f{0, 1});
        MapOverlayShow(overlay);
    }
    ShadowRenderSilhouette(s_shadowTextures[uint32_t(shadow->slot)], position, rr,
                           shadow->keptHeight);
    s_shadowDraw.Trim(0);
}

}  // namespace

CShadow::~CShadow() {
    if (overlay)
        HandleClose(HandleFrom(overlay));
    ShadowReturn(group, slot);
    ShadowRemove(&s_shadowRanked, this);
    ShadowRemove(&s_transitionArray, this);
}

void AvShadowInit() {
    EnvLightGroup light{};
    float angle = 1.0f;
    if (MapGetCurrentData()) {
        MapGetLight(1, &light);
        angle = light.sunAngle;
    }
    if (!std::isfinite(angle))
        angle = 1.0f;
    angle = std::clamp(angle, 0.69813174f, 1.4835298f);
    s_sunSin = std::sin(angle);
    s_sunCos = std::cos(angle);
    s_sunCot = s_sunCos / s_sunSin;
    if (!s_shadowBlob) {
        uint32_t error = 0;
        if (HFile file = FileOpenId(SHADOW_BLOB_TEXTURE, FILE_OPEN_READ_ONLY, &error)) {
            HandleClose(HandleFrom(file));
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(SHADOW_BLOB_TEXTURE, path);
            s_shadowBlob = GrTextureLoad(path, 0x20);
        } else {
            AvLog(LOG_ERROR, "Warning: shadow texture %u missing; no blob shadows drawn",
                  SHADOW_BLOB_TEXTURE);
        }
    }
    ShadowGroup group{};
    const bool haveGroup = ShadowQualityGroup(s_shadowQuality, &group);
    if (s_shadowQuality > 1)
        ShadowCreateProjection();
    ShadowReconfigure(haveGroup, group);
    s_shadowInitialized = true;
}

void AvShadowShutdown() {
    ShadowCancelTransitions();
    for (CShadow* shadow : s_shadowRanked)
        shadow->ranked = false;
    ShadowReconfigure(false, ShadowGroup{});
    ShadowReleaseProjection();
    s_shadowDraw.SetAlloc(0, 0);
    s_shadowRanked.SetAlloc(0, 0);
    s_transitionArray.SetAlloc(0, 0);
    if (s_shadowBlob)
        HandleClose(HandleFrom(s_shadowBlob));
    s_shadowBlob = nullptr;
    s_shadowInitialized = false;
}

uint32_t AvShadowGetQuality() {
    return s_shadowQuality;
}

void AvShadowSetQuality(uint32_t quality) {
    ShadowGroup group{};
    const bool haveGroup = ShadowQualityGroup(quality, &group);
    if (quality == s_shadowQuality)
        return;
    s_shadowQuality = quality;
    if (quality <= 1)
        ShadowReleaseProjection();
    else if (s_shadowInitialized)
        ShadowCreateProjection();
    if (s_shadowInitialized)
        ShadowReconfigure(haveGroup, group);
}

HShadow AvShadowCreate(HModel model, const Coord3f& position, bool priority) {
    auto* shadow = new CShadow;
    shadow->pos = position;
    shadow->priority = priority;
    float radius = 0, upper = 0, lower = 0;
    float scale = 1;
    if (model) {
        ModelGetBounds(model, 0, &radius, &upper, &lower);
        scale = ModelGetInstanceScale(model);
    }
    float blobRadius = 0, u1 = 0, l1 = 0;
    if (model)
        ModelGetBounds(model, 1, &blobRadius, &u1, &l1);
    shadow->blobScale = scale;
    shadow->blobRadius = blobRadius;
    const bool tooLarge =
        !(scale * radius < SHADOW_TOO_WIDE) || !(scale * (upper - lower) < SHADOW_TOO_TALL);
    if (!tooLarge) {
        if (s_shadowGroups && s_shadowFree.Count() > s_shadowReserved) {
            shadow->group = 0;
            shadow->slot = ShadowPop(0);
        }
        shadow->ranked = true;
        s_shadowRanked.Add(shadow);
    }
    // The blob's overlay is made with the shadow even when it starts with a
    // slot (hidden until then): its first change to a blob, in the middle of
    // play, then takes nothing from the heap.
    ShadowBlobSize(shadow);
    ShadowSetLayer(shadow);
    HShadow handle = HandleAs<HShadow>(HandleCreate(shadow, SHADOW_TYPE_NAME, SHADOW_KEY));
    if (priority && shadow->ranked)
        ShadowRerankNow(position);
    return handle;
}

void AvShadowUpdate(HShadow handle, HModel model, const Coord3f& position, uint32_t plane,
                    float seconds, float timeFactor, float cameraDistance, bool* drawn) {
    CShadow* shadow = ShadowFrom(handle);
    shadow->pos = position;
    if (drawn)
        *drawn = false;
    float v = 1;
    const float far = ShadowFar();
    if (cameraDistance > 1000)
        v = std::max((far - cameraDistance) / (far - 1000), 0.0f);
    if (shadow->fadeRate != 0) {
        shadow->fade = std::clamp(shadow->fade - shadow->fadeRate * seconds, 0.0f, 1.0f);
        v = std::min(v, shadow->fade);
        if (shadow->fade == 0 || shadow->fade == 1)
            shadow->fadeRate = 0;
    }
    if (shadow->inTransition && shadow->fadeRate == 0)
        shadow->inTransition = false;
    // The darkness of the map's light.
    EnvLightGroup light{};
    if (MapGetCurrentData())
        MapGetLight(0, &light);
    const float lum = (0.71516f * float(light.sunColor.g) + 0.212671f * float(light.sunColor.r) +
                       0.072169f * float(light.sunColor.b)) *
                      light.sunIntensity;
    const float t = std::min(1 - lum / 255, 0.75f);
    if (HMapOverlay shown = ShadowShown(shadow)) {
        const uint32_t c = uint32_t(std::lround(std::clamp((255 - t * 255) * v, 0.0f, 255.0f)));
        MapOverlaySetColor(shown, 0xff000000u | c << 16 | c << 8 | c);
    }
    if (v == 0)
        return;
    const Coord2f up{0, 1};
    if (shadow->slot >= 0) {
        ShadowRenderTexture(shadow, model, position, plane, seconds * timeFactor);
        if (drawn)
            *drawn = true;
        return;
    }
    if (shadow->refresh) {
        ShadowBlobSize(shadow);
        shadow->refresh = false;
    }
    if (shadow->overlay)
        MapOverlaySetPosition(shadow->overlay, MapOverlayPosition{position.x, position.y, plane, 0},
                              up);
}

void AvShadowFadeOut(HShadow handle, float seconds) {
    CShadow* shadow = ShadowFrom(handle);
    shadow->fade = 1;
    shadow->fadeRate = seconds != 0 ? 1 / seconds : 0;
}

void AvShadowUpdateProximity() {
    if (s_transitionArray.Count() || !s_shadowRanked.Count())
        return;
    ASSERT_TEXT(s_transitionArray.Count() == 0, "s_transitionArray.Count() == 0");
    Coord3f ref{};
    if (const CAgentView* focus = ManagerFindAgent(ManagerGetFocusAgent()))
        ref = focus->m_pos;
    ShadowSort(ref);
    const uint32_t capacity = s_shadowGroups ? s_shadowGroup.slots : 0;
    s_shadowReserved = 0;
    for (unsigned i = 0; i < s_shadowRanked.Count(); ++i) {
        CShadow* shadow = s_shadowRanked[i];
        const int32_t want = i < capacity ? 0 : -1;
        if (want >= 0)
            ++s_shadowReserved;
        if (shadow->group == want)
            continue;
        ASSERT_TEXT(!shadow->inTransition, "m_inProximityTransition == false");
        shadow->targetGroup = want;
        shadow->fade = 1;
        shadow->fadeRate = SHADOW_FADE_RATE;
        shadow->inTransition = true;
        s_transitionArray.Add(shadow);
    }
    // The reserved count holds the slots the pending moves will take.
    uint32_t moving = 0;
    for (const CShadow* shadow : s_transitionArray)
        moving += shadow->targetGroup >= 0;
    s_shadowReserved = moving;
}

void AvShadowFinishTransitions(float /*seconds*/) {
    if (!s_transitionArray.Count() || s_transitionArray[0]->inTransition)
        return;
    for (CShadow* shadow : s_transitionArray) {
        ShadowReturn(shadow->group, shadow->slot);
        shadow->slot = -1;
        shadow->refresh = true;
    }
    for (CShadow* shadow : s_transitionArray) {
        shadow->slot = ShadowPop(shadow->targetGroup);
        shadow->group = shadow->targetGroup;
        shadow->targetGroup = -1;
        shadow->fade = 0;
        shadow->fadeRate = -SHADOW_FADE_RATE;
        shadow->inTransition = false;
        ShadowSetLayer(shadow);
    }
    s_transitionArray.SetCount(0);
    s_shadowReserved = 0;
}

bool AvShadowHasProjection() {
    return s_projTarget && s_projModel;
}

int32_t AvShadowGetSlot(HShadow handle) {
    return ShadowFrom(handle)->slot;
}

float AvShadowGetFadeRate(HShadow handle) {
    return ShadowFrom(handle)->fadeRate;
}

HMapOverlay AvShadowGetOverlay(HShadow handle) {
    return ShadowShown(ShadowFrom(handle));
}

}  // namespace IAgentView
