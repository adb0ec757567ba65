// Chapter 4's pre-game scene: a scene model without water or birds, a model
// that glows from the post-processed scene, a device whose model suits the
// graphics device, props, and a focus model and a prop that follow the
// character. Its characters are lit in a light zone of their own.
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Pregame/PreEnvironment.h"

namespace {

// Renders a dry scene in one pass, so the models always advance by the frame's full time.
// LoadModels makes the models, the light zone and its lights, and takes the character's place from
// the posed scene. OnFocusModel moves the attached prop whenever it is handed a character model,
// while RenderScene follows the character's scale, picks one of the two device models and feeds
// the glow model the post-processing surface. The sky is collected last, as a batch with its own
// look-at, and Unload undoes what LoadModels made.
constexpr uint32_t CH4_SCENE_FILE = 301007;
constexpr uint32_t CH4_SKY_FILE = 301069;
constexpr uint32_t CH4_ATTACHED_FILE = 301072;
constexpr uint32_t CH4_DEVICE_FILES[2] = {300852, 300851};  // simple, capable
constexpr uint32_t CH4_GLOW_FILE = 229360;
constexpr uint32_t CH4_FOCUS_FILE = 164377;
constexpr uint32_t CH4_PROP_FILES[2] = {301016, 301026};
constexpr uint32_t CH4_GLOW_BLIT = 5;
constexpr uint32_t CH4_ATTACH_KEY = 39456;
// Used when the character model yields no point. With up along negative z, this is 60 units above
// the origin.
constexpr Coord3f CH4_ATTACH_POSITION = {0, 0, -60};
constexpr Coord3f CH4_ATTACH_FACING = {0, 1, 0};
constexpr uint32_t CH4_CAPABLE_CAPS = 0x10000;
constexpr uint32_t CH4_CAPABLE_LEVEL = 1;
constexpr float CH4_ELEVATION = 0.27830899f;
constexpr float CH4_AZIMUTH = 1.0f;
constexpr PreLightSpec CH4_LIGHT = {{0x46, 0x49, 0x50}, 0.8f, {0x63, 0x4d, 0x34}, 0.35f};
constexpr PreLightSpec CH4_ZONE_LIGHT_1 = {
    {0x57, 0x92, 0xb7}, 0.553554f, {0x8b, 0x55, 0x2b}, 0.503504f};
constexpr Coord3f CH4_ZONE_LIGHT_1_DIRECTION = {-0.263263f, -0.801802f, -0.177177f};
constexpr PreLightSpec CH4_ZONE_LIGHT_2 = {{0x46, 0x49, 0x50}, 0.6182184f, {0, 0, 0}, 0.0f};
constexpr PreFogSpec CH4_FOG = {0xff111523, 1190, 13503, 4999, 5000};
constexpr float CH4_BLOOM = 0.5f;
constexpr Coord3f CH4_UP = {0, 0, -1};

class CPreChapter4 final : public CPreEnvironment {
public:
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
        m_scene = CreateModel(CH4_SCENE_FILE, PRE_MODEL_FLAGS);
        m_sky = CreateModel(CH4_SKY_FILE, PRE_MODEL_FLAGS_SKY);
        m_attached = CreateModel(CH4_ATTACHED_FILE, PRE_MODEL_FLAGS);
        // Both variants are loaded, so RenderScene can change from one to the other in any frame
        // without loading a file.
        for (uint32_t i = 0; i < 2; ++i)
            m_device[i] = CreateModel(CH4_DEVICE_FILES[i], PRE_MODEL_FLAGS);
        m_glow = CreateModel(CH4_GLOW_FILE, PRE_MODEL_FLAGS);
        m_focus = CreateModel(CH4_FOCUS_FILE, PRE_MODEL_FLAGS);
        for (uint32_t i = 0; i < 2; ++i)
            m_props[i] = CreateModel(CH4_PROP_FILES[i], PRE_MODEL_FLAGS);
        m_light = CreateLight(nullptr, CH4_LIGHT);
        m_zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
        m_zoneLights[0] = CreateLight(m_zone, CH4_ZONE_LIGHT_1);
        // The zone's lights keep the directions given here; SetEnvironment touches the scene light
        // alone.
        SetLight(m_zoneLights[0], CH4_ZONE_LIGHT_1, CH4_ZONE_LIGHT_1_DIRECTION);
        m_zoneLights[1] = CreateLight(m_zone, CH4_ZONE_LIGHT_2);
        SetLight(m_zoneLights[1], CH4_ZONE_LIGHT_2, LightDirection(CH4_ELEVATION, CH4_AZIMUTH));
        PostProcSetBaseBloom(CH4_BLOOM, false);
        // Collecting the scene at time 0 poses its attach points, which PlacementFromAttachPoint
        // needs. The trim keeps these entries out of the first frame.
        Animate(m_scene, 0, &m_drawList);
        m_drawList.Trim(0);
        PlacementFromAttachPoint(m_scene);
        Place(m_focus, m_position, m_facing);
    }
    void Unload() override {
        for (HModel* model : {&m_scene, &m_sky, &m_attached, &m_device[0], &m_device[1], &m_glow,
                              &m_focus, &m_props[0], &m_props[1]})
            CloseModel(model);
        for (HGrLight* light : {&m_light, &m_zoneLights[0], &m_zoneLights[1]})
            CloseLight(light);
        if (m_zone)
            HandleClose(HandleFrom(m_zone));
        m_zone = nullptr;
        // Cleared so that glow models loaded later are given the surface again, as RenderScene
        // sets the slot only on a change.
        m_target = nullptr;
    }
    void SetEnvironment() override {
        SetFog(CH4_FOG);
        SetLight(m_light, CH4_LIGHT, LightDirection(CH4_ELEVATION, CH4_AZIMUTH));
    }
    // The attached prop stands at the character's first point of its key.
    void OnFocusModel(CUiChModel* model) override {
        // With a null model the attached prop stays where it was last placed.
        if (!model || !m_attached)
            return;
        // These lists also serve other lookups. They are emptied first so that a character without
        // a model falls back to the defaults below instead of picking up old points.
        m_attachPoints.Trim(0);
        m_attachDirections.Trim(0);
        if (model->Model())
            ModelAttachPoints(model->Model(), CH4_ATTACH_KEY, &m_attachPoints, &m_attachDirections);
        // Position and facing fall back separately: one point with no directions gives that point
        // and the default facing {0, 1, 0}.
        const Coord3f position = m_attachPoints.Count() ? m_attachPoints[0] : CH4_ATTACH_POSITION;
        const Coord3f facing =
            m_attachDirections.Count() ? m_attachDirections[0] : CH4_ATTACH_FACING;
        Place(m_attached, position, facing);
    }
    void RenderScene(float seconds, const Coord3f& eye, const Coord3f& lookAt) override {
        HGrTexture target = PostProcGetSurface(POST_SURFACE_FULL_A);
        // Compares handles so that the slot is set only when the surface changes. A null surface
        // is stored too, and then the glow model is not drawn below.
        if (target != m_target) {
            m_target = target;
            if (m_glow)
                ModelSetTextureSlot(m_glow, CH4_GLOW_BLIT, target);
        }
        PostProcSetBaseBloom(CH4_BLOOM, false);
        PregameLookAt(eye, lookAt, CH4_UP, false, false);
        SetModelView();
        UpdateWind(seconds);
        Animate(m_scene, seconds, &m_drawList);
        if (m_target)
            Animate(m_glow, seconds, &m_glowList);
        // The choice is made anew each frame: index 1 for a capable device, index 0 otherwise.
        Animate(m_device[CapableDevice() ? 1 : 0], seconds, &m_drawList);
        for (HModel prop : m_props)
            Animate(prop, seconds, &m_drawList);
        // The focus model and the attached prop belong to the character, so without one neither is
        // drawn.
        if (m_focusModel) {
            const float scale = m_focusModel->GetScale();
            if (scale != m_focusScale && m_focus) {
                m_focusScale = scale;
                ModelSetScale(m_focus, scale);
            }
            Animate(m_focus, seconds, &m_drawList);
            Animate(m_attached, seconds, &m_drawList);
            AddFocusModels();
        }
        AttachFrustum(0);
        // The glow list is separate from the draw list and gets its frustum here, while the first
        // look-at still holds. An empty list is skipped.
        if (m_glowList.Count())
            GrModelArraySetFrustum(m_glowList.Count(), m_glowList.Ptr());
        // The sky's entries start at this index. With 9 models collected before it, first is 9,
        // and only entries from 9 on get the frustum of the second look-at.
        const uint32_t first = m_drawList.Count();
        PregameLookAt(eye, lookAt, CH4_UP, false, true);
        Animate(m_sky, seconds, &m_drawList);
        AttachFrustum(first);
        FinishFrame(seconds, true, CH4_FOG.colour);
    }

private:
    // The tests run in this order because the metrics are read only once a device is known to
    // exist. The level must be above CH4_CAPABLE_LEVEL: with the capability bit set, level 1 still
    // gives the simple model and level 2 the capable one.
    static bool CapableDevice() {
        return GrDeviceExists() &&
               (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CH4_CAPABLE_CAPS) != 0 &&
               GrDeviceGetMetric(nullptr, GR_METRIC_MATERIAL_LEVEL) > CH4_CAPABLE_LEVEL;
    }

    HModel m_scene = nullptr;
    HModel m_sky = nullptr;
    HModel m_attached = nullptr;
    HModel m_device[2] = {};
    HModel m_glow = nullptr;
    HModel m_focus = nullptr;
    HModel m_props[2] = {};
    HGrLight m_light = nullptr;
    HGrLightZone m_zone = nullptr;
    HGrLight m_zoneLights[2] = {};
    HGrTexture m_target = nullptr;
    float m_focusScale = 0;
};

}  // namespace

// The caller takes ownership; LoadModels has to run before the scene can be drawn.
CPreEnvironment* PreChapter4Create() {
    return new CPreChapter4;
}
