// Chapter 3's pre-game scene: a scene model by the water with its mirror
// image, a flock of birds, props, two models that glow from the
// post-processed scene and a focus model at the character's place. Its
// characters are lit in a light zone of their own.
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Pregame/PreEnvironment.h"

namespace {

// Draws a waterside scene in two lists: the ordinary models go to the draw list, and the two glow
// models go to a glow list because they are textured with a post-processing surface. LoadModels
// builds the models, the water and an exclusive light zone, and reads the character's place from
// the posed scene; SetEnvironment then sets the fog and aims the scene light. RenderScene runs the
// mirror pass first, since its result decides whether the models still have to advance in the main
// pass. Unload drops it all, including the remembered surface.
constexpr uint32_t CH3_SCENE_FILE = 164364;
constexpr uint32_t CH3_SKY_FILE = 301044;
constexpr uint32_t CH3_FLOCK_FILE = 164367;
constexpr uint32_t CH3_PROP_A_FILE = 229377;
constexpr uint32_t CH3_PROP_B_FILE = 164374;  // at the placement
constexpr uint32_t CH3_GLOW_FILES[2] = {229360, 229361};
constexpr uint32_t CH3_FOCUS_FILE = 164377;
constexpr uint32_t CH3_PROP_C_FILE = 229431;
constexpr uint32_t CH3_FLOCK_SEQUENCE_FLAGS = 2;
constexpr uint32_t CH3_GLOW_BLIT = 5;
constexpr float CH3_ELEVATION = 0.27830899f;
constexpr float CH3_AZIMUTH = 1.0f;
constexpr PreLightSpec CH3_LIGHT = {{0xd2, 0xdc, 0xf5}, 0.8f, {0x58, 0x34, 0x62}, 0.3f};
constexpr PreLightSpec CH3_ZONE_LIGHT_1 = {{0x86, 0xa4, 0xd1}, 0.25f, {0x50, 0x50, 0x50}, 0.79f};
constexpr Coord3f CH3_ZONE_LIGHT_1_DIRECTION = {0.15588500f, -0.93560100f, 0.31678301f};
// Shares its first colour with CH3_LIGHT at half the strength, 0.4 against 0.8, and has its second
// colour zeroed; LoadModels also aims it in the same direction as that light.
constexpr PreLightSpec CH3_ZONE_LIGHT_2 = {{0xd2, 0xdc, 0xf5}, 0.4f, {0, 0, 0}, 0.0f};
constexpr PreFogSpec CH3_FOG = {0xff0e162b, 1190, 13503, 4999, 5000};
constexpr float CH3_BLOOM = 0.5f;
constexpr PreWaterSpec CH3_WATER = {
    0, 0, {1.761762f, 0.736737f, 0.8008f, 0.638639f, 1.0f, 0.1001f, 0.3f, 0.992993f}, 219, 22};
constexpr Coord3f CH3_UP = {0, 0, -1};

class CPreChapter3 final : public CPreEnvironment {
public:
    // Callers get the zone made in LoadModels, and null before that or after Unload, so the handle
    // must not be kept past Unload.
    HGrLightZone GetLightZone() override {
        return m_zone;
    }
    void GetPlacement(Coord3f* position, Coord3f* facing) override {
        if (position)
            *position = m_position;
        if (facing)
            *facing = m_facing;
    }

protected:
    void LoadModels() override {
        m_birdPositions.SetCount(PRE_BIRD_MODELS, 0);
        m_birdDirections.SetCount(PRE_BIRD_MODELS, 0);
        m_water = CreateWater();
        m_scene = CreateModel(CH3_SCENE_FILE, PRE_MODEL_FLAGS);
        m_sky = CreateModel(CH3_SKY_FILE, PRE_MODEL_FLAGS_SKY);
        LoadFlock(CH3_FLOCK_FILE, PRE_MODEL_FLAGS, PRE_MODEL_FLAGS, CH3_FLOCK_SEQUENCE_FLAGS);
        m_propA = CreateModel(CH3_PROP_A_FILE, PRE_MODEL_FLAGS);
        m_propB = CreateModel(CH3_PROP_B_FILE, PRE_MODEL_FLAGS);
        for (uint32_t i = 0; i < 2; ++i)
            m_glow[i] = CreateModel(CH3_GLOW_FILES[i], PRE_MODEL_FLAGS);
        m_focus = CreateModel(CH3_FOCUS_FILE, PRE_MODEL_FLAGS);
        m_propC = CreateModel(CH3_PROP_C_FILE, PRE_MODEL_FLAGS);
        m_light = CreateLight(nullptr, CH3_LIGHT);
        // The zone has to exist before its two lights, which are created inside it. They are aimed
        // once here, whereas SetEnvironment aims the scene light.
        m_zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
        m_zoneLights[0] = CreateLight(m_zone, CH3_ZONE_LIGHT_1);
        SetLight(m_zoneLights[0], CH3_ZONE_LIGHT_1, CH3_ZONE_LIGHT_1_DIRECTION);
        m_zoneLights[1] = CreateLight(m_zone, CH3_ZONE_LIGHT_2);
        SetLight(m_zoneLights[1], CH3_ZONE_LIGHT_2, LightDirection(CH3_ELEVATION, CH3_AZIMUTH));
        PostProcSetBaseBloom(CH3_BLOOM, false);
        // The scene is collected once at time 0 so that its attach points are posed, and the list
        // is emptied again. Only then can the placement be read and prop B and the focus model be
        // put there.
        Animate(m_scene, 0, &m_drawList);
        m_drawList.Trim(0);
        PlacementFromAttachPoint(m_scene);
        Place(m_propB, m_position, m_facing);
        Place(m_focus, m_position, m_facing);
    }
    void Unload() override {
        UnloadFlock();
        for (HModel* model :
             {&m_scene, &m_sky, &m_propA, &m_propB, &m_glow[0], &m_glow[1], &m_focus, &m_propC})
            CloseModel(model);
        // The zone's lights are closed before the zone that holds them.
        for (HGrLight* light : {&m_light, &m_zoneLights[0], &m_zoneLights[1]})
            CloseLight(light);
        if (m_zone)
            HandleClose(HandleFrom(m_zone));
        m_zone = nullptr;
        MapWaterDestroy(m_water);
        m_water = nullptr;
        // Forgetting the surface makes the next RenderScene set it again. If it were kept, newly
        // loaded glow models would find target equal to m_target and never get their texture.
        m_target = nullptr;
    }
    void SetEnvironment() override {
        SetFog(CH3_FOG);
        SetLight(m_light, CH3_LIGHT, LightDirection(CH3_ELEVATION, CH3_AZIMUTH));
    }
    void OnFocusModel(CUiChModel* model) override {
        if (model && m_focus)
            ModelSetScale(m_focus, model->GetScale());
    }
    void RenderScene(float seconds, const Coord3f& eye, const Coord3f& lookAt) override {
        const HModel reflected[] = {m_scene, m_propA, m_propC, m_focusModel ? m_focus : nullptr,
                                    m_propB};
        const bool mirrored = ReflectionPass(
            m_water, CH3_WATER, seconds, eye, lookAt, LightDirection(CH3_ELEVATION, CH3_AZIMUTH),
            CH3_FOG.colour, sizeof(reflected) / sizeof(reflected[0]), reflected, m_sky);
        // Zero after a mirror pass, which has already been given the frame's time, so that wind,
        // birds and models don't move twice in one frame. FinishFrame still gets the real seconds.
        const float step = mirrored ? 0.0f : seconds;
        PregameLookAt(eye, lookAt, CH3_UP, false, false);
        SetModelView();
        UpdateWind(step);
        // The glow models show the post-processed scene of the last frame.
        HGrTexture target = PostProcGetSurface(POST_SURFACE_FULL_A);
        // The texture slot is set just when the surface handle changes, for instance on the first
        // frame that has one.
        if (target != m_target) {
            m_target = target;
            for (HModel glow : m_glow)
                if (glow)
                    ModelSetTextureSlot(glow, CH3_GLOW_BLIT, target);
        }
        // Without a surface the glow models have nothing to show and are left out of the frame.
        if (m_target)
            for (HModel glow : m_glow)
                Animate(glow, step, &m_glowList);
        Animate(m_scene, step, &m_drawList);
        Animate(m_propA, step, &m_drawList);
        Animate(m_propC, step, &m_drawList);
        if (m_focusModel)
            Animate(m_focus, step, &m_drawList);
        Animate(m_propB, step, &m_drawList);
        AddFocusModels();
        AdvanceFlock(step);
        AttachFrustum(0);
        // The glow list needs its frustum set separately, as AttachFrustum(0) works on the draw
        // list. This has to happen before the second look-at changes the view.
        if (m_glowList.Count())
            GrModelArraySetFrustum(m_glowList.Count(), m_glowList.Ptr());
        const uint32_t first = m_drawList.Count();
        Animate(m_sky, step, &m_drawList);
        if (m_water)
            MapWaterAddModel(m_water, &m_drawList);
        PregameLookAt(eye, lookAt, CH3_UP, false, true);
        AttachFrustum(first);
        FinishFrame(seconds, true, CH3_FOG.colour);
    }

private:
    MapWater* m_water = nullptr;
    HModel m_scene = nullptr;
    HModel m_sky = nullptr;
    HModel m_propA = nullptr;
    HModel m_propB = nullptr;
    HModel m_propC = nullptr;
    HModel m_glow[2] = {};
    HModel m_focus = nullptr;
    HGrLight m_light = nullptr;
    HGrLightZone m_zone = nullptr;
    HGrLight m_zoneLights[2] = {};
    HGrTexture m_target = nullptr;
};

}  // namespace

// The caller owns the returned object. Its models and lights don't exist until LoadModels runs.
CPreEnvironment* PreChapter3Create() {
    return new CPreChapter3;
}
