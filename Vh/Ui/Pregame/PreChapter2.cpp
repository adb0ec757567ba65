// Chapter 2's pre-game scene: a scene model by the water with its mirror
// image, a flock of birds, a prop and a focus model at the character's
// place. Its character is lit by the shared character lights.
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Pregame/PreEnvironment.h"
#include "Vh/Ui/UiCharModel.h"

namespace {

// Poses the loaded scene once to find where the character stands, sets the prop and the focus
// model on that spot, then draws everything frame by frame through the hooks of CPreEnvironment.
// LoadModels has to come first, since SetEnvironment and RenderScene use the light, water and
// models it makes, and Unload gives them back. A frame runs a mirror pass, then a batch of scene
// models, then a batch of sky and water, each batch with a look-at and frustum of its own.
constexpr uint32_t CH2_SCENE_FILE = 386797;
constexpr uint32_t CH2_SKY_FILE = 386815;
constexpr uint32_t CH2_FLOCK_FILE = 164367;
constexpr uint32_t CH2_PROP_FILE = 164374;
constexpr uint32_t CH2_FOCUS_FILE = 386747;
constexpr uint32_t CH2_FLOCK_SEQUENCE_FLAGS = 2;
constexpr float CH2_ELEVATION = 0.10321200f;
constexpr float CH2_AZIMUTH = 2.0636041f;
constexpr PreLightSpec CH2_LIGHT = {{0x86, 0xa4, 0xd1}, 1.0f, {0x70, 0x62, 0x62}, 1.0f};
constexpr PreFogSpec CH2_FOG = {0xff242a2a, 0, 26000, 4999, 5000};
constexpr float CH2_BLOOM = 0.48f;
constexpr uint32_t CH2_TINT = 0xfff79c43;  // bytes 0x43, 0x9c, 0xf7 stored
constexpr PreWaterSpec CH2_WATER = {
    0, 0, {4.084084f, 1.69f, 1.409409f, 0.802803f, 0.802803f, 0.01f, 0.3f, 0.992993f}, 255, 30};
constexpr Coord3f CH2_UP = {0, 0, -1};

class CPreChapter2 final : public CPreEnvironment {
public:
    HGrLightZone GetLightZone() override {
        return nullptr;
    }
    // Either pointer may be null when the caller wants just the other value.
    void GetPlacement(Coord3f* position, Coord3f* facing) override {
        if (position)
            *position = m_position;
        if (facing)
            *facing = m_facing;
    }
    bool UsesAltMaterials() override {
        return false;
    }

protected:
    void LoadModels() override {
        m_birdPositions.SetCount(PRE_BIRD_MODELS, 0);
        m_birdDirections.SetCount(PRE_BIRD_MODELS, 0);
        m_water = CreateWater();
        m_scene = CreateModel(CH2_SCENE_FILE, PRE_MODEL_FLAGS);
        m_sky = CreateModel(CH2_SKY_FILE, PRE_MODEL_FLAGS_SKY);
        LoadFlock(CH2_FLOCK_FILE, PRE_MODEL_FLAGS, PRE_MODEL_FLAGS, CH2_FLOCK_SEQUENCE_FLAGS);
        m_prop = CreateModel(CH2_PROP_FILE, PRE_MODEL_FLAGS);
        m_focus = CreateModel(CH2_FOCUS_FILE, PRE_MODEL_FLAGS);
        m_light = CreateLight(nullptr, CH2_LIGHT);
        CharLightsAddRef();
        // Records the reference just taken, so that Unload releases it once even if it runs twice.
        m_characterLights = true;
        PostProcSetBaseBloom(CH2_BLOOM, false);
        PostProcSetBaseTint(1.0f, &CH2_TINT, 1.0f);
        // Attach points are posed only when a model is collected for drawing, so this collects the
        // scene at time 0 before its point is read, then drops the entries to keep them out of the
        // first frame.
        Animate(m_scene, 0, &m_drawList);
        m_drawList.Trim(0);
        PlacementFromAttachPoint(m_scene);
        Place(m_prop, m_position, m_facing);
        Place(m_focus, m_position, m_facing);
    }
    void Unload() override {
        UnloadFlock();
        for (HModel* model : {&m_scene, &m_sky, &m_prop, &m_focus})
            CloseModel(model);
        CloseLight(&m_light);
        MapWaterDestroy(m_water);
        m_water = nullptr;
        if (m_characterLights)
            CharLightsRelease();
        m_characterLights = false;
    }
    void SetEnvironment() override {
        SetFog(CH2_FOG);
        SetLight(m_light, CH2_LIGHT, LightDirection(CH2_ELEVATION, CH2_AZIMUTH));
    }
    // Keeps the focus model in proportion to the character; a null model leaves the last scale in
    // place.
    void OnFocusModel(CUiChModel* model) override {
        if (model && m_focus)
            ModelSetScale(m_focus, model->GetScale());
    }
    void RenderScene(float seconds, const Coord3f& eye, const Coord3f& lookAt) override {
        HandOffCharacterLights();
        // The middle slot is null while there is no focus character, so the count passed stays 3.
        const HModel reflected[] = {m_scene, m_focusModel ? m_focus : nullptr, m_prop};
        const bool mirrored = ReflectionPass(
            m_water, CH2_WATER, seconds, eye, lookAt, LightDirection(CH2_ELEVATION, CH2_AZIMUTH),
            CH2_FOG.colour, sizeof(reflected) / sizeof(reflected[0]), reflected, m_sky);
        // The mirror pass was already given this frame's seconds. After it a 0.02 s frame advances
        // the models by 0 here, not by another 0.02; without it they advance by the full 0.02.
        const float step = mirrored ? 0.0f : seconds;
        PregameLookAt(eye, lookAt, CH2_UP, false, false);
        SetModelView();
        UpdateWind(step);
        Animate(m_scene, step, &m_drawList);
        if (m_focusModel)
            Animate(m_focus, step, &m_drawList);
        Animate(m_prop, step, &m_drawList);
        AddFocusModels();
        AdvanceFlock(step);
        AttachFrustum(0);
        // Marks where the sky and water entries begin: with 12 entries collected so far, the
        // second AttachFrustum starts at index 12 and entries 0 to 11 keep the frustum of the
        // first look-at.
        const uint32_t first = m_drawList.Count();
        Animate(m_sky, step, &m_drawList);
        if (m_water)
            MapWaterAddModel(m_water, &m_drawList);
        PregameLookAt(eye, lookAt, CH2_UP, false, true);
        AttachFrustum(first);
        FinishFrame(seconds, true, CH2_FOG.colour);
    }

private:
    MapWater* m_water = nullptr;
    HModel m_scene = nullptr;
    HModel m_sky = nullptr;
    HModel m_prop = nullptr;
    HModel m_focus = nullptr;
    HGrLight m_light = nullptr;
    bool m_characterLights = false;
};

}  // namespace

CPreEnvironment* PreChapter2Create() {
    return new CPreChapter2;
}
