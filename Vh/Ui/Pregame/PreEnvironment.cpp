// The pre-game scenes' common interface and shared mechanisms (see
// PreEnvironment.h).
#include "Vh/Ui/Pregame/PreEnvironment.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/UiCharModel.h"

#include <cmath>

namespace {

// Runs the part of an animated 3-D scene that the chapters have in common. Public wrappers call
// the chapter's virtual hooks, and the helpers beneath them create, place, light and advance
// models while skipping null handles. Within a frame the models to draw gather in m_drawList;
// AttachFrustum gives them the view in force at that moment, so the view must be set first, and
// ReflectionPass or FinishFrame then renders the list and empties it. Load has to come before
// ApplyEnvironment, and Release ends the object.
constexpr Coord3f PREENV_UP = {0, 0, -1};
constexpr Coord3f PREENV_FORWARD = {0, 1, 0};
constexpr float PREENV_WIND_STRENGTH = 5.6f;
constexpr float PREENV_BIRD_STEP = 0.01f;
constexpr uint32_t PREENV_WATER_PATTERN = 154525;
constexpr uint32_t PREENV_WATER_PERTURBATION = 157020;
constexpr uint32_t PREENV_REFLECTION_COLOUR = 0xffffff98;  // bytes 0x98, 0xff, 0xff stored

// Byte 0 lands in the lowest byte and alpha is forced to 0xff: {0x10, 0x20, 0x30} becomes
// 0xff302010.
uint32_t PreEnvColourWord(const uint8_t bytes[3]) {
    return 0xff000000u | uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

}  // namespace

// {3, 4, 5} gives {0.6, 0.8, 0}. The length test keeps a vertical direction from dividing by zero;
// it comes back as the zero vector, which Place takes as "no direction".
Coord3f CPreEnvironment::Flatten(const Coord3f& direction) {
    Coord3f flat{direction.x, direction.y, 0};
    const float length = std::sqrt(flat.x * flat.x + flat.y * flat.y);
    if (length > 0) {
        flat.x /= length;
        flat.y /= length;
    }
    return flat;
}

void PregameLookAt(const Coord3f& eye, const Coord3f& lookAt, const Coord3f& up, bool mirror,
                   bool centred) {
    Coord3f from = eye;
    Coord3f to = lookAt;
    if (centred) {
        // Both points move by the eye's x and y, so the viewing direction is unchanged. The
        // subtraction must come before from.x and from.y are zeroed. Eye (100, 200, -50) looking
        // at (100, 300, -40) becomes (0, 0, -50) looking at (0, 100, -40).
        to.x -= from.x;
        to.y -= from.y;
        from.x = 0;
        from.y = 0;
    }
    if (mirror) {
        from.z = -from.z;
        to.z = -to.z;
    }
    // The view is set, not pushed, so it stays in force after the return; ReflectionPass relies on
    // that when it calls SetModelView and AttachFrustum.
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, from, to, up);
}

// --- Lifecycle wrappers

void CPreEnvironment::Release() {
    // Unload is pure virtual here, so it has to run while the chapter's object is still whole; a
    // call from the base destructor would no longer reach the override.
    if (m_loaded) {
        Unload();
        m_loaded = 0;
    }
    // The object must come from new, and the caller's pointer is dead after this call.
    delete this;
}

void CPreEnvironment::Load() {
    ModelViewSetCurrent(Coord3f{0, 0, 0}, PREENV_FORWARD);
    PostProcReset();
    LoadModels();
    m_started = 1;
    // Set even if some model files were missing: their handles are null and the helpers skip them,
    // while Release still unloads the rest.
    m_loaded = 1;
}

void CPreEnvironment::ApplyEnvironment() {
    ASSERT_TEXT(m_loaded, "m_loaded");
    SetEnvironment();
}

void CPreEnvironment::Render(float seconds, const Coord3f& eye, const Coord3f& lookAt) {
    RenderScene(seconds, eye, lookAt);
}

void CPreEnvironment::SetFocusModel(CUiChModel* model) {
    // Stored before the hook runs, so an override of OnFocusModel already sees the new model in
    // m_focusModel. Null clears the focus.
    m_focusModel = model;
    OnFocusModel(model);
}

bool CPreEnvironment::CameraPath(float seconds, Coord3f* eye, Coord3f* lookAt, float* fov) {
    return GetCameraPath(seconds, eye, lookAt, fov);
}

// --- Shared mechanisms

HModel CPreEnvironment::CreateModel(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HModel model = ModelCreate(path, Coord3f{0, 0, 0}, flags, nullptr);
    if (!model)
        LogMsg(LOG_DEBUG, "Pre-game scene: model file %u missing; left out", fileId);
    return model;
}

// Takes the handle's address so that it can be nulled; closing the same member twice then does
// nothing the second time.
void CPreEnvironment::CloseModel(HModel* model) {
    if (*model)
        HandleClose(HandleFrom(*model));
    *model = nullptr;
}

void CPreEnvironment::Animate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags) {
    if (model)
        ModelAnimate(model, seconds, list, flags);
}

void CPreEnvironment::Play(HModel model, uint32_t key, uint32_t flags) {
    if (model)
        ModelPlaySequence(model, key, flags);
}

void CPreEnvironment::Place(HModel model, const Coord3f& position, const Coord3f& facing) {
    if (!model)
        return;
    // A place without a direction (no attachment point) faces ahead.
    const bool none = facing.x == 0 && facing.y == 0 && facing.z == 0;
    ModelSetPosition(model, position, none ? PREENV_FORWARD : facing, PREENV_UP);
}

void CPreEnvironment::CloseLight(HGrLight* light) {
    if (*light)
        HandleClose(HandleFrom(*light));
    *light = nullptr;
}

// Only the main colour and its intensity go in here. The second colour and the direction need a
// following SetLight. A null zone makes the light without one.
HGrLight CPreEnvironment::CreateLight(HGrLightZone zone, const PreLightSpec& spec) {
    const uint32_t colour = PreEnvColourWord(spec.colour);
    return zone ? GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &colour, spec.intensity)
                : GrLightCreate(GR_LIGHT_DIRECTIONAL, &colour, spec.intensity);
}

void CPreEnvironment::SetLight(HGrLight light, const PreLightSpec& spec, const Coord3f& direction) {
    if (!light)
        return;
    const uint32_t colour = PreEnvColourWord(spec.colour);
    const uint32_t second = PreEnvColourWord(spec.second);
    GrLightSetDirection(light, &direction, false);
    GrLightSetAmbient(light, &second, spec.secondIntensity);
    GrLightSetDiffuse(light, &colour, spec.intensity);
}

// Angles are in radians and the result has unit length. Since up is -z in these scenes, a positive
// elevation points downwards: elevation 0, azimuth 0 gives (1, 0, 0), and elevation pi/2 gives (0,
// 0, 1).
Coord3f CPreEnvironment::LightDirection(float elevation, float azimuth) {
    return Coord3f{std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
                   std::sin(elevation)};
}

void CPreEnvironment::SetFog(const PreFogSpec& fog) {
    if (!GrDeviceExists())
        return;
    GrDeviceSetFog(nullptr, fog.colour, fog.start, fog.end);
    GrDeviceSetHaze(nullptr, fog.hazeStart, fog.hazeEnd);
}

void CPreEnvironment::AddFocusModels() {
    if (m_focusModel)
        m_focusModel->GetModels(&m_drawList);
}

void CPreEnvironment::HandOffCharacterLights() {
    // m_drawList serves as scratch space here, so a call in the middle of a frame would drop the
    // models gathered so far.
    m_drawList.Trim(0);
    AddFocusModels();
    if (m_drawList.Count())
        CharLightsApply(m_drawList.Count(), m_drawList.Ptr());
    m_drawList.Trim(0);
}

void CPreEnvironment::UpdateWind(float seconds) {
    m_windPhase += seconds;
    // Two sines of different rates turn the direction unevenly, and the scaling below holds the
    // speed at PREENV_WIND_STRENGTH. At phase 0, s2 is 0 and s1 about 0.124, so the wind is (0,
    // 5.6, 0).
    const float s1 = std::sin(3.223f * m_windPhase + 0.1243123f);
    const float s2 = std::sin(2.223f * m_windPhase);
    Coord3f wind{s2, s1, 0};
    const float length = std::sqrt(s1 * s1 + s2 * s2);
    if (length > 0) {
        wind.x *= PREENV_WIND_STRENGTH / length;
        wind.y *= PREENV_WIND_STRENGTH / length;
    }
    ModelSetWind(wind);
}

void CPreEnvironment::SetModelView() {
    Coord3f centre;
    Coord3f direction;
    // Reads the transforms now in force, so the look-at view must already be set.
    GrTransformUnprojectPoint(&centre, 0.0f, 0.0f, false);
    GrTransformUnprojectDirection(&direction, 0.0f, 0.0f);
    ModelViewSetCurrent(centre, direction);
}

void CPreEnvironment::LoadFlock(uint32_t fileId, uint32_t flockFlags, uint32_t birdFlags,
                                uint32_t sequenceFlags) {
    m_flock = CreateModel(fileId, flockFlags);
    uint32_t count = 0;
    uint32_t first = 0;
    if (m_flock)
        ModelFindSequences(m_flock, PRE_SEQUENCE_BIRD_LOOP, &count, &first);
    // One hundredth of the loop's length, measured on the flock model because the birds use the
    // same file. Without the model or the sequence the step is 0 and the birds start in unison.
    const float step = count ? PREENV_BIRD_STEP * ModelSequenceLength(m_flock, first) : 0.0f;
    for (HModel& bird : m_birds) {
        bird = CreateModel(fileId, birdFlags);
        if (!bird)
            continue;
        ModelPlaySequence(bird, PRE_SEQUENCE_BIRD_LOOP, 0);
        // Scale runs from 0.75 to 1.25. The start offset below covers 0 to 49 steps: a loop of
        // length 2 has a step of 0.02, so birds begin between 0 and 0.98 and do not flap together.
        ModelSetScale(bird, 0.75f + float(RandomGetUnsigned() % 51) / 100.0f);
        ModelAnimate(bird, float(RandomGetUnsigned() % 50) * step, nullptr, 0);
    }
    Play(m_flock, PRE_SEQUENCE_FLOCK, sequenceFlags);
}

void CPreEnvironment::UnloadFlock() {
    for (HModel& bird : m_birds)
        CloseModel(&bird);
    CloseModel(&m_flock);
}

void CPreEnvironment::AdvanceFlock(float seconds) {
    if (!m_flock)
        return;
    // The flock model moves first, so that the attachment points read below belong to this frame.
    ModelAnimate(m_flock, seconds, &m_drawList, PRE_ANIMATE_EVENTS);
    m_birdPositions.Trim(0);
    m_birdDirections.Trim(0);
    // Points of both keys collect in the same arrays, so it is their sum that must equal
    // PRE_BIRD_MODELS, and bird i takes the i-th point across the two keys.
    for (uint32_t key : {PRE_KEY_BIRD_A, PRE_KEY_BIRD_B})
        ModelAttachPoints(m_flock, key, &m_birdPositions, &m_birdDirections);
    // The path is the flock file's: another number of points than birds
    // leaves the birds out rather than placing some of them nowhere.
    if (m_birdPositions.Count() != PRE_BIRD_MODELS || m_birdDirections.Count() != PRE_BIRD_MODELS) {
        if (!m_birdPathLogged)
            LogMsg(LOG_ERROR, "Pre-game scene: the flock's path has %u points, not %u; no birds",
                   m_birdPositions.Count(), PRE_BIRD_MODELS);
        m_birdPathLogged = true;
        return;
    }
    for (uint32_t i = 0; i < PRE_BIRD_MODELS; ++i) {
        if (!m_birds[i])
            continue;
        // The flattened direction keeps each bird level even where the path climbs or dives.
        ModelSetPosition(m_birds[i], m_birdPositions[i], Flatten(m_birdDirections[i]), PREENV_UP);
        ModelAnimate(m_birds[i], seconds, &m_drawList, 0);
    }
}

void CPreEnvironment::PlacementFromAttachPoint(HModel scene) {
    m_attachPoints.Trim(0);
    m_attachDirections.Trim(0);
    if (!scene) {
        m_position = m_facing = Coord3f{0, 0, 0};
        return;
    }
    // A step of zero seconds without a list poses the model for reading its points and adds
    // nothing to draw.
    ModelAnimate(scene, 0, nullptr, 0);
    ModelAttachPoints(scene, PRE_KEY_PLACEMENT, &m_attachPoints, &m_attachDirections);
    m_position = m_attachPoints.Count() ? m_attachPoints[0] : Coord3f{0, 0, 0};
    // Without a point the facing stays zero, which Place later replaces by PREENV_FORWARD.
    m_facing = m_attachDirections.Count() ? Flatten(m_attachDirections[0]) : Coord3f{0, 0, 0};
}

MapWater* CPreEnvironment::CreateWater() {
    MapWater* water = MapWaterCreate();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(PREENV_WATER_PATTERN, path);
    MapWaterSetPatternFile(water, path);
    FileIdToPath(PREENV_WATER_PERTURBATION, path);
    MapWaterSetPerturbationFile(water, path);
    return water;
}

bool CPreEnvironment::ReflectionPass(MapWater* water, const PreWaterSpec& spec, float seconds,
                                     const Coord3f& eye, const Coord3f& lookAt,
                                     const Coord3f& lightDirection, uint32_t background,
                                     uint32_t count, const HModel* models, HModel sky) {
    if (!water)
        return false;
    // Starts from the defaults on each call, so fields the scene's record does not name keep their
    // default values.
    MapWaterParams params = MapWaterGetDefaultParams();
    params.altitude = spec.altitude;
    params.waveAmplitude = spec.waveAmplitude;
    // The order of this table gives spec.values its meaning: index 0 is the noise scale, index 7
    // the specular size. Reordering it would silently swap values in every scene's record.
    float* values[8] = {&params.noiseScale,        &params.perturbationStrength,
                        &params.perturbationSpeed, &params.patternScale,
                        &params.patternSpeed,      &params.fresnel,
                        &params.specularIntensity, &params.specularSize};
    for (uint32_t i = 0; i < 8; ++i)
        *values[i] = spec.values[i];
    // Replaces the top byte only: 0x80112233 with alpha 0x40 becomes 0x40112233.
    params.absorptionColor = (params.absorptionColor & 0x00ffffffu) | uint32_t(spec.absorptionAlpha)
                                                                          << 24;
    params.surfaceColor = (params.surfaceColor & 0x00ffffffu) | uint32_t(spec.surfaceAlpha) << 24;
    uint32_t reflect = 0;
    MapWaterUpdate(water, seconds, eye, lightDirection, PREENV_REFLECTION_COLOUR, params, &reflect);
    // Leaves before anything has moved. A true result, by contrast, means that wind, models and
    // flock have already advanced by seconds in this frame.
    if (!reflect)
        return false;
    PregameLookAt(eye, lookAt, PREENV_UP, true, false);
    SetModelView();
    UpdateWind(seconds);
    m_drawList.Trim(0);
    for (uint32_t i = 0; i < count; ++i)
        Animate(models[i], seconds, &m_drawList);
    AddFocusModels();
    AdvanceFlock(seconds);
    // Must run before the view changes below, because these models belong to the mirrored view
    // that is not centred.
    AttachFrustum(0);
    // Marks where the sky's models begin. With 30 scene models in the list, the second
    // AttachFrustum starts at index 30 and leaves the first 30 with their own frustum.
    const uint32_t skyFirst = m_drawList.Count();
    PregameLookAt(eye, lookAt, PREENV_UP, true, true);
    Animate(sky, seconds, &m_drawList);
    AttachFrustum(skyFirst);
    if (m_drawList.Count())
        MapWaterRenderReflection(water, m_drawList.Count(), m_drawList.Ptr(), background);
    m_drawList.Trim(0);
    return true;
}

void CPreEnvironment::AttachFrustum(uint32_t first) {
    // The comparison also guards the unsigned subtraction, and a sky that added no models leaves
    // nothing to do.
    if (m_drawList.Count() > first)
        GrModelArraySetFrustum(m_drawList.Count() - first, m_drawList.Ptr() + first);
}

void CPreEnvironment::FinishFrame(float seconds, bool clear, uint32_t clearColour) {
    // Runs without a device or models too, so the effects' clock does not stop. The lists are
    // likewise emptied whether or not anything was rendered.
    PostProcUpdate(seconds);
    if (GrDeviceExists() && m_drawList.Count())
        PostProcRender(m_drawList.Count(), m_drawList.Ptr(), m_glowList.Count(), m_glowList.Ptr(),
                       clear, &clearColour);
    m_drawList.Trim(0);
    m_glowList.Trim(0);
}

// The caller ends the returned scene with Release, since the destructor is protected.
CPreEnvironment* PreChapterCreate(int32_t chapter) {
    switch (chapter) {
        case 0:
            return PreChapter1Create();
        case 1:
            return PreChapter2Create();
        case 2:
            return PreChapter3Create();
        default:
            return PreChapter4Create();
    }
}
